/*
 * Tests the linear, filmic, Reinhard and camera tone mappers through the common ToneMapper
 * interface. Tables of single pixels with results worked out by hand pin down the formulas, and
 * MapperSet then runs the four mappers through shared rules on flags, alpha, white level, range
 * and tile borders. Parameters normally come from the params helper, which takes the luminance
 * statistics as given instead of measuring them. The calculation of those statistics from layered
 * light buffers is tested separately at the end.
 */
#include "render/camera/LinearToneMapper.h"
#include "render/camera/FilmicToneMapper.h"
#include "render/camera/ReinhardToneMapper.h"
#include "render/camera/CameraToneMapper.h"
#include "render/camera/ColourSpaceConverter.h"

#include "graphics/Colour3f.h"
#include "graphics/Image4f.h"
#include "core/Matrix3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{

// Relative path: the tests that build a camera mapper need a working directory that contains data.
const char* const default_response_file = "data/camera_response_functions/dscs315.txt";

// A small matrix with a negative entry, easy to multiply by hand.
const Matrix3d hand_matrix(
	0.5, 0.25, 0,
	0, 1, -0.5,
	0.1, 0, 2);

ToneMapParams params(const Matrix3d& m, float average = 0, float maximum = 0)
{
	ToneMapParams p(m);
	p.average_luminance = average;
	p.max_luminance = maximum;
	return p;
}

// The matrix that balances illuminant A to D65: a real converter's output.
Matrix3d balanceAToD65()
{
	// The source white is looked up by name, the target is given as D65's xy chromaticity. The
	// result has uneven rows and so exercises the mappers better than the identity.
	const Chromaticity a = ColourSpaceConverter::getWhitePoint("A");
	return ColourSpaceConverter(a.x, a.y, 0.31273, 0.32902).combined;
}

// Runs one pixel through the normal tile call on a 1 x 1 image, so the pixel tables cover the same
// path as a render. The input is copied and stays unchanged.
Colour4f mapOne(const ToneMapper& mapper, const ToneMapParams& p, const Colour4f& in)
{
	Image4f image(1, 1);
	image.getPixel(0, 0) = in;
	mapper.toneMap(p, image, 0, 0, 1, 1);
	return image.getPixel(0, 0);
}

struct PixelCase
{
	Colour4f in;
	Colour4f expected;
};

void expectPixels(const ToneMapper& mapper, const ToneMapParams& p, const std::vector<PixelCase>& cases)
{
	for(size_t i = 0; i < cases.size(); ++i)
	{
		const Colour4f out = mapOne(mapper, p, cases[i].in);
		for(int c = 0; c < 4; ++c)
			EXPECT_NEAR(out[c], cases[i].expected[c], 2e-6) << "case " << i << " channel " << c;
	}
}

// The four mappers with their defaults; the camera one on the generated response file.
struct MapperSet
{
	MapperSet()
	:	linear(new LinearToneMapper(1.f)),
		filmic(new FilmicToneMapper(1.f)),
		reinhard(new ReinhardToneMapper(4.f, 1.f, 6.f)),
		camera(new CameraToneMapper(0.0, 200.0, default_response_file))
	{}

	// The raw pointers are owned by this set and are valid only as long as it lives.
	std::vector<const ToneMapper*> all() const { return { linear.getPointer(), filmic.getPointer(), reinhard.getPointer(), camera.getPointer() }; }

	Reference<LinearToneMapper> linear;
	Reference<FilmicToneMapper> filmic;
	Reference<ReinhardToneMapper> reinhard;
	Reference<CameraToneMapper> camera;
};

const char* nameOf(const MapperSet& set, const ToneMapper* m)
{
	return m == set.linear.getPointer() ? "linear" : m == set.filmic.getPointer() ? "filmic" : m == set.reinhard.getPointer() ? "reinhard" : "camera";
}

} // namespace


