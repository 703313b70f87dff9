/*
 * Tests the constant noise tables, the gradient noise and the Voronoi search. Properties of the
 * noise are checked through one list of functions, so a variant added to allNoises gets the
 * lattice, period and continuity checks. The Voronoi results are compared with feature points
 * rebuilt here from the tables. Random points come from generators with fixed seeds, so a failure
 * repeats.
 */
#include "graphics/NoiseTables.h"
#include "graphics/PerlinNoise.h"
#include "graphics/Voronoi.h"

#include "core/PCG32.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

using namespace NoiseTables;

namespace
{

class NoiseTest : public testing::Test
{
protected:
	// Runs once, before the suite's first test: init fills the gradients and hash offsets that the
	// noise tests depend on.
	static void SetUpTestSuite() { PerlinNoise::init(); }
};

// Random coordinate in [-lim, lim) that is a multiple of 1/64, so that adding 256 is exact.
float dyadic(PCG32& rng, float lim)
{
	// With lim 600, even a shift by 512 stays below 1112 * 64 = 71168 steps of 1/64, far within a
	// float's 24-bit precision.
	return std::floor((rng.unitRandom() * 2.0f - 1.0f) * lim * 64.0f) / 64.0f;
}

// The noises under test as functions of a point (x, y, z); 2-D ones ignore z.
struct NoiseFn
{
	const char* name;
	// Tells the tests which axes count: z is neither shifted nor differentiated for a 2-D
	// function.
	int dims;
	std::function<float(float, float, float)> f;
};

std::vector<NoiseFn> allNoises()
{
	std::vector<NoiseFn> fns = {
		{ "noise3D", 3, [](float x, float y, float z) { return PerlinNoise::noise3D(Vec4f(x, y, z, 0)); } },
		{ "noise2D", 2, [](float x, float y, float) { return PerlinNoise::noise2D(x, y); } },
	};
	// Every component of the four-valued noises becomes an entry of its own, ten entries in all. k
	// is captured by value because the functions outlive the loop.
	for(int k = 0; k < 4; ++k)
	{
		fns.push_back({ "noise4Valued3D", 3, [k](float x, float y, float z) { return PerlinNoise::noise4Valued3D(Vec4f(x, y, z, 0))[k]; } });
		fns.push_back({ "noise4Valued2D", 2, [k](float x, float y, float) { return PerlinNoise::noise4Valued2D(x, y)[k]; } });
	}
	return fns;
}

} // namespace


TEST(NoiseTables, PermutationsWithTheirLeadingEntries)
{
	struct Case { const uint8_t* table; uint8_t leading[8]; };
	const Case cases[] = {
		{ PX, { 231, 101, 162, 155, 221, 105, 34, 28 } },
		{ PY, { 50, 163, 25, 146, 86, 180, 182, 69 } },
		{ PZ, { 139, 47, 196, 125, 189, 195, 215, 57 } },
		{ PW, { 170, 198, 116, 49, 29, 26, 250, 18 } },
	};
	for(const Case& c : cases)
	{
		EXPECT_EQ(std::memcmp(c.table, c.leading, 8), 0);
		std::vector<int> seen(256, 0);
		for(int i = 0; i < 256; ++i)
			++seen[c.table[i]];
		// 256 values seen exactly once means no duplicates and no gaps, so the table is a
		// permutation.
		EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 256);
	}
}

TEST(NoiseTables, CellValuesAreUniformOverTheUnitInterval)
{
	EXPECT_EQ(T[0], 0.3441532f);
	EXPECT_EQ(T[1], 0.3683344f);
	EXPECT_EQ(T[2], 0.3009147f);
	EXPECT_EQ(T[3], 0.7874165f);
	double sum = 0;
	std::vector<int> per_tenth(10, 0);
	for(int i = 0; i < 256; ++i)
	{
		ASSERT_GE(T[i], 0.0f);
		// Has to hold before the binning below: it keeps the index within 0 to 9, as 0.9972 goes
		// to bin 9. Bin counts from 24 to 27 pass.
		ASSERT_LT(T[i], 1.0f);
		sum += T[i];
		++per_tenth[(int)(T[i] * 10)];
	}
	EXPECT_EQ(*std::min_element(T, T + 256), 0.0016f);
	EXPECT_EQ(*std::max_element(T, T + 256), 0.9972f);
	EXPECT_NEAR(sum / 256, 0.49997, 5e-6);
	// Spread evenly: 25.6 expected per tenth.
	for(int n : per_tenth)
		EXPECT_NEAR(n, 25.6, 2.0);
}

