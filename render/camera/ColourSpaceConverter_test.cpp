#include "render/camera/ColourSpaceConverter.h"

#include "graphics/Colour3f.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace
{

const char* const white_names[] = { "E", "D50", "D55", "D65", "D75", "A", "B", "C", "9300", "F2", "F7", "F11" };

const double D65_X = 0.31273, D65_Y = 0.32902;

void mulVec(const Matrix3d& m, const double v[3], double out[3])
{
	for(int i = 0; i < 3; ++i)
		out[i] = m.e[3 * i] * v[0] + m.e[3 * i + 1] * v[1] + m.e[3 * i + 2] * v[2];
}

// XYZ of the white of chromaticity (x, y), Y = 1.
void whiteXYZ(double x, double y, double out[3])
{
	out[0] = x / y;
	out[1] = 1;
	out[2] = (1 - x - y) / y;
}

// The published XYZ -> linear sRGB matrix.
const Matrix3d M_rgb(
	3.24071, -1.53726, -0.498571,
	-0.969258, 1.87599, 0.0415557,
	0.0556352, -0.203996, 1.05707);

} // namespace


TEST(ColourSpaceConverter, WhitePointTable)
{
	struct Case { const char* name; double x, y; };
	const Case cases[] = {
		{ "E", 1.0 / 3, 1.0 / 3 }, { "D50", 0.34567, 0.3585 }, { "D65", 0.31273, 0.32902 },
		{ "A", 0.44757, 0.40745 }, { "9300", 0.2848, 0.2932 }, { "F11", 0.38054, 0.37691 },
	};
	for(const Case& c : cases)
	{
		const Chromaticity w = ColourSpaceConverter::getWhitePoint(c.name);
		// Single-precision values widened to double.
		EXPECT_EQ(w.x, (double)(float)c.x) << c.name;
		EXPECT_EQ(w.y, (double)(float)c.y) << c.name;
	}
	for(const char* name : white_names)
		EXPECT_NO_THROW(ColourSpaceConverter::getWhitePoint(name)) << name;
}

TEST(ColourSpaceConverter, OtherWhiteNamesAreRejected)
{
	for(const char* name : { "d65", "e", " D65", "D65 ", "", "F1", "D65\n", "Daylight" })
	{
		EXPECT_EQ(TestUtils::messageOf<ColourSpaceConverterExcep>([&] { ColourSpaceConverter::getWhitePoint(name); }),
			"'" + std::string(name) + "' is not a valid value for white_balance.  (must be one of D50, D55, F2 etc..)");
	}
}

TEST(ColourSpaceConverter, EqualWhitesGiveIdentityAdaptation)
{
	for(const char* name : white_names)
	{
		const Chromaticity w = ColourSpaceConverter::getWhitePoint(name);
		const ColourSpaceConverter conv(w.x, w.y, w.x, w.y);
		for(int i = 0; i < 9; ++i)
		{
			// Rounding of the stored inverse of the cone matrix only.
			EXPECT_NEAR(conv.adaptation.e[i], Matrix3d::identity().e[i], 1e-5) << name << " " << i;
			EXPECT_NEAR(conv.combined.e[i], M_rgb.e[i], 1e-4) << name << " " << i;
			EXPECT_EQ(conv.xyz_to_linear_sRGB.e[i], M_rgb.e[i]);
		}
	}
}

TEST(ColourSpaceConverter, AdaptationTakesSourceWhiteToDestinationWhite)
{
	const char* pairs[][2] = { { "A", "D65" }, { "D65", "A" }, { "E", "D50" }, { "F11", "9300" } };
	for(const auto& pair : pairs)
	{
		const Chromaticity s = ColourSpaceConverter::getWhitePoint(pair[0]);
		const Chromaticity d = ColourSpaceConverter::getWhitePoint(pair[1]);
		const ColourSpaceConverter conv(s.x, s.y, d.x, d.y);
		double src[3], dst[3], adapted[3];
		whiteXYZ(s.x, s.y, src);
		whiteXYZ(d.x, d.y, dst);
		mulVec(conv.adaptation, src, adapted);
		for(int i = 0; i < 3; ++i)
			EXPECT_NEAR(adapted[i], dst[i], 1e-5) << pair[0] << "->" << pair[1] << " " << i;
	}
}