TEST(ToneMapParams, NarrowsTheConverterMatrix)
{
	const Matrix3d m = balanceAToD65();
	const ToneMapParams p(m);
	// Exact comparison is right here, because both sides are the same double rounded to float.
	for(int i = 0; i < 9; ++i)
		EXPECT_EQ(p.colour_matrix[i], (float)m.e[i]);
	EXPECT_EQ(p.average_luminance, 0.f);
	EXPECT_EQ(p.max_luminance, 0.f);
}

TEST(LinearToneMapper, PixelTable)
{
	// Identity, scale 1: [0, 1] passes, the rest is clamped; alpha clamped to [0, 1].
	expectPixels(LinearToneMapper(1.f), params(Matrix3d::identity()), {
		{ { 0.25f, 0.5f, 0.75f, 0.5f }, { 0.25f, 0.5f, 0.75f, 0.5f } },
		{ { 2.f, -0.5f, 1.f, 2.f }, { 1.f, 0.f, 1.f, 1.f } },
		{ { 0.f, 0.f, 0.f, -0.5f }, { 0.f, 0.f, 0.f, 0.f } },
	});
	// scale 2 times the hand matrix: 2 M (0.4, 0.2, 0.1) = (0.5, 0.3, 0.48), 2 M (1, 0.2, 0.5) = (1.1, -0.1, 2.2).
	expectPixels(LinearToneMapper(2.f), params(hand_matrix), {
		{ { 0.4f, 0.2f, 0.1f, 0.7f }, { 0.5f, 0.3f, 0.48f, 0.7f } },
		{ { 1.f, 0.2f, 0.5f, 1.f }, { 1.f, 0.f, 1.f, 1.f } },
	});
}

// The 1e30 input guards against overflow: its square does not fit a float, and a plain quotient
// would become inf / inf, which is NaN, where 1 is expected. Negative input must give 0.
TEST(FilmicToneMapper, PixelTable)
{
	// f(v) = v (6.2 v + 0.5) / (v (6.2 v + 1.7) + 0.06), stored as f^2; alpha untouched.
	// f(0.5) = 1.8 / 2.46, f(1) = 6.7 / 7.96.
	expectPixels(FilmicToneMapper(1.f), params(Matrix3d::identity()), {
		{ { 0.f, 0.5f, 1.f, 2.f }, { 0.f, 0.53539560f, 0.70847327f, 2.f } },
		{ { -1.f, 0.3f, 1e30f, -0.5f }, { 0.f, 0.39395654f, 1.f, -0.5f } },
	});
	// Scale and matrix turn the first input into (0.5, 0.3, 0.48), so red and green repeat the
	// results for 0.5 and 0.3 above. The second becomes (1.1, -0.1, 2.2), with the negative green
	// going to 0.
	expectPixels(FilmicToneMapper(2.f), params(hand_matrix), {
		{ { 0.4f, 0.2f, 0.1f, 0.7f }, { 0.53539560f, 0.39395654f, 0.52419892f, 0.7f } },
		{ { 1.f, 0.2f, 0.5f, 1.f }, { 0.72878588f, 0.f, 0.84665255f, 1.f } },
	});
}

