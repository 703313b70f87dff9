/*
 * Checks the resize and downsample entry points in two ways: against properties that hold for any
 * correct normalised filter, and against an independent evaluation in doubles. The parameterised
 * tests share a fixture that owns a task manager, and they run once per thread count listed at the
 * end. Images are filled with constants, ramps or varied patterns, passed through the public
 * functions, and then read back pixel by pixel. The last test drives the three Mitchell-Netravali
 * entry points from one case table, through a helper that turns every image type into a flat float
 * array.
 */
#include "graphics/ImageResize.h"
#include "graphics/FilterFunction.h"
#include "graphics/Image.h"
#include "graphics/Image4f.h"
#include "graphics/ImageMap.h"

#include "core/TaskManager.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <vector>

TEST(MitchellNetravaliKernel, PiecesMeetAndVanish)
{
	// For any B and C both cubic pieces equal B / 6 at x = 1 and the outer one is 0 at x = 2, so
	// no combination needs its own expected value.
	for(float B : { 0.0f, 1.0f / 3, 0.4f, 1.0f })
		for(float C : { 0.0f, 1.0f / 3, 0.3f, 0.5f })
		{
			EXPECT_NEAR(ImageResize::mitchellNetravaliKernel(0.0f, B, C), (6 - 2 * B) / 6, 1e-6f);
			// The first argument is evaluated by the inner piece and the second by the outer,
			// because the branch tests x < 1. A wrong coefficient in either one opens a step here.
			EXPECT_NEAR(ImageResize::mitchellNetravaliKernel(1.0f - 1e-5f, B, C), ImageResize::mitchellNetravaliKernel(1.0f, B, C), 1e-4f);
			EXPECT_NEAR(ImageResize::mitchellNetravaliKernel(2.0f - 1e-5f, B, C), 0.0f, 1e-4f);
			// Exact equality is right here: x = 2 fails both comparisons, so the literal 0 is
			// returned instead of a cancelled polynomial.
			EXPECT_EQ(ImageResize::mitchellNetravaliKernel(2.0f, B, C), 0.0f);
		}
}

class ResizeTest : public ::testing::TestWithParam<size_t>
{
protected:
	// googletest builds a fresh fixture for each test and parameter, so no task manager is shared
	// between test bodies.
	ResizeTest() : task_manager(GetParam()) {}
	Veltra::TaskManager task_manager;
};

TEST_P(ResizeTest, ConstantImageStaysConstantUpToTheBorders)
{
	{
		// Upscaling by 2: every pixel, corners included, keeps the level.
		Image src(100, 100), dest(200, 200);
		for(size_t i = 0; i < src.numPixels(); ++i)
			src.getPixelData()[i] = Colour3f(1.0f, 0.5f, 2.0f);
		// The ratio is 0.5 and R is 2. Destination column 0 maps to (0 - 100) * 0.5 + 50 = 0,
		// whose window -1 .. 2 is clipped to 0 .. 2; only dividing by the remaining weights keeps
		// the level.
		ImageResize::resizeImage(src, dest, 2.0f, task_manager);
		for(size_t y = 0; y < 200; ++y)
			for(size_t x = 0; x < 200; ++x)
			{
				const Colour3f& c = dest.getPixel(x, y);
				ASSERT_NEAR(c.r, 1.0f, 1e-5f) << x << "," << y;
				ASSERT_NEAR(c.g, 0.5f, 1e-5f) << x << "," << y;
				ASSERT_NEAR(c.b, 2.0f, 1e-5f) << x << "," << y;
			}
	}
	{
		// Downscaling by 2 with a widened kernel (R = 4): (0, 0) loses half the window on two sides.
		ImageMapFloat src(512, 512, 1), dest(256, 256, 1);
		for(size_t i = 0; i < src.numElements(); ++i)
			src.getData()[i] = 1.0f;
		ImageResize::resizeImageMapFloat(src, dest, 0.5f, 0.4f, 0.3f, task_manager);
		for(size_t i = 0; i < dest.numElements(); ++i)
			ASSERT_NEAR(dest.getData()[i], 1.0f, 1e-5f) << i;
	}
	{
		Image4f src(30, 20), dest(45, 30);
		for(size_t i = 0; i < src.numPixels(); ++i)
			src.getPixelData()[i] = Colour4f(0.2f, 0.4f, 0.6f, 0.8f);
		// Both axes must grow by the one scale passed in: 30 * 1.5 = 45 and 20 * 1.5 = 30.
		ImageResize::resizeImage4f(src, dest, 1.5f, 1.0f / 3, 1.0f / 3, task_manager);
		for(size_t i = 0; i < dest.numPixels(); ++i)
			for(int c = 0; c < 4; ++c)
				ASSERT_NEAR(dest.getPixelData()[i][c], 0.2f * (c + 1), 1e-5f) << i << " channel " << c;
	}
}

