#pragma once

#include "core/AlignedVector.h"

#include <cstddef>
#include <cstdint>

// A piecewise-constant distribution over N entries, sampled by inverting its cumulative
// table; a guide table narrows the search to a few entries.
class Distribution1D
{
public:
	Distribution1D() : G(0), N(0), recip_N(0), whole_table_search(false) {}

	// From N >= 1 non-negative weights. With a zero sum the table is degenerate: the
	// cumulative table is 0 except its final 1, and every draw gives entry 0 (with
	// probability 0 unless N is 1).
	void build(const float* weights, size_t num_weights);

	// An entry for u in [0, 1) and its probability. Entries of probability 0 are never drawn
	// from a table with a non-zero sum. Allocates nothing.
	int sample(float u, float& probability_out) const
	{
		if(whole_table_search)
		{
			// The first cumulative entry greater than u, counted without a branch on u (a search
			// of one or two steps mispredicts about every other draw).
			int first = 1;
			for(int k = 1; k < N; ++k)
				first += cdf[k] <= u ? 1 : 0;
			probability_out = cdf[first] - cdf[first - 1];
			return first - 1;
		}
		const int g = (int)(G * u) < G - 1 ? (int)(G * u) : G - 1;
		// The answer lies between the guide entries of the cell and of the cell before it;
		// one entry more on the left covers rounding in G * u.
		int lo = g == 0 ? 0 : guide[g - 1] - 1;
		int hi = guide[g] + 1; // one past the range
		// Upper bound: the first cumulative entry greater than u.
		while(lo < hi)
		{
			const int mid = (lo + hi) / 2;
			if(cdf[mid] > u)
				hi = mid;
			else
				lo = mid + 1;
		}
		probability_out = cdf[lo] - cdf[lo - 1];
		return lo - 1;
	}

	// The probability of entry i.
	float entryProbability(size_t i) const { return cdf[i + 1] - cdf[i]; }

	size_t size() const { return (size_t)N; }

	AlignedVector<float> cdf; // N + 1 entries from 0 to 1
	AlignedVector<int32_t> guide; // entry g: the smallest k with cdf[k] >= (g + 1) / G
	int32_t G;
	int32_t N;
	float recip_N;
	// At most three entries and a sum above 0: the guide has one cell, whose search spans the
	// whole table.
	bool whole_table_search;
};
