#pragma once

#include "core/AlignedVector.h"
#include "core/PCG32.h"
#include "core/Vec2f.h"

#include <algorithm>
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


class SamplePoint;

// Makes a sample point's values four dimensions at a time, when they are first asked for.
class SamplePointSource
{
public:
	// Writes point.values from dimension from (a multiple of 4) to the end of the group of four
	// holding dimension last (below SamplePoint::MAX_DIMS).
	virtual void makeGroups(SamplePoint& point, uint32_t from, uint32_t last) = 0;

protected:
	~SamplePointSource() {}
};


// The first dimensions of one sample (a quasi-random point): either given values, or values a
// source makes four dimensions at a time, in order, up to the highest one asked for, so that a
// path pays only for the dimensions it uses. Either way a dimension's value is the same.
class SamplePoint
{
public:
	static constexpr uint32_t MAX_DIMS = 32;

	// count values at given (not copied; none made).
	SamplePoint(const float* given_, uint32_t count_) : given(given_), count(count_), made(~0u), source(nullptr) {}
	// MAX_DIMS values, made by source_ as they are asked for (start() before each sample).
	explicit SamplePoint(SamplePointSource* source_) : given(values), count(MAX_DIMS), made(0), source(source_) {}

	SamplePoint(const SamplePoint&) = delete;
	SamplePoint& operator=(const SamplePoint&) = delete;

	// A new sample whose first made_ values (a multiple of 4) are already in values.
	void start(uint32_t made_ = 0) { made = made_; }

	// Makes the values up to dimension d (at least made, below count).
	void makeUpTo(uint32_t d)
	{
		source->makeGroups(*this, made, d);
		made = (d | 3u) + 1;
	}

	const float* given;
	uint32_t count;
	uint32_t made; // the dimensions below it are in given
	SamplePointSource* source;
	alignas(16) float values[MAX_DIMS]; // a source's values
};


// The stream of uniform numbers one path consumes, one dimension after the other (time,
// wavelength, image position, lens, then the decisions along the path). Either a
// precomputed point covers the first dimensions and the generator supplies the rest, or
// every dimension comes from a lazy sample vector. A dimension keeps its role whichever
// source serves it. Draws allocate nothing (beyond a lazy vector's growth).
class PathSampler
{
public:
	PathSampler() : lazy(nullptr), pre(nullptr), preCount(0), point(nullptr), rng(nullptr), index(0), stride(1) {}

	// Dimensions below pre_count from pre, the rest straight from rng (not stored). pre must
	// not be null, even with pre_count 0: a null point selects the lazy vector.
	PathSampler(const float* pre_, uint32_t pre_count, PCG32* rng_, uint32_t index_ = 0, uint32_t stride_ = 1)
	:	lazy(nullptr), pre(pre_), preCount(pre_count), point(nullptr), rng(rng_), index(index_), stride(stride_)
	{}

	// Dimensions below point_->count from point_ (not null), made as they are first asked for;
	// the rest straight from rng.
	PathSampler(SamplePoint* point_, PCG32* rng_, uint32_t index_ = 0, uint32_t stride_ = 1)
	:	lazy(nullptr), pre(point_->given), preCount(std::min(point_->made, point_->count)),
		point(point_->made < point_->count ? point_ : nullptr), rng(rng_), index(index_), stride(stride_)
	{}

	// Every dimension from lazy_, which draws from rng_ as it grows.
	PathSampler(LazySampleVector* lazy_, PCG32* rng_, uint32_t index_ = 0, uint32_t stride_ = 1)
	:	lazy(lazy_), pre(nullptr), preCount(0), point(nullptr), rng(rng_), index(index_), stride(stride_)
	{}

	// The number for dimension index; index advances by stride.
	[[gnu::always_inline]] float next1D()
	{
		const uint32_t a = index;
		index += stride;
		if(pre)
			return value(a);
		return lazy->get(a, *rng);
	}

	// The numbers for dimensions index and index + stride; index advances by twice stride.
	[[gnu::always_inline]] Vec2f next2D()
	{
		const uint32_t a = index;
		const uint32_t b = a + stride;
		index = b + stride;
		if(pre)
		{
			if(b < preCount)
				return Vec2f(pre[a], pre[b]);
			const float u = value(a);
			return Vec2f(u, value(b));
		}
		const float u = lazy->get(a, *rng);
		return Vec2f(u, lazy->get(b, *rng));
	}

	// Dimension a of the precomputed point, or past it the generator's next number.
	[[gnu::always_inline]] float value(uint32_t a)
	{
		if(a < preCount)
			return pre[a];
		if(point && a < point->count)
			return madeValue(a);
		return rng->unitRandom();
	}

	// Dimension a (at least preCount, below point->count) of the point, made when it is not yet.
	[[gnu::noinline]] float madeValue(uint32_t a)
	{
		if(a >= point->made)
			point->makeUpTo(a);
		preCount = point->made;
		return pre[a];
	}

	LazySampleVector* lazy; // used only when pre is null
	const float* pre; // precomputed values (a quasi-random point), or null
	uint32_t preCount; // the dimensions below it are at pre (with a point: made so far)
	SamplePoint* point; // the point that makes the values at pre as they are asked for, or null
	PCG32* rng; // the thread's generator
	uint32_t index; // the next dimension
	uint32_t stride; // between the dimensions one path uses
};
