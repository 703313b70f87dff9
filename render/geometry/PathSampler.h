#pragma once

#include "core/AlignedVector.h"
#include "core/PCG32.h"
#include "core/Vec2f.h"

#include <cstdint>
#include <vector>

// A stored vector of uniform numbers, one per sample dimension, drawn from a generator the
// first time a dimension is asked for. Metropolis transport mutates and replays it.
class LazySampleVector
{
public:
	LazySampleVector() : maxIndexUsed(0) {}

	// Element i, appending generator values until there is one. Allocates only when the
	// vector grows.
	float get(uint32_t i, PCG32& rng)
	{
		if(record)
			record->push_back(i);
		if(i > maxIndexUsed)
			maxIndexUsed = i;
		while(values.size() <= i)
			values.push_back(rng.unitRandom());
		return values[i];
	}

	AlignedVector<float> values; // element i is the number for dimension i
	uint32_t maxIndexUsed; // the largest index asked for so far
	// When set, every index asked for is appended in order (tests of which decision reads
	// which dimension; appending allocates).
	std::vector<uint32_t>* record = nullptr;
};


// The stream of uniform numbers one path consumes, one dimension after the other (time,
// wavelength, image position, lens, then the decisions along the path). Either a
// precomputed point covers the first dimensions and the generator supplies the rest, or
// every dimension comes from a lazy sample vector. A dimension keeps its role whichever
// source serves it. Draws allocate nothing (beyond a lazy vector's growth).
class PathSampler
{
public:
	PathSampler() : lazy(nullptr), pre(nullptr), preCount(0), rng(nullptr), index(0), stride(1) {}

	// Dimensions below pre_count from pre, the rest straight from rng (not stored). pre must
	// not be null, even with pre_count 0: a null point selects the lazy vector.
	PathSampler(const float* pre_, uint32_t pre_count, PCG32* rng_, uint32_t index_ = 0, uint32_t stride_ = 1)
	:	lazy(nullptr), pre(pre_), preCount(pre_count), rng(rng_), index(index_), stride(stride_)
	{}

	// Every dimension from lazy_, which draws from rng_ as it grows.
	PathSampler(LazySampleVector* lazy_, PCG32* rng_, uint32_t index_ = 0, uint32_t stride_ = 1)
	:	lazy(lazy_), pre(nullptr), preCount(0), rng(rng_), index(index_), stride(stride_)
	{}

	// The number for dimension index; index advances by stride.
	float next1D()
	{
		const uint32_t a = index;
		index += stride;
		if(pre)
			return a < preCount ? pre[a] : rng->unitRandom();
		return lazy->get(a, *rng);
	}

	// The numbers for dimensions index and index + stride; index advances by twice stride.
	Vec2f next2D()
	{
		const uint32_t a = index;
		const uint32_t b = a + stride;
		index = b + stride;
		if(pre)
		{
			if(b < preCount)
				return Vec2f(pre[a], pre[b]);
			const float r1 = rng->unitRandom();
			if(a < preCount)
				return Vec2f(pre[a], r1);
			const float r2 = rng->unitRandom();
			return Vec2f(r1, r2);
		}
		const float u = lazy->get(a, *rng);
		return Vec2f(u, lazy->get(b, *rng));
	}

	LazySampleVector* lazy; // used only when pre is null
	const float* pre; // precomputed values (a quasi-random point), or null
	uint32_t preCount;
	PCG32* rng; // the thread's generator
	uint32_t index; // the next dimension
	uint32_t stride; // between the dimensions one path uses
};
