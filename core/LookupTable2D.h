#pragma once

#include "core/Array2D.h"

class SpectralVector;

// A function of two variables read by bilinear interpolation from a grid of samples: column 0
// lies at x start and the last column at x end; row 0 at y = 0 and the last row at y end.
// Built once, read in inner loops.
class LookupTable2D
{
public:
	// The grid is copied: width columns along x, height rows along y. Both sizes must be at
	// least 1; x start == x end or y end == 0 gives a placeholder table that must not be read.
	LookupTable2D(const Array2D<float>& grid, float x_start, float x_end, float y_end);

	// An empty table (one sample of 0 over empty ranges): every read gives 0.
	LookupTable2D();

	// x and y below 0 (and NaN) are read as 0; both are clamped to the last column and row.
	float evaluate(float x, float y) const;

	// Eight x values (the wavelengths of a sample, say) at one y; lane k of out belongs to
	// lane k of xs. The fraction is measured from the clamped cell, so below the start of a
	// range the line through the first two samples is continued, while beyond the end the
	// last sample is returned.
	void evaluateSpectrum(const SpectralVector& xs, float y, SpectralVector& out) const;

	const Array2D<float>& getGrid() const { return grid; }
	float getXStart() const { return x_start; }
	float getXEnd() const { return x_end; }
	float getYEnd() const { return y_end; }

private:
	float v(int row, int col) const { return grid.getData()[row * (last_col + 1) + col]; }

	Array2D<float> grid;
	float x_start;
	float y_start;
	float x_scale;    // columns per unit of x
	float y_scale;    // rows per unit of y
	int last_col;
	int last_row;
	float x_step;     // units of x per column
	float y_step;
	float x_end;
	float y_end;
};
