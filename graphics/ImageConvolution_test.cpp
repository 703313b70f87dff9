/*
 * Checks the convolution routines and the spectrum against slow, plain sums written out here, on
 * pictures and filters drawn from fixed random seeds. The helpers build the input, directSum gives
 * the expected colour of a pixel, and the tests compare it with what the FFT code returns, within
 * a tolerance. Where two results must come from the same arithmetic, as with convolve and
 * applyFilter, they are compared exactly. Further tests use impulses and constant pictures, whose
 * results can be worked out by hand.
 */
#include "graphics/ImageConvolution.h"

#include "core/Exception.h"
#include "core/PCG32.h"
#include "core/TaskManager.h"
#include "graphics/Image.h"
#include "graphics/Image4f.h"
#include <gtest/gtest.h>

#include <cmath>

namespace
{

const double PI = 3.14159265358979323846;

// Green can be negative and blue well above 1, so an implementation that clamped colours would not
// match the direct sum. The order in which constructor arguments are evaluated is not fixed by
// C++, so a seed may give different pictures under different compilers; no test relies on
// particular values.
Image4f randomImage(size_t w, size_t h, PCG32& rng)
{
	Image4f im(w, h);
	for(size_t y = 0; y < h; ++y)
		for(size_t x = 0; x < w; ++x)
			im.getPixel(x, y) = Colour4f(rng.unitRandom(), rng.unitRandom() * 2 - 1, rng.unitRandom() * 5, rng.unitRandom());
	return im;
}

Image randomFilter(size_t w, size_t h, PCG32& rng)
{
	Image f(w, h);
	for(size_t y = 0; y < h; ++y)
		for(size_t x = 0; x < w; ++x)
			f.getPixel(x, y) = Colour3f(rng.unitRandom(), rng.unitRandom() - 0.5f, rng.unitRandom() * 3);
	return f;
}

// The convolution summed directly: filter pixel (u, v) reads the source at offset
// (u - (Fw - Fw/2), v - (Fh - Fh/2)), except that column 0 reads at +Fw/2 and row 0 at +Fh/2.
double directSum(const Image4f& src, const Image& filter, int x, int y, int c)
{
	// The sizes are signed because the source coordinates below can go negative.
	const int W = (int)src.getWidth(), H = (int)src.getHeight();
	const int Fw = (int)filter.getWidth(), Fh = (int)filter.getHeight();
	double sum = 0;
	for(int v = 0; v < Fh; ++v)
		for(int u = 0; u < Fw; ++u)
		{
			// For Fw = 4, columns 0, 1, 2, 3 read at offsets +2, -1, 0, +1; for Fw = 3, columns 0,
			// 1, 2 read at +1, -1, 0. For Fw = 1 the only column reads at 0.
			const int ox = u == 0 ? Fw / 2 : u - (Fw - Fw / 2);
			const int oy = v == 0 ? Fh / 2 : v - (Fh - Fh / 2);
			const int sx = x + ox, sy = y + oy;
			if(sx < 0 || sy < 0 || sx >= W || sy >= H)
				continue;
			const Colour3f& f = filter.getPixel(u, v);
			// Summed in double, so that the rounding of the reference stays far below the
			// tolerance it is used with.
			sum += (double)(c == 0 ? f.r : c == 1 ? f.g : f.b) * src.getPixel(sx, sy)[c];
		}
	return sum;
}

Image impulse(size_t w, size_t h, size_t x, size_t y)
{
	Image f(w, h);
	// All other pixels must be exactly zero, or the filter would mix in more than one shifted copy
	// of the source.
	f.zero();
	f.getPixel(x, y) = Colour3f(1.0f);
	return f;
}

} // namespace