TEST_F(NoiseTest, InitMakesTheDocumentedGradientsAndOffsets)
{
	EXPECT_EQ(PerlinNoise::hash_offsets[0], 132u);
	EXPECT_EQ(PerlinNoise::hash_offsets[1], 125u);
	EXPECT_EQ(PerlinNoise::hash_offsets[2], 91u);
	EXPECT_EQ(PerlinNoise::hash_offsets[3], 250u);
	const Vec4f g0 = PerlinNoise::gradients[0];
	EXPECT_NEAR(g0.x, -1.33192f, 1e-5f);
	EXPECT_NEAR(g0.y, 0.18819f, 1e-5f);
	EXPECT_NEAR(g0.z, -0.43654f, 1e-5f);
	EXPECT_EQ(g0.w, 0.0f);

	int upper = 0;
	for(const Vec4f& g : PerlinNoise::gradients)
	{
		// Gradients share the length sqrt(2); only their direction varies.
		EXPECT_NEAR(std::sqrt(g.x * g.x + g.y * g.y + g.z * g.z), std::sqrt(2.0f), 2e-6f);
		EXPECT_EQ(g.w, 0.0f);
		upper += g.z > 0;
	}
	// Both hemispheres are used, about equally.
	EXPECT_GT(upper, 100);
	EXPECT_LT(upper, 156);

	// Repeatable: a second call writes the same bits.
	Vec4f before[256];
	// Copies are taken before the second init overwrites the arrays. memcmp compares bits, so even
	// 0 turning into -0 would count as a change.
	std::memcpy(before, PerlinNoise::gradients, sizeof(before));
	uint32_t offsets_before[4];
	std::memcpy(offsets_before, PerlinNoise::hash_offsets, sizeof(offsets_before));
	PerlinNoise::init();
	EXPECT_EQ(std::memcmp(before, PerlinNoise::gradients, sizeof(before)), 0);
	EXPECT_EQ(std::memcmp(offsets_before, PerlinNoise::hash_offsets, sizeof(offsets_before)), 0);
}

TEST_F(NoiseTest, ZeroAtLatticePointsAndPeriodic256OnEveryAxis)
{
	PCG32 rng(11);
	for(const NoiseFn& fn : allNoises())
	{
		SCOPED_TRACE(fn.name);
		for(int n = 0; n < 300; ++n)
		{
			// Whole coordinates: the offset to the point's own corner is zero and the other
			// corners have no weight, so the result is exactly 0.
			const float x = std::floor(dyadic(rng, 600)), y = std::floor(dyadic(rng, 600)), z = std::floor(dyadic(rng, 600));
			ASSERT_EQ(fn.f(x, y, z), 0.0f) << x << " " << y << " " << z;
		}
		// A function that returned 0 everywhere would pass all the equality checks here; this flag
		// catches it.
		bool any_nonzero = false;
		for(int n = 0; n < 300; ++n)
		{
			const float x = dyadic(rng, 600), y = dyadic(rng, 600), z = dyadic(rng, 600);
			const float v = fn.f(x, y, z);
			any_nonzero |= v != 0.0f;
			// Exact equality is fair: the shift loses no bits, and the tables see only the low 8
			// bits of the cell, which 256 leaves alone.
			ASSERT_EQ(fn.f(x + 256, y, z), v) << x << " " << y << " " << z;
			ASSERT_EQ(fn.f(x, y - 256, z), v) << x << " " << y << " " << z;
			if(fn.dims == 3)
			{
				ASSERT_EQ(fn.f(x, y, z + 512), v) << x << " " << y << " " << z;
			}
		}
		EXPECT_TRUE(any_nonzero);
		// Cell -1 is cell 255.
		EXPECT_EQ(fn.f(-0.5f, 3.25f, 7.75f), fn.f(255.5f, 3.25f, 7.75f));
	}
}

