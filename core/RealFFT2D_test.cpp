/*
 * Checks the real 2-D transform against its defining sum, by a forward and inverse round trip, on
 * small cases worked by hand, and with tables shared between sizes. Grid supplies the row pointers
 * and Work the two work arrays, whose zeroed ip makes the first transform build its tables. The
 * transform overwrites its input, so expected values and copies are taken before the call. Random
 * inputs use fixed seeds, so a failure can be repeated.
 */
#include "core/RealFFT2D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{

const double PI = 3.14159265358979323846;

// Rows kept apart in one block with gaps between them, so nothing relies on contiguity.
struct Grid
{
	// Each row takes w + 3 doubles, and the last three keep the filler 1234.5, which reveals
	// writes past a row's end. The row pointers refer into block: moving a Grid keeps them valid,
	// but the rows of a copy still point into the source's block and have to be rebuilt.
	Grid(int h_, int w_) : h(h_), w(w_), block((size_t)h_ * (w_ + 3), 1234.5), rows(h_)
	{
		for(int i = 0; i < h; ++i)
			rows[i] = &block[(size_t)i * (w + 3)];
	}
	double& at(int i, int j) { return rows[i][j]; }
	double** ptrs() { return rows.data(); }

	int h, w;
	std::vector<double> block;
	std::vector<double*> rows;
};

// The work arrays at their documented minimum sizes.
struct Work
{
	// For 32 x 64 this gives 2 + 5 = 7 ints and 16 + 16 = 32 doubles.
	Work(int h, int w)
	:	ip(2 + (size_t)std::sqrt((double)std::max(h, w / 2)), 0),
		wt((size_t)std::max(h / 2, w / 4) + w / 4, 0.0)
	{}
	std::vector<int> ip;
	std::vector<double> wt;
};

Grid randomGrid(int h, int w, std::mt19937& rng)
{
	std::uniform_real_distribution<double> u(-1, 1);
	Grid g(h, w);
	for(int i = 0; i < h; ++i)
		for(int j = 0; j < w; ++j)
			g.at(i, j) = u(rng);
	return g;
}

// The forward transform's packed layout, computed directly: R + iI = sum x exp(+i angle).
std::vector<double> directPacked(Grid& x)
{
	const int h = x.h, w = x.w;
	// One part of one bin, summed over the whole grid. The cost of all bins grows with the square
	// of the grid size, so the grids stay small.
	auto R = [&](int k1, int k2, bool imag)
	{
		double s = 0;
		for(int j1 = 0; j1 < h; ++j1)
			for(int j2 = 0; j2 < w; ++j2)
			{
				// Reducing the products first drops whole turns and keeps the angle small: with h
				// = 8, j1 = 7 and k1 = 5, 35 % 8 = 3 leaves 3/8 of a turn.
				const double angle = 2 * PI * ((double)((j1 * k1) % h) / h + (double)((j2 * k2) % w) / w);
				s += x.at(j1, j2) * (imag ? std::sin(angle) : std::cos(angle));
			}
		return s;
	};
	std::vector<double> out((size_t)h * w);
	auto put = [&](int i, int j, double v) { out[(size_t)i * w + j] = v; };
	// Columns 2 and up hold real and imaginary pairs; columns 0 and 1 are left for the bins k2 = 0
	// and k2 = w / 2.
	for(int k1 = 0; k1 < h; ++k1)
		for(int k2 = 1; k2 < w / 2; ++k2)
		{
			put(k1, 2 * k2, R(k1, k2, false));
			put(k1, 2 * k2 + 1, R(k1, k2, true));
		}
	// For real input, bin h - k1 of these two columns is the conjugate of bin k1, so half of them
	// suffice. Row k1 takes the k2 = 0 bin and row h - k1 the k2 = w / 2 bin, with its parts
	// swapped and the imaginary one negated.
	for(int k1 = 1; k1 < h / 2; ++k1)
	{
		put(k1, 0, R(k1, 0, false));
		put(k1, 1, R(k1, 0, true));
		put(h - k1, 1, R(k1, w / 2, false));
		put(h - k1, 0, -R(k1, w / 2, true));
	}
	// These four bins are their own conjugates, so they are purely real and fit two to a row.
	put(0, 0, R(0, 0, false));
	put(0, 1, R(0, w / 2, false));
	put(h / 2, 0, R(h / 2, 0, false));
	put(h / 2, 1, R(h / 2, w / 2, false));
	return out;
}