TEST(ImageConvolution, EqualsDirectSummation)
{
	struct Case { size_t w, h, fw, fh; };
	// Odd and even sizes are mixed on purpose, since the filter's centre depends on them. { 3, 3,
	// 7, 6 } and { 16, 2, 3, 8 } have filters that reach past the picture, where wrap-around of
	// the FFT grid would show up as wrong colours.
	const Case cases[] = {
		{ 7, 5, 3, 3 }, { 8, 8, 4, 4 }, { 6, 9, 5, 2 }, { 5, 4, 1, 1 }, { 3, 3, 7, 6 },
		{ 1, 1, 2, 3 }, { 13, 3, 1, 4 }, { 10, 11, 6, 9 }, { 16, 2, 3, 8 },
	};
	PCG32 rng(51);
	for(const Case& t : cases)
	{
		SCOPED_TRACE(testing::Message() << t.w << "x" << t.h << " filter " << t.fw << "x" << t.fh);
		const Image4f src = randomImage(t.w, t.h, rng);
		const Image filter = randomFilter(t.fw, t.fh, rng);
		// dst starts with another size and a marker value, so the test sees both the resize and
		// the content that must survive it. In the 1 x 1 case only one marked pixel remains.
		Image4f dst(2, 2);
		for(size_t i = 0; i < 4; ++i)
			dst.getPixelData()[i] = Colour4f(-7.0f);
		ImageConvolution::convolve(src, filter, dst);
		ASSERT_EQ(dst.getWidth(), t.w);
		ASSERT_EQ(dst.getHeight(), t.h);
		for(size_t y = 0; y < t.h; ++y)
			for(size_t x = 0; x < t.w; ++x)
			{
				for(int c = 0; c < 3; ++c)
					ASSERT_NEAR(dst.getPixel(x, y)[c], directSum(src, filter, (int)x, (int)y, c), 1e-4) << x << "," << y << " c" << c;
				// Alpha is not written: the kept top-left corner still holds its old value.
				if(x < 2 && y < 2)
				{
					ASSERT_EQ(dst.getPixel(x, y)[3], -7.0f);
				}
			}

		// applyFilter: the same colours, and src's alpha.
		Image4f applied;
		ImageConvolution::applyFilter(src, filter, applied);
		for(size_t y = 0; y < t.h; ++y)
			for(size_t x = 0; x < t.w; ++x)
			{
				// Exact equality holds because applyFilter is specified as convolve followed by an
				// alpha copy.
				for(int c = 0; c < 3; ++c)
					ASSERT_EQ(applied.getPixel(x, y)[c], dst.getPixel(x, y)[c]);
				ASSERT_EQ(applied.getPixel(x, y)[3], src.getPixel(x, y)[3]);
			}
	}
}

TEST(ImageConvolution, ImpulsesShiftTheImage)
{
	PCG32 rng(52);
	const Image4f src = randomImage(9, 7, rng);
	// dx and dy say where an output pixel reads from, so the picture itself moves the other way.
	// For (1, 3) the offsets are 1 - 2 = -1 and 3 - 2 = 1.
	struct Case { size_t ix, iy; int dx, dy; };
	// A 4 x 4 filter: (2, 2) is the centre; (3, 2) reads one to the right; (0, 0) reads (+2, +2).
	const Case cases[] = { { 2, 2, 0, 0 }, { 3, 2, 1, 0 }, { 0, 0, 2, 2 }, { 1, 3, -1, 1 } };
	for(const Case& t : cases)
	{
		Image4f dst;
		ImageConvolution::applyFilter(src, impulse(4, 4, t.ix, t.iy), dst);
		for(int y = 0; y < 7; ++y)
			for(int x = 0; x < 9; ++x)
			{
				const int sx = x + t.dx, sy = y + t.dy;
				// Pixels that would read outside the source must be black, not a wrapped or
				// repeated edge.
				const bool inside = sx >= 0 && sy >= 0 && sx < 9 && sy < 7;
				for(int c = 0; c < 3; ++c)
					ASSERT_NEAR(dst.getPixel(x, y)[c], inside ? src.getPixel(sx, sy)[c] : 0.0f, 1e-5f) << t.ix << "," << t.iy;
			}
	}

	// A 1 x 1 filter scales each colour.
	Image one(1, 1);
	// With Fw = 1, column 0 acts at Fw/2 = 0, so no shift is involved; three different factors
	// would expose swapped colour channels.
	one.getPixel(0, 0) = Colour3f(0.5f, 2.0f, -1.0f);
	Image4f dst;
	ImageConvolution::convolve(src, one, dst);
	EXPECT_NEAR(dst.getPixel(4, 3)[0], 0.5f * src.getPixel(4, 3)[0], 1e-5f);
	EXPECT_NEAR(dst.getPixel(4, 3)[1], 2.0f * src.getPixel(4, 3)[1], 1e-5f);
	EXPECT_NEAR(dst.getPixel(4, 3)[2], -src.getPixel(4, 3)[2], 1e-5f);
}