TEST(ColourSpaceConverter, EachNamedWhiteBecomesNeutralUnderBalanceToD65)
{
	for(const char* name : white_names)
	{
		const Chromaticity w = ColourSpaceConverter::getWhitePoint(name);
		const ColourSpaceConverter conv(w.x, w.y, D65_X, D65_Y);
		double xyz[3], rgb[3];
		whiteXYZ(w.x, w.y, xyz);
		mulVec(conv.combined, xyz, rgb);
		// D65 white is sRGB (1, 1, 1) up to the matrices' rounding.
		for(int i = 0; i < 3; ++i)
			EXPECT_NEAR(rgb[i], 1.0, 1e-3) << name << " " << i;
		EXPECT_NEAR(rgb[0], rgb[1], 1e-3) << name;
		EXPECT_NEAR(rgb[2], rgb[1], 1e-3) << name;
	}

	// A warm source cools the image: a neutral grey under D65 comes out bluer under A balance.
	const Chromaticity a = ColourSpaceConverter::getWhitePoint("A");
	const ColourSpaceConverter conv(a.x, a.y, D65_X, D65_Y);
	double d65[3], rgb[3];
	whiteXYZ(D65_X, D65_Y, d65);
	mulVec(conv.combined, d65, rgb);
	EXPECT_GT(rgb[2], rgb[0]);
}

TEST(ColourSpaceConverter, FindWhitePointForColourInvertsTheBalance)
{
	// D65 white shown as (1, 1, 1): the white is D65 itself.
	const Chromaticity d65 = ColourSpaceConverter::findWhitePointForColour(Colour3f(1, 1, 1), Colour3f(0.950489f, 1.f, 1.088839f));
	EXPECT_NEAR(d65.x, D65_X, 1e-4); // the stored matrices agree to about 2e-4
	EXPECT_NEAR(d65.y, D65_Y, 1e-4);

	std::mt19937 rng(22);
	std::uniform_real_distribution<double> wx(0.28, 0.45), wy(0.29, 0.41), comp(0.05, 2.0);
	for(int iter = 0; iter < 200; ++iter)
	{
		const double sx = wx(rng), sy = wy(rng);
		const ColourSpaceConverter conv(sx, sy, D65_X, D65_Y);
		// A colour and what the converter shows it as.
		const double xyz[3] = { comp(rng), comp(rng), comp(rng) };
		double rgb[3];
		mulVec(conv.combined, xyz, rgb);
		if(std::min({ rgb[0], rgb[1], rgb[2] }) < 0.02)
			continue; // out of gamut or nearly so: the quotient loses its precision

		const Chromaticity found = ColourSpaceConverter::findWhitePointForColour(
			Colour3f((float)rgb[0], (float)rgb[1], (float)rgb[2]), Colour3f((float)xyz[0], (float)xyz[1], (float)xyz[2]));
		EXPECT_NEAR(found.x, sx, 2e-4) << iter;
		EXPECT_NEAR(found.y, sy, 2e-4) << iter;
	}
}

TEST(ColourSpaceConverter, ConvertLinearSRGBToXYZUndoesTheSRGBMatrix)
{
	// Stride 5: the fourth and fifth float of each pixel are left alone.
	const float rgb[3][3] = { { 1, 1, 1 }, { 0.25f, 0.5f, 0.75f }, { 2, -0.1f, 0 } };
	float pixels[15];
	for(int p = 0; p < 3; ++p)
	{
		for(int c = 0; c < 3; ++c)
			pixels[5 * p + c] = rgb[p][c];
		pixels[5 * p + 3] = 100.f + p;
		pixels[5 * p + 4] = -7.f;
	}
	ColourSpaceConverter::convertLinearSRGBToXYZ(pixels, 3, 5);

	// sRGB white is the D65 white.
	EXPECT_NEAR(pixels[0], 0.950489, 2e-4);
	EXPECT_NEAR(pixels[1], 1.0, 2e-4);
	EXPECT_NEAR(pixels[2], 1.088839, 2e-4);
	for(int p = 0; p < 3; ++p)
	{
		const double xyz[3] = { pixels[5 * p], pixels[5 * p + 1], pixels[5 * p + 2] };
		double back[3];
		mulVec(M_rgb, xyz, back);
		for(int c = 0; c < 3; ++c)
			EXPECT_NEAR(back[c], rgb[p][c], 1e-5) << p << " " << c;
		EXPECT_EQ(pixels[5 * p + 3], 100.f + p);
		EXPECT_EQ(pixels[5 * p + 4], -7.f);
	}

	// Count 0 touches nothing.
	float untouched[4] = { 0.5f, 0.25f, 0.125f, 1.f };
	const float copy[4] = { 0.5f, 0.25f, 0.125f, 1.f };
	ColourSpaceConverter::convertLinearSRGBToXYZ(untouched, 0, 4);
	EXPECT_EQ(std::memcmp(untouched, copy, sizeof(copy)), 0);
}
