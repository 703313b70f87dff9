/*
 * Checks the density and the cell sampler against probabilities worked out from the weights. A
 * shared set of grids drives two tests: one compares pdf with weight over total in each cell, the
 * other draws cells with two uniforms and compares the counts with pdf by a chi-square test. The
 * remaining tests cover coordinates outside the unit square, a second build over a smaller grid,
 * and sampleInCell on single one-dimensional tables. The generators have fixed seeds, so a failure
 * repeats with the same draws.
 */
#include "render/geometry/Distribution2D.h"

#include "core/Array2D.h"
#include "core/ChiSquareTestUtils.h"
#include "core/PCG32.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{

struct GridCase
{
	std::string name;
	Array2D<float> grid;
};

Array2D<float> makeGrid(size_t w, size_t h, float value)
{
	Array2D<float> g(w, h);
	g.setAllElems(value);
	return g;
}

std::vector<GridCase> gridCases()
{
	std::vector<GridCase> cases;

	// Column 4 weighs up to twenty times as much as the others, so the choice of column is far
	// from uniform.
	PCG32 rng(1234);
	Array2D<float> random_grid(13, 9);
	for(size_t j = 0; j < 9; ++j)
		for(size_t i = 0; i < 13; ++i)
			random_grid.elem(i, j) = rng.unitRandom() * (i == 4 ? 20.0f : 1.0f);
	cases.push_back({ "random", random_grid });

	// Empty rows at the start, in the middle and at the end: the marginal must pass over them,
	// since their own tables sum to zero. The other weights run from 1 to 5; column 2 of row 1
	// gets 1 + (14 + 3) % 5 = 3.
	Array2D<float> zero_rows(6, 7);
	for(size_t j = 0; j < 7; ++j)
		for(size_t i = 0; i < 6; ++i)
			zero_rows.elem(i, j) = (j == 0 || j == 3 || j == 6) ? 0.0f : 1.0f + (float)((i * 7 + j * 3) % 5);
	cases.push_back({ "zero rows", zero_rows });

	// One small weight holds the whole total, so after normalising the density there is 1 * 5 * 4
	// = 20, whatever the size of the weight.
	Array2D<float> hot = makeGrid(5, 4, 0.0f);
	hot.elem(2, 1) = 1e-3f;
	cases.push_back({ "single hot cell", hot });

	cases.push_back({ "all zeros", makeGrid(4, 3, 0.0f) });
	cases.push_back({ "1 x 1", makeGrid(1, 1, 2.5f) });
	cases.push_back({ "one row", makeGrid(8, 1, 1.0f) });
	return cases;
}

// The probability of each cell reasoned from the weights alone: weight / total, or, with a
// zero total, everything in the last cell (the degenerate tables' single entry).
std::vector<double> cellProbabilities(const Array2D<float>& g)
{
	const size_t W = g.getWidth(), H = g.getHeight();
	double total = 0;
	// The data lies row by row, so k is j * W + i, the index the tests use for prob and observed.
	for(size_t k = 0; k < W * H; ++k)
		total += g.getData()[k];
	std::vector<double> p(W * H, 0.0);
	// An exact comparison is enough: the weights are non-negative, so the sum is zero only when
	// each of them is.
	if(total == 0)
		p[W * H - 1] = 1.0;
	else
		for(size_t k = 0; k < W * H; ++k)
			p[k] = g.getData()[k] / total;
	return p;
}

} // namespace


