/*
 * Steps through the sequence by keeping the current point's words in x and XORing one direction
 * number into each dimension. Before a step to a nonzero index, x must hold the point just before
 * it; the step functions keep this true and setIndex restores it for a new start. They all share x
 * and index, so calls that give words, floats or shifted floats can be mixed. Vector loops take
 * four dimensions at a time and scalar loops the rest.
 */
#include "core/SobolSequence.h"

#include "core/Exception.h"
#include "core/SobolDirectionNumbers.h"

#include <cstring>
#include <emmintrin.h>
#include <string>

// The float just below 2^-32, 2^-32 * (1 - 2^-24), and the float just below 1, 1 - 2^-24.
static const float WORD_SCALE = 2.3283063e-10f;
static const float BELOW_ONE = 0.99999994f;


SobolSequence::SobolSequence(uint32_t num_dims)
:	numDims(num_dims), index(0)
{
	if(num_dims > MAX_NUM_DIMS)
		throw Veltra::Exception("A Sobol sequence has at most " + std::to_string(MAX_NUM_DIMS) + " dimensions, not " +
			std::to_string(num_dims) + ".");
	x.resizeNoCopy(numDims);
	floatPoint.resizeNoCopy(numDims);
	dirsByDim.resizeNoCopy((size_t)numDims * 32);
	dirsByBit.resizeNoCopy((size_t)32 * numDims);
	reset();
}


SobolSequence::~SobolSequence()
{}


void SobolSequence::reset()
{
	// The constructor relies on this call to fill both layouts. The shared table must be loaded at
	// every reset, not only at construction, or this throws.
	SobolDirectionNumbers::expandDirectionNumbers(numDims, dirsByDim.data(), dirsByBit.data());
	if(numDims > 0)
		std::memset(x.data(), 0, numDims * sizeof(uint32_t));
	index = 0;
}


void SobolSequence::getPoint(AlignedVector<float>& point_out)
{
	point_out.resize(numDims);
	evalPoints(floatPoint.data());
	if(numDims > 0)
		std::memcpy(point_out.data(), floatPoint.data(), numDims * sizeof(float));
}


void SobolSequence::evalPoints(float* point_out)
{
	const uint32_t n = index++;
	uint32_t* const xs = x.data();
	// __builtin_ctz(0) is undefined, so index 0 sets the state directly. It also comes up again
	// when the index wraps past 2^32 - 1.
	if(n == 0)
	{
		for(uint32_t d = 0; d < numDims; ++d)
		{
			xs[d] = 0;
			point_out[d] = 0.0f;
		}
		return;
	}

	// For n = 6 the lowest set bit is bit 1, so row 1, holding V_d[2], turns point 5 into point 6.
	const uint32_t* const row = dirsByBit.data() + (size_t)__builtin_ctz(n) * numDims;
	const __m128 scale = _mm_set1_ps(WORD_SCALE);
	const __m128 below_one = _mm_set1_ps(BELOW_ONE);
	const __m128 zero = _mm_setzero_ps();
	uint32_t d = 0;
	for(; d + 4 <= numDims; d += 4)
	{
		// A row starts at a multiple of numDims, which need not be a multiple of four (21, say),
		// hence the unaligned load for it.
		const __m128i v = _mm_xor_si128(_mm_load_si128((const __m128i*)(xs + d)), _mm_loadu_si128((const __m128i*)(row + d)));
		_mm_store_si128((__m128i*)(xs + d), v);
		const __m128 f = _mm_mul_ps(_mm_cvtepi32_ps(v), scale);
		// The conversion is signed, so the mask adds below_one only to lanes that came out
		// negative: 0x80000000 gives about -0.5 and ends as 0.49999997.
		_mm_storeu_ps(point_out + d, _mm_add_ps(f, _mm_and_ps(_mm_cmplt_ps(f, zero), below_one)));
	}
	for(; d < numDims; ++d)
	{
		xs[d] ^= row[d];
		point_out[d] = wordToFloat(xs[d]);
	}
}


// advance comes here for index 0 and for dimension counts other than 32.
void SobolSequence::advanceAny()
{
	const uint32_t n = index++;
	uint32_t* const xs = x.data();
	// Point 0 is all zero words; every later point differs from the one before it in one
	// direction number per dimension (the lowest set bit of n).
	if(n == 0)
	{
		if(numDims > 0)
			std::memset(xs, 0, numDims * sizeof(uint32_t));
		return;
	}
	const uint32_t* const row = dirsByBit.data() + (size_t)__builtin_ctz(n) * numDims;
	uint32_t d = 0;
	for(; d + 4 <= numDims; d += 4)
		_mm_store_si128((__m128i*)(xs + d), _mm_xor_si128(_mm_load_si128((const __m128i*)(xs + d)), _mm_loadu_si128((const __m128i*)(row + d))));
	for(; d < numDims; ++d)
		xs[d] ^= row[d];
}


void SobolSequence::evalPointsShifted(const uint32_t* shifts, float* point_out)
{
	advance();
	const uint32_t* const xs = x.data();
	uint32_t d = 0;
	for(; d + 4 <= numDims; d += 4)
		_mm_storeu_ps(point_out + d, shiftedGroup(shifts, d));
	// The unsigned sum wraps: word 0x80000000 with shift 0xC0000000 becomes 0x40000000, about
	// 0.25.
	for(; d < numDims; ++d)
		point_out[d] = wordToFloat(xs[d] + shifts[d]);
}


void SobolSequence::evalPointsInt(uint32_t* point_out)
{
	const uint32_t n = index++;
	uint32_t* const xs = x.data();
	if(n == 0)
	{
		for(uint32_t d = 0; d < numDims; ++d)
			point_out[d] = xs[d] = 0;
		return;
	}

	// V_d[c + 1] comes from the per-dimension layout here, the same number that evalPoints finds
	// in its row.
	const int c = __builtin_ctz(n);
	const uint32_t* const dirs = dirsByDim.data();
	for(uint32_t d = 0; d < numDims; ++d)
		point_out[d] = xs[d] ^= dirs[(size_t)d * 32 + c];
}


void SobolSequence::setIndex(uint32_t n)
{
	index = n;
	if(n == 0)
		return; // point 0 clears x itself

	// x becomes point n - 1: the XOR of the direction numbers of the set bits of its Gray code.
	const uint32_t g = (n - 1) ^ ((n - 1) >> 1);
	const uint32_t* const dirs = dirsByDim.data();
	for(uint32_t d = 0; d < numDims; ++d)
	{
		// For n = 6, n - 1 = 5 has the Gray code 111 in binary, so v becomes V_d[1] ^ V_d[2] ^
		// V_d[3]. Each round clears the lowest set bit.
		uint32_t v = 0;
		for(uint32_t bits = g; bits != 0; bits &= bits - 1)
			v ^= dirs[(size_t)d * 32 + __builtin_ctz(bits)];
		x[d] = v;
	}
}