void expectGridNear(Grid& g, const std::vector<double>& expected, double tol)
{
	// A failed ASSERT_NEAR leaves only this function; the calling test goes on.
	for(int i = 0; i < g.h; ++i)
		for(int j = 0; j < g.w; ++j)
			ASSERT_NEAR(g.at(i, j), expected[(size_t)i * g.w + j], tol) << "a[" << i << "][" << j << "]";
}

struct Size { int h, w; };
// Includes the smallest permitted size, wide and tall grids, and lengths that are and are not
// powers of four, so the radix-2 stage is both used and skipped.
const Size SIZES[] = {
	{ 2, 4 }, { 2, 8 }, { 4, 4 }, { 2, 16 }, { 4, 8 }, { 8, 4 }, { 8, 8 }, { 16, 4 },
	{ 4, 32 }, { 32, 4 }, { 16, 16 }, { 8, 64 }, { 64, 8 }, { 32, 32 }, { 2, 128 }, { 128, 4 },
};

} // namespace


TEST(RealFFT2D, ForwardEqualsTheDirectTransform)
{
	std::mt19937 rng(1);
	for(const Size& s : SIZES)
	{
		SCOPED_TRACE(testing::Message() << s.h << " x " << s.w);
		Grid g = randomGrid(s.h, s.w, rng);
		const std::vector<double> expected = directPacked(g);
		Work work(s.h, s.w);
		RealFFT2D::transform(s.h, s.w, 1, g.ptrs(), work.ip.data(), work.wt.data());
		// The tolerance grows with the number of terms summed: 8e-9 for 2 x 4, about 1e-6 for 32 x
		// 32.
		expectGridNear(g, expected, 1e-9 * s.h * s.w);
	}
}

TEST(RealFFT2D, ForwardThenInverseGivesTheInputTimesHalfTheSize)
{
	std::mt19937 rng(2);
	for(const Size& s : SIZES)
	{
		SCOPED_TRACE(testing::Message() << s.h << " x " << s.w);
		Grid g = randomGrid(s.h, s.w, rng);
		// Copies the gaps as well, so the index below uses the stride w + 3.
		const std::vector<double> input(g.block);
		Work work(s.h, s.w);
		RealFFT2D::transform(s.h, s.w, 1, g.ptrs(), work.ip.data(), work.wt.data());
		RealFFT2D::transform(s.h, s.w, -1, g.ptrs(), work.ip.data(), work.wt.data());
		// The round trip multiplies by h * w / 2, which is 32 for 8 x 8, so 2 / 64 undoes it.
		const double scale = 2.0 / (s.h * s.w);
		for(int i = 0; i < s.h; ++i)
			for(int j = 0; j < s.w; ++j)
				ASSERT_NEAR(g.at(i, j) * scale, input[(size_t)i * (s.w + 3) + j], 1e-12) << i << "," << j;
		// The gaps between the rows are untouched.
		for(int i = 0; i < s.h; ++i)
			for(int j = s.w; j < s.w + 3; ++j)
				ASSERT_EQ(g.block[(size_t)i * (s.w + 3) + j], 1234.5);
	}
}

TEST(RealFFT2D, SmallKnownTransforms)
{
	// A constant c on 2 x 4: everything in a[0][0] = 8c.
	{
		Grid g(2, 4);
		for(int i = 0; i < 2; ++i)
			for(int j = 0; j < 4; ++j)
				g.at(i, j) = 0.75;
		Work work(2, 4);
		RealFFT2D::transform(2, 4, 1, g.ptrs(), work.ip.data(), work.wt.data());
		for(int i = 0; i < 2; ++i)
			for(int j = 0; j < 4; ++j)
				EXPECT_NEAR(g.at(i, j), i == 0 && j == 0 ? 6.0 : 0.0, 1e-15) << i << "," << j;
	}
	// A single 1 at a[0][1]: I[0][1] = sin(pi / 2) = +1 lands in a[0][3].
	{
		Grid g(2, 4);
		for(int i = 0; i < 2; ++i)
			for(int j = 0; j < 4; ++j)
				g.at(i, j) = 0;
		g.at(0, 1) = 1;
		Work work(2, 4);
		RealFFT2D::transform(2, 4, 1, g.ptrs(), work.ip.data(), work.wt.data());
		EXPECT_NEAR(g.at(0, 3), 1.0, 1e-15);
		EXPECT_NEAR(g.at(0, 2), 0.0, 1e-15);   // R[0][1] = cos(pi / 2)
		EXPECT_NEAR(g.at(0, 0), 1.0, 1e-15);   // R[0][0]
		EXPECT_NEAR(g.at(0, 1), -1.0, 1e-15);  // R[0][2] = cos(pi)
	}
}

