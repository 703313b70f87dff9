/*
 * Checks a float colour image against hand-computed values: sampling, its behaviour as a map,
 * conversion to and from byte bitmaps, clamping, blitting, scaling, stream reading and a failed
 * allocation. Several tests start from an image whose pixels encode their own position, so a value
 * read back tells which source pixel arrived. Failure cases check the exception, usually by its
 * exact text, and where a target object already existed they also check that it kept its size.
 * Each test builds its own images, so no state passes from one to the next.
 */
#include "graphics/Image.h"
#include "graphics/Bitmap.h"
#include "graphics/ImageMap.h"

#include "core/BufferInStream.h"
#include "core/Exception.h"
#include "core/TestUtils.h"
#include "core/TaskManager.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
// Pixel (x, y) holds (x, y, 10y + x).
Reference<Image> makeIndexImage(size_t W, size_t H)
{
	Reference<Image> im = new Image(W, H);
	// Blue identifies a pixel only while W is at most 10: in a wider image (10, 0) and (0, 1) both
	// hold 10. Tests on larger images have to compare red and green instead.
	for(size_t y = 0; y < H; ++y)
		for(size_t x = 0; x < W; ++x)
			im->getPixel(x, y) = Colour3f((float)x, (float)y, (float)(10 * y + x));
	return im;
}

}

TEST(ImageSampling, FollowsTheMapConventionAndWraps)
{
	Reference<Image> im = makeIndexImage(4, 4);
	struct Case { float s, t, expected_b; const char* what; };
	// The expected values fit x = 4s and y = 4(1 - t), both wrapped at 4. So t = 0.25 gives row 3
	// and blue 30, while t = 0 gives y = 4, which wraps to row 0.
	const Case cases[] = {
		{ 0.0f,   0.0f,   0.0f,  "t = 0 reads the top row" },
		{ 0.0f,   1.0f,   0.0f,  "t = 1 reads the top row" },
		{ 0.0f,   0.25f,  30.0f, "t = 0.25 reads the bottom row" },
		{ 0.5f,   0.5f,   22.0f, "centre" },
		{ 0.875f, 0.0f,   1.5f,  "u = 3.5 blends the last column with the first" },
		{ -0.25f, 0.0f,   3.0f,  "s = -0.25 is s = 0.75" },
	};
	for(const Case& c : cases)
		EXPECT_NEAR(im->sampleColourTiled(c.s, c.t).b, c.expected_b, 1e-4f) << c.what;

	// Channel samples average the colour and ignore the index.
	const Colour3f c = im->sampleColourTiled(0.5f, 0.5f);
	// The centre colour is (2, 2, 22), so each sample must be close to 26 / 3 = 8.667, even for
	// index 7, which is beyond the three channels.
	for(uint64_t ch : { 0u, 1u, 7u })
		EXPECT_FLOAT_EQ(im->sampleChannelTiled(0.5f, 0.5f, ch), (c.r + c.g + c.b) * 0.33333334f);

	// Non-zero starting values prove that the call writes zeros and does not merely leave the
	// derivatives alone.
	float ds = 1, dt = 1;
	EXPECT_EQ(im->sampleWithGradient(0.5f, 0.5f, ds, dt), 0.0f);
	EXPECT_EQ(ds, 0.0f);
	EXPECT_EQ(dt, 0.0f);
}

