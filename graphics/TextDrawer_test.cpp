#include "graphics/TextDrawer.h"

#include "core/FileUtils.h"
#include "core/PlatformUtils.h"
#include "core/TestUtils.h"
#include "graphics/FontTestUtils.h"
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace FontTestUtils;

namespace
{

const char* const PARSE_ERROR = "Error while parsing char widths file.";

// Widths 0..15 repeating, with a few special ones: code 1 is 0 wide, 'A' 7, 'B' 9.
std::vector<int> testWidths()
{
	std::vector<int> w(256);
	for(int i = 0; i < 256; ++i)
		w[i] = 1 + i % 15;
	w[1] = 0;
	w['A'] = 7;
	w['B'] = 9;
	return w;
}

class TextDrawerTest : public testing::Test
{
protected:
	void SetUp() override
	{
		font_png = dir.file("font.png");
		writePatternFont(font_png);
		widths = testWidths();
	}

	TextDrawerRef load(const std::string& widths_text)
	{
		writeText(dir.file("font.ini"), widths_text);
		return new TextDrawer(font_png, dir.file("font.ini"));
	}

	std::string loadError(const std::string& widths_text)
	{
		return TestUtils::messageOf<TextDrawerExcep>([&] { load(widths_text); });
	}

	TestUtils::TempDir dir;
	std::string font_png;
	std::vector<int> widths;
};

// What drawing text at (x, y) must give, written out per glyph pixel: glyph column i, row r
// (1..14) of code c comes from font pixel (cell x + (16 - w) / 2 + i, cell y + r) and lands at
// (pen + i, y + r - 1). Pixels outside the target are dropped.
struct Expected
{
	std::vector<int> src_x, src_y; // -1: untouched
	int w, h;
};

Expected expectedDrawing(const std::string& text, const std::vector<int>& widths, int w, int h, int x, int y)
{
	Expected e{ std::vector<int>(w * h, -1), std::vector<int>(w * h, -1), w, h };
	int pen = x;
	for(unsigned char c : text)
	{
		const int cw = widths[c];
		for(int r = 1; r <= 14; ++r)
			for(int i = 0; i < cw; ++i)
			{
				const int tx = pen + i, ty = y + r - 1;
				if(tx >= 0 && ty >= 0 && tx < w && ty < h)
				{
					e.src_x[ty * w + tx] = (c % 16) * 16 + (16 - cw) / 2 + i;
					e.src_y[ty * w + tx] = (c / 16) * 16 + r;
				}
			}
		pen += cw;
	}
	return e;
}

void checkBitmap(const Bitmap& b, const Expected& e, uint8_t background)
{
	for(int y = 0; y < e.h; ++y)
		for(int x = 0; x < e.w; ++x)
		{
			const uint8_t* p = b.getPixel(x, y);
			const int i = y * e.w + x;
			if(e.src_x[i] < 0)
			{
				for(size_t k = 0; k < b.getBytesPP(); ++k)
					ASSERT_EQ(p[k], background) << "untouched pixel " << x << "," << y;
				continue;
			}
			uint8_t f[3];
			patternPixel(e.src_x[i], e.src_y[i], f);
			ASSERT_EQ(std::memcmp(p, f, 3), 0) << "pixel " << x << "," << y << " from " << e.src_x[i] << "," << e.src_y[i];
			if(b.getBytesPP() == 4)
			{
				ASSERT_EQ(p[3], 255);
			}
		}
}

Bitmap filledBitmap(int w, int h, int bpp, uint8_t v)
{
	Bitmap b(w, h, bpp);
	std::memset(b.getData(), v, b.numBytes());
	return b;
}

} // namespace


TEST_F(TextDrawerTest, WidthsFileForms)
{
	// Line ends, signs and trailing text all give the same widths.
	std::string signs = "header\n";
	for(int i = 0; i < 256; ++i)
		signs += (i % 2 ? "+" : "") + std::to_string(i) + "=" + (i % 3 ? "+" : "") + std::to_string(widths[i]) + (i % 5 ? "" : " trailing; text") + "\n";
	const std::string forms[] = { widthsText(widths, "\n"), widthsText(widths, "\r\n"), widthsText(widths, "\r"), signs,
		widthsText(widths).substr(0, widthsText(widths).size() - 1) /* no final line end */, widthsText(widths) + "999=1\nextra\n" };
	for(const std::string& text : forms)
	{
		const TextDrawerRef d = load(text);
		EXPECT_EQ(d->char_widths, widths);
	}

	// Negative numbers: "-0" is index 0; a negative width is taken as written.
	std::string negative = widthsText(widths);
	negative.replace(negative.find("\n0=1\n"), 5, "\n-0=-3\n");
	EXPECT_EQ(load(negative)->char_widths[0], -3);
}