// The expected values take the luminance from the converted RGB, weighted 0.2126, 0.7152 and
// 0.0722, after negatives are set to 0. For example M (1, 0.2, 0.5) = (0.55, -0.05, 1.1) has
// luminance 0.19635, so L = 0.8 * 0.19635 = 0.15708 and the factor is 0.71025, which makes red
// 0.39064.
TEST(ReinhardToneMapper, PixelTable)
{
	// average 0.5, maximum 4, pre 4, post 1, burn 6: k = 0.8, Lw = min(2.4, 3.2) = 2.4.
	// Grey 1: L = 0.8, factor = (1 + 0.8 / 5.76) 0.8 / 1.8 = 0.5061728.
	expectPixels(ReinhardToneMapper(4.f, 1.f, 6.f), params(Matrix3d::identity(), 0.5f, 4.f), {
		{ { 1.f, 1.f, 1.f, 2.f }, { 0.50617284f, 0.50617284f, 0.50617284f, 1.f } },
		{ { 0.f, 0.f, 0.f, -1.f }, { 0.f, 0.f, 0.f, 0.f } },
	});
	// The matrix is applied without a scale: M (0.4, 0.2, 0.1) = (0.25, 0.15, 0.24).
	expectPixels(ReinhardToneMapper(4.f, 1.f, 6.f), params(hand_matrix, 0.5f, 4.f), {
		{ { 0.4f, 0.2f, 0.1f, 0.7f }, { 0.17942267f, 0.10765360f, 0.17224576f, 0.7f } },
		{ { 1.f, 0.2f, 0.5f, 0.f }, { 0.39063778f, 0.f, 0.78127557f, 0.f } },
	});
	// average 2, maximum 10, pre 2, post 1.5, burn 3: k = 0.1, Lw = min(0.6, 1) = 0.6.
	expectPixels(ReinhardToneMapper(2.f, 1.5f, 3.f), params(hand_matrix, 2.f, 10.f), {
		{ { 4.f, 2.f, 1.f, 0.5f }, { 0.47561943f, 0.28537166f, 0.45659465f, 0.5f } },
	});
}

TEST(ReinhardToneMapper, WhiteLevelMapsToWhite)
{
	// Lw / (k post) = 0.6 / 0.15 = 4 for the last case above.
	EXPECT_NEAR(ReinhardToneMapper(2.f, 1.5f, 3.f).getWhiteLevel(params(Matrix3d::identity(), 2.f, 10.f)), 4.f, 1e-6);

	// With post_scale 1 the grey at the white level is at L = Lw, which maps to exactly 1.
	const ReinhardToneMapper mapper(2.f, 1.f, 3.f);
	// Here k = 0.1 and Lw = 0.6, so the white level is 0.6 / 0.1 = 6. At 0.9 of it L = 0.54, which
	// maps to 0.54 * (1 + 0.54 / 0.36) / 1.54 = 0.877, clearly below white.
	const ToneMapParams p = params(Matrix3d::identity(), 2.f, 10.f);
	const float w = mapper.getWhiteLevel(p);
	EXPECT_NEAR(w, 6.f, 1e-5);
	EXPECT_NEAR(mapOne(mapper, p, Colour4f(w, w, w, 1))[1], 1.f, 1e-6);
	EXPECT_LT(mapOne(mapper, p, Colour4f(0.9f * w, 0.9f * w, 0.9f * w, 1))[1], 0.99f);

	// A very large burn puts the white at k * maximum: the brightest grey maps to post_scale.
	const ReinhardToneMapper burnt(4.f, 0.5f, 1e20f);
	const ToneMapParams q = params(Matrix3d::identity(), 0.5f, 4.f);
	// Grey 4 is the image's maximum: L = 0.8 * 4 = 3.2 = Lw, the curve gives 1, and post_scale
	// brings that to 0.5.
	const Colour4f out = mapOne(burnt, q, Colour4f(4.f, 4.f, 4.f, 1.f));
	for(int c = 0; c < 3; ++c)
		EXPECT_NEAR(out[c], 0.5f, 1e-6);
}

// Without a positive maximum there is no usable scale, and an average of 0 would be divided by.
// The call must then leave the pixels as they are, including alpha, which stays at 5 although the
// mapper normally clamps it. A NaN maximum counts as black too.
TEST(ReinhardToneMapper, BlackImageIsLeftAlone)
{
	const float nan = std::numeric_limits<float>::quiet_NaN();
	for(float maximum : { 0.f, nan })
	{
		Image4f image(3, 2);
		for(size_t i = 0; i < image.numPixels(); ++i)
			image.getPixelData()[i] = Colour4f(-1.f + (float)i, 2.f, 0.f, 5.f);
		const Image4f before = image;
		ReinhardToneMapper(4.f, 1.f, 6.f).toneMap(params(Matrix3d::identity(), 0.f, maximum), image, 0, 0, 3, 2);
		// Compares bytes, so even a change from -0 to 0 would be caught.
		EXPECT_EQ(std::memcmp(image.getPixelData(), before.getPixelData(), image.numPixels() * sizeof(Colour4f)), 0);
	}
}