TEST_P(ResizeTest, LinearRampIsReproducedAtTheMappedPositions)
{
	// Inside the image the normalised symmetric kernel reproduces a linear function, so output
	// x must equal its source position (x - dst_w/2) * ratio + src_w/2.
	const size_t SW = 64, SH = 8, DW = 32, DH = 4;
	// The destination has one channel more than the source, so pixel strides differ (2 and 3
	// floats) and channel 2 must survive the resize.
	ImageMapFloat src(SW, SH, 2), dest(DW, DH, 3);
	for(size_t y = 0; y < SH; ++y)
		for(size_t x = 0; x < SW; ++x)
		{
			src.getPixel(x, y)[0] = (float)x;
			src.getPixel(x, y)[1] = 5.0f;
		}
	// The fill value lies outside the range of the source data, so an untouched channel can be
	// told from a written one.
	for(size_t i = 0; i < dest.numElements(); ++i)
		dest.getData()[i] = -7.0f;
	ImageResize::resizeImageMapFloat(src, dest, 0.5f, 1.0f / 3, 1.0f / 3, task_manager);
	// Here x maps to 2x and R is 4, so columns 2x - 3 .. 2x + 4 are read; the last has distance 4
	// * 0.5 = 2 and weight 0, leaving a symmetric window. At the image edge clipping makes it
	// lopsided and the ramp would be biased, hence the margin of 4.
	for(size_t x = 4; x < DW - 4; ++x)
		EXPECT_NEAR(dest.getPixel(x, 2)[0], ((float)x - DW / 2.0f) * 2.0f + SW / 2.0f, 1e-3f) << x;
	// A corner is fine for the constant channel, since a clipped window still averages equal
	// values.
	EXPECT_NEAR(dest.getPixel(0, 0)[1], 5.0f, 1e-5f);
	EXPECT_EQ(dest.getPixel(5, 1)[2], -7.0f) << "channels beyond the source's are not written";
}

TEST_P(ResizeTest, UnsupportedChannelCountsAndEmptyDestinationsWriteNothing)
{
	// Both maps have five channels, so it is the limit of four that stops the call and not a
	// destination with too few channels.
	ImageMapFloat five(8, 8, 5), dest(4, 4, 5);
	for(size_t i = 0; i < five.numElements(); ++i)
		five.getData()[i] = 1.0f;
	for(size_t i = 0; i < dest.numElements(); ++i)
		dest.getData()[i] = -3.0f;
	ImageResize::resizeImageMapFloat(five, dest, 0.5f, 0.3f, 0.3f, task_manager);
	for(size_t i = 0; i < dest.numElements(); ++i)
		ASSERT_EQ(dest.getData()[i], -3.0f);

	Image src(4, 4), empty(4, 0);
	ImageResize::resizeImage(src, empty, 1.0f, task_manager); // returns at once
}