TEST_F(NoiseTest, ValueAndFirstDerivativesContinuousAcrossCellFaces)
{
	// At a face the one-sided differences from both cells must agree up to the O(h) curvature
	// term; a fade without zero slope at the ends would leave an O(1) kink here.
	const float h = 1.0f / 1024.0f;
	PCG32 rng(12);
	for(const NoiseFn& fn : allNoises())
	{
		SCOPED_TRACE(fn.name);
		float max_slope = 0;
		for(int n = 0; n < 200; ++n)
		{
			float p[3] = { dyadic(rng, 40), dyadic(rng, 40), dyadic(rng, 40) };
			// Takes the function's axes in turn, leaving out z for 2-D noise, where the slope
			// would be 0 on both sides.
			const int axis = n % fn.dims;
			// Only this axis is put on a face; the others usually keep a fraction, so the noise
			// has a slope to compare.
			p[axis] = std::floor(p[axis]); // on a face of the lattice
			auto at = [&](float offset)
			{
				float q[3] = { p[0], p[1], p[2] };
				q[axis] += offset;
				return fn.f(q[0], q[1], q[2]);
			};
			const float v = at(0);
			const float left = (v - at(-h)) / h;
			const float right = (at(h) - v) / h;
			// The two slopes differ by about h times the second derivative, so 0.03 leaves room
			// for a curvature of about 30.
			ASSERT_NEAR(left, right, 0.03f) << "axis " << axis << " at " << p[0] << " " << p[1] << " " << p[2];
			// Checks the value itself for a jump: the points are 2e-4 apart, so slopes up to 10
			// stay within the tolerance.
			ASSERT_NEAR(at(-1e-4f), at(1e-4f), 2e-3f);
			max_slope = std::max(max_slope, std::fabs(left));
		}
		EXPECT_GT(max_slope, 0.5f); // the comparison above is not vacuous
	}
}

TEST_F(NoiseTest, FourValuedOutputsAreDistinct)
{
	PCG32 rng(13);
	int all_distinct_3d = 0, all_distinct_2d = 0;
	const int N = 1000;
	for(int n = 0; n < N; ++n)
	{
		// The 0.3 keeps points off the lattice, where all outputs are 0 and would count as equal.
		const float x = dyadic(rng, 100) + 0.3f, y = dyadic(rng, 100) + 0.3f, z = dyadic(rng, 100) + 0.3f;
		const Vec4f v3 = PerlinNoise::noise4Valued3D(Vec4f(x, y, z, 1));
		const Vec4f v2 = PerlinNoise::noise4Valued2D(x, y);
		const float one3 = PerlinNoise::noise3D(Vec4f(x, y, z, 1));
		const float one2 = PerlinNoise::noise2D(x, y);
		auto distinct = [](const Vec4f& v, float one)
		{
			for(int a = 0; a < 4; ++a)
			{
				// A component must not simply repeat the single-valued noise either.
				if(v[a] == one)
					return false;
				for(int b = a + 1; b < 4; ++b)
					if(v[a] == v[b])
						return false;
			}
			return true;
		};
		all_distinct_3d += distinct(v3, one3);
		all_distinct_2d += distinct(v2, one2);
	}
	EXPECT_EQ(all_distinct_3d, N);
	EXPECT_EQ(all_distinct_2d, N);

	// Decorrelated, not merely different: the components' correlation over the samples is small.
	double sxy = 0, sxx = 0, syy = 0;
	for(int n = 0; n < N; ++n)
	{
		const Vec4f v = PerlinNoise::noise4Valued3D(Vec4f(dyadic(rng, 100) + 0.3f, dyadic(rng, 100) + 0.3f, dyadic(rng, 100) + 0.3f, 1));
		sxy += v[0] * v[2];
		sxx += v[0] * v[0];
		syy += v[2] * v[2];
	}
	// For 1000 independent samples, chance alone gives about 1 / sqrt(1000) = 0.03, so 0.15 leaves
	// a wide margin.
	EXPECT_LT(std::fabs(sxy / std::sqrt(sxx * syy)), 0.15);
}

