/*
 * Builds small BMP files in memory, writes them to a temporary directory and loads them through
 * BMPCodec::read(). Decoding is compared component by component and errors by their exact text. A
 * final test loads shortened and randomly altered copies, where either a map or an ImFormatExcep
 * is accepted.
 */
#include "graphics/BMPCodec.h"

#include "graphics/CodecTestUtils.h"
#include "graphics/ImageMap.h"

#include <gtest/gtest.h>

using namespace CodecTestUtils;

namespace
{

// Both helpers store the low byte first and overwrite in place, so the vector must already reach
// past the field.
void put16(std::vector<uint8_t>& b, size_t p, uint16_t v) { b[p] = (uint8_t)v; b[p + 1] = (uint8_t)(v >> 8); }
void put32(std::vector<uint8_t>& b, size_t p, uint32_t v) { for(int i = 0; i < 4; ++i) b[p + i] = (uint8_t)(v >> (8 * i)); }

// A BMP with a 40-byte information header, an optional palette (B, G, R, 0 entries) and the
// given rows (each already padded as stored).
std::vector<uint8_t> makeBMP(int32_t width, int32_t height, uint16_t bits, const std::vector<uint8_t>& rows,
	const std::vector<uint8_t>& palette = {}, uint32_t compression = 0, uint32_t colours_used = 0)
{
	// Zero-filled, so header fields not set below read as 0.
	std::vector<uint8_t> b(54 + palette.size());
	b[0] = 'B';
	b[1] = 'M';
	put32(b, 2, (uint32_t)(b.size() + rows.size()));
	// Pixels follow the palette directly: two entries take 8 bytes and give 62. Without a palette
	// it is 54, which leaves decode() no room for entries.
	put32(b, 10, (uint32_t)(54 + palette.size()));
	put32(b, 14, 40);
	put32(b, 18, (uint32_t)width);
	put32(b, 22, (uint32_t)height);
	put16(b, 26, 1);
	put16(b, 28, bits);
	put32(b, 30, compression);
	put32(b, 46, colours_used);
	std::copy(palette.begin(), palette.end(), b.begin() + 54);
	b.insert(b.end(), rows.begin(), rows.end());
	return b;
}

} // namespace

TEST(BMPCodec, Decodes)
{
	// Rows of a 3-pixel 24-bit image: 9 bytes and 3 fill bytes.
	const std::vector<uint8_t> rows24 = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 10, 11, 12, 13, 14, 15, 16, 17, 18, 0, 0, 0 };
	const std::vector<uint8_t> grey_palette = { 0, 0, 0, 0, 100, 100, 100, 0, 200, 200, 200, 0 };
	const std::vector<uint8_t> colour_palette = { 255, 0, 0, 0, 0, 0, 255, 0 }; // blue, red
	struct Case
	{
		const char* name;
		std::vector<uint8_t> file;
		uint64_t channels;
		std::vector<int> expected;
	};
	// Expected values are in R, G, B order with the top row first. In the bottom-up case the
	// second stored row leads and 10, 11, 12 turns into 12, 11, 10; in the colour palette case
	// index 1 selects the stored 0, 0, 255 and gives 255, 0, 0.
	const Case cases[] = {
		{ "24-bit bottom-up", makeBMP(3, 2, 24, rows24), 3, { 12, 11, 10, 15, 14, 13, 18, 17, 16, 3, 2, 1, 6, 5, 4, 9, 8, 7 } },
		{ "24-bit top-down", makeBMP(3, -2, 24, rows24), 3, { 3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10, 15, 14, 13, 18, 17, 16 } },
		{ "8-bit grey palette", makeBMP(3, 1, 8, { 2, 0, 1, 0 }, grey_palette, 0, 3), 1, { 200, 0, 100 } },
		{ "8-bit colour palette", makeBMP(2, 1, 8, { 1, 0, 0, 0 }, colour_palette, 0, 2), 3, { 255, 0, 0, 0, 0, 255 } },
		{ "8-bit index past the palette is black", makeBMP(2, 1, 8, { 5, 1, 0, 0 }, colour_palette, 0, 2), 3, { 0, 0, 0, 255, 0, 0 } },
		{ "8-bit without palette keeps the indices", makeBMP(2, 1, 8, { 5, 1, 0, 0 }), 1, { 5, 1 } },
	};
	TempDir tmp;
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		writeBytes(tmp.path("f.bmp"), c.file);
		Reference<Map2D> m = BMPCodec::read(tmp.path("f.bmp"));
		// Stops the test on a mismatch, as the values would then differ in number too.
		ASSERT_EQ(m->channelCount(), c.channels);
		EXPECT_EQ(mapValues<ImageMapUInt8>(m), c.expected);
	}
}