TEST(ImageConvolution, InPlaceConvolution)
{
	PCG32 rng(53);
	const Image4f src = randomImage(6, 6, rng);
	const Image filter = randomFilter(3, 3, rng);
	Image4f expected;
	ImageConvolution::applyFilter(src, filter, expected);
	// Here im is source and destination at once. The result must equal the one written to a
	// separate picture, which fails if any source pixel is overwritten before it has been read.
	Image4f im = src;
	ImageConvolution::applyFilter(im, filter, im);
	for(size_t i = 0; i < im.numPixels(); ++i)
		ASSERT_TRUE(im.getPixelData()[i] == expected.getPixelData()[i]) << i;
}

TEST(ImageConvolution, MultiResWithAUnitImpulseReturnsTheSource)
{
	Veltra::TaskManager tasks(3);
	PCG32 rng(54);
	// 17 x 9 is no multiple of 2, nor is 17 of 3, and the height of 3 x 2 is smaller than factor
	// 3. A centred impulse changes nothing, so the added difference is zero whatever detail the
	// downsizing loses.
	const size_t sizes[][2] = { { 40, 30 }, { 17, 9 }, { 3, 2 } };
	for(const auto& s : sizes)
		for(int factor : { 2, 3 })
		{
			const Image4f src = randomImage(s[0], s[1], rng);
			Image4f dst;
			ImageConvolution::applyFilterMultiRes(src, impulse(4, 4, 2, 2), factor, dst, tasks);
			ASSERT_EQ(dst.getWidth(), s[0]);
			ASSERT_EQ(dst.getHeight(), s[1]);
			for(size_t i = 0; i < src.numPixels(); ++i)
			{
				for(int c = 0; c < 3; ++c)
					ASSERT_NEAR(dst.getPixelData()[i][c], src.getPixelData()[i][c], 1e-4f) << i;
				ASSERT_EQ(dst.getPixelData()[i][3], src.getPixelData()[i][3]);
			}
		}
}

TEST(ImageConvolution, MultiResAddsTheLowFrequencyChange)
{
	// A constant image and a filter summing to 2: away from the borders the result is twice
	// the source, alpha unchanged.
	Veltra::TaskManager tasks(3);
	Image4f src(64, 64);
	for(size_t i = 0; i < src.numPixels(); ++i)
		src.getPixelData()[i] = Colour4f(0.5f, 1.0f, 2.0f, 0.25f);
	// Nine weights of 2/9 sum to 2, so the filter adds one more copy of the constant: 0.5 becomes
	// 1.0. Near the borders the filter also reads zeros from outside and the sum falls short,
	// hence the check at the middle pixel only.
	Image filter(3, 3);
	for(size_t i = 0; i < 9; ++i)
		filter.getPixelData()[i] = Colour3f(2.0f / 9.0f);
	Image4f dst;
	ImageConvolution::applyFilterMultiRes(src, filter, 4, dst, tasks);
	const Colour4f& mid = dst.getPixel(32, 32);
	EXPECT_NEAR(mid[0], 1.0f, 1e-3f);
	EXPECT_NEAR(mid[1], 2.0f, 1e-3f);
	EXPECT_NEAR(mid[2], 4.0f, 1e-3f);
	EXPECT_EQ(mid[3], 0.25f);
}