TEST_F(NoiseTest, WLaneIsIgnored)
{
	// If w entered the arithmetic the NaN would reach the result, and NaN equals nothing, so the
	// comparisons would fail.
	const float nan = std::nanf("");
	EXPECT_EQ(PerlinNoise::noise3D(Vec4f(1.3f, 2.7f, -4.1f, nan)), PerlinNoise::noise3D(Vec4f(1.3f, 2.7f, -4.1f, 5.0f)));
	const Vec4f a = PerlinNoise::noise4Valued3D(Vec4f(1.3f, 2.7f, -4.1f, nan));
	const Vec4f b = PerlinNoise::noise4Valued3D(Vec4f(1.3f, 2.7f, -4.1f, 0.0f));
	EXPECT_TRUE(a == b);
}


namespace
{

// Feature point of cell (cx, cy, cz), written out from the table formula.
void feature3D(int cx, int cy, int cz, float irr, float out[3])
{
	// The mask also wraps negative cells: -1 & 255 is 255. Keep the order of the float operations
	// below, because the tests compare these points with exact equality.
	const int h = PX[cx & 255] ^ PY[cy & 255] ^ PZ[cz & 255];
	const int c[3] = { cx, cy, cz };
	// XOR with a different PW entry gives each axis its own value from one hash. At irr 0 the
	// point is the cell centre; at 1 it can lie anywhere in the cell.
	for(int a = 0; a < 3; ++a)
		out[a] = (float)c[a] + 0.5f + (T[h ^ PW[a]] - 0.5f) * irr;
}

void feature2D(int cx, int cy, float irr, float out[2])
{
	// The 2-D hash leaves out PZ, whose first two entries serve to separate the axes instead.
	const int h = PX[cx & 255] ^ PY[cy & 255];
	out[0] = (float)cx + 0.5f + (T[h ^ PZ[0]] - 0.5f) * irr;
	out[1] = (float)cy + 0.5f + (T[h ^ PZ[1]] - 0.5f) * irr;
}

} // namespace


TEST(Voronoi, KnownPointAtZeroIrregularity)
{
	Vec4f closest;
	float dist;
	// Without irregularity the feature point is the cell centre, 0.3 away on each axis: 3 * 0.09 =
	// 0.27. The query's w of 1 equals the result's, so it adds nothing.
	Voronoi::evaluate3D(Vec4f(0.2f, 0.2f, 0.2f, 1), 0.0f, closest, dist);
	EXPECT_TRUE(closest == Vec4f(0.5f, 0.5f, 0.5f, 1)) << closest.toString();
	EXPECT_NEAR(dist, std::sqrt(0.27f), 1e-6f);

	Vec2f c2;
	// floor(-0.2) is -1, so the cell is (-1, 3) and its centre (-0.5, 3.5); truncating toward zero
	// would pick the wrong cell.
	Voronoi::evaluate2D(Vec2f(-0.2f, 3.9f), 0.0f, c2, dist);
	EXPECT_TRUE(c2 == Vec2f(-0.5f, 3.5f)) << c2.toString();
	EXPECT_NEAR(dist, std::sqrt(0.09f + 0.16f), 1e-6f);

	// The fourth component enters the distance.
	Voronoi::evaluate3D(Vec4f(0.5f, 0.5f, 0.5f, 3.0f), 0.0f, closest, dist);
	// The xyz parts coincide, which leaves 3 - 1 = 2 from w alone.
	EXPECT_NEAR(dist, 2.0f, 1e-6f);
	EXPECT_EQ(closest.w, 1.0f);
}