TEST_P(ResizeTest, DownsampleWithAFilterTable)
{
	// Factor 2, sharp filter: kernel half-width 4 subpixels.
	SharpFilterFunction filter;
	std::vector<float> table;
	filter.makeFilterTable(2, table);
	const int r = FilterFunction::kernelHalfWidth(filter.supportRadius(), 2);
	// The downsampler reads (2 * 4 + 1)^2 = 81 weights through a bare pointer, so r has to agree
	// with the table; the test stops here if it does not.
	ASSERT_EQ(r, 4);

	const int k = 2, margin = 1, DW = 6, DH = 5;
	// The source is 16 x 14: the margin is counted in destination pixels, so it is added before
	// multiplying by k.
	const int SW = k * (DW + 2 * margin), SH = k * (DH + 2 * margin);
	std::vector<Colour4f> src(SW * SH), dst(DW * DH, Colour4f(-1.0f));
	for(int y = 0; y < SH; ++y)
		for(int x = 0; x < SW; ++x)
			src[x + y * SW] = Colour4f(0.5f, 0.25f, 1.0f + 0.01f * x, 1.0f);

	// Positional initialisation follows the field order of DownsampleImageParams. Most fields are
	// ints, so a swapped pair would still compile.
	ImageResize::DownsampleImageParams p{ src.data(), dst.data(), table.data(), k, margin, SW, SH, r, DW, DH };
	ImageResize::downsampleImage(task_manager, p, DH);

	for(int y = 0; y < DH; ++y)
		for(int x = 0; x < DW; ++x)
		{
			// A whole window is summed without renormalising, so there the constant channels also
			// show that the table's weights add up to 1. Clipped windows are divided by the
			// weights that remain.
			const Colour4f& c = dst[x + y * DW];
			// Constant channels stay constant, also where the window leaves the source.
			EXPECT_NEAR(c[0], 0.5f, 1e-5f) << x << "," << y;
			EXPECT_NEAR(c[3], 1.0f, 1e-5f) << x << "," << y;
			// Where the window is whole, the symmetric kernel reproduces the ramp at the centre.
			const int cx = k * (margin + x), cy = k * (margin + y);
			// With r = 4 this holds for x = 1 .. 4 and y = 1 .. 3: column 0 has centre 2 and would
			// start at -2, column 5 has centre 12 and would end at 16, one past the last source
			// column.
			if(cx - r >= 0 && cx + r < SW && cy - r >= 0 && cy + r < SH)
			{
				EXPECT_NEAR(c[2], 1.0f + 0.01f * cx, 1e-5f) << x << "," << y;
			}
		}

	// No rows: nothing is touched.
	std::vector<Colour4f> untouched(DW * DH, Colour4f(-1.0f));
	p.dst_pixels = untouched.data();
	// The row count argument alone decides how many rows are processed; p.dst_height is still 5
	// here.
	ImageResize::downsampleImage(task_manager, p, 0);
	EXPECT_EQ(untouched[0], Colour4f(-1.0f));
}

TEST_P(ResizeTest, ResultsDoNotDependOnTheThreadCount)
{
	Image src(37, 29);
	for(size_t y = 0; y < 29; ++y)
		for(size_t x = 0; x < 37; ++x)
			src.getPixel(x, y) = Colour3f(std::sin(0.3f * x), std::cos(0.2f * y), (float)((x * y) % 7));
	Veltra::TaskManager single(0);
	Image a(20, 15), b(20, 15);
	ImageResize::resizeImage(src, a, 20.0f / 37, single);
	ImageResize::resizeImage(src, b, 20.0f / 37, task_manager);
	// Bitwise equality can be demanded because a destination pixel is computed wholly within one
	// task and from the source alone. The task count only deals out rows: with three tasks, the
	// first takes rows 0, 3, 6 and so on.
	for(size_t i = 0; i < a.numPixels(); ++i)
		ASSERT_EQ(a.getPixelData()[i], b.getPixelData()[i]) << i;
}

