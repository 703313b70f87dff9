/*
 * Checks the curve against two small orders written out by hand, then by its properties on grids
 * up to side 256, and last with a shifted origin and a non-zero start index. The first two tests
 * share a helper that sizes the array, runs the build and checks the returned end position.
 */
#include "core/HilbertCurve.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace
{

const int IDENTITY[4] = { 1, 0, 0, 1 };

std::vector<HilbertCurve::Point> curve(int n)
{
	// 4^n points, filled with (-1, -1) so that a position left unwritten fails the range check or
	// the comparison.
	std::vector<HilbertCurve::Point> pts((size_t)1 << (2 * n), HilbertCurve::Point{ -1, -1 });
	const int end = HilbertCurve::build(1, n, IDENTITY, 0, 0, 0, pts.data());
	EXPECT_EQ(end, (int)pts.size());
	return pts;
}

std::vector<std::pair<int, int>> asPairs(const std::vector<HilbertCurve::Point>& pts)
{
	std::vector<std::pair<int, int>> v;
	for(const HilbertCurve::Point& p : pts)
		v.push_back({ p.x, p.y });
	return v;
}

} // namespace


TEST(HilbertCurve, OrdersOneAndTwo)
{
	const std::vector<std::pair<int, int>> order1 = { {0,0}, {0,1}, {1,1}, {1,0} };
	EXPECT_EQ(asPairs(curve(1)), order1);

	const std::vector<std::pair<int, int>> order2 = {
		{0,0}, {1,0}, {1,1}, {0,1}, {0,2}, {0,3}, {1,3}, {1,2},
		{2,2}, {2,3}, {3,3}, {3,2}, {3,1}, {2,1}, {2,0}, {3,0} };
	EXPECT_EQ(asPairs(curve(2)), order2);
}

TEST(HilbertCurve, VisitsEveryCellOnceThroughNeighbours)
{
	for(int n = 1; n <= 8; ++n)
	{
		SCOPED_TRACE(n);
		const int side = 1 << n;
		const std::vector<HilbertCurve::Point> pts = curve(n);

		std::vector<int> seen((size_t)side * side, 0);
		for(const HilbertCurve::Point& p : pts)
		{
			// Must come before the count below, which uses the point as an index into seen.
			ASSERT_TRUE(p.x >= 0 && p.x < side && p.y >= 0 && p.y < side) << p.x << "," << p.y;
			seen[(size_t)p.y * side + p.x]++;
		}
		for(int c : seen)
			ASSERT_EQ(c, 1);

		// A sum of exactly 1 rules out diagonal steps, jumps and repeated cells.
		for(size_t i = 1; i < pts.size(); ++i)
			ASSERT_EQ(std::abs(pts[i].x - pts[i - 1].x) + std::abs(pts[i].y - pts[i - 1].y), 1) << "step " << i;

		EXPECT_EQ(pts.front().x, 0);
		EXPECT_EQ(pts.front().y, 0);
		EXPECT_EQ(pts.back().x, side - 1);
		EXPECT_EQ(pts.back().y, 0);
	}
}

TEST(HilbertCurve, WritesFromTheGivenIndexAndOffset)
{
	// A sub-square written into the middle of a larger array, shifted to (4, 8).
	std::vector<HilbertCurve::Point> pts(20, HilbertCurve::Point{ -7, -7 });
	// Four points go to positions 3 to 6, so 7 is returned, and positions 2 and 7 must keep their
	// filler.
	EXPECT_EQ(HilbertCurve::build(1, 1, IDENTITY, 4, 8, 3, pts.data()), 7);
	EXPECT_EQ(pts[2].x, -7);
	EXPECT_EQ(pts[3].x, 4);
	EXPECT_EQ(pts[3].y, 8);
	EXPECT_EQ(pts[5].x, 5);
	EXPECT_EQ(pts[5].y, 9);
	EXPECT_EQ(pts[7].x, -7);
}