TEST(Distribution2D, PdfIsTheCellProbabilityOverItsAreaAndConstantInTheCell)
{
	PCG32 rng(5);
	for(const GridCase& gc : gridCases())
	{
		SCOPED_TRACE(gc.name);
		Distribution2D dist;
		dist.build(gc.grid);
		const size_t W = gc.grid.getWidth(), H = gc.grid.getHeight();
		ASSERT_EQ(dist.rows.size(), H);
		const std::vector<double> prob = cellProbabilities(gc.grid);

		double integral = 0;
		for(size_t j = 0; j < H; ++j)
			for(size_t i = 0; i < W; ++i)
			{
				const float centre = dist.pdf(((float)i + 0.5f) / (float)W, ((float)j + 0.5f) / (float)H);
				// The tolerance grows with the cell count because the density is the probability
				// times W * H; for the 13 x 9 grid it is about 1.2e-3.
				EXPECT_NEAR(centre, prob[j * W + i] * (double)(W * H), 1e-5 * W * H) << i << "," << j;
				integral += centre / (double)(W * H);

				// Corners (just inside) and random points of the cell read the same value.
				const float lo_u = (float)i / (float)W, hi_u = std::nextafter((float)(i + 1) / (float)W, 0.0f);
				const float lo_v = (float)j / (float)H, hi_v = std::nextafter((float)(j + 1) / (float)H, 0.0f);
				// Equality is exact here because points of one cell read the same table entries
				// and go through the same arithmetic.
				for(float u : { lo_u, hi_u })
					for(float v : { lo_v, hi_v })
						EXPECT_EQ(dist.pdf(u, v), centre) << u << "," << v;
				for(int k = 0; k < 10; ++k)
				{
					const float u = ((float)i + rng.unitRandom()) / (float)W;
					const float v = ((float)j + rng.unitRandom()) / (float)H;
					// Adding a random number close to 1 can round up to the next cell's start, so
					// points that land there are left out.
					if(u < (float)(i + 1) / (float)W && v < (float)(j + 1) / (float)H)
					{
						EXPECT_EQ(dist.pdf(u, v), centre);
					}
				}
			}
		EXPECT_NEAR(integral, 1.0, 1e-5);
	}
}

TEST(Distribution2D, CoordinatesOutsideTheSquareClamp)
{
	Array2D<float> g(3, 2);
	for(size_t k = 0; k < 6; ++k)
		g.getData()[k] = (float)(k + 1); // total 21
	Distribution2D dist;
	dist.build(g);
	// The weights are 1 2 3 in row 0 and 4 5 6 in row 1. Density is weight / 21 times 6 cells, so
	// the first cell has about 0.286 and the last about 1.714.
	const float first = 1.0f / 21 * 6, last = 6.0f / 21 * 6;
	EXPECT_FLOAT_EQ(dist.pdf(0.0f, 0.0f), first);
	EXPECT_FLOAT_EQ(dist.pdf(1.0f, 1.0f), last);
	EXPECT_FLOAT_EQ(dist.pdf(1.0001f, 1.5f), last);
	// Scaled by 3 columns and 2 rows these are -0.9 and -1.4, which truncate to 0 and -1 and both
	// end at index 0.
	EXPECT_FLOAT_EQ(dist.pdf(-0.3f, -0.7f), first);
	EXPECT_FLOAT_EQ(dist.pdf(1.0f, 0.0f), 3.0f / 21 * 6);
	// Scaled coordinates beyond the int32 range, infinities and NaN read row and column 0.
	const float inf = std::numeric_limits<float>::infinity();
	for(float x : { 1e12f, inf, -inf, std::nanf("") })
		EXPECT_FLOAT_EQ(dist.pdf(x, x), first) << x;
}

TEST(Distribution2D, CellsDrawnWithTwoUniformsFollowThePdf)
{
	const int num_samples = 200000;
	for(const GridCase& gc : gridCases())
	{
		SCOPED_TRACE(gc.name);
		Distribution2D dist;
		dist.build(gc.grid);
		const size_t W = gc.grid.getWidth(), H = gc.grid.getHeight();

		PCG32 rng(77);
		std::vector<double> observed(W * H, 0.0);
		int outside_cell = 0, density_mismatch = 0;
		for(int s = 0; s < num_samples; ++s)
		{
			const float s0 = rng.unitRandom(), s1 = rng.unitRandom();
			int r, c;
			float p_r, p_c;
			// The row has to be drawn first, because it decides which table the column comes from.
			const float y = sampleInCell(dist.marginal, s1, r, p_r);
			const float x = sampleInCell(dist.rows[r], s0, c, p_c);
			// Written as a negated conjunction so that a NaN coordinate also counts as outside.
			if(!(y >= (float)r && y < (float)(r + 1) && x >= (float)c && x < (float)(c + 1)))
				++outside_cell;
			// The sampled density is the pdf anywhere in the cell, including at the sample.
			const float density = p_r * p_c * (float)(W * H);
			if(std::fabs(dist.pdf(x / (float)W, y / (float)H) - density) > 1e-4f * density)
				++density_mismatch;
			observed[(size_t)r * W + (size_t)c] += 1;
		}
		EXPECT_EQ(outside_cell, 0);
		EXPECT_EQ(density_mismatch, 0);

		std::vector<double> expected(W * H);
		for(size_t j = 0; j < H; ++j)
			for(size_t i = 0; i < W; ++i)
				expected[j * W + i] = num_samples * dist.pdf(((float)i + 0.5f) / (float)W, ((float)j + 0.5f) / (float)H) / (double)(W * H);
		EXPECT_GT(TestUtils::chiSquarePValue(observed, expected), 1e-3);

		const std::vector<double> prob = cellProbabilities(gc.grid);
		// Cells without probability must receive no draw at all, which is tested exactly, apart
		// from the statistical comparison.
		for(size_t k = 0; k < W * H; ++k)
			if(prob[k] == 0)
			{
				EXPECT_EQ(observed[k], 0) << k;
			}
	}
}

