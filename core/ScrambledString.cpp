// The scrambled text format: four text bytes per 32-bit word, then a length word; every
// word masked. Hides the stored shader code from casual reading; it is not encryption.

#include "core/StringUtils.h"

#include "core/Exception.h"
#include "core/StoredCodeConstants.h"

using namespace StoredCodeConstants;

namespace StringUtils
{

static inline uint32_t maskWord(uint32_t w) { return (w ^ scramble_mask) + scramble_add; }
static inline uint32_t unmaskWord(uint32_t stored) { return (stored - scramble_add) ^ scramble_mask; }

void decodeScrambledString(const uint32_t* words, uint32_t num_words, std::string& s_out)
{
	// An empty stored file has no length word; treat it as damaged rather than read
	// before the buffer.
	if(num_words == 0)
		throw Veltra::Exception("String decode error");

	const uint32_t n = unmaskWord(words[num_words - 1]);
	const uint64_t num_data_words = (uint64_t)num_words - 1;
	if((uint64_t)n > 4 * num_data_words)
		throw Veltra::Exception("String decode error");

	const uint32_t num_groups = (uint32_t)(((uint64_t)n + 3) / 4);
	s_out.resize((size_t)num_groups * 4);
	for(uint32_t i = 0; i < num_groups; ++i)
	{
		const uint32_t w = unmaskWord(words[i]);
		for(int j = 0; j < 4; ++j)
		{
			const uint8_t b = (uint8_t)(w >> (8 * scramble_byte_position[j]));
			s_out[(size_t)i * 4 + j] = (char)(uint8_t)(b - scramble_byte_offset[j]);
		}
	}
	s_out.resize(n);
}

void encodeScrambledString(const char* text, uint32_t n, std::vector<uint32_t>& words_out)
{
	const uint32_t num_groups = (uint32_t)(((uint64_t)n + 3) / 4);
	words_out.resize((size_t)num_groups + 1);
	for(uint32_t i = 0; i < num_groups; ++i)
	{
		uint32_t w = 0;
		for(int j = 0; j < 4; ++j)
		{
			const uint64_t k = (uint64_t)i * 4 + j;
			// Padding repeats bytes of the text rather than zeros.
			const uint8_t b = (uint8_t)text[k < n ? k : k % n];
			w |= (uint32_t)(uint8_t)(b + scramble_byte_offset[j]) << (8 * scramble_byte_position[j]);
		}
		words_out[i] = maskWord(w);
	}
	words_out[num_groups] = maskWord(n);
}

} // namespace StringUtils
