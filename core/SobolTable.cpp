#include "core/SobolTable.h"

#include "core/SobolDirectionNumbers.h"

#include <emmintrin.h>

SobolTable::SobolTable()
{
	dim_major.resizeNoCopy((size_t)NUM_DIMS * NUM_BITS);
	bit_major.resizeNoCopy((size_t)NUM_BITS * NUM_DIMS);
	SobolDirectionNumbers::expandDirectionNumbers(NUM_DIMS, dim_major.data(), bit_major.data());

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
