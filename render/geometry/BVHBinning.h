#pragma once

// The binned surface-area-heuristic split search over object centres, shared by the builders
// that bin (the binned builder's splits and the spatial-split builder's object splits), with
// the SSE box helpers it is made of. Included by builder sources only.

#include "render/geometry/BinningBVHBuilder.h"

#include <emmintrin.h>

#include <cstdint>
#include <limits>

namespace BVHBinning
{

const int MAX_BINS = BinningBVHBuilder::MAX_BINS;

inline __m128 load(const Vec4f& v) { return _mm_load_ps(&v.x); }

inline Vec4f toVec4f(__m128 v)
{
	Vec4f r;
	_mm_store_ps(&r.x, v);
	return r;
}

// Zeroes the w lane: aabbMin.w of a BuildObject holds the index bits, often a denormal, which
// would make the arithmetic on that lane slow (and means nothing).
inline __m128 xyz(__m128 v) { return _mm_and_ps(v, _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1))); }

// The same selections as js::AABBox's accumulation: a NaN coordinate never replaces a bound.
inline __m128 minOf(__m128 p, __m128 acc) { return _mm_min_ps(p, acc); }
inline __m128 maxOf(__m128 p, __m128 acc) { return _mm_max_ps(p, acc); }

inline float halfArea(__m128 lo, __m128 hi)
{
	const Vec4f d = toVec4f(_mm_sub_ps(hi, lo));
	return d.x * d.y + d.y * d.z + d.z * d.x;
}

inline __m128 centre(const BuildObject& ob)
{
	return _mm_mul_ps(_mm_add_ps(xyz(load(ob.aabbMin)), load(ob.aabbMax)), _mm_set1_ps(0.5f));
}

// A box and a centre box accumulated in registers.
struct BoxPair
{
	BoxPair()
	{
		const float inf = std::numeric_limits<float>::infinity();
		lo = clo = _mm_set1_ps(inf);
		hi = chi = _mm_set1_ps(-inf);
	}

	void add(const BuildObject& ob)
	{
		const __m128 p = centre(ob);
		lo = minOf(load(ob.aabbMin), lo);
		hi = maxOf(load(ob.aabbMax), hi);
		clo = minOf(p, clo);
		chi = maxOf(p, chi);
	}

	void addBox(__m128 box_lo, __m128 box_hi)
	{
		lo = minOf(box_lo, lo);
		hi = maxOf(box_hi, hi);
	}

	// The boxes a builder gives its children: w = 1 in all four vectors.
	js::AABBox box() const { return js::AABBox(withW(toVec4f(lo), 1.0f), withW(toVec4f(hi), 1.0f)); }
	js::AABBox centreBox() const { return js::AABBox(withW(toVec4f(clo), 1.0f), withW(toVec4f(chi), 1.0f)); }

	__m128 lo, hi, clo, chi;
};

// The bin of an object's centre on each axis: truncate((p - cmin) * (bins / (cmax - cmin))),
// clamped to [0, bins - 1]. On an axis of zero extent the product is 0 * inf = NaN, which the
// conversion turns into the smallest integer, so everything lands in bin 0.
struct CentreBinner
{
	CentreBinner(const js::AABBox& centre_box, int num_bins)
	:	cmin(load(centre_box.min)),
		factor(_mm_div_ps(_mm_set1_ps((float)num_bins), _mm_sub_ps(load(centre_box.max), cmin))),
		last(_mm_set1_epi32(num_bins - 1)) {}

	__m128i binsOf(__m128 p) const
	{
		__m128i bin = _mm_cvttps_epi32(_mm_mul_ps(_mm_sub_ps(p, cmin), factor));
		bin = _mm_and_si128(bin, _mm_cmpgt_epi32(bin, _mm_setzero_si128())); // max(bin, 0)
		const __m128i over = _mm_cmpgt_epi32(bin, last);
		return _mm_or_si128(_mm_andnot_si128(over, bin), _mm_and_si128(over, last)); // min(bin, bins - 1)
	}

	int binOf(const BuildObject& ob, int axis) const
	{
		alignas(16) int32_t b[4];
		_mm_store_si128((__m128i*)b, binsOf(centre(ob)));
		return b[axis];
	}

	__m128 cmin, factor;
	__m128i last;
};

