/*
 * Builds small RGBE files in memory, writes them to a temporary directory and reads them back
 * through RGBECodec::read. The helpers form an independent encoder: pixelAt defines the picture,
 * flatRow and rleRow encode its rows, and expectPixels compares the decoded floats with values
 * computed from the same bytes. Further tests feed in broken headers and rows and compare the
 * exception messages, and the last one hands a good file to a shared check for truncated and
 * corrupt data.
 */
#include "graphics/RGBECodec.h"

#include "graphics/CodecTestUtils.h"
#include "graphics/ImageMap.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace CodecTestUtils;

namespace
{

typedef std::vector<std::array<uint8_t, 4>> RGBERow;

// Pixel (x, y) of the test images.
std::array<uint8_t, 4> pixelAt(int x, int y) { return { (uint8_t)(128 + x), (uint8_t)(64 + y), (uint8_t)(x * 9), (uint8_t)(127 + (x + y) % 4) }; }

// Computed apart from the codec: m = 128 with e = 129 gives 128 * 2^-7 = 1.
float decoded(uint8_t m, uint8_t e) { return e == 0 ? 0.0f : std::ldexp((float)m, (int)e - 136); }

std::vector<uint8_t> flatRow(const RGBERow& row)
{
	std::vector<uint8_t> b;
	for(const auto& p : row)
		b.insert(b.end(), p.begin(), p.end());
	return b;
}

// Run-length row: each component as one run when constant, else as literal packets.
std::vector<uint8_t> rleRow(const RGBERow& row)
{
	const int w = (int)row.size();
	// The marker 2, 2 is followed by the width, high byte first; 300 is stored as 1, 44.
	std::vector<uint8_t> b = { 2, 2, (uint8_t)(w >> 8), (uint8_t)w };
	for(int c = 0; c < 4; ++c)
	{
		bool constant = true;
		for(int i = 1; i < w; ++i)
			constant = constant && row[i][c] == row[0][c];
		// A run's count byte is 128 + w, which fits in a byte only up to w = 127. In the test
		// images the second component depends on y alone, so short rows mix one run with literal
		// packets.
		if(constant && w <= 127)
		{
			b.push_back((uint8_t)(128 + w));
			b.push_back(row[0][c]);
			continue;
		}
		// A literal packet holds at most 128 values, so a row of 300 is split into 128, 128 and
		// 44.
		for(int i = 0; i < w; i += 128)
		{
			const int n = std::min(128, w - i);
			b.push_back((uint8_t)n);
			for(int k = 0; k < n; ++k)
				b.push_back(row[i + k][c]);
		}
	}
	return b;
}

std::vector<uint8_t> makeFile(const std::string& header, int width, int height, bool rle)
{
	std::vector<uint8_t> b(header.begin(), header.end());
	for(int y = 0; y < height; ++y)
	{
		RGBERow row;
		for(int x = 0; x < width; ++x)
			row.push_back(pixelAt(x, y));
		const std::vector<uint8_t> r = rle ? rleRow(row) : flatRow(row);
		b.insert(b.end(), r.begin(), r.end());
	}
	return b;
}

std::string standardHeader(int width, int height, const std::string& extra = "")
{
	return "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n" + extra + "\n-Y " + std::to_string(height) + " +X " + std::to_string(width) + "\n";
}

void expectPixels(const Reference<Map2D>& m, int width, int height, float scale)
{
	// A failed cast gives null, which the next line reports before the map is used.
	const ImageMapFloat* map = dynamic_cast<const ImageMapFloat*>(m.getPointer());
	ASSERT_TRUE(map);
	ASSERT_EQ(map->width, (size_t)width);
	ASSERT_EQ(map->height, (size_t)height);
	ASSERT_EQ(map->num_channels, 3u);
	EXPECT_FLOAT_EQ(map->gamma, 1.0f);
	for(int y = 0; y < height; ++y)
		for(int x = 0; x < width; ++x)
		{
			const auto p = pixelAt(x, y);
			for(int c = 0; c < 3; ++c)
				ASSERT_FLOAT_EQ(map->getPixel(x, y)[c], decoded(p[c], p[3]) * scale) << x << ", " << y << ", " << c;
		}
}

} // namespace