TEST(ImageMapInterface, QueriesAndConversions)
{
	Reference<Image> im = makeIndexImage(5, 3);
	EXPECT_EQ(im->channelCount(), 3u);
	EXPECT_EQ(im->bytesPerPixel(), 12u);
	// Three floats take 12 bytes, and 5 * 3 * 12 = 180.
	EXPECT_EQ(im->byteSize(), 180u);
	EXPECT_FLOAT_EQ(im->gammaExponent(), 1.0f);
	EXPECT_FALSE(im->hasAlpha());
	EXPECT_FALSE(im->isAlphaAllOne());
	EXPECT_TRUE(im->extractAlpha().isNull());

	Veltra::TaskManager tm(0);
	// The result here is a null reference, not an exception, so a caller has to test it before
	// use.
	EXPECT_TRUE(im->resizeMidQuality(2, 2, tm).isNull());

	Reference<ImageMapFloat> red = im->extractFirstChannelLinear();
	EXPECT_EQ(red->channelCount(), 1u);
	EXPECT_FLOAT_EQ(red->getPixel(4, 2)[0], 4.0f);

	Reference<Map2D> copy = im->blurredLinearGreyscale(tm);
	// The map comes back neither blurred nor grey: this pixel must still be exactly (3, 2, 23).
	EXPECT_EQ(copy->pixelColour(3, 2), im->getPixel(3, 2));

	Reference<Image> c = im->clone();
	// Clearing the source after cloning shows that the clone owns its own pixels.
	im->zero();
	EXPECT_EQ(c->getPixel(4, 2), Colour3f(4, 2, 24));
	EXPECT_EQ(im->getPixel(4, 2), Colour3f(0.f));
}

TEST(ImageResizedToFloat, PointSamplesAtTheScaledPositions)
{
	Reference<Image> im = makeIndexImage(300, 600);
	bool linear = false;
	Reference<Map2D> r = im->resizedToFloat(100, linear);
	EXPECT_TRUE(linear);
	// The longer side becomes 100 and the aspect ratio is kept: 600 / 6 = 100 and 300 / 6 = 50.
	ASSERT_EQ(r->mapWidth(), 50u);
	ASSERT_EQ(r->mapHeight(), 100u);
	EXPECT_EQ(r->channelCount(), 3u);
	// Row 0 comes from the source's top row; (j, i) samples (6j, 6i).
	EXPECT_NEAR(r->pixelColour(0, 0).g, 0.0f, 1e-3f);
	// Column 7 reads source column 42 and row 13 reads source row 78, which red and green hold
	// directly.
	EXPECT_NEAR(r->pixelColour(7, 13).r, 42.0f, 1e-2f);
	EXPECT_NEAR(r->pixelColour(7, 13).g, 78.0f, 1e-2f);
}

TEST(ImageBitmaps, ConversionToAndFromBytes)
{
	Image im(3, 1);
	im.getPixel(0, 0) = Colour3f(0.999f, 1.0f, 0.0f);
	im.getPixel(1, 0) = Colour3f(0.5f, 0.25f, 0.1f);
	im.getPixel(2, 0) = Colour3f(0.0f);
	Bitmap b;
	im.copyToBitmap(b);
	ASSERT_EQ(b.getBytesPP(), 3u);
	// 0.999 * 255 = 254.7 is cut to 254. In the same way 127.5 gives 127, 63.75 gives 63 and 25.5
	// gives 25.
	EXPECT_EQ(b.getPixel(0, 0)[0], 254) << "truncation, not rounding";
	EXPECT_EQ(b.getPixel(0, 0)[1], 255);
	EXPECT_EQ(b.getPixel(1, 0)[0], 127);
	EXPECT_EQ(b.getPixel(1, 0)[1], 63);
	EXPECT_EQ(b.getPixel(1, 0)[2], 25);

	Image back;
	back.setFromBitmap(b);
	EXPECT_EQ(back.getWidth(), 3u);
	EXPECT_FLOAT_EQ(back.getPixel(0, 0).g, 1.0f);
	// The factor is 1 / 255, so the 0.5 that was stored as 127 returns as about 0.498: a round
	// trip through bytes is not exact.
	EXPECT_FLOAT_EQ(back.getPixel(1, 0).r, 127 * 0.003921569f);

	Bitmap grey(2, 2, 1);
	std::memset(grey.getData(), 51, 4);
	back.setFromBitmap(grey);
	EXPECT_EQ(back.getWidth(), 2u);
	// The single grey byte is spread over the three channels, and 51 / 255 = 0.2.
	EXPECT_EQ(back.getPixel(1, 1), Colour3f(51 * 0.003921569f));

	for(size_t bpp : { 2u, 4u })
	{
		Bitmap bad(1, 1, bpp);
		// The depth has to be checked before the image is resized; otherwise back would already be
		// 1 pixel wide when the exception leaves.
		EXPECT_EQ(TestUtils::messageOf<Veltra::Exception>([&] { back.setFromBitmap(bad); }), "Image bytes per pixel must be 1 or 3.");
		EXPECT_EQ(back.getWidth(), 2u) << "unchanged";
	}
}