// Per axis and bin: the box of the objects whose centres fall in the bin, and their number.
struct Bins
{
	void clear(int num_bins)
	{
		const __m128 inf = _mm_set1_ps(std::numeric_limits<float>::infinity());
		const __m128 neg_inf = _mm_set1_ps(-std::numeric_limits<float>::infinity());
		for(int a = 0; a < 3; ++a)
			for(int k = 0; k < num_bins; ++k)
			{
				lo[a][k] = inf;
				hi[a][k] = neg_inf;
				count[a][k] = 0;
			}
	}

	void merge(const Bins& o, int num_bins)
	{
		for(int a = 0; a < 3; ++a)
			for(int k = 0; k < num_bins; ++k)
			{
				lo[a][k] = minOf(o.lo[a][k], lo[a][k]);
				hi[a][k] = maxOf(o.hi[a][k], hi[a][k]);
				count[a][k] += o.count[a][k];
			}
	}

	// Bins objects [begin, end) by their centres over centre_box.
	void add(const BuildObject* objects, size_t begin, size_t end, const js::AABBox& centre_box, int num_bins)
	{
		const CentreBinner binner(centre_box, num_bins);
		alignas(16) int32_t b[4];
		for(size_t i = begin; i < end; ++i)
		{
			const __m128 a = load(objects[i].aabbMin);
			const __m128 c = load(objects[i].aabbMax);
			_mm_store_si128((__m128i*)b, binner.binsOf(centre(objects[i])));
			for(int axis = 0; axis < 3; ++axis)
			{
				const int k = b[axis];
				lo[axis][k] = minOf(a, lo[axis][k]);
				hi[axis][k] = maxOf(c, hi[axis][k]);
				count[axis][k]++;
			}
		}
	}

	// The union of bins [from, to) of an axis.
	BoxPair unionOf(int axis, int from, int to) const
	{
		BoxPair b;
		for(int k = from; k < to; ++k)
			b.addBox(lo[axis][k], hi[axis][k]);
		return b;
	}

	__m128 lo[3][MAX_BINS];
	__m128 hi[3][MAX_BINS];
	uint32_t count[3][MAX_BINS];
};

struct BinnedSplit
{
	int axis; // -1: none found
	int boundary; // objects whose centre bin is at most this go left
	float position; // the boundary's plane: objects with centre <= position go left, up to rounding
	float cost; // Nl * halfArea(left) + Nr * halfArea(right)
};

// The cheapest boundary between the bins. Boundaries in order, axes 0, 1, 2 within each,
// strict comparisons: ties go to the lower boundary, then the lower axis. An empty side costs
// 0 * inf = NaN, which is never taken.
inline BinnedSplit cheapestBoundary(const Bins& bins, int num_bins, const js::AABBox& centre_box)
{
	// Right sweep: per boundary k, the count and half area of bins k + 1 .. bins - 1.
	float right_area[3][MAX_BINS];
	uint32_t right_count[3][MAX_BINS];
	for(int axis = 0; axis < 3; ++axis)
	{
		BoxPair acc; // only lo/hi used
		uint32_t c = 0;
		for(int k = num_bins - 1; k >= 0; --k)
		{
			right_area[axis][k] = halfArea(acc.lo, acc.hi);
			right_count[axis][k] = c;
			acc.addBox(bins.lo[axis][k], bins.hi[axis][k]);
			c += bins.count[axis][k];
		}
	}

	BinnedSplit best{-1, 0, 0.0f, std::numeric_limits<float>::infinity()};
	BoxPair left[3];
	uint32_t left_count[3] = {0, 0, 0};
	for(int k = 0; k + 1 < num_bins; ++k)
		for(int axis = 0; axis < 3; ++axis)
		{
			left[axis].addBox(bins.lo[axis][k], bins.hi[axis][k]);
			left_count[axis] += bins.count[axis][k];
			const float cost = (float)left_count[axis] * halfArea(left[axis].lo, left[axis].hi) +
				(float)right_count[axis][k] * right_area[axis][k];
			if(cost < best.cost)
			{
				best.cost = cost;
				best.axis = axis;
				best.boundary = k;
			}
		}
	if(best.axis >= 0)
		best.position = centre_box.min[best.axis] +
			(float)(best.boundary + 1) * ((centre_box.max[best.axis] - centre_box.min[best.axis]) / (float)num_bins);
	return best;
}

} // namespace BVHBinning
