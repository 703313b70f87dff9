#include "render/camera/Splatter.h"

#include "core/ChiSquareTestUtils.h"
#include "core/PCG32.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

namespace
{

// A whole-image buffer of W x H pixels with floats_per_pixel floats.
struct Buffer
{
	Buffer(int w, int h, int fpp = 4) : width(w), height(h), floats_per_pixel(fpp), data((size_t)w * h * fpp, 0.0f) {}
	float& at(int col, int row, int ch) { return data[((size_t)row * width + col) * floats_per_pixel + ch]; }
	double sum(int ch) const
	{
		double s = 0;
		for(size_t i = ch; i < data.size(); i += floats_per_pixel)
			s += data[i];
		return s;
	}
	void splat(const Splatter& sp, const std::vector<SplatSample>& samples, bool stochastic = false)
	{
		sp.splat(samples.data(), samples.size(), data.data(), floats_per_pixel, width, 0, 0, width, height, stochastic);
	}
	int width, height, floats_per_pixel;
	std::vector<float> data;
};

// A colour sample at image position (X, Y) in pixels, values (1, 2, 3) at channel 1.
SplatSample colourSample(float X, float Y, int width, int height)
{
	SplatSample s;
	s.x = X / width;
	s.y = Y / height;
	s.val0 = 1;
	s.val1 = 2;
	s.val2 = 3;
	s.channel_offset = 1;
	s.flags = SplatSample::FLAG_THREE_VALUES;
	return s;
}

} // namespace


TEST(Splatter, SupportRadiiAndDescriptions)
{
	EXPECT_EQ(FastSubpixelSplatter().getSupportRadius(), 1);
	EXPECT_EQ(FastSubpixelSplatter().getDescription(), "FastBox");
	EXPECT_EQ(NaiveSplatter().getSupportRadius(), 1);
	EXPECT_EQ(NaiveSplatter().getDescription(), "Box");
	EXPECT_EQ(MitchellNetravaliSplatter(0.6f, 0.2f).getSupportRadius(), 2);
	EXPECT_EQ(MitchellNetravaliSplatter(0.6f, 0.2f).getDescription(), "mn_cubic, blur=0.6, ring=0.2");
	EXPECT_EQ(MitchellNetravaliSplatter(1.0f / 3, 0.f).getDescription(), "mn_cubic, blur=0.33333334, ring=0");
	RadialSplatter radial;
	EXPECT_EQ(radial.getSupportRadius(), 1.4142135623730951);
	EXPECT_EQ(radial.getDescription(), "Radial");
	radial.setRadius(3);
	EXPECT_EQ(radial.getSupportRadius(), 3);
}

// An interior sample deposits exactly its value (per channel) through the normalised filters.
TEST(Splatter, InteriorSampleDepositsItsValue)
{
	const FastSubpixelSplatter fast;
	const NaiveSplatter box;
	const MitchellNetravaliSplatter mn(0.6f, 0.2f);
	const Splatter* splatters[] = { &fast, &box, &mn };
	const float positions[][2] = { { 10.0f, 5.0f }, { 10.25f, 5.75f }, { 7.9f, 12.3f }, { 3.5f, 3.5f } };
	for(const Splatter* sp : splatters)
		for(const auto& pos : positions)
		{
			Buffer buf(20, 16);
			buf.splat(*sp, { colourSample(pos[0], pos[1], 20, 16) });
			EXPECT_NEAR(buf.sum(0), 0, 0) << sp->getDescription();
			EXPECT_NEAR(buf.sum(1), 1, 1e-5) << sp->getDescription() << " at " << pos[0] << ", " << pos[1];
			EXPECT_NEAR(buf.sum(2), 2, 2e-5) << sp->getDescription();
			EXPECT_NEAR(buf.sum(3), 3, 3e-5) << sp->getDescription();
		}
}