TEST(ImageBitmaps, CopyRegion)
{
	Reference<Image> im = new Image(4, 3);
	for(size_t i = 0; i < im->numPixels(); ++i)
		im->getPixelData()[i] = Colour3f(0.5f);

	Bitmap rgba(1, 1, 4);
	rgba.getData()[3] = 9;
	// The bitmap takes the size of the region but keeps its own four bytes per pixel.
	im->copyRegionToBitmap(rgba, 2, 3);
	EXPECT_EQ(rgba.getWidth(), 2u);
	EXPECT_EQ(rgba.getHeight(), 3u);
	EXPECT_EQ(rgba.getBytesPP(), 4u);
	EXPECT_EQ(rgba.getPixel(1, 2)[2], 127);

	struct Case { size_t bpp; int w, h; const char* message; };
	// Depths 3 and 4 get past the first check, so those rows fail on the region: width 5 exceeds
	// the image's 4, and height 4 exceeds its 3.
	const Case cases[] = {
		{ 1, 2, 2, "BytesPP != 3" },
		{ 2, 2, 2, "BytesPP != 3" },
		{ 3, 0, 2, "Region coordinates are invalid" },
		{ 3, 2, 0, "Region coordinates are invalid" },
		{ 3, 5, 2, "Region coordinates are invalid" },
		{ 4, 4, 4, "Region coordinates are invalid" },
	};
	for(const Case& c : cases)
	{
		// No requested region is 7 wide, so a resize done before the checks would show up.
		Bitmap b(7, 7, c.bpp);
		EXPECT_EQ(TestUtils::messageOf<Veltra::Exception>([&] { im->copyRegionToBitmap(b, c.w, c.h); }), c.message) << c.bpp << " " << c.w << "x" << c.h;
		EXPECT_EQ(b.getWidth(), 7u) << "bitmap unchanged";
	}
}

TEST(ImageOperations, ClampInPlace)
{
	Image im(4, 1);
	// Comparisons with NaN are false, so the outcome depends on how the clamp orders its tests; it
	// must come out as 0, not stay NaN.
	im.getPixel(0, 0) = Colour3f(std::numeric_limits<float>::quiet_NaN(), 7.5f, -0.5f);
	im.getPixel(1, 0) = Colour3f(0.0f, 0.999f, 1.0f);
	im.getPixel(2, 0) = Colour3f(std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 0.25f);
	im.getPixel(3, 0) = Colour3f(-0.0f);
	im.clampInPlace();
	EXPECT_EQ(im.getPixel(0, 0), Colour3f(0.0f, 1.0f, 0.0f));
	EXPECT_EQ(im.getPixel(1, 0), Colour3f(0.0f, 0.999f, 1.0f));
	EXPECT_EQ(im.getPixel(2, 0), Colour3f(1.0f, 0.0f, 0.25f));
}

TEST(ImageOperations, BlitClipsToBothImages)
{
	Reference<Image> src = makeIndexImage(10, 10);
	{
		Image dest(20, 20);
		dest.zero();
		src->blitToImage(-5, -5, 20, 20, dest, 0, 0);
		EXPECT_EQ(dest.getPixel(5, 5).b, 0.0f);
		EXPECT_EQ(dest.getPixel(14, 14).b, 99.0f);
		// Source (-5, -5) maps to destination (0, 0), so destination (9, 12) shows source (4, 7).
		EXPECT_EQ(dest.getPixel(9, 12), Colour3f(4, 7, 74));
		EXPECT_EQ(dest.getPixel(4, 4), Colour3f(0.f)) << "outside the source rectangle";
		EXPECT_EQ(dest.getPixel(15, 15), Colour3f(0.f));
	}
	{
		Image dest(12, 12);
		dest.zero();
		src->blitToImage(-5, -5, 20, 20, dest, 0, 0);
		EXPECT_EQ(dest.getPixel(11, 11), Colour3f(6, 6, 66)) << "only source pixels 0-6 arrive";
		EXPECT_EQ(dest.getPixel(5, 11), Colour3f(0, 6, 60));
	}
	{
		Image dest(3, 3);
		dest.zero();
		// The rectangle is given by its begin and its excluded end: columns 2-3, rows 3-4. Source
		// (x, y) goes to (x - 1, y - 4), so row 3 falls above the destination and is dropped, and
		// row 4 lands in row 0. Destination (1, 1) would need row 5, so it stays black.
		src->blitToImage(2, 3, 4, 5, dest, 1, -1);
		EXPECT_EQ(dest.getPixel(1, 0), Colour3f(2, 4, 42));
		EXPECT_EQ(dest.getPixel(2, 0), Colour3f(3, 4, 43));
		EXPECT_EQ(dest.getPixel(1, 1), Colour3f(0.f));
	}
}

