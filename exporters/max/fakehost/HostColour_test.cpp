// Colour words and the integer hue-saturation-value conversion: the channels' bytes, greys,
// the six primary and secondary colours, and the round trip over a lattice of colours within
// the precision of a 256-step hue.

#include "exporters/max/fakehost/HostColour.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace MaxSDK;

TEST(HostColourTest, WordsPackRedLowThenGreenThenBlue)
{
	EXPECT_EQ(RGB(0x12, 0x34, 0x56), 0x563412u);
	EXPECT_EQ(GetRValue(0x563412u), 0x12);
	EXPECT_EQ(GetGValue(0x563412u), 0x34);
	EXPECT_EQ(GetBValue(0x563412u), 0x56);
	EXPECT_EQ(Color((DWORD)RGB(255, 0, 51)), Color(1.f, 0.f, 0.2f));
	Point3 p(3.f, 0.f, 4.f);
	EXPECT_EQ(p.Unify(), 5.f);
	EXPECT_EQ(p, Point3(0.6f, 0.f, 0.8f));
	Point3 zero;
	EXPECT_EQ(zero.Unify(), 0.f);
	EXPECT_EQ(zero, Point3());
}

TEST(HostColourTest, HsvOfGreysAndPrimaries)
{
	int h = -1, s = -1, v = -1;
	RGBtoHSV(RGB(0, 0, 0), &h, &s, &v);
	EXPECT_EQ(s, 0);
	EXPECT_EQ(v, 0);
	RGBtoHSV(RGB(90, 90, 90), &h, &s, &v);
	EXPECT_EQ(h, 0);
	EXPECT_EQ(s, 0);
	EXPECT_EQ(v, 90);
	EXPECT_EQ(HSVtoRGB(123, 0, 90), RGB(90, 90, 90));
	const struct
	{
		DWORD rgb;
		int hue;
	} primaries[] = { { RGB(255, 0, 0), 0 }, { RGB(255, 255, 0), 43 }, { RGB(0, 255, 0), 85 }, { RGB(0, 255, 255), 128 },
		{ RGB(0, 0, 255), 171 }, { RGB(255, 0, 255), 213 } };
	for(const auto& p : primaries)
	{
		RGBtoHSV(p.rgb, &h, &s, &v);
		EXPECT_EQ(h, p.hue) << std::hex << p.rgb;
		EXPECT_EQ(s, 255);
		EXPECT_EQ(v, 255);
	}
	EXPECT_EQ(HSVtoRGB(0, 255, 255), RGB(255, 0, 0));
	EXPECT_EQ(HSVtoRGB(85, 255, 255) & 0xFF00, 0xFF00u);
	// Saturation and value beyond the range are taken as its end.
	EXPECT_EQ(HSVtoRGB(0, 400, 300), RGB(255, 0, 0));
	EXPECT_EQ(HSVtoRGB(0, -5, 300), RGB(255, 255, 255));
}

TEST(HostColourTest, RoundTripWithinTheHuePrecision)
{
	for(int r = 0; r < 256; r += 15)
		for(int g = 0; g < 256; g += 15)
			for(int b = 0; b < 256; b += 15)
			{
				int h, s, v;
				RGBtoHSV(RGB(r, g, b), &h, &s, &v);
				const DWORD back = HSVtoRGB(h, s, v);
				ASSERT_LE(std::abs(GetRValue(back) - r), 4) << r << " " << g << " " << b;
				ASSERT_LE(std::abs(GetGValue(back) - g), 4) << r << " " << g << " " << b;
				ASSERT_LE(std::abs(GetBValue(back) - b), 4) << r << " " << g << " " << b;
			}
}