TEST(ToneMappers, Flags)
{
	const MapperSet set;
	// A wrong flag does its damage outside the mapper: the pipeline would leave out the statistics
	// the mapper needs, or encode its output with the wrong curve.
	struct Case { const ToneMapper* mapper; bool needs_statistics, squared; };
	const Case cases[] = {
		{ set.linear.getPointer(), false, false },
		{ set.filmic.getPointer(), false, true },
		{ set.reinhard.getPointer(), true, false },
		{ set.camera.getPointer(), false, true },
	};
	for(const Case& c : cases)
	{
		EXPECT_EQ(c.mapper->needsLuminanceStatistics(), c.needs_statistics) << nameOf(set, c.mapper);
		EXPECT_EQ(c.mapper->outputIsSquared(), c.squared) << nameOf(set, c.mapper);
	}
}

TEST(ToneMappers, AlphaPerClass)
{
	const MapperSet set;
	// One value below the range, one within and one above, so that a clamp at either end shows up
	// on its own.
	const float alphas[] = { -0.5f, 0.3f, 2.f };
	struct Case { const ToneMapper* mapper; float expected[3]; };
	const Case cases[] = {
		{ set.linear.getPointer(), { 0.f, 0.3f, 1.f } },    // clamped to [0, 1]
		{ set.filmic.getPointer(), { -0.5f, 0.3f, 2.f } },  // untouched
		{ set.reinhard.getPointer(), { 0.f, 0.3f, 1.f } },  // clamped to [0, 1]
		{ set.camera.getPointer(), { -0.5f, 0.3f, 1.f } },  // at most 1
	};
	const ToneMapParams p = params(Matrix3d::identity(), 0.5f, 4.f);
	for(const Case& c : cases)
		for(int i = 0; i < 3; ++i)
			EXPECT_EQ(mapOne(*c.mapper, p, Colour4f(0.5f, 0.5f, 0.5f, alphas[i]))[3], c.expected[i]) << nameOf(set, c.mapper) << " " << alphas[i];
}

TEST(ToneMappers, HalfWhiteLevelIsHalfTheWhiteLevel)
{
	const MapperSet set;
	// The last four are created here with no owner yet; the loop below takes them over.
	const std::vector<const ToneMapper*> mappers = {
		set.linear.getPointer(), set.filmic.getPointer(), set.reinhard.getPointer(), set.camera.getPointer(),
		new LinearToneMapper(3.f), new FilmicToneMapper(0.25f), new ReinhardToneMapper(2.f, 1.5f, 3.f), new CameraToneMapper(1.5, 100.0, default_response_file),
	};
	// Pairs of average and maximum. The same pair must reach both calls, since a white level may
	// depend on it.
	const float stats[][2] = { { 0.5f, 4.f }, { 2.f, 10.f }, { 0.01f, 1000.f } };
	for(const ToneMapper* m : mappers)
	{
		// Holding a reference deletes the mappers created above at the end of their turn, so they
		// must not be used after it. Those from the set survive, as the set holds its own
		// references. The cast is needed because the reference takes a non-const pointer.
		const ToneMapperRef hold(const_cast<ToneMapper*>(m));
		for(const auto& s : stats)
			EXPECT_FLOAT_EQ(m->getHalfWhiteLevel(s[0], s[1]), 0.5f * m->getWhiteLevel(params(Matrix3d::identity(), s[0], s[1])));
	}

	// The fixed levels.
	EXPECT_FLOAT_EQ(LinearToneMapper(4.f).getWhiteLevel(ToneMapParams()), 0.25f);
	EXPECT_FLOAT_EQ(FilmicToneMapper(0.5f).getWhiteLevel(ToneMapParams()), 2.f);
	// s = 2^1 * 0.0045 * 100 = 0.9.
	EXPECT_FLOAT_EQ(CameraToneMapper(1.0, 100.0, default_response_file).getWhiteLevel(ToneMapParams()), 1.f / 0.9f);
}

