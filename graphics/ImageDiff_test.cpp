/*
 * Runs diffImages on PNG files written to a temporary directory, reads the result back and
 * compares it pixel by pixel with a second statement of the formula. Captions cover part of the
 * output, so the fixture loads the same font and works out which rectangles the text may touch;
 * pixels there are only checked for ink. The other tests use constant pictures with known answers,
 * pictures smaller than the reference patch, and inputs that must fail without leaving an output
 * file.
 */
#include "graphics/ImageDiff.h"

#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/PCG32.h"
#include "core/PlatformUtils.h"
#include "core/StringUtils.h"
#include "core/TestUtils.h"
#include "graphics/FontTestUtils.h"
#include "graphics/ImFormatExcep.h"
#include "graphics/ImageMap.h"
#include "graphics/TextDrawer.h"
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

namespace
{

// A picture in memory, rows from the top and channels interleaved, in the layout that writePixels
// is handed and that readPNG copies out.
struct Picture
{
	int w, h, n;
	std::vector<uint8_t> bytes;
	// The cast on y makes the whole index size_t arithmetic. For w = 300 and n = 3, (5, 5) channel
	// 0 is byte (5 * 300 + 5) * 3 = 4515. Coordinates are not checked.
	uint8_t& at(int x, int y, int c) { return bytes[((size_t)y * w + x) * n + c]; }
};

Picture randomPicture(int w, int h, int n, PCG32& rng)
{
	Picture p{ w, h, n, std::vector<uint8_t>((size_t)w * h * n) };
	for(uint8_t& b : p.bytes)
		b = (uint8_t)(rng.nextUInt() & 255);
	return p;
}

void writePNG(const Picture& p, const std::string& path)
{
	PNGCodec::writePixels(p.bytes.data(), p.w, p.h, p.n, path);
}

Picture readPNG(const std::string& path)
{
	const Reference<Map2D> m = PNGCodec::read(path);
	const ImageMapUInt8* b = dynamic_cast<const ImageMapUInt8*>(m.getPointer());
	EXPECT_TRUE(b != nullptr);
	Picture p{ (int)m->mapWidth(), (int)m->mapHeight(), (int)m->channelCount(), {} };
	// The bytes are copied because b points into the map held by m, which is released on return.
	p.bytes.assign(b->getData(), b->getData() + (size_t)p.w * p.h * p.n);
	return p;
}

// v = (B - A) * scale + 128, truncated toward zero, clamped to 0..255.
int expectedDiff(int a, int b, float scale)
{
	// The bytes are subtracted as int and multiplied in float, as diffImages does, so that both
	// round alike.
	const float v = (float)(b - a) * scale + 128.0f;
	return (int)std::min(255.0f, std::max(0.0f, std::trunc(v)));
}

// font.png and font.ini are expected next to the test executable.
std::string fontDir() { return FileUtils::getDirectory(PlatformUtils::getExecutablePath()); }

// The right and bottom edges are exclusive, and x0 or y0 may be negative for text that starts
// outside the picture.
struct Rect
{
	int x0, y0, x1, y1;
	bool contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// Gives each test its own temporary directory and the font that diffImages will draw with, so that
// the caption widths computed here are those of the real glyphs.
class ImageDiffTest : public testing::Test
{
protected:
	ImageDiffTest() : font(FileUtils::join(fontDir(), "font.png"), FileUtils::join(fontDir(), "font.ini")) {}

	// The rows and columns a caption's glyphs may cover.
	Rect captionRect(const std::string& text, int x, int y) const
	{
		int w = 0;
		// The characters are taken as unsigned, since a path byte above 127 would otherwise be a
		// negative index where char is signed.
		for(unsigned char c : text)
			w += font.char_widths[c];
		return Rect{ x, y, x + w, y + 14 };
	}

	// Repeats the texts and positions used in diffImages, in drawing order. If a caption changes
	// there, it has to change here too, or its glyphs are taken for wrong pixels.
	std::vector<Rect> captions(const std::string& a, const std::string& b, float scale, int w, int h) const
	{
		return {
			captionRect("Reference grey", w - 90, h - 90),
			captionRect("= zero diff", w - 90, h - 80),
			captionRect("'" + b + "' - ", 10, h - 24),
			captionRect("'" + a + "', difference scale=" + StringUtils::floatToString(scale), 10, h - 12),
		};
	}

	// Returns the message of the Veltra::Exception thrown by a diff at scale 1. The output goes to
	// out.png in dir, the file whose absence the failure test checks.
	std::string diffError(const std::string& a, const std::string& b, const std::string& font_dir = fontDir())
	{
		return TestUtils::messageOf<Veltra::Exception>([&] { ImageDiff::diffImages(font_dir, a, b, dir.file("out.png"), 1.0f); });
	}

