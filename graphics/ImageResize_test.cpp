#include "graphics/ImageResize.h"
#include "graphics/FilterFunction.h"
#include "graphics/Image.h"
#include "graphics/Image4f.h"
#include "graphics/ImageMap.h"

#include "core/TaskManager.h"
#include <gtest/gtest.h>
#include <cmath>
#include <vector>

TEST(MitchellNetravaliKernel, PiecesMeetAndVanish)
{
	for(float B : { 0.0f, 1.0f / 3, 0.4f, 1.0f })
		for(float C : { 0.0f, 1.0f / 3, 0.3f, 0.5f })
		{
			EXPECT_NEAR(ImageResize::mitchellNetravaliKernel(0.0f, B, C), (6 - 2 * B) / 6, 1e-6f);
			EXPECT_NEAR(ImageResize::mitchellNetravaliKernel(1.0f - 1e-5f, B, C), ImageResize::mitchellNetravaliKernel(1.0f, B, C), 1e-4f);
			EXPECT_NEAR(ImageResize::mitchellNetravaliKernel(2.0f - 1e-5f, B, C), 0.0f, 1e-4f);
			EXPECT_EQ(ImageResize::mitchellNetravaliKernel(2.0f, B, C), 0.0f);
		}
}

class ResizeTest : public ::testing::TestWithParam<size_t>
{
protected:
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
	ImageMapFloat src(SW, SH, 2), dest(DW, DH, 3);
	for(size_t y = 0; y < SH; ++y)
		for(size_t x = 0; x < SW; ++x)
		{
			src.getPixel(x, y)[0] = (float)x;
			src.getPixel(x, y)[1] = 5.0f;
		}
	for(size_t i = 0; i < dest.numElements(); ++i)
		dest.getData()[i] = -7.0f;
	ImageResize::resizeImageMapFloat(src, dest, 0.5f, 1.0f / 3, 1.0f / 3, task_manager);
	for(size_t x = 4; x < DW - 4; ++x)
		EXPECT_NEAR(dest.getPixel(x, 2)[0], ((float)x - DW / 2.0f) * 2.0f + SW / 2.0f, 1e-3f) << x;
	EXPECT_NEAR(dest.getPixel(0, 0)[1], 5.0f, 1e-5f);
	EXPECT_EQ(dest.getPixel(5, 1)[2], -7.0f) << "channels beyond the source's are not written";
}

TEST_P(ResizeTest, UnsupportedChannelCountsAndEmptyDestinationsWriteNothing)
{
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
	ASSERT_EQ(r, 4);

	const int k = 2, margin = 1, DW = 6, DH = 5;
	const int SW = k * (DW + 2 * margin), SH = k * (DH + 2 * margin);
	std::vector<Colour4f> src(SW * SH), dst(DW * DH, Colour4f(-1.0f));
	for(int y = 0; y < SH; ++y)
		for(int x = 0; x < SW; ++x)
			src[x + y * SW] = Colour4f(0.5f, 0.25f, 1.0f + 0.01f * x, 1.0f);

	ImageResize::DownsampleImageParams p{ src.data(), dst.data(), table.data(), k, margin, SW, SH, r, DW, DH };
	ImageResize::downsampleImage(task_manager, p, DH);

	for(int y = 0; y < DH; ++y)
		for(int x = 0; x < DW; ++x)
		{
			const Colour4f& c = dst[x + y * DW];
			// Constant channels stay constant, also where the window leaves the source.
			EXPECT_NEAR(c[0], 0.5f, 1e-5f) << x << "," << y;
			EXPECT_NEAR(c[3], 1.0f, 1e-5f) << x << "," << y;
			// Where the window is whole, the symmetric kernel reproduces the ramp at the centre.
			const int cx = k * (margin + x), cy = k * (margin + y);
			if(cx - r >= 0 && cx + r < SW && cy - r >= 0 && cy + r < SH)
			{
				EXPECT_NEAR(c[2], 1.0f + 0.01f * cx, 1e-5f) << x << "," << y;
			}
		}

	// No rows: nothing is touched.
	std::vector<Colour4f> untouched(DW * DH, Colour4f(-1.0f));
	p.dst_pixels = untouched.data();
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
	for(size_t i = 0; i < a.numPixels(); ++i)
		ASSERT_EQ(a.getPixelData()[i], b.getPixelData()[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(ThreadCounts, ResizeTest, ::testing::Values(0, 3, 16));