TEST(Voronoi, FindsTheNearestFeaturePointOfAWiderSearch)
{
	// With irregularity <= 0.25 a feature point stays within 0.125 of its cell centre, so no
	// cell two steps away can beat the point's own cell: the 27 (9) cells suffice.
	PCG32 rng(21);
	const float irregularities[] = { 0.0f, 0.1f, 0.25f };
	for(float irr : irregularities)
		for(int n = 0; n < 2000; ++n)
		{
			const float x = (rng.unitRandom() * 2 - 1) * 700, y = (rng.unitRandom() * 2 - 1) * 700, z = (rng.unitRandom() * 2 - 1) * 700;
			const int xi = (int)std::floor(x), yi = (int)std::floor(y), zi = (int)std::floor(z);

			float best = FLT_MAX, best_p[3] = { 0, 0, 0 };
			// Searches 5 x 5 x 5 = 125 cells, one layer more on every side than the 27 that should
			// suffice.
			for(int i = -2; i <= 2; ++i)
				for(int j = -2; j <= 2; ++j)
					for(int k = -2; k <= 2; ++k)
					{
						float f[3];
						feature3D(xi + i, yi + j, zi + k, irr, f);
						const float d2 = (f[0] - x) * (f[0] - x) + (f[1] - y) * (f[1] - y) + (f[2] - z) * (f[2] - z);
						if(d2 < best)
						{
							best = d2;
							std::memcpy(best_p, f, sizeof(f));
						}
					}
			Vec4f closest;
			float dist;
			// w = 1 cancels the fourth component, so dist can be compared with the three-axis
			// distance above.
			Voronoi::evaluate3D(Vec4f(x, y, z, 1), irr, closest, dist);
			ASSERT_TRUE(closest == Vec4f(best_p[0], best_p[1], best_p[2], 1)) << irr << " at " << x << " " << y << " " << z;
			ASSERT_NEAR(dist, std::sqrt(best), 1e-4f);

			// The same check in 2-D, on x and y of the same point, over 25 cells instead of 9.
			float best2 = FLT_MAX, best2_p[2] = { 0, 0 };
			for(int j = -2; j <= 2; ++j)
				for(int i = -2; i <= 2; ++i)
				{
					float f[2];
					feature2D(xi + i, yi + j, irr, f);
					const float d2 = (f[0] - x) * (f[0] - x) + (f[1] - y) * (f[1] - y);
					if(d2 < best2)
					{
						best2 = d2;
						std::memcpy(best2_p, f, sizeof(f));
					}
				}
			Vec2f c2;
			Voronoi::evaluate2D(Vec2f(x, y), irr, c2, dist);
			ASSERT_TRUE(c2 == Vec2f(best2_p[0], best2_p[1])) << irr << " at " << x << " " << y;
			ASSERT_NEAR(dist, std::sqrt(best2), 1e-4f);
		}
}

TEST(Voronoi, FeaturePointsStayInTheirCellsAtFullIrregularity)
{
	PCG32 rng(22);
	for(int n = 0; n < 2000; ++n)
	{
		const float x = (rng.unitRandom() * 2 - 1) * 300, y = (rng.unitRandom() * 2 - 1) * 300, z = (rng.unitRandom() * 2 - 1) * 300;
		Vec4f c;
		float dist;
		Voronoi::evaluate3D(Vec4f(x, y, z, 1), 1.0f, c, dist);
		// The nearest feature point lies in one of the 27 cells around p.
		ASSERT_LE(std::fabs(std::floor(c.x) - std::floor(x)), 1.0f);
		ASSERT_LE(std::fabs(std::floor(c.y) - std::floor(y)), 1.0f);
		ASSERT_LE(std::fabs(std::floor(c.z) - std::floor(z)), 1.0f);
		// The query's own cell holds a feature point too, and two points in one unit cube are less
		// than its diagonal, sqrt(3), apart; the nearest cannot be farther.
		ASSERT_LT(dist, std::sqrt(3.0f));
	}
}