TEST(ImageOperations, ScaleToUnitMeanLuminance)
{
	Image im(2, 1);
	im.getPixel(0, 0) = Colour3f(1.0f, 1.0f, 1.0f);
	im.getPixel(1, 0) = Colour3f(3.0f, 3.0f, 3.0f);
	im.scaleToUnitMeanLuminance();
	// The luminances 1 and 3 have mean 2, so both pixels are divided by 2.
	EXPECT_NEAR(im.getPixel(0, 0).g, 0.5f, 1e-5f);
	EXPECT_NEAR(im.getPixel(1, 0).r, 1.5f, 1e-5f);

	// No mean to scale to: left alone rather than filled with NaN.
	Image black(2, 2);
	black.zero();
	black.scaleToUnitMeanLuminance();
	EXPECT_EQ(black.getPixel(1, 1), Colour3f(0.f));
}

namespace
{
void putU32(BufferInStream& s, uint32_t v)
{
	const size_t n = s.buf.size();
	// The old size must be taken before growing the buffer, as it is the offset of the new value.
	// memcpy writes the bytes in host order.
	s.buf.resize(n + 4);
	std::memcpy(s.buf.data() + n, &v, 4);
}
}

TEST(ImageStream, ReadsVersionOneAndRejectsOthers)
{
	{
		BufferInStream s;
		// The layout is version, width, height, then three floats per pixel, so pixel (1, 0) is
		// the second triple.
		putU32(s, 1);
		putU32(s, 2);
		putU32(s, 1);
		const float px[6] = { 1, 2, 3, 4, 5, 6 };
		const size_t n = s.buf.size();
		s.buf.resize(n + sizeof(px));
		std::memcpy(s.buf.data() + n, px, sizeof(px));
		Image im;
		readFromStream(s, im);
		EXPECT_EQ(im.getWidth(), 2u);
		EXPECT_EQ(im.getHeight(), 1u);
		EXPECT_EQ(im.getPixel(1, 0), Colour3f(4, 5, 6));
	}
	{
		BufferInStream s;
		putU32(s, 2);
		putU32(s, 2);
		putU32(s, 1);
		Image im(1, 1);
		// The version is checked before the image is resized: the stream announces width 2, yet im
		// stays 1 wide.
		EXPECT_EQ(TestUtils::messageOf<Veltra::Exception>([&] { readFromStream(s, im); }), "Unknown version 2, expected 1.");
		EXPECT_EQ(im.getWidth(), 1u);
	}
	{
		BufferInStream s;
		putU32(s, 1);
		// The pixel count is just under 2^64, so multiplying it by 12 bytes no longer fits in 64
		// bits.
		putU32(s, 0xFFFFFFFFu);
		putU32(s, 0xFFFFFFFFu);
		Image im(1, 1);
		EXPECT_THROW(readFromStream(s, im), Veltra::Exception);
		EXPECT_EQ(im.getWidth(), 1u);
	}
}

// 2^44 pixels of 12 bytes, divided by 2^30, give 12 * 16384 = 196608, so a GB in the message means
// 2^30 bytes.
TEST(ImageConstruction, AllocationFailureNamesTheSize)
{
	// 192 TiB: more than any address space, whatever the overcommit policy.
	EXPECT_EQ(TestUtils::messageOf<Veltra::Exception>([] { Image im((size_t)1 << 22, (size_t)1 << 22); }),
		"Failed to create image (memory allocation failure of 196608.000 GB)");
}