TEST(Distribution2D, RebuildReplacesTheGrid)
{
	Distribution2D dist;
	// The second grid is smaller both ways, so rows kept from the first would show in the sizes.
	// Equal weights give density 1/6 * 6 = 1.
	dist.build(makeGrid(4, 6, 1.0f));
	dist.build(makeGrid(2, 3, 1.0f));
	EXPECT_EQ(dist.rows.size(), 3u);
	EXPECT_EQ(dist.marginal.N, 3);
	EXPECT_FLOAT_EQ(dist.pdf(0.9f, 0.9f), 1.0f);
}

TEST(SampleInCell, ContinuousSamplesStayInsideTheirCell)
{
	// A lone entry, a plain pair, zeros at both ends and in between, weights fourteen orders of
	// magnitude apart, and a table that sums to zero.
	const std::vector<std::vector<float>> tables = {
		{ 1.0f },
		{ 1.0f, 3.0f },
		{ 0.0f, 0.0f, 2.0f, 0.0f, 1.0f, 0.0f },
		{ 1e-7f, 1.0f, 1e7f, 1.0f, 1e-7f, 0.5f, 3.0f },
		{ 0.0f, 0.0f, 0.0f },
	};
	for(const std::vector<float>& w : tables)
	{
		Distribution1D dist;
		dist.build(w.data(), w.size());
		// Every cumulative entry, its float neighbours, and the ends of [0, 1).
		std::vector<float> us = { 0.0f, 0.99999994f, 0.5f };
		// The chosen index changes at the cumulative entries, so these values and their neighbours
		// are where rounding could push a sample out of its cell. The range test drops 1, which is
		// not a valid uniform number.
		for(int k = 0; k <= dist.N; ++k)
			for(float e : { dist.cdf[k], std::nextafter(dist.cdf[k], 0.0f), std::nextafter(dist.cdf[k], 1.0f) })
				if(e >= 0.0f && e < 1.0f)
					us.push_back(e);
		PCG32 rng(3);
		for(int k = 0; k < 10000; ++k)
			us.push_back(rng.unitRandom());

		for(float u : us)
		{
			int index;
			float p;
			const float x = sampleInCell(dist, u, index, p);
			ASSERT_GE(index, 0);
			ASSERT_LT(index, dist.N);
			// This holds for the all-zero table too, because sampleInCell then reports its last
			// entry with that entry's own probability.
			EXPECT_GT(p, 0.0f) << u;
			EXPECT_GE(x, (float)index) << u;
			EXPECT_LT(x, (float)(index + 1)) << u;
			EXPECT_EQ(p, dist.entryProbability((size_t)index));
		}
	}

	// The offset inside the cell is where u falls in the cell's cumulative range.
	const float w[] = { 1.0f, 1.0f, 2.0f };
	Distribution1D dist;
	dist.build(w, 3);
	int index;
	float p;
	// The cumulative table is 0, 0.25, 0.5, 1. For u = 0.125 the entry is 0 and the offset 0.125 /
	// 0.25 = 0.5; for u = 0.75 the entry is 2 and the offset (0.75 - 0.5) / 0.5 = 0.5.
	EXPECT_FLOAT_EQ(sampleInCell(dist, 0.125f, index, p), 0.5f);
	EXPECT_FLOAT_EQ(sampleInCell(dist, 0.75f, index, p), 2.5f);
	EXPECT_EQ(index, 2);
	EXPECT_FLOAT_EQ(p, 0.5f);
}
