// The D65 table against what the standard fixes: its size and range, the normalisation to 100
// at 560 nm, the 5 nm entries lying midway between their 10 nm neighbours, and the white point
// it gives with the CIE 1964 observer.

#include "qt/nodemodel/IlluminantD65.h"

#include "render/spectral/CIEColourMatching1964.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{

double d65At(double nm)
{
	const double x = (nm - ILLUMINANT_D65_START_NM) / 5.0;
	const int i = std::min((int)x, ILLUMINANT_D65_NUM_VALUES - 2);
	const double f = x - i;
	return illuminantD65RelativePower[i] * (1 - f) + illuminantD65RelativePower[i + 1] * f;
}

} // namespace


TEST(IlluminantD65, TheTableHasTheStandardsRangeAndNormalisation)
{
	EXPECT_EQ(ILLUMINANT_D65_NUM_VALUES, 81);
	EXPECT_EQ(ILLUMINANT_D65_START_NM + 5.0 * (ILLUMINANT_D65_NUM_VALUES - 1), ILLUMINANT_D65_END_NM);
	EXPECT_EQ(illuminantD65RelativePower[(560 - 380) / 5], 100.0);
	EXPECT_EQ(illuminantD65RelativePower[0], 49.9755);
	EXPECT_EQ(illuminantD65RelativePower[80], 63.3828);

	// The 5 nm entries are the means of their neighbours, cut to six significant digits.
	for(int i = 1; i < ILLUMINANT_D65_NUM_VALUES; i += 2)
	{
		const double mean = 0.5 * (illuminantD65RelativePower[i - 1] + illuminantD65RelativePower[i + 1]);
		const double last_digit = mean >= 100 ? 1e-3 : 1e-4;
		EXPECT_GE(mean - illuminantD65RelativePower[i], -1e-9) << 380 + 5 * i << " nm";
		EXPECT_LT(mean - illuminantD65RelativePower[i], last_digit) << 380 + 5 * i << " nm";
	}
}


TEST(IlluminantD65, TheTableGivesTheD65WhitePointOfThe10DegreeObserver)
{
	// x = 0.31382, y = 0.33100 for the 10-degree observer. The observer's table starts at
	// 390 nm, and the light below it counts for little.
	double X = 0, Y = 0, Z = 0;
	for(int nm = 390; nm <= 780; ++nm)
	{
		const Vec3f cmf = cieColourMatching1964((float)nm);
		const double s = d65At(nm);
		X += s * cmf.x;
		Y += s * cmf.y;
		Z += s * cmf.z;
	}
	EXPECT_NEAR(X / (X + Y + Z), 0.31382, 3e-4);
	EXPECT_NEAR(Y / (X + Y + Z), 0.33100, 3e-4);
}