TEST(RGBECodec, DecodesFlatAndRunLengthRows)
{
	struct Case
	{
		const char* name;
		std::string header;
		int width, height;
		bool rle;
		float scale;
	};
	// The scale is one over the exposure that should take effect. Flat rows of width 8 start with
	// byte 128, so they cannot be mistaken for the run-length marker 2, 2.
	const Case cases[] = {
		{ "run-length rows, EXPOSURE=2.0 halves the values", standardHeader(8, 4, "EXPOSURE=2.0\n"), 8, 4, true, 0.5f },
		{ "EXPOSURE=0 leaves the values", standardHeader(8, 4, "EXPOSURE=0\n"), 8, 4, true, 1.0f },
		{ "EXPOSURE = 1.5f is 1.5", standardHeader(8, 2, "EXPOSURE = 1.5f\n"), 8, 2, true, 1.0f / 1.5f },
		{ "width 8 stored flat", standardHeader(8, 3), 8, 3, false, 1.0f },
		{ "width 7 is always flat", standardHeader(7, 3), 7, 3, false, 1.0f },
		{ "long rows use several packets", standardHeader(300, 2), 300, 2, true, 1.0f },
		{ "CR LF header lines", "#?RADIANCE\r\nFORMAT=32-bit_rle_rgbe\r\nGAMMA=2.2\n\n-Y 2 +X 9\n", 9, 2, true, 1.0f },
	};
	TempDir tmp;
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		writeBytes(tmp.path("f.hdr"), makeFile(c.header, c.width, c.height, c.rle));
		expectPixels(RGBECodec::read(tmp.path("f.hdr")), c.width, c.height, c.scale);
	}
}

TEST(RGBECodec, PixelConversion)
{
	TempDir tmp;
	std::vector<uint8_t> file;
	// Rows of two pixels are below the run-length minimum of 8, so the eight bytes that follow are
	// two flat pixels.
	const std::string h = standardHeader(2, 1);
	file.assign(h.begin(), h.end());
	for(uint8_t b : { 128, 64, 32, 129, 200, 200, 200, 0 })
		file.push_back(b);
	writeBytes(tmp.path("f.hdr"), file);
	Reference<Map2D> m = RGBECodec::read(tmp.path("f.hdr"));
	const ImageMapFloat* map = dynamic_cast<const ImageMapFloat*>(m.getPointer());
	ASSERT_TRUE(map);
	// The first pixel has exponent 129, a factor of 2^-7: 128, 64 and 32 become 1, 0.5 and 0.25.
	// The second has exponent 0 and is black although its other bytes are 200.
	EXPECT_EQ(std::vector<float>(map->getData(), map->getData() + 6), (std::vector<float>{ 1.0f, 0.5f, 0.25f, 0, 0, 0 }));
}