	TestUtils::TempDir dir;
	TextDrawer font;
};

} // namespace


TEST_F(ImageDiffTest, PixelsFollowTheFormulaOutsideThePatchAndCaptions)
{
	PCG32 rng(61);
	struct Case { int w, h, n; float scale; };
	// The four cases cover all channel counts from 1 to 4. In the 101-pixel-wide one the patch
	// begins at column 1, leaving a single column outside it, and the negative scale turns the
	// sign of the difference round.
	const Case cases[] = { { 230, 160, 3, 4.0f }, { 180, 130, 4, 0.5f }, { 150, 140, 1, -2.5f }, { 101, 120, 2, 1.0f } };
	for(const Case& c : cases)
	{
		SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "x" << c.n << " scale " << c.scale);
		const Picture a = randomPicture(c.w, c.h, c.n, rng);
		Picture b = a;
		// Differences run from -20 to 20, so even at scale 4 the results lie between 48 and 208.
		// Clamping of the output is therefore left to KnownDifferences.
		for(uint8_t& v : b.bytes) // small differences so that most values stay inside 0..255
			v = (uint8_t)std::clamp((int)v + (int)(rng.nextUInt() % 41) - 20, 0, 255);
		const std::string pa = dir.file("a.png"), pb = dir.file("b.png"), out = dir.file("out.png");
		writePNG(a, pa);
		writePNG(b, pb);
		ImageDiff::diffImages(fontDir(), pa, pb, out, c.scale);

		Picture d = readPNG(out);
		ASSERT_EQ(d.w, c.w);
		ASSERT_EQ(d.h, c.h);
		ASSERT_EQ(d.n, c.n);
		const std::vector<Rect> text = captions(pa, pb, c.scale, c.w, c.h);
		const Rect patch{ std::max(c.w - 100, 0), std::max(c.h - 100, 0), c.w, c.h };
		std::vector<int> caption_ink(text.size(), 0);
		for(int y = 0; y < c.h; ++y)
			for(int x = 0; x < c.w; ++x)
			{
				// Caption rectangles are 14 rows high but start only 10 or 12 rows apart, so
				// neighbours can overlap. A shared pixel counts for the later caption, the one
				// drawn on top.
				int in_caption = -1;
				for(size_t t = 0; t < text.size(); ++t)
					if(text[t].contains(x, y))
						in_caption = (int)t;
				for(int k = 0; k < c.n; ++k)
				{
					const int v = d.at(x, y, k);
					const bool alpha = (c.n == 2 || c.n == 4) && k == c.n - 1;
					// The order of the branches matters: alpha is 255 even under text, and
					// captions are drawn over the patch, so they must be ruled out before 128 is
					// expected.
					if(alpha) // opaque everywhere: in the patch, under the captions and where the pictures differ
						ASSERT_EQ(v, 255) << x << "," << y;
					else if(in_caption >= 0)
						caption_ink[in_caption] += v > 200;
					else if(patch.contains(x, y))
						ASSERT_EQ(v, 128) << x << "," << y;
					else
						ASSERT_EQ(v, expectedDiff(a.bytes[((size_t)y * c.w + x) * c.n + k], b.bytes[((size_t)y * c.w + x) * c.n + k], c.scale)) << x << "," << y;
				}
			}
		// Every caption is drawn (white glyphs on the font's black cells).
		for(size_t t = 0; t < text.size(); ++t)
			EXPECT_GT(caption_ink[t], 20) << "caption " << t;
	}
}

TEST_F(ImageDiffTest, KnownDifferences)
{
	struct Case { int a, b; float scale; int expected; };
	// The formula at its edges: 100 to 110 at scale 4 gives 40 + 128 = 168, and 20 to 120 at scale
	// 2 gives 328, clamped to 255. The half in 127.5 is cut off, not rounded up.
	const Case cases[] = {
		{ 50, 50, 3.0f, 128 }, { 100, 110, 4.0f, 168 }, { 20, 120, 2.0f, 255 },
		{ 170, 100, 2.0f, 0 },  // v = -12
		{ 31, 30, 0.5f, 127 },  // v = 127.5
		{ 0, 255, 1.0f, 255 }, { 255, 0, 1.0f, 0 }, { 9, 8, 1.0f, 127 },
	};
	for(const Case& c : cases)
	{
		Picture a{ 300, 200, 3, std::vector<uint8_t>(300 * 200 * 3, (uint8_t)c.a) };
		Picture b{ 300, 200, 3, std::vector<uint8_t>(300 * 200 * 3, (uint8_t)c.b) };
		writePNG(a, dir.file("a.png"));
		writePNG(b, dir.file("b.png"));
		ImageDiff::diffImages(fontDir(), dir.file("a.png"), dir.file("b.png"), dir.file("out.png"), c.scale);
		Picture d = readPNG(dir.file("out.png"));
		// Top-left corner: away from the patch and the captions.
		EXPECT_EQ(d.at(5, 5, 0), c.expected) << c.a << " " << c.b << " " << c.scale;
		// For 300 x 200 the patch starts at (200, 100), so this pixel is in its first row but left
		// of it, and above the path captions, which start at row 176.
		EXPECT_EQ(d.at(150, 100, 2), c.expected) << c.a << " " << c.b << " " << c.scale;
		EXPECT_EQ(d.at(299, 170, 1), 128); // in the patch, between the captions
	}
}