TEST(Splatter, FastBoxBilinearWeights)
{
	Buffer buf(20, 16, 1);
	SplatSample s = colourSample(10.0f, 5.0f, 20, 16);
	s.flags = 0;
	s.channel_offset = 0;
	buf.splat(FastSubpixelSplatter(), { s });
	EXPECT_EQ(buf.at(10, 5, 0), 1.0f); // weights 1, 0, 0, 0
	EXPECT_EQ(buf.sum(0), 1.0);

	Buffer buf2(20, 16, 1);
	s = colourSample(10.25f, 5.5f, 20, 16);
	s.flags = 0;
	s.channel_offset = 0;
	buf2.splat(FastSubpixelSplatter(), { s });
	EXPECT_FLOAT_EQ(buf2.at(10, 5, 0), 0.75f * 0.5f);
	EXPECT_FLOAT_EQ(buf2.at(11, 5, 0), 0.25f * 0.5f);
	EXPECT_FLOAT_EQ(buf2.at(10, 6, 0), 0.75f * 0.5f);
	EXPECT_FLOAT_EQ(buf2.at(11, 6, 0), 0.25f * 0.5f);
}

TEST(Splatter, OneValueSampleTouchesOnlyItsChannel)
{
	const FastSubpixelSplatter fast;
	const NaiveSplatter box;
	const MitchellNetravaliSplatter mn(1.0f / 3, 1.0f / 3);
	const RadialSplatter radial;
	const Splatter* splatters[] = { &fast, &box, &mn, &radial };
	for(const Splatter* sp : splatters)
	{
		Buffer buf(12, 12, 5);
		SplatSample s = colourSample(6.3f, 5.6f, 12, 12);
		s.flags = 0;
		s.channel_offset = 2;
		buf.splat(*sp, { s });
		EXPECT_GT(buf.sum(2), 0.5) << sp->getDescription();
		for(int ch : { 0, 1, 3, 4 })
			EXPECT_EQ(buf.sum(ch), 0.0) << sp->getDescription() << " channel " << ch;
	}
}

TEST(Splatter, EdgeSamples)
{
	const int W = 8, H = 6;
	// Fast box, zero offsets: a sample in the last column or row is dropped entirely.
	for(const auto& pos : { std::pair<float, float>(7.0f, 2.5f), { 7.9f, 2.5f }, { 3.5f, 5.2f } })
	{
		Buffer buf(W, H);
		buf.splat(FastSubpixelSplatter(), { colourSample(pos.first, pos.second, W, H) });
		EXPECT_EQ(buf.sum(1), 0.0) << pos.first << ", " << pos.second;
	}
	// Just inside the last footprint: kept in full.
	{
		Buffer buf(W, H);
		buf.splat(FastSubpixelSplatter(), { colourSample(6.9f, 4.9f, W, H) });
		EXPECT_NEAR(buf.sum(1), 1.0, 1e-6);
	}
	// Box: x = width - 0.5 lands in the last column; positions truncating below 0 are dropped.
	{
		Buffer buf(W, H);
		buf.splat(NaiveSplatter(), { colourSample(W - 0.5f, 2.5f, W, H), colourSample(-1.5f, 2.5f, W, H), colourSample(2.5f, -1.5f, W, H) });
		EXPECT_EQ(buf.at(W - 1, 2, 1), 1.0f);
		EXPECT_EQ(buf.sum(1), 1.0);
	}
	// Mitchell-Netravali: pixels outside the image are skipped, not renormalised.
	{
		Buffer buf(W, H);
		const MitchellNetravaliSplatter mn(1.0f / 3, 1.0f / 3);
		buf.splat(mn, { colourSample(0.0f, 3.0f, W, H) });
		// Column -1 is lost: 1 - K(1) in the horizontal direction remains.
		EXPECT_NEAR(buf.sum(1), 1.0 - 1.0 / 18, 1e-5);
	}
}

TEST(Splatter, MitchellNetravaliKernel)
{
	const MitchellNetravaliSplatter mn(1.0f / 3, 1.0f / 3);
	EXPECT_NEAR(mn.eval(0), 8.0 / 9, 1e-6);
	EXPECT_NEAR(mn.eval(1), 1.0 / 18, 1e-6);
	EXPECT_NEAR(mn.eval(2), 0, 1e-6);
	// The cubic is continuous at 1 and the four weights of any position sum to 1, for any B, C.
	const float params[][2] = { { 0, 0 }, { 1, 0 }, { 0, 1 }, { 1.0f / 3, 1.0f / 3 }, { 0.6f, 0.2f }, { 0.2f, 0.4f }, { 0.9f, 0.7f } };
	for(const auto& bc : params)
	{
		const MitchellNetravaliSplatter k(bc[0], bc[1]);
		EXPECT_NEAR(k.eval(0.99999f), k.eval(1.0f), 1e-4) << bc[0] << ", " << bc[1];
		for(int i = 0; i < 20; ++i)
		{
			const float f = i / 20.0f;
			const double sum = k.eval(1 + f) + k.eval(f) + k.eval(1 - f) + k.eval(2 - f);
			EXPECT_NEAR(sum, 1.0, 1e-5) << "B " << bc[0] << " C " << bc[1] << " f " << f;
		}
	}
}