namespace
{

// The published cubic, in doubles; *terms is the size of its terms, which bounds the error of
// evaluating it in float (near the end of the support they cancel to a weight near 0).
double mitchellNetravali(double x, double B, double C, double* terms)
{
	// For x >= 2 the coefficients all stay 0, so the value and *terms are both 0.
	double c[4] = {}; // x^3, x^2, x, 1
	if(x < 1)
		c[0] = 12 - 9 * B - 6 * C, c[1] = -18 + 12 * B + 6 * C, c[3] = 6 - 2 * B;
	else if(x < 2)
		c[0] = -B - 6 * C, c[1] = 6 * B + 30 * C, c[2] = -12 * B - 48 * C, c[3] = 8 * B + 24 * C;
	*terms = (std::fabs(c[0]) * x * x * x + std::fabs(c[1]) * x * x + std::fabs(c[2]) * x + std::fabs(c[3])) / 6;
	// At x = 2 with B = C = 1/3 the four terms are about -18.7, 48, -40 and 10.7: they cancel to
	// 0, while *terms is about 19.6. That is why a tolerance relative to the result would be
	// useless.
	return (((c[0] * x + c[1]) * x + c[2]) * x + c[3]) / 6;
}

enum class ResizeEntry { Map, Image3, Image4 }; // resizeImageMapFloat, resizeImage, resizeImage4f

struct KernelSumCase
{
	const char* what;
	ResizeEntry entry;
	// channels must be 3 for Image3 and 4 for Image4, because resizeFlat sizes its buffer from
	// this field but steps through those types with a fixed stride.
	int channels, src_w, src_h, dst_w, dst_h;
	// resizeImage takes no B and C and uses 0.33 for both, so an Image3 case has to state 0.33 for
	// the reference sum to match.
	float scale, B, C;
};

// Runs the case's entry point on src (channels floats a pixel) and returns the destination likewise.
std::vector<float> resizeFlat(const KernelSumCase& k, const std::vector<float>& src, Veltra::TaskManager& task_manager)
{
	const size_t N = k.channels, src_pixels = (size_t)k.src_w * k.src_h, dst_pixels = (size_t)k.dst_w * k.dst_h;
	std::vector<float> out(dst_pixels * N);
	if(k.entry == ResizeEntry::Map)
	{
		ImageMapFloat s(k.src_w, k.src_h, N), d(k.dst_w, k.dst_h, N);
		std::copy(src.begin(), src.end(), s.getData());
		ImageResize::resizeImageMapFloat(s, d, k.scale, k.B, k.C, task_manager);
		std::copy(d.getData(), d.getData() + out.size(), out.begin());
	}
	else if(k.entry == ResizeEntry::Image3)
	{
		Image s(k.src_w, k.src_h), d(k.dst_w, k.dst_h);
		for(size_t i = 0; i < src_pixels; ++i)
			s.getPixelData()[i] = Colour3f(src[3 * i], src[3 * i + 1], src[3 * i + 2]);
		ImageResize::resizeImage(s, d, k.scale, task_manager);
		for(size_t i = 0; i < dst_pixels; ++i)
			for(int c = 0; c < 3; ++c)
				out[3 * i + c] = (&d.getPixelData()[i].r)[c];
	}
	else
	{
		Image4f s(k.src_w, k.src_h), d(k.dst_w, k.dst_h);
		for(size_t i = 0; i < src_pixels; ++i)
			s.getPixelData()[i] = Colour4f(src[4 * i], src[4 * i + 1], src[4 * i + 2], src[4 * i + 3]);
		ImageResize::resizeImage4f(s, d, k.scale, k.B, k.C, task_manager);
		for(size_t i = 0; i < dst_pixels; ++i)
			for(int c = 0; c < 4; ++c)
				out[4 * i + c] = d.getPixelData()[i][c];
	}
	return out;
}

} // namespace