TEST(BMPCodec, Errors)
{
	std::vector<uint8_t> bad_offset = makeBMP(1, 1, 24, { 1, 2, 3, 0 });
	// 50 lies inside the 54 header bytes.
	put32(bad_offset, 10, 50);
	std::vector<uint8_t> offset_past_end = makeBMP(1, 1, 24, { 1, 2, 3, 0 });
	// The file is 58 bytes long, so 58 is the smallest offset that is too large.
	put32(offset_past_end, 10, (uint32_t)offset_past_end.size());

	struct Case
	{
		const char* name;
		std::vector<uint8_t> file;
		std::string message;
	};
	// decode() reports the first check that fails, so each file must pass the checks before the
	// one it targets. The size cases need just one pixel byte, because they are refused before any
	// row is read. In the last case row 0 fits, but row 1 starts at 66 and needs 75 bytes of a
	// 67-byte file.
	const Case cases[] = {
		{ "tiny", std::vector<uint8_t>(13, 0), "numimagebytes < sizeof(BITMAP_HEADER)" },
		{ "no information header", std::vector<uint8_t>(53, 0), "EOF before BITMAP_INFOHEADER" },
		{ "offset inside the headers", bad_offset, "Invalid offset" },
		{ "offset at the end", offset_past_end, "Invalid offset" },
		{ "16-bit", makeBMP(1, 1, 16, { 1, 2, 3, 4 }), "unsupported bitdepth of 16" },
		{ "run-length", makeBMP(1, 1, 8, { 1, 2, 3, 4 }, {}, 1), "Only uncompressed BMPs supported." },
		{ "too wide", makeBMP(10001, 1, 24, { 1 }), "Invalid image width (10001)" },
		{ "negative width", makeBMP(-5, 1, 24, { 1 }), "Invalid image width (-5)" },
		{ "too tall top-down", makeBMP(1, -10001, 24, { 1 }), "Invalid image height (-10001)" },
		{ "rows missing", makeBMP(3, 2, 24, std::vector<uint8_t>(13, 0)), "Error while parsing BMP" },
	};
	TempDir tmp;
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		writeBytes(tmp.path("f.bmp"), c.file);
		EXPECT_EQ(imFormatMessage([&]() { BMPCodec::read(tmp.path("f.bmp")); }), c.message);
	}
	const std::string missing = tmp.path("missing.bmp");
	// Only the start is compared, since the text after the colon is not fixed here.
	EXPECT_TRUE(startsWith(imFormatMessage([&]() { BMPCodec::read(missing); }), "Failed to open file '" + missing + "': "));
}

TEST(BMPCodec, TruncatedAndCorruptFilesFailCleanly)
{
	TempDir tmp;
	// A full palette with unequal components, which sends the valid file down the RGB palette
	// path.
	std::vector<uint8_t> palette(256 * 4);
	for(size_t i = 0; i < palette.size(); ++i)
		palette[i] = (uint8_t)(i * 3);
	// 8 pixels of one byte already are a multiple of 4, so the rows need no fill.
	std::vector<uint8_t> rows(8 * 8);
	for(size_t i = 0; i < rows.size(); ++i)
		rows[i] = (uint8_t)(i * 5);
	// 200 is the number of corrupted copies. The prefix limit keeps its default, so this 1142-byte
	// file is cut at every 5th length.
	checkTruncatedAndCorrupt(makeBMP(8, 8, 8, rows, palette), tmp.path("bad.bmp"), [](const std::string& p) { BMPCodec::read(p); }, 200);
}
