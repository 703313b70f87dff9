#include "render/spectral/WavelengthInfo.h"

#include "render/spectral/SpectralTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace
{

// The bin of a wavelength, computed apart from the renderer's rule: 64 bins of 310/64 nm.
int binOf(double l)
{
	const double c = std::floor((l - 390.0) * 64.0 / 310.0);
	return (int)std::min(63.0, std::max(0.0, c));
}

float below(float x) { return std::nextafter(x, 0.f); }

// Every lane lies in its stratum at the shared offset and in bin 8j + bin_row, by both the
// renderer's bin rule and the one above.
void expectConsistent(const WavelengthInfo& wl, float u)
{
	SCOPED_TRACE(testing::Message() << "u=" << std::hexfloat << u);
	const double eight_u = 8.0 * u;
	const double f = eight_u - std::floor(eight_u);
	EXPECT_EQ(wl.hero_lane, (int)std::floor(eight_u));
	EXPECT_EQ(wl.stratum_offset, (float)f);
	EXPECT_EQ(wl.bin_row, (int)std::floor(8.0 * f));
	EXPECT_NEAR(wl.hero_wavelength, 390.0 + 310.0 * u, 2e-4);
	for(int j = 0; j < 8; ++j)
	{
		const float l = wl.wavelengths[j];
		EXPECT_NEAR(l, 390.0 + 38.75 * (j + f), 1e-4) << "lane " << j;
		ASSERT_EQ(spectralBinIndex(l), 8 * j + wl.bin_row) << "lane " << j << " at " << l;
		ASSERT_EQ(binOf(l), 8 * j + wl.bin_row) << "lane " << j << " at " << l;
	}
	EXPECT_NEAR(wl.wavelengths[wl.hero_lane], wl.hero_wavelength, 2e-4);
}

} // namespace


TEST(WavelengthInfo, LanesHeroOffsetAndRowForATableOfSamples)
{
	struct Case { float u; int hero_lane; int bin_row; float offset; float lane0; };
	std::vector<Case> cases = {
		{ 0.f, 0, 0, 0.f, 390.f },
		{ 0.3f, 2, 3, 0.4f, 405.5f },
		{ 0.0625f, 0, 4, 0.5f, 409.375f },
		{ below(1.f), 7, 7, 1.f, 428.75f },
	};
	// Each stratum boundary and the float just below it.
	for(int k = 1; k < 8; ++k)
	{
		cases.push_back({ k / 8.f, k, 0, 0.f, 390.f });
		cases.push_back({ below(k / 8.f), k - 1, 7, 1.f, 428.75f });
	}
	for(const Case& c : cases)
	{
		SCOPED_TRACE(testing::Message() << "u=" << c.u);
		const WavelengthInfo wl(c.u);
		EXPECT_EQ(wl.hero_lane, c.hero_lane);
		EXPECT_EQ(wl.bin_row, c.bin_row);
		EXPECT_NEAR(wl.stratum_offset, c.offset, 1e-5f);
		EXPECT_NEAR(wl.wavelengths[0], c.lane0, 1e-3f);
		EXPECT_NEAR(wl.hero_wavelength, 390.f + 310.f * c.u, 1e-3f);
		for(int j = 1; j < 8; ++j)
			EXPECT_NEAR(wl.wavelengths[j] - wl.wavelengths[j - 1], 38.75f, 1e-3f);
		expectConsistent(wl, c.u);
	}

	// u = 0 starts each stratum exactly; just below 1 ends near 700 nm.
	const float starts[8] = { 390.f, 428.75f, 467.5f, 506.25f, 545.f, 583.75f, 622.5f, 661.25f };
	const WavelengthInfo first(0.f);
	for(int j = 0; j < 8; ++j)
		EXPECT_EQ(first.wavelengths[j], starts[j]);
	const WavelengthInfo last(below(1.f));
	EXPECT_NEAR(last.wavelengths[7], 700.f, 1e-3f);
	EXPECT_LT(last.wavelengths[7], 700.f);
}

TEST(WavelengthInfo, EveryLaneLiesInItsTableBin)
{
	// Near every bin boundary u = m/64, where rounding the lane wavelengths could carry a
	// lane over into the next bin, then at random.
	for(int m = 0; m <= 64; ++m)
	{
		float u = m / 64.f;
		for(int i = 0; i < 2000; ++i)
			u = std::nextafter(u, 0.f);
		for(int i = 0; i < 2020; ++i, u = std::nextafter(u, 1.f))
		{
			if(u >= 0.f && u < 1.f)
				expectConsistent(WavelengthInfo(u), u);
		}
	}

	std::mt19937 rng(20);
	std::uniform_real_distribution<float> dist(0.f, 1.f);
	for(int i = 0; i < 100000; ++i)
	{
		const float u = dist(rng);
		if(u < 1.f)
			expectConsistent(WavelengthInfo(u), u);
	}
}

TEST(WavelengthInfo, WavelengthsOutsideTheRangeReadTheEndBins)
{
	const float inf = std::numeric_limits<float>::infinity();
	for(float l : { 389.99f, 300.f, 0.f, -1e30f, -inf, std::numeric_limits<float>::quiet_NaN() })
		EXPECT_EQ(spectralBinIndex(l), 0) << l;
	for(float l : { 700.f, 700.01f, 800.f, 1e30f, inf })
		EXPECT_EQ(spectralBinIndex(l), 63) << l;

	// Inside, the bins are 310/64 nm wide and start exactly at 390 + 4.84375 c.
	for(int c = 0; c < 64; ++c)
	{
		const float start = 390.f + 4.84375f * c;
		EXPECT_EQ(spectralBinIndex(start), c);
		if(c > 0)
		{
			EXPECT_EQ(spectralBinIndex(below(start)), c - 1);
		}
	}
}