TEST(ToneMappers, LuminanceRampIsMonotoneAndInRange)
{
	const MapperSet set;
	// Grey of the D65 white at rising levels, through a real white-balance matrix and the identity.
	const int n = 400;
	// Starts with true black, followed by 400 levels in even logarithmic steps from 1e-4 to 1e4.
	std::vector<float> levels(1, 0.f);
	for(int i = 0; i < n; ++i)
		levels.push_back(1e-4f * std::pow(10.f, 8.f * (float)i / (float)(n - 1)));

	for(const Matrix3d& m : { balanceAToD65(), Matrix3d::identity() })
	{
		// The statistics are fixed and not measured from the ramp, so the top levels lie ten times
		// above the stated maximum and test the clamping.
		const ToneMapParams p = params(m, 1.f, 1e3f);
		for(const ToneMapper* mapper : set.all())
		{
			Image4f image(levels.size(), 1);
			for(size_t i = 0; i < levels.size(); ++i)
				image.getPixel(i, 0) = Colour4f(0.950489f, 1.f, 1.088839f, 1.f) * levels[i];
			mapper->toneMap(p, image, 0, 0, (int)levels.size(), 1);
			for(size_t i = 0; i < levels.size(); ++i)
				for(int c = 0; c < 3; ++c)
				{
					const float v = image.getPixel(i, 0)[c];
					// Stops at the first bad value, as a broken curve would otherwise report
					// hundreds. NaN fails as well, since both comparisons are false for it.
					ASSERT_TRUE(v >= 0.f && v <= 1.f) << nameOf(set, mapper) << " level " << levels[i] << " channel " << c << " = " << v;
					if(i > 0)
					{
						// Not strictly greater: levels clamped to white, or too close for a float,
						// may be equal.
						ASSERT_GE(v, image.getPixel(i - 1, 0)[c]) << nameOf(set, mapper) << " level " << levels[i] << " channel " << c;
					}
				}
			// The ramp reaches from black to (nearly) white.
			EXPECT_EQ(image.getPixel(0, 0)[1], 0.f) << nameOf(set, mapper);
			EXPECT_GT(image.getPixel(levels.size() - 1, 0)[1], 0.95f) << nameOf(set, mapper);
		}
	}

	// Wild inputs still give outputs in [0, 1].
	const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
	// Infinities meet negative matrix entries, and inf - inf is NaN, so NaN can reach a mapper's
	// curve even without a NaN input. The results must still be ordinary display values.
	const Colour4f wild[] = { { inf, inf, inf, 1 }, { -inf, 1, 1, 1 }, { nan, 0.5f, 0.5f, 1 }, { 1e30f, -1e30f, 1e30f, 1 }, { -1, -2, -3, 1 } };
	for(const ToneMapper* mapper : set.all())
		for(const Colour4f& in : wild)
		{
			const Colour4f out = mapOne(*mapper, params(balanceAToD65(), 1.f, 1e3f), in);
			for(int c = 0; c < 3; ++c)
				EXPECT_TRUE(out[c] >= 0.f && out[c] <= 1.f) << nameOf(set, mapper) << " " << in[0] << "," << in[1] << "," << in[2] << " channel " << c << " = " << out[c];
		}
}

