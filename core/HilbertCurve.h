#pragma once

#include <cstdint>

namespace HilbertCurve
{

struct Point
{
	int32_t x;
	int32_t y;
};

// Writes the cells of one sub-square of a grid of side 2^max_depth in Hilbert-curve order
// into out from position index on, and returns the position after the last point written.
// The basis (a, b, c, d) gives the step vectors u = (b, d) and v = (a, c).
// The whole grid comes from build(1, n, {1, 0, 0, 1}, 0, 0, 0, out) for n >= 1, with room
// for 4^n points in out; it starts at (0, 0) and ends at (2^n - 1, 0).
// depth must be at least 1 and not exceed max_depth.
int build(int depth, int max_depth, const int basis[4], int x, int y, int index, Point* out);

} // namespace HilbertCurve