TEST_F(TextDrawerTest, MalformedWidthsFilesAreRejected)
{
	const std::string good = widthsText(widths);
	auto replaced = [&](const std::string& from, const std::string& to)
	{
		std::string s = good;
		s.replace(s.find(from), from.size(), to);
		return s;
	};
	const std::string bad[] = {
		replaced("\n64=", "\n65="),         // line for code 64 names 65
		replaced("\n10=", "\n10:"),         // no '='
		replaced("\n10=11\n", "\n10=\n"),   // no width
		replaced("\n10=11\n", "\n10=x\n"),  // not a number
		replaced("\n10=", "\n 10="),        // leading space
		replaced("\n10=", "\n\n10="),       // blank line
		good.substr(0, good.find("\n255=")), // 255 data lines
		"", "header only\n", "0=1\n",       // nothing, no data lines, no header line
		replaced("\n10=11", "\n10=99999999999"), // width beyond 32 bits
	};
	for(const std::string& text : bad)
		EXPECT_EQ(loadError(text), PARSE_ERROR) << text.substr(0, 40);
}

TEST_F(TextDrawerTest, FileErrors)
{
	writeText(dir.file("font.ini"), widthsText(widths));
	// Reader errors come through as TextDrawerExcep with the reader's text.
	const std::string missing_png = TestUtils::messageOf<TextDrawerExcep>([&] { TextDrawer(dir.file("none.png"), dir.file("font.ini")); });
	EXPECT_NE(missing_png, TestUtils::no_exception);
	EXPECT_FALSE(missing_png.empty());
	const std::string missing_ini = TestUtils::messageOf<TextDrawerExcep>([&] { TextDrawer(font_png, dir.file("none.ini")); });
	EXPECT_NE(missing_ini, TestUtils::no_exception);
	EXPECT_FALSE(missing_ini.empty());

	write16BitPNG(dir.file("deep.png"), 256, 256, 3, 1000);
	EXPECT_EQ(TestUtils::messageOf<TextDrawerExcep>([&] { TextDrawer(dir.file("deep.png"), dir.file("font.ini")); }), "Bitmap file is invalid.");

	std::vector<uint8_t> rgba(16 * 16 * 4, 9);
	PNGCodec::writePixels(rgba.data(), 16, 16, 4, dir.file("rgba.png"));
	EXPECT_EQ(TestUtils::messageOf<Veltra::Exception>([&] { TextDrawer(dir.file("rgba.png"), dir.file("font.ini")); }),
		"Image bytes per pixel must be 1 or 3.");
}

TEST_F(TextDrawerTest, DrawingCopiesGlyphCellsAndClipsAtEveryEdge)
{
	const TextDrawerRef d = load(widthsText(widths));
	const int W = 40, H = 20;
	struct Case { const char* text; int x, y; };
	const Case cases[] = {
		{ "AB", 3, 2 },          // inside
		{ "AB", -5, 2 },         // first columns of A clipped; B still after both widths
		{ "Hello", 30, 0 },      // runs off the right
		{ "xyz", 1, -6 },        // top rows clipped
		{ "xyz", 1, 13 },        // bottom rows clipped
		{ "A\x01" "B", 3, 2 },   // the zero-width code draws nothing and keeps the pen
		{ "\xC9\xFF\x80", 2, 3 }, // upper half of the font
		{ "far", -100, 3 }, { "far", 100, 3 }, { "far", 2, 100 }, { "far", 2, -100 },
	};
	for(int bpp : { 3, 4 })
		for(const Case& c : cases)
		{
			SCOPED_TRACE(testing::Message() << c.text << " at " << c.x << "," << c.y << ", " << bpp << " bytes");
			Bitmap b = filledBitmap(W, H, bpp, 77);
			d->drawText(c.text, b, c.x, c.y);
			checkBitmap(b, expectedDrawing(c.text, widths, W, H, c.x, c.y), 77);
		}

	// "A", code 1, "B" draws exactly what "AB" does.
	Bitmap ab = filledBitmap(W, H, 3, 0), a1b = filledBitmap(W, H, 3, 0);
	d->drawText("AB", ab, 3, 2);
	d->drawText("A\x01" "B", a1b, 3, 2);
	EXPECT_EQ(std::memcmp(ab.getData(), a1b.getData(), ab.numBytes()), 0);
}