TEST(RGBECodec, HeaderErrors)
{
	struct Case
	{
		std::string header;
		std::string message;
	};
	// The messages show which check fires first. A file with no resolution line reports the size
	// and not the format, because parseHeader checks width and height first.
	const Case cases[] = {
		{ "#?RADIANCE\n\n-Y 4 +X 8\n", "Format not found" },
		{ "#?RADIANCE\nFORMAT=32-bit_rle_xyze\n\n-Y 4 +X 8\n", "Invalid format '32-bit_rle_xyze'" },
		{ "#?RADIANCE\nFORMAT=\n\n-Y 4 +X 8\n", "Failed to parse FORMAT" },
		{ "#?RADIANCE\nFORMAT 32-bit_rle_rgbe\n\n-Y 4 +X 8\n", "Failed to parse FORMAT" },
		{ "FORMAT=32-bit_rle_rgbe\nEXPOSURE=abc\n\n-Y 4 +X 8\n", "Failed to parse EXPOSURE" },
		{ "FORMAT=32-bit_rle_rgbe\nEXPOSURE\n\n-Y 4 +X 8\n", "Failed to parse EXPOSURE" },
		{ "FORMAT=32-bit_rle_rgbe\nGAMMA=\n\n-Y 4 +X 8\n", "Failed to parse GAMMA" },
		{ "FORMAT=32-bit_rle_rgbe\n\n+Y 4 +X 8\n", "Invalid width or height" },
		{ "FORMAT=32-bit_rle_rgbe\n\n-Y x +X 8\n", "Failed to parse height" },
		{ "FORMAT=32-bit_rle_rgbe\n\n-Y 4 -X 8\n", "Failed to parse resolution" },
		{ "FORMAT=32-bit_rle_rgbe\n\n-Y 4 +X\n", "Failed to parse width" },
		{ "FORMAT=32-bit_rle_rgbe\n\n-Y 0 +X 8\n", "Invalid width or height" },
		{ "FORMAT=32-bit_rle_rgbe\n\nX 4 +X 8\n", "Missing image size specifier" },
		{ "FORMAT=32-bit_rle_rgbe\n", "Invalid width or height" },
	};
	TempDir tmp;
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.header);
		writeBytes(tmp.path("f.hdr"), std::vector<uint8_t>(c.header.begin(), c.header.end()));
		EXPECT_EQ(imFormatMessage([&]() { RGBECodec::read(tmp.path("f.hdr")); }), c.message);
	}

	// EXPOSURE appears twice and the later value replaces the earlier one; the two are not
	// multiplied. The height comes before the width in the resolution line.
	const RGBECodec::Header h = RGBECodec::parseHeader("#?RADIANCE\nGAMMA=2.2\nFORMAT=32-bit_rle_rgbe\nEXPOSURE=3\nEXPOSURE=4\n\n-Y 5 +X 6\n");
	EXPECT_EQ(h.format, "32-bit_rle_rgbe");
	EXPECT_FLOAT_EQ(h.exposure, 4.0f);
	EXPECT_FLOAT_EQ(h.gamma, 2.2f);
	EXPECT_EQ(h.width, 6);
	EXPECT_EQ(h.height, 5);
}

TEST(RGBECodec, ScanlineErrors)
{
	const std::string header = standardHeader(8, 1);
	auto file = [&](const std::vector<uint8_t>& data)
	{
		std::vector<uint8_t> b(header.begin(), header.end());
		b.insert(b.end(), data.begin(), data.end());
		return b;
	};
	struct Case
	{
		const char* name;
		std::vector<uint8_t> file;
	};
	// The header promises a single row of 8 pixels. In "cut in the row", 136, 1 fills the first
	// component with a run of eight, then only one byte of the next two-byte packet is left. In
	// "cut flat row", the first pixel is complete and the second has two of its four bytes.
	const Case cases[] = {
		{ "run past the component end", file({ 2, 2, 0, 8, 128 + 9, 1 }) },
		{ "literal past the component end", file({ 2, 2, 0, 8, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9 }) },
		{ "zero-length packet", file({ 2, 2, 0, 8, 0, 1 }) },
		{ "wrong scanline width", file({ 2, 2, 0, 9, 136, 1 }) },
		{ "cut in the row", file({ 2, 2, 0, 8, 136, 1, 136 }) },
		{ "cut flat row", file({ 1, 2, 3, 4, 5, 6 }) },
		{ "no rows", file({}) },
	};
	TempDir tmp;
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		writeBytes(tmp.path("f.hdr"), c.file);
		// One message covers all the cases because readImpl only tests readScanline's result for
		// nonzero; the detailed reason goes to stderr.
		EXPECT_EQ(imFormatMessage([&]() { RGBECodec::read(tmp.path("f.hdr")); }), "failed to read .hdr file");
	}
	const std::string missing = tmp.path("missing.hdr");
	// Only the start is compared, since the text after the path depends on how opening failed.
	EXPECT_TRUE(startsWith(imFormatMessage([&]() { RGBECodec::read(missing); }), "failed to open hdr file: Failed to open file '" + missing + "': "));
}

TEST(RGBECodec, TruncatedAndCorruptFilesFailCleanly)
{
	TempDir tmp;
	// Width 40 is long enough for run-length rows and short enough for runs, so the file holds
	// both kinds of packet.
	checkTruncatedAndCorrupt(makeFile(standardHeader(40, 12), 40, 12, true), tmp.path("bad.hdr"), [](const std::string& p) { RGBECodec::read(p); }, 200);
}
