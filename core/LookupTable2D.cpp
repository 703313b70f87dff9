#include "core/LookupTable2D.h"

#include "core/SpectralVector.h"

// Truncates toward zero and clamps to 0..last without converting an out-of-range float.
static inline int clampedCell(float f, int last)
{
	if(!(f > 0))
		return 0;
	if(f >= (float)last)
		return last;
	return (int)f;
}


LookupTable2D::LookupTable2D(const Array2D<float>& grid_, float x_start_, float x_end_, float y_end_)
:	grid(grid_),
	x_start(x_start_),
	y_start(0),
	last_col((int)grid_.getWidth() - 1),
	last_row((int)grid_.getHeight() - 1),
	x_end(x_end_),
	y_end(y_end_)
{
	x_scale = (float)last_col / (x_end - x_start);
	y_scale = (float)last_row / y_end;
	// With a single column (or row) the step would be infinite, and 0 * inf poisons the
	// spectral read with NaN; every read uses that one column anyway.
	x_step = last_col > 0 ? (x_end - x_start) / (float)last_col : 0.f;
	y_step = last_row > 0 ? y_end / (float)last_row : 0.f;
}


static Array2D<float> zeroSample()
{
	Array2D<float> g(1, 1);
	g.setAllElems(0.f);
	return g;
}


LookupTable2D::LookupTable2D()
:	LookupTable2D(zeroSample(), 0.f, 0.f, 0.f)
{}


float LookupTable2D::evaluate(float x, float y) const
{
	x = x > 0 ? x : 0.f;
	y = y > 0 ? y : 0.f;

	const float fx = (x - x_start) * x_scale;
	const float fy = (y - y_start) * y_scale;

	const int ix = clampedCell(fx, last_col);
	const int iy = clampedCell(fy, last_row);
	const int ix1 = ix + 1 < last_col ? ix + 1 : last_col;
	const int iy1 = iy + 1 < last_row ? iy + 1 : last_row;

	// In the last cell both neighbours are the same sample, so the fraction has no effect;
	// using 0 there keeps huge or infinite coordinates from cancelling to 0 or NaN.
	const float tx = ix < last_col ? fx - (float)ix : 0.f;
	const float ty = iy < last_row ? fy - (float)iy : 0.f;

	return (1 - tx) * ty * v(iy1, ix) + ty * tx * v(iy1, ix1) +
		((1 - ty) * (1 - tx) * v(iy, ix) + (1 - ty) * tx * v(iy, ix1));
}


void LookupTable2D::evaluateSpectrum(const SpectralVector& xs, float y, SpectralVector& out) const
{
	const int iy = clampedCell((y - y_start) * y_scale, last_row);
	const int iy1 = iy + 1 < last_row ? iy + 1 : last_row;
	const float ty = iy < last_row ? (y - ((float)iy * y_step + y_start)) * y_scale : 0.f;

	const int width = last_col + 1;
	const float* row0 = grid.getData() + iy * width;
	const float* row1 = grid.getData() + iy1 * width;

	for(int k = 0; k < 8; ++k)
	{
		const float x = xs[k];
		const int ix = clampedCell((x - x_start) * x_scale, last_col);
		const int ix1 = ix + 1 < last_col ? ix + 1 : last_col;
		const float tx = ix < last_col ? (x - ((float)ix * x_step + x_start)) * x_scale : 0.f;

		out[k] = (1 - ty) * (1 - tx) * row0[ix] + (1 - ty) * tx * row0[ix1] +
			(ty * (1 - tx) * row1[ix] + ty * tx * row1[ix1]);
	}
}
