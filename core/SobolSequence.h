#pragma once

#include "core/AlignedVector.h"
#include "core/CoreSampleGenerator.h"

#include <cstdint>
#include <emmintrin.h>

// The points of a Sobol sequence of a fixed number of dimensions, in Gray-code order, as
// 32-bit integers (fractions of 2^32) or as floats in [0, 1). The direction numbers come
// from the process-wide table (SobolDirectionNumbers::loadGlobal must have run).
// Single-threaded: each user owns its own sequence.
class SobolSequence : public CoreSampleGenerator
{
public:
	static const uint32_t MAX_NUM_DIMS = 21201;

	// Throws Veltra::Exception when num_dims exceeds MAX_NUM_DIMS or the direction numbers
	// are not loaded.
	explicit SobolSequence(uint32_t num_dims);
	virtual ~SobolSequence();

	SobolSequence(const SobolSequence&) = delete;
	SobolSequence& operator=(const SobolSequence&) = delete;

	// Back to point 0.
	virtual void reset() override;

	// Copies the next point into point_out (resized to the number of dimensions).
	virtual void getPoint(AlignedVector<float>& point_out) override;

	// Writes the point at the current index, numDims floats in [0, 1), and advances.
	// Allocates nothing.
	void evalPoints(float* point_out);

	// Writes the point at the current index as numDims words and advances.
	void evalPointsInt(uint32_t* point_out);

	// Writes the point at the current index as floats, each word first rotated by its shift
	// (added modulo 2^32; one shift per dimension), and advances. Gives exactly
	// wordToFloat(word + shift) for every dimension.
	void evalPointsShifted(const uint32_t* shifts, float* point_out);

	// Moves to the point at the current index (its words, no floats) and advances: what
	// evalPointsShifted does before it turns the words into floats.
	void advance()
	{
		const uint32_t n = index;
		if(n == 0 || numDims != 32)
		{
			advanceAny();
			return;
		}
		// The renderers' points, unrolled: every point after point 0 differs from the one before
		// it in one direction number per dimension (the lowest set bit of n).
		++index;
		uint32_t* const xs = x.data();
		const uint32_t* const row = dirsByBit.data() + (size_t)__builtin_ctz(n) * 32;
		for(uint32_t d = 0; d < 32; d += 4)
			_mm_store_si128((__m128i*)(xs + d), _mm_xor_si128(_mm_load_si128((const __m128i*)(xs + d)), _mm_loadu_si128((const __m128i*)(row + d))));
	}
	// The floats of dimensions d .. d + 3 (d a multiple of 4 below numDims) of the point the
	// last advance moved to, each word rotated by its shift, as evalPointsShifted gives them.
	__m128 shiftedGroup(const uint32_t* shifts, uint32_t d) const
	{
		// wordToFloat on four lanes.
		const __m128i w = _mm_add_epi32(_mm_load_si128((const __m128i*)(x.data() + d)), _mm_loadu_si128((const __m128i*)(shifts + d)));
		const __m128 f = _mm_mul_ps(_mm_cvtepi32_ps(w), _mm_set1_ps(2.3283063e-10f));
		return _mm_add_ps(f, _mm_and_ps(_mm_cmplt_ps(f, _mm_setzero_ps()), _mm_set1_ps(0.99999994f)));
	}

	// The next point produced is point n, as if points 0 .. n - 1 had been produced.
	void setIndex(uint32_t n);

	uint32_t getIndex() const { return index; }
	uint32_t getNumDims() const { return numDims; }

	// A point word as a float: x * 2^-32 * (1 - 2^-24), so that no value reaches 1
	// (2^32 - 1 gives 0.99999994).
	static float wordToFloat(uint32_t x)
	{
		// Converted as a signed integer (as the vector conversion does): words of 2^31 and more
		// come out negative, and adding 1 - 2^-24 puts them back in [0.5, 1).
		float f = (float)(int32_t)x * 2.3283063e-10f; // the float just below 2^-32
		if(f < 0.0f)
			f += 0.99999994f; // the float just below 1
		return f;
	}

private:
	void advanceAny(); // advance for any number of dimensions and index


	uint32_t numDims;
	uint32_t index; // of the next point to produce
	AlignedVector<uint32_t, 64> x; // the current point
	AlignedVector<float, 64> floatPoint; // the last point from getPoint
	AlignedVector<uint32_t, 16> dirsByDim; // [d * 32 + j] = V_d[j + 1]
	AlignedVector<uint32_t, 16> dirsByBit; // [j * numDims + d] = V_d[j + 1]
};