TEST_F(ImageDiffTest, SmallImagesAreAllPatch)
{
	PCG32 rng(62);
	// The height is exactly 100, the largest for which the patch starts at row 0. Two unrelated
	// random pictures make a pixel missed by the patch very likely to differ from 128.
	const Picture a = randomPicture(60, 100, 3, rng), b = randomPicture(60, 100, 3, rng);
	writePNG(a, dir.file("a.png"));
	writePNG(b, dir.file("b.png"));
	ImageDiff::diffImages(fontDir(), dir.file("a.png"), dir.file("b.png"), dir.file("out.png"), 1.0f);
	Picture d = readPNG(dir.file("out.png"));
	// The reference captions start at x = 60 - 90 = -30, so this also draws text that is partly
	// off the picture.
	const std::vector<Rect> text = captions(dir.file("a.png"), dir.file("b.png"), 1.0f, 60, 100);
	for(int y = 0; y < 100; ++y)
		for(int x = 0; x < 60; ++x)
		{
			bool in_caption = false;
			for(const Rect& r : text)
				in_caption |= r.contains(x, y);
			if(!in_caption)
			{
				ASSERT_EQ(d.at(x, y, 0), 128) << x << "," << y;
			}
		}
}

TEST_F(ImageDiffTest, FailuresWriteNothing)
{
	Picture rgb{ 20, 10, 3, std::vector<uint8_t>(20 * 10 * 3, 1) };
	Picture grey{ 20, 10, 1, std::vector<uint8_t>(20 * 10, 1) };
	// One column wider than rgb, with the same height and channels, so only the width check can
	// reject it.
	Picture wide{ 21, 10, 3, std::vector<uint8_t>(21 * 10 * 3, 1) };
	writePNG(rgb, dir.file("rgb.png"));
	writePNG(grey, dir.file("grey.png"));
	writePNG(wide, dir.file("wide.png"));
	FontTestUtils::write16BitPNG(dir.file("deep.png"), 20, 10, 3, 500);
	FontTestUtils::writeText(dir.file("photo.jpg"), "\xFF\xD8\xFF\xE0 not a png");

	// The expected texts are taken from the reader itself, so the cases below prove that its
	// message arrives unchanged in the other exception type.
	const std::string jpeg_error = TestUtils::messageOf<ImFormatExcep>([&] { PNGCodec::read(dir.file("photo.jpg")); });
	const std::string missing_error = TestUtils::messageOf<ImFormatExcep>([&] { PNGCodec::read(dir.file("none.png")); });
	ASSERT_NE(jpeg_error, TestUtils::no_exception);

	struct Case { std::string a, b, message; };
	const Case cases[] = {
		{ dir.file("deep.png"), dir.file("rgb.png"), "image a was not 8-bit." },
		{ dir.file("rgb.png"), dir.file("deep.png"), "image b was not 8-bit." },
		{ dir.file("rgb.png"), dir.file("wide.png"), "Image dimensions or num components don't match." },
		{ dir.file("rgb.png"), dir.file("grey.png"), "Image dimensions or num components don't match." },
		{ dir.file("photo.jpg"), dir.file("rgb.png"), jpeg_error },
		{ dir.file("rgb.png"), dir.file("none.png"), missing_error },
	};
	for(const Case& c : cases)
	{
		EXPECT_EQ(diffError(c.a, c.b), c.message) << c.a << " " << c.b;
		// No call in this test succeeds and dir is its own, so an existing out.png could only come
		// from a failed diff.
		EXPECT_FALSE(std::filesystem::exists(dir.file("out.png")));
	}

	// A missing font: the drawer's message, as Veltra::Exception.
	const std::string font_error = diffError(dir.file("rgb.png"), dir.file("rgb.png"), dir.file("nofont"));
	// Both inputs are the same valid file, so the images pass every check and the font is what
	// fails, which happens before the output is written.
	EXPECT_NE(font_error, TestUtils::no_exception);
	EXPECT_FALSE(font_error.empty());
	EXPECT_FALSE(std::filesystem::exists(dir.file("out.png")));

	// An unwritable output path.
	const std::string write_error = TestUtils::messageOf<Veltra::Exception>(
		[&] { ImageDiff::diffImages(fontDir(), dir.file("rgb.png"), dir.file("rgb.png"), dir.file("no/such/dir/out.png"), 1.0f); });
	// Everything up to the write succeeds here, so this exercises the last step. Only the
	// exception type is required, not a text.
	EXPECT_NE(write_error, TestUtils::no_exception);
}