TEST(ToneMappers, OnlyTheRectangleChanges)
{
	const MapperSet set;
	std::mt19937 rng(7);
	// The range runs past both ends of [0, 1], and random values hardly ever map to themselves, so
	// a pixel inside the rectangle must come out changed.
	std::uniform_real_distribution<float> value(-1.f, 8.f);
	const ToneMapParams p = params(balanceAToD65(), 1.f, 8.f);

	struct Rect { int x0, y0, x1, y1; };
	// Inside, clipped at the image's edges, and empty.
	const Rect rects[] = { { 2, 1, 5, 4 }, { -3, -2, 3, 100 }, { 5, 5, 2, 2 } };
	for(const ToneMapper* mapper : set.all())
		for(const Rect& r : rects)
		{
			Image4f image(8, 6);
			for(size_t i = 0; i < image.numPixels(); ++i)
				image.getPixelData()[i] = Colour4f(value(rng), value(rng), value(rng), value(rng));
			// A full copy, needed because the mapper works in place.
			const Image4f before = image;
			mapper->toneMap(p, image, r.x0, r.y0, r.x1, r.y1);
			for(int y = 0; y < 6; ++y)
				for(int x = 0; x < 8; ++x)
				{
					// The unclipped rectangle can be used as it stands, because the loops visit
					// only pixels of the image. For (-3, -2, 3, 100) that leaves columns 0 to 2 in
					// all six rows; for (5, 5, 2, 2) no pixel qualifies.
					const bool inside = x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1;
					const bool same = std::memcmp(&image.getPixel(x, y), &before.getPixel(x, y), sizeof(Colour4f)) == 0;
					if(!inside)
						EXPECT_TRUE(same) << nameOf(set, mapper) << " pixel " << x << "," << y;
					else
						EXPECT_FALSE(same) << nameOf(set, mapper) << " pixel " << x << "," << y;
				}
		}
}

TEST(ReinhardToneMapper, StatisticsOfTwoLayers)
{
	// Two layers of four floats, then one alpha float: 9 floats per pixel.
	// Only the layer gains' Y (second) component and the layers' Y values count.
	const float buffer[] = {
		// pixel 0: luminance 2 * 1 + 0.5 * 2 = 3
		100, 1, -50, 0,   7, 2, 9, 0,   0.5f,
		// pixel 1: 2 * -1 + 0.5 * 1 = -1.5, counted as 0
		-3, -1, 3, 0,     8, 1, 8, 0,   1,
		// pixel 2: 2 * 0.5 + 0.5 * 6 = 4
		1, 0.5f, 1, 0,    1, 6, 1, 0,   -4,
	};
	const Colour3f gains[] = { Colour3f(10.f, 2.f, -3.f), Colour3f(0.f, 0.5f, 100.f) };
	// Three pixels, 9 floats from one pixel to the next, two layers of 4 floats. The stride is one
	// more than 2 * 4 because of the alpha, which must not be counted.
	const LightLayerBuffers view{ buffer, 3, 9, 2, 4 };

	// Neither result can be negative, so -1 shows whether both were written.
	float average = -1, maximum = -1;
	ReinhardToneMapper::computeAverageAndMaxLuminance(view, gains, 0.5f, average, maximum);
	// (3 + 0 + 4) / 3 times the scale 0.5. The dark pixel adds nothing to the sum but still counts
	// in the divisor.
	EXPECT_FLOAT_EQ(average, 0.5f * 7.f / 3.f);
	EXPECT_FLOAT_EQ(maximum, 0.5f * 4.f);

	// All luminance negative: both 0.
	const Colour3f negative_gains[] = { Colour3f(1.f, -1.f, 1.f), Colour3f(1.f, -1.f, 1.f) };
	// The gains' Y is -1 in both layers, so the sum is -1 - 2 = -3 and the pixel counts as black.
	const float positive_y[] = { 0, 1, 0, 0,  0, 2, 0, 0,  1 };
	ReinhardToneMapper::computeAverageAndMaxLuminance(LightLayerBuffers{ positive_y, 1, 9, 2, 4 }, negative_gains, 1.f, average, maximum);
	EXPECT_EQ(average, 0.f);
	EXPECT_EQ(maximum, 0.f);

	// No pixels.
	ReinhardToneMapper::computeAverageAndMaxLuminance(LightLayerBuffers{ buffer, 0, 9, 2, 4 }, gains, 1.f, average, maximum);
	// With no pixels the mean must not divide by zero.
	EXPECT_EQ(average, 0.f);
	EXPECT_EQ(maximum, 0.f);
}
