#include "render/geometry/Distribution2D.h"

#include "core/Array2D.h"

#include <algorithm>
#include <climits>


namespace
{

// trunc(x) as an int, clamped to [0, n - 1]. A value outside the int32 range (or NaN) counts
// as the smallest int32 and so gives 0; spelled out because C++ leaves that conversion
// undefined.
inline int clampedIndex(float x, int n)
{
	const int i = (x >= -2147483648.0f && x < 2147483648.0f) ? (int)x : INT_MIN;
	return std::max(0, std::min(i, n - 1));
}

} // namespace


void Distribution2D::build(const Array2D<float>& grid)
{
	const size_t W = grid.getWidth();
	const size_t H = grid.getHeight();

	// Row sums in float, from column 0 upwards.
	std::vector<float> row_sums(H);
	for(size_t j = 0; j < H; ++j)
	{
		float s = 0.0f;
		for(size_t i = 0; i < W; ++i)
			s += grid.elem(i, j);
		row_sums[j] = s;
	}
	marginal.build(row_sums.data(), H);

	rows.resize(H);
	for(size_t j = 0; j < H; ++j)
		rows[j].build(&grid.elem(0, j), W);
}


float Distribution2D::pdf(float u, float v) const
{
	const int r = clampedIndex((float)rows.size() * v, (int)rows.size());

	const int n_m = marginal.N;
	const int m = clampedIndex((float)n_m * v, n_m);
	const float p_marginal = (marginal.cdf[m + 1] - marginal.cdf[m]) * (float)n_m;

	const Distribution1D& row = rows[r];
	const int n_r = row.N;
	const int c = clampedIndex((float)n_r * u, n_r);
	const float p_column = (row.cdf[c + 1] - row.cdf[c]) * (float)n_r;

	return p_column * p_marginal;
}