TEST(RealFFT2D, TablesAreBuiltOnceAndReusedForSmallerSizes)
{
	std::mt19937 rng(3);
	Work shared(32, 64);
	Grid big = randomGrid(32, 64, rng);
	RealFFT2D::transform(32, 64, 1, big.ptrs(), shared.ip.data(), shared.wt.data());
	const int nw = shared.ip[0], nc = shared.ip[1];
	// The larger of 2 * 32 and 64 is 64, and 64 / 4 = 16 for both tables. Sizes with 2 h and w at
	// most 64 can therefore reuse them.
	EXPECT_EQ(nw, 16);
	EXPECT_EQ(nc, 16);
	const std::vector<double> tables(shared.wt);

	for(const Size& s : { Size{ 32, 64 }, Size{ 16, 8 }, Size{ 2, 4 }, Size{ 8, 32 }, Size{ 32, 4 } })
	{
		SCOPED_TRACE(testing::Message() << s.h << " x " << s.w);
		Grid a = randomGrid(s.h, s.w, rng);
		Grid b = a;
		// The copied pointers still refer to a's block, so without new ones both transforms would
		// work on the same data.
		b.rows.clear();
		for(int i = 0; i < s.h; ++i)
			b.rows.push_back(&b.block[(size_t)i * (s.w + 3)]);

		RealFFT2D::transform(s.h, s.w, 1, a.ptrs(), shared.ip.data(), shared.wt.data());
		EXPECT_EQ(shared.ip[0], nw);
		EXPECT_EQ(shared.ip[1], nc);
		EXPECT_EQ(shared.wt, tables); // not rebuilt

		// These tables are built for this size alone, so agreement shows that the larger shared
		// ones are read with the right step.
		Work fresh(s.h, s.w);
		RealFFT2D::transform(s.h, s.w, 1, b.ptrs(), fresh.ip.data(), fresh.wt.data());
		for(int i = 0; i < s.h; ++i)
			for(int j = 0; j < s.w; ++j)
				ASSERT_NEAR(a.at(i, j), b.at(i, j), 1e-10) << i << "," << j;

		// The inverse with the shared tables also brings the input back.
		RealFFT2D::transform(s.h, s.w, -1, a.ptrs(), shared.ip.data(), shared.wt.data());
		RealFFT2D::transform(s.h, s.w, -1, b.ptrs(), fresh.ip.data(), fresh.wt.data());
		for(int i = 0; i < s.h; ++i)
			for(int j = 0; j < s.w; ++j)
				ASSERT_NEAR(a.at(i, j), b.at(i, j), 1e-10) << i << "," << j;
	}

	// A larger size afterwards rebuilds them.
	Work grow(64, 128);
	// Brings along the recorded table sizes of 16, so the call has to see that 128 exceeds 4 * 16
	// and rebuild.
	grow.ip = shared.ip;
	// The copy also took over the shorter length; 64 rows need 2 + 8 = 10 entries.
	grow.ip.resize(grow.ip.size() > 10 ? grow.ip.size() : 10);
	// Both tables need 32 doubles here: max(64 / 2, 128 / 4) and 128 / 4.
	std::vector<double> wt((size_t)32 + 32, 0.0);
	Grid g = randomGrid(64, 128, rng);
	const std::vector<double> expected = directPacked(g);
	RealFFT2D::transform(64, 128, 1, g.ptrs(), grow.ip.data(), wt.data());
	EXPECT_EQ(grow.ip[0], 32);
	EXPECT_EQ(grow.ip[1], 32);
	expectGridNear(g, expected, 1e-7);
}