TEST(ImageConvolution, ComplexSpectrumEqualsTheDirectDFT)
{
	PCG32 rng(55);
	// { 4, 2 } is the smallest grid accepted; the oblong ones, wide and tall, would reveal swapped
	// axes.
	const size_t sizes[][2] = { { 4, 2 }, { 4, 4 }, { 8, 2 }, { 16, 8 }, { 4, 16 }, { 32, 32 } };
	for(const auto& s : sizes)
	{
		const size_t N2 = s[0], N1 = s[1];
		SCOPED_TRACE(testing::Message() << N2 << " x " << N1);
		Array2D<double> in(N2, N1);
		for(size_t i = 0; i < in.numElements(); ++i)
			in.getData()[i] = rng.unitRandom() * 2 - 1;
		Array2D<std::complex<double>> out;
		ImageConvolution::computeComplexSpectrum(in, out);
		ASSERT_EQ(out.getWidth(), N2);
		ASSERT_EQ(out.getHeight(), N1);
		for(size_t k1 = 0; k1 < N1; ++k1)
			for(size_t k2 = 0; k2 < N2; ++k2)
			{
				std::complex<double> sum = 0;
				for(size_t j1 = 0; j1 < N1; ++j1)
					for(size_t j2 = 0; j2 < N2; ++j2)
					{
						// Whole turns are removed in integers before the division, which keeps the
						// angle small and precise: for N1 = 16 and j1 = k1 = 15, 225 % 16 leaves
						// 1.
						const double angle = 2 * PI * ((double)(j1 * k1 % N1) / N1 + (double)(j2 * k2 % N2) / N2);
						sum += in.elem(j2, j1) * std::complex<double>(std::cos(angle), std::sin(angle));
					}
				// The tolerance below grows with the number of terms summed. The symmetry check is
				// exact, so an element that mirrors onto itself, such as (0, 0), must have an
				// imaginary part of exactly zero.
				const std::complex<double> got = out.elem(k2, k1);
				ASSERT_NEAR(got.real(), sum.real(), 1e-9 * N1 * N2) << k1 << "," << k2;
				ASSERT_NEAR(got.imag(), sum.imag(), 1e-9 * N1 * N2) << k1 << "," << k2;
				// Conjugate symmetry of a real input's spectrum.
				ASSERT_EQ(out.elem((N2 - k2) % N2, (N1 - k1) % N1), std::conj(got));
			}
	}

	// All ones put the whole sum, 4 * 4 = 16, into element (0, 0); everywhere else the terms
	// cancel.
	Array2D<double> ones(4, 4);
	ones.setAllElems(1.0);
	Array2D<std::complex<double>> out;
	ImageConvolution::computeComplexSpectrum(ones, out);
	for(size_t k1 = 0; k1 < 4; ++k1)
		for(size_t k2 = 0; k2 < 4; ++k2)
		{
			EXPECT_NEAR(out.elem(k2, k1).real(), k1 == 0 && k2 == 0 ? 16.0 : 0.0, 1e-12);
			EXPECT_NEAR(out.elem(k2, k1).imag(), 0.0, 1e-12);
		}
}

TEST(ImageConvolution, SpectrumRejectsSizesTheTransformCannotTake)
{
	// The pairs are width and height: 6 and 3 are not powers of two, 2 is too narrow, 1 too low,
	// and 0 x 0 is empty. Only the first names its type, from which the list's element type is
	// deduced.
	for(const auto& s : { std::pair<size_t, size_t>(6, 4), { 4, 3 }, { 2, 4 }, { 4, 1 }, { 0, 0 } })
	{
		Array2D<double> in(s.first, s.second);
		in.setAllElems(0.0);
		Array2D<std::complex<double>> out;
		EXPECT_THROW(ImageConvolution::computeComplexSpectrum(in, out), Veltra::Exception) << s.first << " x " << s.second;
	}
}
