#include "render/geometry/Distribution1D.h"

#include <algorithm>
#include <cmath>


void Distribution1D::build(const float* weights, size_t num_weights)
{
	N = (int32_t)num_weights;
	recip_N = num_weights > 0 ? 1.0f / (float)num_weights : 0.0f;
	cdf.resizeNoCopy(num_weights + 1);
	cdf[0] = 0.0f;
	whole_table_search = false;

	// Summed in double: a mesh can have millions of small entries.
	double sum = 0;
	for(size_t i = 0; i < num_weights; ++i)
		sum += weights[i];

	// A sum that is not a positive number (all zero, or a NaN or infinite weight) gives the
	// degenerate table; normalising by it would leave entries that break the guide table.
	if(!(sum > 0 && std::isfinite(sum)))
	{
		for(size_t i = 1; i < num_weights; ++i)
			cdf[i] = 0.0f;
		cdf[num_weights] = 1.0f;
		G = 1;
		guide.resizeNoCopy(1);
		guide[0] = 0;
		return;
	}

	// The same partial sums divided by the total: the table is non-decreasing and its last
	// entry is exactly 1.
	double partial = 0;
	for(size_t i = 0; i < num_weights; ++i)
	{
		partial += weights[i];
		cdf[i + 1] = (float)(partial / sum);
	}

	G = std::max<int32_t>(1, N / 2);
	whole_table_search = N <= 3;
	guide.resizeNoCopy((size_t)G);
	size_t k = 0;
	for(int32_t g = 0; g < G; ++g)
	{
		const float target = (float)(g + 1) / (float)G;
		while(cdf[k] < target)
			++k;
		guide[g] = (int32_t)k;
	}
}