TEST(Splatter, RadialTableAndFootprint)
{
	const RadialSplatter radial;
	EXPECT_FLOAT_EQ(radial.getTable()[0], (float)(0.909294406818459 / 2));
	// A sample exactly on a pixel position: that pixel gets table[0]; pixels at distance >= R
	// (the diagonal neighbours at sqrt(2)) get nothing.
	Buffer buf(10, 10, 1);
	SplatSample s = colourSample(5.0f, 5.0f, 10, 10);
	s.flags = 0;
	s.channel_offset = 0;
	buf.splat(radial, { s });
	EXPECT_FLOAT_EQ(buf.at(5, 5, 0), radial.getTable()[0]);
	EXPECT_EQ(buf.at(6, 6, 0), 0.0f);
	EXPECT_EQ(buf.at(4, 4, 0), 0.0f);
	EXPECT_EQ(buf.at(7, 5, 0), 0.0f);
	EXPECT_FLOAT_EQ(buf.at(6, 5, 0), radial.getTable()[16]); // d^2 = 1 -> index 16
}

// Averaged over sub-pixel positions the radial splat deposits the sample's value: the
// lattice sum averaged over a cell equals the integral of the stepped cone over the plane.
TEST(Splatter, RadialSplatDepositsItsValueOnAverage)
{
	for(double R : { 1.4142135623730951, 2.0, 3.0 })
	{
		RadialSplatter radial;
		radial.setRadius(R);
		const int N = 64;
		double total = 0;
		for(int j = 0; j < N; ++j)
			for(int i = 0; i < N; ++i)
			{
				Buffer buf(16, 16, 1);
				SplatSample s = colourSample(8.0f + (i + 0.5f) / N, 8.0f + (j + 0.5f) / N, 16, 16);
				s.flags = 0;
				s.channel_offset = 0;
				buf.splat(radial, { s });
				total += buf.sum(0);
			}
		EXPECT_NEAR(total / (N * N), 1.0, 2e-3) << "R " << R;
	}
}

// The stochastic fast box sends each sample to one pixel with the bilinear probabilities.
TEST(Splatter, StochasticFastBoxChiSquare)
{
	const int W = 8, H = 8;
	const float X = 3.3f, Y = 4.7f;
	const float fx = X - 3, fy = Y - 4;
	const int n = 20000;
	std::vector<SplatSample> samples(n, colourSample(X, Y, W, H));
	for(SplatSample& s : samples)
	{
		s.flags = 0;
		s.channel_offset = 0;
	}
	Buffer buf(W, H, 1);
	buf.splat(FastSubpixelSplatter(), samples, true);
	EXPECT_EQ(buf.sum(0), (double)n); // each sample lands whole in one pixel

	const std::vector<double> observed = { buf.at(3, 4, 0), buf.at(4, 4, 0), buf.at(3, 5, 0), buf.at(4, 5, 0) };
	const std::vector<double> expected = { n * (1 - fx) * (1 - fy), n * fx * (1 - fy), n * (1 - fx) * fy, n * fx * fy };
	EXPECT_GT(TestUtils::chiSquarePValue(observed, expected), 0.001);

	// fx = 0: always the left column.
	Buffer left(W, H, 1);
	std::vector<SplatSample> on_column(1000, colourSample(3.0f, 4.5f, W, H));
	for(SplatSample& s : on_column)
	{
		s.flags = 0;
		s.channel_offset = 0;
	}
	left.splat(FastSubpixelSplatter(), on_column, true);
	EXPECT_EQ(left.at(3, 4, 0) + left.at(3, 5, 0), 1000.0f);
}

