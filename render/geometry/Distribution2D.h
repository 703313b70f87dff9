#pragma once

#include "render/geometry/Distribution1D.h"

#include <cmath>
#include <vector>

template <class T> class Array2D;

// A piecewise-constant distribution over a W x H grid of non-negative weights: a marginal
// over the row sums and one conditional per row. Column i covers u in [i / W, (i + 1) / W),
// row j covers v in [j / H, (j + 1) / H). Read-only once built; any number of threads may
// sample it and ask for its density.
//
// Sampling: the row from `marginal` with one uniform number, the column from rows[row] with a
// second (see sampleInCell); cell (c, r) has probability P_r * P_c and density
// P_r * P_c * W * H, which `pdf` gives at any point of the cell.
class Distribution2D
{
public:
	Distribution2D() {}

	// Weight of column i in row j at grid.elem(i, j). Replaces any previous contents. Negative
	// or non-finite weights are not rejected; they pass into the tables as they are.
	void build(const Array2D<float>& grid);

	// The density at (u, v) with respect to area in the unit square; constant time. Points
	// outside the unit square read the nearest row and column, except that a coordinate whose
	// scaled value leaves the int32 range (or is NaN) reads row or column 0.
	float pdf(float u, float v) const;

	Distribution1D marginal; // over the row sums
	std::vector<Distribution1D> rows; // one per row, over its weights
};


// Draws an entry of one level of a distribution with the uniform number u and places u inside
// it: returns index + (u - cdf[index]) / probability, which lies in [index, index + 1).
// Divided by the entry count it is the continuous coordinate of the sample in [0, 1).
//
// A table whose weights sum to 0 (or NaN) can only be drawn from by mistake (its marginal
// entry has probability 0); it gives its last entry with probability 1, the entry its density
// puts all weight on. Allocates nothing.
inline float sampleInCell(const Distribution1D& dist, float u, int& index_out, float& probability_out)
{
	int index = dist.sample(u, probability_out);
	if(!(probability_out > 0.0f))
	{
		index = dist.N - 1;
		probability_out = dist.cdf[dist.N] - dist.cdf[dist.N - 1];
	}
	index_out = index;
	// Rounding in the division or the sum can reach the next cell's start; keep the result
	// inside the cell.
	const float offset = (u - dist.cdf[index]) / probability_out;
	const float x = (float)index + (offset >= 0.0f ? offset : 0.0f);
	const float end = (float)(index + 1);
	return x < end ? x : std::nextafter(end, 0.0f);
}
