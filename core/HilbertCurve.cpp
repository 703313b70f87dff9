/*
 * Fills out by recursion: above the deepest level a square is split into four quarters, visited in
 * curve order with turned bases, and the running index passes from one call to the next.
 */
#include "core/HilbertCurve.h"

namespace HilbertCurve
{

int build(int depth, int max_depth, const int basis[4], int x, int y, int index, Point* out)
{
	const int a = basis[0], b = basis[1], c = basis[2], d = basis[3];
	// u = (b, d), v = (a, c)
	if(depth >= max_depth)
	{
		out[index + 0] = Point{x, y};
		out[index + 1] = Point{x + b, y + d};
		out[index + 2] = Point{x + b + a, y + d + c};
		out[index + 3] = Point{x + a, y + c};
		return index + 4;
	}

	const int s = 1 << (max_depth - depth);
	const int swapped[4] = { c, d, a, b };
	const int swapped_negated[4] = { -c, -d, -a, -b };

	index = build(depth + 1, max_depth, swapped, x, y, index, out);
	index = build(depth + 1, max_depth, basis, x + s * b, y + s * d, index, out);
	index = build(depth + 1, max_depth, basis, x + s * (b + a), y + s * (d + c), index, out);
	// The last quarter has its axes swapped and reversed. For the whole grid with max_depth 2, s
	// is 2 and it starts at (3, 1).
	return build(depth + 1, max_depth, swapped_negated,
		x + (s - 1) * b + (2 * s - 1) * a, y + (s - 1) * d + (2 * s - 1) * c, index, out);
}

} // namespace HilbertCurve