TEST(Splatter, StochasticFastBoxRestartsItsGeneratorEveryCall)
{
	const int W = 16, H = 16;
	// Samples at distinct positions, each splatted into its own channel so that the pixel
	// it went to can be read back.
	PCG32 rng(7);
	std::vector<SplatSample> samples;
	for(int i = 0; i < 32; ++i)
	{
		SplatSample s = colourSample(1 + 13 * rng.unitRandom(), 1 + 13 * rng.unitRandom(), W, H);
		s.flags = 0;
		s.channel_offset = (uint16_t)i;
		samples.push_back(s);
	}
	Buffer a(W, H, 32), b(W, H, 32);
	a.splat(FastSubpixelSplatter(), samples, true);
	b.splat(FastSubpixelSplatter(), samples, true);
	EXPECT_EQ(a.data, b.data);
	// The reference generator's first two draws decide the first sample.
	PCG32 ref;
	const float u1 = ref.unitRandom(), u2 = ref.unitRandom();
	const float X = samples[0].x * W, Y = samples[0].y * H;
	const int col = (X - (int)X > u1) ? (int)X + 1 : (int)X;
	const int row = (Y - (int)Y > u2) ? (int)Y + 1 : (int)Y;
	EXPECT_EQ(a.at(col, row, 0), 1.0f);
}

// A tile buffer whose first pixel is image pixel (x_offset, y_offset) receives exactly what
// the whole-image buffer receives in that window.
TEST(Splatter, OffsetsAddressTileBuffers)
{
	const int W = 32, H = 24;
	const int x0 = 8, y0 = 4, tw = 12, th = 10; // the tile with its margin
	PCG32 rng(3);
	std::vector<SplatSample> samples;
	for(int i = 0; i < 40; ++i) // well inside the tile, clear of the widest footprint
		samples.push_back(colourSample(x0 + 3 + 6 * rng.unitRandom(), y0 + 3 + 4 * rng.unitRandom(), W, H));

	const FastSubpixelSplatter fast;
	const NaiveSplatter box;
	const MitchellNetravaliSplatter mn(0.6f, 0.2f);
	const RadialSplatter radial;
	const Splatter* splatters[] = { &fast, &box, &mn, &radial };
	for(const Splatter* sp : splatters)
	{
		Buffer whole(W, H);
		whole.splat(*sp, samples);
		std::vector<float> tile((size_t)tw * th * 4, 0.0f);
		sp->splat(samples.data(), samples.size(), tile.data(), 4, tw, x0, y0, W, H, false);
		for(int r = 0; r < th; ++r)
			for(int c = 0; c < tw; ++c)
				for(int ch = 0; ch < 4; ++ch)
					ASSERT_EQ(tile[((size_t)r * tw + c) * 4 + ch], whole.at(x0 + c, y0 + r, ch))
						<< sp->getDescription() << " pixel " << c << ", " << r;
	}
}


// A tile that starts before the image (a bucket at the image's corner with its filter margin)
// receives what a whole-image buffer receives, up to the image's far edges.
TEST(Splatter, TilesReachingPastTheImageEdge)
{
	const int W = 16, H = 12, o = 2, tw = W + 2 * o, th = H + 2 * o;
	PCG32 rng(5);
	std::vector<SplatSample> samples;
	for(int i = 0; i < 200; ++i)
		samples.push_back(colourSample(W * rng.unitRandom(), H * rng.unitRandom(), W, H));

	const FastSubpixelSplatter fast;
	const NaiveSplatter box;
	const Splatter* splatters[] = { &fast, &box };
	for(const Splatter* sp : splatters)
	{
		Buffer whole(W, H);
		whole.splat(*sp, samples);
		std::vector<float> tile((size_t)tw * th * 4, 0.0f);
		sp->splat(samples.data(), samples.size(), tile.data(), 4, tw, -o, -o, W, H, false);
		for(int r = 0; r < H; ++r)
			for(int c = 0; c < W; ++c)
				for(int ch = 0; ch < 4; ++ch)
					ASSERT_EQ(tile[((size_t)(r + o) * tw + c + o) * 4 + ch], whole.at(c, r, ch)) << sp->getDescription() << " pixel " << c << ", " << r;
	}
}
