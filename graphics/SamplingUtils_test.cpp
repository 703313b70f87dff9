#include "graphics/AngularMapToLatLong.h"
#include "graphics/SamplingUtils.h"

#include "core/PCG32.h"
#include "graphics/Image.h"
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST(SamplingUtils, ConcentricDiskKnownPoints)
{
	struct Case { float u, v, x, y; };
	const Case cases[] = {
		{ 0.5f, 0.5f, 0, 0 }, { 1, 0.5f, 1, 0 }, { 0.5f, 1, 0, 1 }, { 0, 0.5f, -1, 0 }, { 0.5f, 0, 0, -1 },
		{ 1, 1, std::sqrt(0.5f), std::sqrt(0.5f) }, { 0, 1, -std::sqrt(0.5f), std::sqrt(0.5f) },
	};
	for(const Case& c : cases)
	{
		const Vec2f d = SamplingUtils::squareToConcentricDisk(c.u, c.v);
		EXPECT_NEAR(d.x, c.x, 1e-6f) << c.u << " " << c.v;
		EXPECT_NEAR(d.y, c.y, 1e-6f) << c.u << " " << c.v;
	}
}

TEST(SamplingUtils, QuarterPiSineAndCosineAgreeWithDoublePrecision)
{
	// The whole range the concentric map uses, ends included: within a float rounding.
	const double pi_over_4 = 0.78539816339744831;
	for(int i = -2000; i <= 2000; ++i)
	{
		const float x = (float)(pi_over_4 * i / 2000.0);
		float s, c;
		SamplingUtils::sinCosQuarterPi(x, s, c);
		ASSERT_NEAR(s, std::sin((double)x), 1.2e-7) << x;
		ASSERT_NEAR(c, std::cos((double)x), 1.2e-7) << x;
	}
}

TEST(SamplingUtils, ConcentricDiskBorderMapsOntoTheCircle)
{
	for(int i = 0; i <= 1000; ++i)
	{
		const float t = i / 1000.0f;
		const Vec2f border[4] = {
			SamplingUtils::squareToConcentricDisk(t, 0), SamplingUtils::squareToConcentricDisk(t, 1),
			SamplingUtils::squareToConcentricDisk(0, t), SamplingUtils::squareToConcentricDisk(1, t),
		};
		for(const Vec2f& p : border)
			ASSERT_NEAR(p.length(), 1.0f, 1e-6f) << t;
	}
}

TEST(SamplingUtils, ConcentricDiskIsUniformOverTheDisk)
{
	// Equal-area cells: 8 rings (equal steps of r^2) times 16 sectors; chi-square against the
	// uniform density.
	const int rings = 8, sectors = 16, cells = rings * sectors;
	const int N = 256000;
	std::vector<int> counts(cells, 0);
	PCG32 rng(31);
	const double pi = 3.14159265358979323846;
	for(int n = 0; n < N; ++n)
	{
		const Vec2f p = SamplingUtils::squareToConcentricDisk(rng.unitRandom(), rng.unitRandom());
		const double r2 = (double)p.x * p.x + (double)p.y * p.y;
		ASSERT_LE(r2, 1.0 + 1e-6);
		const int ring = std::min(rings - 1, (int)(r2 * rings));
		const double angle = std::atan2((double)p.y, (double)p.x) + pi; // [0, 2 pi]
		const int sector = std::min(sectors - 1, (int)(angle / (2 * pi) * sectors));
		++counts[ring * sectors + sector];
	}
	const double expected = (double)N / cells;
	double chi2 = 0;
	for(int c : counts)
		chi2 += (c - expected) * (c - expected) / expected;
	// 127 degrees of freedom: the 0.1% critical value is about 181.
	EXPECT_LT(chi2, 181.0);
}


namespace
{

Image gradientProbe(size_t w, size_t h)
{
	Image probe(w, h);
	for(size_t y = 0; y < h; ++y)
		for(size_t x = 0; x < w; ++x)
			probe.getPixel(x, y) = Colour3f((float)x, (float)y, (float)(x * y % 7));
	return probe;
}

} // namespace


TEST(AngularMapToLatLong, KeepsTheSizeAndLooksUpTheProbe)
{
	const size_t sizes[][2] = { { 16, 8 }, { 7, 5 }, { 1, 1 }, { 32, 32 } };
	for(const auto& s : sizes)
	{
		const Image probe = gradientProbe(s[0], s[1]);
		const Reference<Image> ll = angularMapToLatLong(probe);
		ASSERT_EQ(ll->getWidth(), s[0]);
		ASSERT_EQ(ll->getHeight(), s[1]);
		// Row 0 looks straight up, direction (0, -1, 0): probe point (0.5, 0.25) for every column.
		const Colour3f up = probe.sampleColourTiled(0.5f, 0.25f);
		for(size_t x = 0; x < s[0]; ++x)
		{
			const Colour3f c = ll->getPixel(x, 0);
			EXPECT_NEAR(c.r, up.r, 1e-4f);
			EXPECT_NEAR(c.g, up.g, 1e-4f);
			EXPECT_NEAR(c.b, up.b, 1e-4f);
		}
	}

	// The horizon row at column 0 looks along +x, a quarter turn from the probe's axis:
	// halfway from the centre to the rim, at probe point (0.75, 0.5).
	const Image probe = gradientProbe(16, 8);
	const Reference<Image> ll = angularMapToLatLong(probe);
	const Colour3f expected = probe.sampleColourTiled(0.75f, 0.5f);
	EXPECT_NEAR(ll->getPixel(0, 4).r, expected.r, 1e-4f);
	EXPECT_NEAR(ll->getPixel(0, 4).g, expected.g, 1e-4f);
}