TEST_P(ResizeTest, MatchesTheKernelSumEvaluatedInDoubles)
{
	// R = ceil(2 max(1 / scale, 1)) sets the window of 2R x 2R source pixels.
	const KernelSumCase cases[] = {
		{ "upscaling, R = 2", ResizeEntry::Map, 1, 37, 29, 53, 41, 1.43f, 1.0f / 3, 1.0f / 3 },
		{ "downscaling, R = 5: the window ends inside a group of four columns", ResizeEntry::Map, 1, 41, 23, 17, 11, 0.41f, 0.4f, 0.3f },
		{ "destination beyond the mapped source: empty and barely touched windows", ResizeEntry::Map, 2, 19, 15, 61, 51, 2.1f, 0.0f, 0.5f },
		{ "three channels, R = 3", ResizeEntry::Map, 3, 33, 21, 23, 15, 0.7f, 1.0f / 3, 1.0f / 3 },
		{ "four channels, R = 2", ResizeEntry::Map, 4, 25, 31, 31, 39, 1.25f, 0.33f, 0.33f },
		{ "R = 45: windows wider than 64 columns, clipped by the source", ResizeEntry::Map, 4, 150, 40, 7, 3, 0.045f, 0.33f, 0.33f },
		{ "source smaller than the window", ResizeEntry::Map, 1, 3, 2, 9, 7, 3.0f, 0.5f, 0.25f },
		{ "Image", ResizeEntry::Image3, 3, 29, 17, 40, 24, 1.37f, 0.33f, 0.33f },
		{ "Image4f, R = 4", ResizeEntry::Image4, 4, 30, 22, 17, 13, 0.55f, 1.0f, 0.0f },
	};
	for(const KernelSumCase& k : cases)
	{
		SCOPED_TRACE(k.what);
		const int N = k.channels;
		std::vector<float> src((size_t)k.src_w * k.src_h * N);
		for(size_t i = 0; i < src.size(); ++i)
			src[i] = 0.25f + (float)((i * 2654435761u) % 1000) / 1000.0f; // 0.25 .. 1.25, every channel different
		const std::vector<float> out = resizeFlat(k, src, task_manager);

		// Positions as the header gives them, in float; all else in doubles.
		const float ratio = 1.0f / k.scale;
		// Computed in float with the same expression as the resizer, so that rounding up gives the
		// same integer. For scale 0.41 the ratio is about 2.44, and 4.88 becomes R = 5.
		const int R = (int)std::ceil(2.0f * std::max(ratio, 1.0f));
		const double kernel_scale = 1.0 / std::max((double)ratio, 1.0);
		double lattice_sum = 0, terms;
		for(int j = 1 - R; j <= R; ++j)
			for(int i = 1 - R; i <= R; ++i)
				lattice_sum += mitchellNetravali(std::sqrt((double)(i * i + j * j)) * kernel_scale, k.B, k.C, &terms);

		for(int y = 0; y < k.dst_h; ++y)
			for(int x = 0; x < k.dst_w; ++x)
			{
				const float sx = ((float)x - (float)k.dst_w / 2) * ratio + (float)k.src_w / 2;
				const float sy = ((float)y - (float)k.dst_h / 2) * ratio + (float)k.src_h / 2;
				// Positions can be negative, where a plain cast would round the wrong way. In the
				// R = 5 case column 0 maps to about -0.23, so fx is -1 and the window -5 .. 4 is
				// clipped to 0 .. 4: one group of four columns and a single one.
				const int fx = (int)std::floor(sx), fy = (int)std::floor(sy);
				// The float result may be off by a few roundings of every term: of each pixel times the
				// size of its weight's cubic (plus one for the distance), and of the weight sum likewise.
				double sum[4] = {}, sum_terms[4] = {}, weight_sum = 0, weight_sum_terms = 0;
				for(int j = std::max(fy - R + 1, 0); j <= std::min(fy + R, k.src_h - 1); ++j)
					for(int i = std::max(fx - R + 1, 0); i <= std::min(fx + R, k.src_w - 1); ++i)
					{
						const double w = mitchellNetravali(std::hypot(i - (double)sx, j - (double)sy) * kernel_scale, k.B, k.C, &terms);
						for(int c = 0; c < N; ++c)
						{
							const double v = src[((size_t)i + (size_t)j * k.src_w) * N + c];
							sum[c] += w * v;
							sum_terms[c] += (terms + 1) * std::fabs(v);
						}
						weight_sum += w;
						weight_sum_terms += terms + 1;
					}
				// The fallback serves empty windows, whose sum is 0 anyway, and windows that touch
				// the source only with the kernel's negative outer lobe, where the weight sum
				// drops below zero.
				const bool normalised = weight_sum > 1e-6; // else scaled by the lattice's norm
				const double scale = normalised ? 1 / weight_sum : 1 / lattice_sum;
				for(int c = 0; c < N; ++c)
				{
					const double expected = sum[c] * scale;
					// An error in the pixel sum is magnified by the scale, and an error in the
					// weight sum by the scale times the result. The second part drops out in the
					// fallback, where the divisor does not depend on the window.
					const double terms_size = std::fabs(scale) * (sum_terms[c] + (normalised ? std::fabs(expected) * weight_sum_terms : 0));
					ASSERT_NEAR(out[((size_t)x + (size_t)y * k.dst_w) * N + c], expected, 2.5e-7 * terms_size)
						<< "pixel " << x << "," << y << " channel " << c;
				}
			}
	}
}

// The resizer queues at least one task and at most one per destination row, so 16 also covers
// destinations with fewer rows than threads, such as the 3-row case.
INSTANTIATE_TEST_SUITE_P(ThreadCounts, ResizeTest, ::testing::Values(0, 3, 16));
