#include "render/spectral/CIEColourMatching1964.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// At the published 5 nm points the table is the published CIE 1964 10-degree data; a lookup
// reads the entry of trunc(lambda - 390) without interpolating.
TEST(CIEColourMatching1964, PublishedPoints)
{
	struct Case
	{
		float lambda;
		float x, y, z;
	};
	const Case cases[] = {
		{ 390.f, 0.0023616f, 0.0002534f, 0.0104822f },
		{ 445.f, 0.386726f, 0.074704f, 2.0273f },
		{ 505.f, 0.015444f, 0.53136f, 0.159249f },
		{ 555.f, 0.616053f, 0.99911f, 0.001091f },
		{ 600.f, 1.12399f, 0.658341f, 0.f },
		{ 650.f, 0.268329f, 0.107633f, 0.f },
		{ 700.f, 0.00957688f, 0.00371774f, 0.f },
		{ 780.f, 0.0000334117f, 0.000013249f, 0.f },
		{ 830.f, 0.00000155314f, 0.0000006297f, 0.f },
	};
	for(const Case& c : cases)
		for(const float offset : { 0.f, 0.25f, 0.999f })
		{
			const Vec3f v = cieColourMatching1964(c.lambda + offset);
			EXPECT_EQ(c.x, v.x) << c.lambda + offset;
			EXPECT_EQ(c.y, v.y) << c.lambda + offset;
			EXPECT_EQ(c.z, v.z) << c.lambda + offset;
		}
}


// Nothing outside 390..830 nm (the 830 nm entry covers [830, 831)).
TEST(CIEColourMatching1964, ZeroOutsideTheTable)
{
	for(const float lambda : { -1.f, 0.f, 389.f, 389.999f, 831.f, 1000.f, std::numeric_limits<float>::quiet_NaN(),
		std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() })
	{
		const Vec3f v = cieColourMatching1964(lambda);
		EXPECT_EQ(0.f, v.x) << lambda;
		EXPECT_EQ(0.f, v.y) << lambda;
		EXPECT_EQ(0.f, v.z) << lambda;
	}
}


// The 1 nm points between the published ones follow the curves smoothly: the integrals over
// 1 nm steps equal those over the published 5 nm steps, and, the observer being normalised to
// an equal-energy white, the three integrals agree. No value is negative.
TEST(CIEColourMatching1964, InterpolatedPointsKeepTheIntegrals)
{
	double fine[3] = { 0, 0, 0 }, coarse[3] = { 0, 0, 0 };
	for(int i = 0; i < CIE_1964_TABLE_SIZE; ++i)
	{
		const double end_weight = (i == 0 || i == CIE_1964_TABLE_SIZE - 1) ? 0.5 : 1.0;
		for(int c = 0; c < 3; ++c)
		{
			const float v = cieColourMatching1964Table[i][c];
			EXPECT_GE(v, 0.f) << i;
			fine[c] += end_weight * v;
			if(i % 5 == 0)
				coarse[c] += 5 * end_weight * v;
		}
	}
	for(int c = 0; c < 3; ++c)
	{
		EXPECT_NEAR(fine[c], coarse[c], 1e-4 * coarse[c]) << c;
		EXPECT_NEAR(fine[c], fine[1], 1e-3 * fine[1]) << c;
	}
}
