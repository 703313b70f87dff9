#include "core/GlobalData.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(GlobalData, VersionNamesTheRealBuildPlatform)
{
	EXPECT_EQ(versionString, "5.0.0");
#if defined(__linux__) && defined(__x86_64__)
	EXPECT_EQ(buildPlatformText, "Linux x86-64 build.");
#endif
	EXPECT_EQ(buildPlatformText.find("Windows"), std::string::npos);
}

// Any point enlarges the empty box to exactly that point.
TEST(GlobalData, EmptyBoxIsEnlargedByAnyPoint)
{
	const float point[3] = { -1e30f, 0.f, 3.5f };
	for(int i = 0; i < 3; ++i)
	{
		EXPECT_EQ(std::fmin(emptyAABBMin[i], point[i]), point[i]);
		EXPECT_EQ(std::fmax(emptyAABBMax[i], point[i]), point[i]);
	}
}

// A flat spectrum maps to a colour close to grey with positive components: catches a
// swapped row or column in the table.
TEST(GlobalData, FlatSpectrumGivesNeutralPreviewColour)
{
	float rgb[4] = { 0, 0, 0, 0 };
	for(int row = 0; row < 8; ++row)
		for(int c = 0; c < 4; ++c)
			rgb[c] += spectralToRGBWeights[row][c];
	EXPECT_GT(rgb[0], 0.9f);
	EXPECT_GT(rgb[1], 0.9f);
	EXPECT_GT(rgb[2], 0.9f);
	EXPECT_LT(rgb[0], 1.1f);
	EXPECT_LT(rgb[1], 1.1f);
	EXPECT_LT(rgb[2], 1.1f);
	EXPECT_EQ(rgb[3], 0.f);
}
