/*
 * Checks sampleCosineHemisphere in two ways: exact values at the pole and on the rim, and a
 * chi-square comparison of many sampled directions with the cell probabilities that the density
 * implies. The generator has a fixed seed, so each run draws the same samples.
 */
#include "render/geometry/DirectionSampling.h"

#include "core/ChiSquareTestUtils.h"
#include "core/PCG32.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST(SampleCosineHemisphere, PoleAndRim)
{
	float pdf;
	const Vec4f pole = sampleCosineHemisphere(Vec2f(0.5f, 0.5f), pdf);
	EXPECT_EQ(pole.x, 0.0f);
	EXPECT_EQ(pole.y, 0.0f);
	EXPECT_EQ(pole.z, 1.0f);
	EXPECT_EQ(pole.w, 0.0f);
	EXPECT_FLOAT_EQ(pdf, 1.0f / 3.14159265f);

	const Vec4f rim = sampleCosineHemisphere(Vec2f(1.0f, 0.5f), pdf);
	EXPECT_EQ(rim.x, 1.0f);
	EXPECT_EQ(rim.y, 0.0f);
	EXPECT_EQ(rim.z, 0.0f);
	EXPECT_EQ(pdf, 0.0f);
}

TEST(SampleCosineHemisphere, DirectionsFollowTheReturnedPdf)
{
	// Cells of equal width in z = cos(theta) and in phi; the probability of a cell is the
	// integral of cos(theta) / pi over it: (z1^2 - z0^2) / 2 * dphi / pi.
	const int NZ = 16, NPHI = 24;
	const double pi = 3.14159265358979;
	const int num_samples = 400000;
	std::vector<double> observed(NZ * NPHI, 0.0), expected(NZ * NPHI);
	for(int iz = 0; iz < NZ; ++iz)
		for(int ip = 0; ip < NPHI; ++ip)
		{
			const double z0 = (double)iz / NZ, z1 = (double)(iz + 1) / NZ;
			// The lowest band expects 400000 / 256 / 2 / 12, about 65 samples per cell, and the
			// highest about 2018.
			expected[iz * NPHI + ip] = num_samples * (z1 * z1 - z0 * z0) / 2 * (2 * pi / NPHI) / pi;
		}

	PCG32 rng(77);
	for(int s = 0; s < num_samples; ++s)
	{
		float pdf;
		const Vec2f u(rng.unitRandom(), rng.unitRandom());
		const Vec4f d = sampleCosineHemisphere(u, pdf);
		ASSERT_NEAR(d.x * d.x + d.y * d.y + d.z * d.z, 1.0f, 1e-5f);
		ASSERT_GE(d.z, 0.0f);
		ASSERT_EQ(d.w, 0.0f);
		ASSERT_NEAR(pdf, d.z / pi, 1e-7);

		// A direction with z exactly 1 would give band 16; the clamp counts it in band 15.
		const int iz = std::min(NZ - 1, (int)(d.z * NZ));
		double phi = std::atan2(d.y, d.x);
		// atan2 returns angles down to -pi, while the cells start at 0.
		if(phi < 0)
			phi += 2 * pi;
		const int ip = std::min(NPHI - 1, (int)(phi / (2 * pi) * NPHI));
		observed[iz * NPHI + ip] += 1;
	}
	EXPECT_GT(TestUtils::chiSquarePValue(observed, expected), 1e-3);
}
