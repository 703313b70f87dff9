/*
 * Checks the cumulative table, the guide table and the draws of Distribution1D. Three of the tests
 * loop over the same weight tables and build a new distribution for each, comparing it with sums
 * taken directly from the weights. The last test covers sums that cannot be normalised, then
 * rebuilds the same object with usable weights.
 */
#include "render/geometry/Distribution1D.h"

#include "core/ChiSquareTestUtils.h"
#include "core/PCG32.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

// Tables of one to three entries take the linear scan in sample(), the longer ones the guided
// binary search. Zeros at the start, middle and end give runs of equal cumulative entries, which a
// draw must step over.
std::vector<std::vector<float>> weightTables()
{
	std::vector<float> many(1000);
	// The fixed seed gives each test the same 1000 weights.
	PCG32 rng(99);
	for(size_t i = 0; i < many.size(); ++i)
		many[i] = i % 7 == 3 ? 0.0f : rng.unitRandom() * (i % 13 == 0 ? 100.0f : 1.0f);
	return {
		{ 1.0f },
		{ 1.0f, 3.0f },
		{ 2.0f, 0.0f, 1.0f },
		{ 0.0f, 1.0f, 0.0f },
		{ 0.0f, 0.0f, 2.0f, 0.0f, 1.0f, 0.0f, 0.0f },
		{ 5.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f },
		{ 1e-6f, 1.0f, 1e6f, 1.0f, 1e-6f, 0.5f },
		many,
	};
}

} // namespace


TEST(Distribution1D, TablesFromWeights)
{
	for(const std::vector<float>& w : weightTables())
	{
		Distribution1D dist;
		dist.build(w.data(), w.size());
		const int n = (int)w.size();
		double sum = 0;
		for(float x : w)
			sum += x;

		ASSERT_EQ(dist.N, n);
		ASSERT_EQ(dist.cdf.size(), w.size() + 1);
		EXPECT_EQ(dist.cdf[0], 0.0f);
		EXPECT_EQ(dist.cdf[n], 1.0f);
		EXPECT_FLOAT_EQ(dist.recip_N, 1.0f / n);
		for(int i = 0; i < n; ++i)
		{
			ASSERT_LE(dist.cdf[i], dist.cdf[i + 1]);
			// Each probability is a difference of two rounded floats, so it matches the exact
			// ratio only within a tolerance.
			ASSERT_NEAR(dist.entryProbability(i), w[i] / sum, 1e-6);
		}

		ASSERT_EQ(dist.G, std::max(1, n / 2));
		for(int g = 0; g < dist.G; ++g)
		{
			const int k = dist.guide[g];
			const float target = (float)(g + 1) / dist.G;
			ASSERT_GE(dist.cdf[k], target);
			if(k > 0)
			{
				// With the check above, this pins k as the smallest index that reaches the target.
				ASSERT_LT(dist.cdf[k - 1], target);
			}
		}
	}
}

TEST(Distribution1D, SampleInvertsTheCumulativeTable)
{
	// For u across [0, 1), including every cumulative entry and its neighbours, the entry i
	// drawn is the one with cdf[i] <= u < cdf[i + 1].
	for(const std::vector<float>& w : weightTables())
	{
		Distribution1D dist;
		dist.build(w.data(), w.size());
		std::vector<float> us;
		for(int i = 0; i < 20000; ++i)
			us.push_back(i / 20000.0f);
		// Equality matters here: u == cdf[i] belongs to the entry starting there, not the one
		// ending there.
		for(size_t i = 0; i < dist.cdf.size(); ++i)
			for(float u : { std::nextafter(dist.cdf[i], 0.0f), dist.cdf[i], std::nextafter(dist.cdf[i], 1.0f) })
				if(u < 1.0f)
					us.push_back(u);
		us.push_back(0.99999994f);

		for(float u : us)
		{
			float p = -1;
			const int i = dist.sample(u, p);
			ASSERT_GE(i, 0);
			ASSERT_LT(i, dist.N);
			ASSERT_LE(dist.cdf[i], u) << u;
			ASSERT_LT(u, dist.cdf[i + 1]) << u;
			ASSERT_GT(p, 0.0f);
			// Exact equality holds because both sides subtract the same two floats.
			ASSERT_EQ(p, dist.entryProbability(i));
		}
	}

	// u = 0 gives the first entry with a probability above 0.
	const float w[] = { 0.0f, 0.0f, 2.0f, 1.0f };
	Distribution1D dist;
	// The cumulative table is 0, 0, 0, 2/3, 1; the first value above 0 is at index 3, so entry 2
	// is drawn.
	dist.build(w, 4);
	float p;
	EXPECT_EQ(dist.sample(0.0f, p), 2);
	EXPECT_FLOAT_EQ(p, 2.0f / 3);
}

TEST(Distribution1D, ChiSquareOfDrawnFrequencies)
{
	for(const std::vector<float>& w : weightTables())
	{
		Distribution1D dist;
		dist.build(w.data(), w.size());
		double sum = 0;
		for(float x : w)
			sum += x;

		const int num_samples = 200000;
		std::vector<double> observed(w.size(), 0.0), expected(w.size());
		for(size_t i = 0; i < w.size(); ++i)
			expected[i] = num_samples * (w[i] / sum);
		PCG32 rng(1234);
		for(int s = 0; s < num_samples; ++s)
		{
			float p;
			const int i = dist.sample(rng.unitRandom(), p);
			ASSERT_GT(w[i], 0.0f) << "an empty cell was drawn";
			observed[i] += 1;
		}
		// A p-value this low would be rare for matching frequencies, about one run in a thousand.
		EXPECT_GT(TestUtils::chiSquarePValue(observed, expected), 1e-3) << w.size() << " entries";
	}
}

TEST(Distribution1D, ZeroSumGivesTheDegenerateTable)
{
	for(size_t n : { 1u, 2u, 5u })
	{
		const std::vector<float> w(n, 0.0f);
		Distribution1D dist;
		dist.build(w.data(), n);
		EXPECT_EQ(dist.G, 1);
		EXPECT_EQ(dist.guide[0], 0);
		EXPECT_EQ(dist.cdf[n], 1.0f);
		for(size_t i = 0; i < n; ++i)
			EXPECT_EQ(dist.cdf[i], 0.0f);
		for(float u : { 0.0f, 0.5f, 0.99999994f })
		{
			float p;
			EXPECT_EQ(dist.sample(u, p), 0);
			// The search ends at index 1, so p is cdf[1] - cdf[0]: the final 1 when n is 1,
			// otherwise 0.
			EXPECT_EQ(p, n == 1 ? 1.0f : 0.0f);
		}
	}

	// A NaN weight cannot be normalised either; the table stays safe to sample.
	const float bad[] = { 1.0f, std::nanf(""), 2.0f, 1.0f };
	Distribution1D dist;
	dist.build(bad, 4);
	EXPECT_EQ(dist.G, 1);
	float p;
	EXPECT_EQ(dist.sample(0.9f, p), 0);

	// Rebuilding reuses the object.
	const float good[] = { 1.0f, 1.0f, 2.0f, 0.0f };
	dist.build(good, 4);
	EXPECT_EQ(dist.G, 2);
	// The cumulative table is 0, 0.25, 0.5, 1, 1, so 0.6 falls in entry 2, and its width of 0.5 is
	// exact in float.
	EXPECT_EQ(dist.sample(0.6f, p), 2);
	EXPECT_EQ(p, 0.5f);
}
