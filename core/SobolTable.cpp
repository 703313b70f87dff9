#include "core/SobolTable.h"

#include "core/Exception.h"
#include "core/SobolDirectionNumbers.h"

#include <emmintrin.h>

SobolTable::SobolTable()
{
	const std::vector<uint32_t>* source = SobolDirectionNumbers::getGlobal();
	if(!source)
		throw Veltra::Exception("The Sobol direction numbers have not been loaded.");
	const uint32_t* words = source->data();
	const size_t num_words = source->size();

	dim_major.resizeNoCopy((size_t)NUM_DIMS * NUM_BITS);
	bit_major.resizeNoCopy((size_t)NUM_BITS * NUM_DIMS);

	// Dimension 0: the van der Corput sequence.
	for(int j = 1; j <= NUM_BITS; ++j)
		dim_major[j - 1] = 1u << (NUM_BITS - j);

	size_t pos = 0;
	for(int d = 1; d < NUM_DIMS; ++d)
	{
		if(pos + 3 > num_words)
			throw Veltra::Exception("The Sobol direction numbers are too short.");
		const uint32_t s = words[pos + 1];
		const uint32_t a = words[pos + 2];
		if(s == 0 || pos + 3 + s > num_words)
			throw Veltra::Exception("The Sobol direction numbers are invalid or too short.");
		const uint32_t* m = words + pos + 3;

		uint32_t* v = &dim_major[(size_t)d * NUM_BITS]; // v[j - 1] = V_d[j]
		if(s < (uint32_t)NUM_BITS)
		{
			for(uint32_t j = 1; j <= s; ++j)
				v[j - 1] = m[j - 1] << (NUM_BITS - j);
			for(uint32_t j = s + 1; j <= (uint32_t)NUM_BITS; ++j)
			{
				uint32_t x = v[j - s - 1] ^ (v[j - s - 1] >> s);
				for(uint32_t k = 1; k < s; ++k)
					if((a >> (s - 1 - k)) & 1)
						x ^= v[j - k - 1];
				v[j - 1] = x;
			}
		}
		else
		{
			for(uint32_t j = 1; j <= (uint32_t)NUM_BITS; ++j)
				v[j - 1] = m[j - 1] << (NUM_BITS - j);
		}
		pos += 3 + s;
	}

	for(int d = 0; d < NUM_DIMS; ++d)
		for(int b = 0; b < NUM_BITS; ++b)
			bit_major[(size_t)b * NUM_DIMS + d] = dim_major[(size_t)d * NUM_BITS + b];

	for(int n = 0; n < 16; ++n)
		for(int l = 0; l < 4; ++l)
			lane_masks[n][l] = ((n >> l) & 1) ? 0xFFFFFFFFu : 0u;
}


SobolTable::~SobolTable()
{}


void SobolTable::evalPoints(uint32_t start, uint32_t* out) const
{
	// Row 0 from the Gray code of start, four bits at a time with the lane masks.
	const uint32_t gray = start ^ (start >> 1);
	for(int d = 0; d < POINT_DIMS; ++d)
	{
		const uint32_t* v = &dim_major[(size_t)d * NUM_BITS];
		__m128i acc = _mm_setzero_si128();
		for(int nib = 0; nib < 8; ++nib)
		{
			const __m128i dirs = _mm_load_si128((const __m128i*)(v + 4 * nib));
			const __m128i mask = _mm_load_si128((const __m128i*)lane_masks[(gray >> (4 * nib)) & 0xF]);
			acc = _mm_xor_si128(acc, _mm_and_si128(dirs, mask));
		}
		alignas(16) uint32_t lanes[4];
		_mm_store_si128((__m128i*)lanes, acc);
		out[d] = lanes[0] ^ lanes[1] ^ lanes[2] ^ lanes[3];
	}

	// Each further point differs from the previous one in the Gray-code bit that flips.
	for(int k = 1; k < BLOCK_POINTS; ++k)
	{
		const uint32_t index = start + (uint32_t)k;
		// Wrapping from 2^32 - 1 to 0 flips the top Gray-code bit.
		const int c = index == 0 ? NUM_BITS - 1 : __builtin_ctz(index);
		const uint32_t* dirs = &bit_major[(size_t)c * NUM_DIMS];
		const uint32_t* prev = out + (size_t)(k - 1) * POINT_DIMS;
		uint32_t* row = out + (size_t)k * POINT_DIMS;
		for(int d = 0; d < POINT_DIMS; ++d)
			row[d] = prev[d] ^ dirs[d];
	}
}
