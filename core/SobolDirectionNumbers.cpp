/*
 * Reads the direction-number words from disk, keeps one heap copy behind an atomic pointer, and
 * expands it into per-dimension and per-bit tables. Loading and freeing take the mutex, but
 * readers only load the pointer, so the table must not be freed while an expansion or another
 * reader is using it. expandDirectionNumbers works from the shared copy, so loadGlobal has to run
 * first.
 */
#include "core/SobolDirectionNumbers.h"

#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/MemMappedFile.h"
#include "core/Mutex.h"

#include <atomic>
#include <cstring>

namespace SobolDirectionNumbers
{

static Mutex global_mutex;
static std::atomic<const std::vector<uint32_t>*> global_table(nullptr);


std::vector<uint32_t> loadSobolDirectionNumbers(const std::string& base_dir)
{
	MemMappedFile file(FileUtils::join(base_dir, "data/dirdata.bin"));
	if(file.fileSize() < NUM_BYTES)
		throw Veltra::Exception("dirdata.bin file was invalid.");

	// The file is little-endian, as is every platform we build for.
	std::vector<uint32_t> words(NUM_WORDS);
	std::memcpy(words.data(), file.fileData(), NUM_BYTES);
	return words;
}


void loadGlobal(const std::string& base_dir)
{
	Lock lock(global_mutex);
	if(global_table.load())
		return;
	// The file is read before the store, so a load that throws leaves the pointer null and a later
	// call can try again.
	global_table.store(new std::vector<uint32_t>(loadSobolDirectionNumbers(base_dir)));
}


void freeGlobal()
{
	Lock lock(global_mutex);
	delete global_table.exchange(nullptr);
}


const std::vector<uint32_t>* getGlobal()
{
	return global_table.load();
}


void expandDirectionNumbers(size_t num_dims, uint32_t* dim_major_out, uint32_t* bit_major_out)
{
	const int NUM_BITS = 32;
	const std::vector<uint32_t>* source = getGlobal();
	if(!source)
		throw Veltra::Exception("The Sobol direction numbers have not been loaded.");
	const uint32_t* words = source->data();
	const size_t num_words = source->size();

	size_t pos = 0;
	for(size_t d = 0; d < num_dims; ++d)
	{
		uint32_t* v = dim_major_out + d * NUM_BITS; // v[j - 1] = V_d[j]
		if(d == 0)
		{
			for(int j = 1; j <= NUM_BITS; ++j)
				v[j - 1] = 1u << (NUM_BITS - j);
			continue;
		}

		if(pos + 3 > num_words)
			throw Veltra::Exception("The Sobol direction numbers are too short.");
		const uint32_t s = words[pos + 1];
		const uint32_t a = words[pos + 2];
		// The three header words are known to fit by now; this bounds m_1 .. m_s before they are
		// read.
		if(s == 0 || pos + 3 + s > num_words)
			throw Veltra::Exception("The Sobol direction numbers are invalid or too short.");
		const uint32_t* m = words + pos + 3;

		if(s < (uint32_t)NUM_BITS)
		{
			for(uint32_t j = 1; j <= s; ++j)
				v[j - 1] = m[j - 1] << (NUM_BITS - j);
			// The recurrence of the primitive polynomial with coefficient bits a.
			for(uint32_t j = s + 1; j <= (uint32_t)NUM_BITS; ++j)
			{
				// With s = 2, a = 1 and m = 1, 3, V[3] is V[1] ^ (V[1] >> 2) ^ V[2] = 0x80000000 ^
				// 0x20000000 ^ 0xC0000000 = 0x60000000.
				uint32_t x = v[j - s - 1] ^ (v[j - s - 1] >> s);
				for(uint32_t k = 1; k < s; ++k)
					if((a >> (s - 1 - k)) & 1)
						x ^= v[j - k - 1];
				v[j - 1] = x;
			}
		}
		else
		{
			// Degree 32 or more: every direction number is given.
			for(uint32_t j = 1; j <= (uint32_t)NUM_BITS; ++j)
				v[j - 1] = m[j - 1] << (NUM_BITS - j);
		}
		pos += 3 + s;
	}

	// The transpose puts one bit's numbers for all dimensions side by side, so stepping a point
	// reads one contiguous row.
	if(bit_major_out)
		for(size_t d = 0; d < num_dims; ++d)
			for(int b = 0; b < NUM_BITS; ++b)
				bit_major_out[(size_t)b * num_dims + d] = dim_major_out[d * NUM_BITS + b];
}

} // namespace SobolDirectionNumbers