TEST_F(TextDrawerTest, ExtremeWidthsAreClippedToTheFont)
{
	// The widest glyph is clipped to the font picture; the pen still moves by the full widths.
	widths[2] = 2147483647;
	widths[3] = -2147483647 - 1;
	const TextDrawerRef d = load(widthsText(widths));
	Bitmap b = filledBitmap(40, 20, 3, 77);
	d->drawText("\x02\x03" "A", b, 5, 2);
	// After the two, the pen is at 5 - 1; "A" is drawn there over the strip code 2 left.
	const Expected e = expectedDrawing("A", widths, 40, 20, 4, 2);
	for(int i = 0; i < 40 * 20; ++i)
		if(e.src_x[i] >= 0)
		{
			uint8_t f[3];
			patternPixel(e.src_x[i], e.src_y[i], f);
			ASSERT_EQ(std::memcmp(b.getPixel(i % 40, i / 40), f, 3), 0) << i % 40 << "," << i / 40;
		}
	// Code 2's strip: font row 1 from column 0, placed at the pen.
	uint8_t f[3];
	patternPixel(20, 1, f);
	EXPECT_EQ(std::memcmp(b.getPixel(25, 2), f, 3), 0);
}

TEST_F(TextDrawerTest, OnlyGlyphRows1To14AreDrawn)
{
	const TextDrawerRef d = load(widthsText(widths));
	Bitmap b = filledBitmap(30, 30, 4, 5);
	d->drawText("BBB", b, 0, 8);
	for(int y = 0; y < 30; ++y)
	{
		const bool glyph_row = y >= 8 && y < 22;
		for(int x = 0; x < 27; ++x)
			ASSERT_EQ(b.getPixel(x, y)[3], glyph_row ? 255 : 5) << x << "," << y;
	}
	// The source rows are cell rows 1 and 14.
	uint8_t f[3];
	patternPixel(('B' % 16) * 16 + (16 - 9) / 2, ('B' / 16) * 16 + 1, f);
	EXPECT_EQ(std::memcmp(b.getPixel(0, 8), f, 3), 0);
	patternPixel(('B' % 16) * 16 + (16 - 9) / 2, ('B' / 16) * 16 + 14, f);
	EXPECT_EQ(std::memcmp(b.getPixel(0, 21), f, 3), 0);
}

TEST_F(TextDrawerTest, DrawingOnAFloatImage)
{
	const TextDrawerRef d = load(widthsText(widths));
	const int W = 30, H = 20;
	Image im(W, H);
	for(size_t i = 0; i < im.numPixels(); ++i)
		im.getPixelData()[i] = Colour3f(-1.0f);
	d->drawTextOnImage("AB\x01z", im, 3);
	const Expected e = expectedDrawing("AB\x01z", widths, W, H, 4, 3);
	for(int y = 0; y < H; ++y)
		for(int x = 0; x < W; ++x)
		{
			const Colour3f p = im.getPixel(x, y);
			const int i = y * W + x;
			if(e.src_x[i] < 0)
			{
				ASSERT_EQ(p, Colour3f(-1.0f)) << x << "," << y;
				continue;
			}
			uint8_t f[3];
			patternPixel(e.src_x[i], e.src_y[i], f);
			ASSERT_EQ(p, Colour3f(f[0], f[1], f[2]) * (1.0f / 255.0f)) << x << "," << y;
		}
}

TEST(TextDrawer, BuiltFontFilesLoad)
{
	// The build writes the font beside the programs.
	const std::string dir = FileUtils::getDirectory(PlatformUtils::getExecutablePath());
	const TextDrawer d(FileUtils::join(dir, "font.png"), FileUtils::join(dir, "font.ini"));
	ASSERT_EQ(d.font_bitmap.getWidth(), 256u);
	ASSERT_EQ(d.font_bitmap.getHeight(), 256u);
	for(int c = 32; c < 127; ++c)
	{
		EXPECT_GT(d.char_widths[c], 0) << c;
		EXPECT_LE(d.char_widths[c], 16) << c;
	}
	for(int c = 0; c < 32; ++c)
		EXPECT_EQ(d.char_widths[c], 0) << c;

	// Visible characters have ink in their glyph rows; the space has none.
	auto ink = [&](int c)
	{
		int sum = 0;
		for(int y = 1; y <= 14; ++y)
			for(int x = 0; x < 16; ++x)
				sum += d.font_bitmap.getPixel((c % 16) * 16 + x, (c / 16) * 16 + y)[0];
		return sum;
	};
	for(int c = 33; c < 127; ++c)
		EXPECT_GT(ink(c), 0) << c;
	EXPECT_EQ(ink(' '), 0);

	// Drawing text gives a readable width: the pen moves by the sum of the widths.
	Bitmap b(200, 16, 3);
	std::memset(b.getData(), 0, b.numBytes());
	d.drawText("Reference grey", b, 0, 0);
	int last_inked_column = -1;
	for(int x = 0; x < 200; ++x)
		for(int y = 0; y < 16; ++y)
			if(b.getPixel(x, y)[0] != 0)
				last_inked_column = x;
	int total = 0;
	for(char c : std::string("Reference grey"))
		total += d.char_widths[(unsigned char)c];
	EXPECT_GT(last_inked_column, total - 8);
	EXPECT_LT(last_inked_column, total);
}
