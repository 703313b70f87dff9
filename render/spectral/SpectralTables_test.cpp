#include "render/spectral/SpectralTables.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace
{

bool aligned(const void* p, uintptr_t alignment) { return ((uintptr_t)p % alignment) == 0; }

} // namespace


TEST(SpectralTables, TheThreeViewsOfTheColourMatchingTableAgree)
{
	for(int c = 0; c < 64; ++c)
	{
		const float* plain = XYZColourMatchingTable[c];
		const float* by_set = SpectralXYZWeights[c % 8][c / 8];
		const float* bin_major = cieXYZTable[spectralTableIndex(c)];
		for(int i = 0; i < 4; ++i)
		{
			EXPECT_EQ(plain[i], by_set[i]) << "bin " << c << " component " << i;
			EXPECT_EQ(plain[i], bin_major[i]) << "bin " << c << " component " << i;
		}
		EXPECT_EQ(plain[3], 0.f);
	}

	// Entries by plain bin, as listed for the colour-matching functions.
	struct Entry { int bin; float x, y, z; };
	const Entry entries[] = {
		{ 0, 0.004257f, 0.0005967f, 0.01901f },
		{ 1, 0.0105f, 0.001472f, 0.04718f },
		{ 9, 0.3404f, 0.05716f, 1.727f },
		{ 44, 1.f, 0.5318f, 1.235e-05f },
		{ 46, 0.864f, 0.4122f, 4.436e-06f },
		{ 47, 0.7775f, 0.3555f, 0.f },
		{ 63, 0.01057f, 0.004064f, 0.f },
	};
	for(const Entry& e : entries)
	{
		EXPECT_NEAR(XYZColourMatchingTable[e.bin][0], e.x, 1e-4f * e.x) << e.bin;
		EXPECT_NEAR(XYZColourMatchingTable[e.bin][1], e.y, 1e-4f * e.y) << e.bin;
		EXPECT_NEAR(XYZColourMatchingTable[e.bin][2], e.z, 1e-4f * e.z) << e.bin;
	}
	for(int c = 47; c < 64; ++c)
		EXPECT_EQ(XYZColourMatchingTable[c][2], 0.f) << c;

	// The Y weights of wavelength set 4 (the lanes of a sample at stratum offset 0.5).
	const float set4_y[8] = { 0.0114015f, 0.0952297f, 0.314365f, 0.781425f, 0.882884f, 0.531816f, 0.131621f, 0.0118259f };
	for(int j = 0; j < 8; ++j)
		EXPECT_NEAR(SpectralXYZWeights[4][j][1], set4_y[j], 1e-6f) << j;

	// One aligned vector load per entry; one aligned row per eight lanes.
	EXPECT_TRUE(aligned(cieXYZTable, 16));
	EXPECT_TRUE(aligned(rgbBasisRed, 32));
	EXPECT_TRUE(aligned(rgbBasisGreen, 32));
	EXPECT_TRUE(aligned(rgbBasisBlue, 32));
}

TEST(SpectralTables, RGBBasisSpectraAddUpToWhite)
{
	// The spectrum of (1, 1, 1) is 1 at every wavelength, within the tables' rounding.
	for(int c = 0; c < 64; ++c)
	{
		const int k = spectralTableIndex(c);
		EXPECT_NEAR(rgbBasisRed[k] + rgbBasisGreen[k] + rgbBasisBlue[k], 1.f, 2e-3f) << "bin " << c;
	}

	// Each primary dominates its own part of the range.
	struct Entry { int bin; float r, g, b; };
	const Entry entries[] = {
		{ 0, 0.3732f, 0.2062f, 0.4206f },
		{ 18, 0.002542f, 0.9182f, 0.07927f },
		{ 41, 0.9693f, 0.01751f, 0.01321f },
		{ 63, 0.5631f, 0.187f, 0.2499f },
	};
	for(const Entry& e : entries)
	{
		const int k = spectralTableIndex(e.bin);
		EXPECT_FLOAT_EQ(rgbBasisRed[k], e.r) << e.bin;
		EXPECT_FLOAT_EQ(rgbBasisGreen[k], e.g) << e.bin;
		EXPECT_FLOAT_EQ(rgbBasisBlue[k], e.b) << e.bin;
	}
}

TEST(SpectralTables, EightLaneWeightsTurnEqualValuesIntoThatGrey)
{
	for(float v : { 1.f, 0.25f, 7.5f })
	{
		float rgb[3] = { 0, 0, 0 };
		for(int i = 0; i < 8; ++i)
			for(int ch = 0; ch < 3; ++ch)
				rgb[ch] += v * eightLaneRGBWeights[i][ch];
		for(int ch = 0; ch < 3; ++ch)
			EXPECT_NEAR(rgb[ch], v, 1e-5f * v) << "channel " << ch << " value " << v;
	}

	// A sample lit only at long wavelengths is mostly red, only at short ones mostly blue.
	EXPECT_GT(eightLaneRGBWeights[5][0], eightLaneRGBWeights[5][1]);
	EXPECT_GT(eightLaneRGBWeights[1][2], eightLaneRGBWeights[1][0]);
}
