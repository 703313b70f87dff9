/*
 * Checks the TGA reader end to end: small files are assembled byte by byte, written to a temporary
 * directory and read back through the public read function. Tables of cases cover the accepted
 * layouts and the exact error messages, and further tests cover sizes above the signed 16-bit
 * range and damaged run-length files.
 */
#include "graphics/TGACodec.h"

#include "graphics/CodecTestUtils.h"
#include "graphics/ImageMap.h"

#include <gtest/gtest.h>

using namespace CodecTestUtils;

namespace
{

// Builds the 18-byte header with 16-bit fields low byte first, so width 40000 (0x9C40) is stored
// as 0x40, 0x9C. The default descriptor of 0 means that the bottom row is stored first.
std::vector<uint8_t> header(uint8_t type, uint16_t width, uint16_t height, uint8_t depth, uint8_t descriptor = 0,
	uint8_t id_length = 0, uint8_t colour_map_type = 0, uint16_t colour_map_length = 0, uint8_t colour_map_bits = 0)
{
	return { id_length, colour_map_type, type, 0, 0, (uint8_t)colour_map_length, (uint8_t)(colour_map_length >> 8), colour_map_bits,
		0, 0, 0, 0, (uint8_t)width, (uint8_t)(width >> 8), (uint8_t)height, (uint8_t)(height >> 8), depth, descriptor };
}

// Takes the first vector by value, so it can be extended and returned without touching the
// caller's.
std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
	a.insert(a.end(), b.begin(), b.end());
	return a;
}

} // namespace

TEST(TGACodec, Decodes)
{
	struct Case
	{
		const char* name;
		std::vector<uint8_t> file;
		uint64_t channels;
		std::vector<int> expected; // map values, top row first
	};
	// In the run-length 32-bit case, 0x00 is one literal pixel and 0x81 a run of two, which fill
	// the bottom row; 0x82 is a run of three for the top row. The top row is therefore expected
	// first, although it is stored last. In the image ID case, 3 ID bytes and 2 * 3 colour map
	// bytes come before the pixel.
	const Case cases[] = {
		{ "24-bit, bottom row stored first, B G R", concat(header(2, 1, 2, 24), { 10, 20, 30, 1, 2, 3 }), 3, { 3, 2, 1, 30, 20, 10 } },
		{ "24-bit, origin bit set: top row first", concat(header(2, 1, 2, 24, 0x20), { 10, 20, 30, 1, 2, 3 }), 3, { 30, 20, 10, 3, 2, 1 } },
		{ "8-bit greyscale", concat(header(3, 2, 1, 8), { 7, 9 }), 1, { 7, 9 } },
		{ "32-bit B G R A", concat(header(2, 1, 1, 32), { 1, 2, 3, 4 }), 4, { 3, 2, 1, 4 } },
		{ "image ID and colour map are skipped", concat(header(2, 1, 1, 24, 0, 3, 1, 2, 24), { 'i', 'd', '!', 9, 9, 9, 8, 8, 8, 1, 2, 3 }), 3, { 3, 2, 1 } },
		{ "run-length 32-bit, last run ends at the end of the file",
			concat(header(10, 3, 2, 32), { 0x00, 1, 2, 3, 4, 0x81, 5, 6, 7, 8, 0x82, 9, 10, 11, 12 }), 4,
			{ 11, 10, 9, 12, 11, 10, 9, 12, 11, 10, 9, 12, 3, 2, 1, 4, 7, 6, 5, 8, 7, 6, 5, 8 } },
		{ "run-length greyscale", concat(header(11, 4, 1, 8), { 0x01, 5, 6, 0x81, 7 }), 1, { 5, 6, 7, 7 } },
	};
	TempDir tmp;
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		writeBytes(tmp.path("f.tga"), c.file);
		Reference<Map2D> m = TGACodec::read(tmp.path("f.tga"));
		ASSERT_EQ(m->channelCount(), c.channels);
		EXPECT_FLOAT_EQ(m->gammaExponent(), 2.2f);
		EXPECT_EQ(mapValues<ImageMapUInt8>(m), c.expected);
	}
}

TEST(TGACodec, Errors)
{
	struct Case
	{
		const char* name;
		std::vector<uint8_t> file;
		std::string message;
	};
	// Messages are compared whole, so the full stop after "Decoding error" matters: it tells a
	// missing packet header or run value from a packet that crosses the row end or a literal
	// packet that is cut off. In "packets end early", 0x81 fills the first of two rows and the
	// second finds no header byte. In "pixels hidden behind the image ID", 3 bytes follow the
	// header but 2 belong to the ID, leaving 1 where 3 are needed.
	const Case cases[] = {
		{ "short header", std::vector<uint8_t>(17, 0), "numimagebytes < sizeof(TGA_HEADER)" },
		{ "empty file", {}, "numimagebytes < sizeof(TGA_HEADER)" },
		// Sizes are unsigned: 0xFFFF is 65535 pixels, which these files do not hold.
		{ "width 65535", header(2, 0xFFFF, 1, 24), "not enough data supplied" },
		{ "height 65535", header(2, 1, 0xFFFF, 24), "not enough data supplied" },
		{ "16-bit", header(2, 1, 1, 16), "Invalid TGA bit-depth: 16. Only 8, 24 or 32 supported." },
		{ "colour-mapped type", header(1, 1, 1, 8), "Invalid TGA type 1: Only greyscale or RGB supported." },
		{ "not enough pixels", concat(header(2, 2, 2, 24), std::vector<uint8_t>(11, 0)), "not enough data supplied" },
		{ "pixels hidden behind the image ID", concat(header(2, 1, 1, 24, 0, 2), { 1, 2, 3 }), "not enough data supplied" },
		{ "raw packet crosses the row end", concat(header(10, 2, 2, 8), { 0x02, 1, 2, 3 }), "Decoding error" },
		{ "run crosses the row end", concat(header(10, 2, 2, 8), { 0x82, 1 }), "Decoding error" },
		{ "packets end early", concat(header(10, 2, 2, 8), { 0x81, 1 }), "Decoding error." },
		{ "run value cut off", concat(header(10, 2, 1, 24), { 0x81, 1, 2 }), "Decoding error." },
		{ "raw packet cut off", concat(header(10, 2, 1, 24), { 0x01, 1, 2, 3, 4 }), "Decoding error" },
		// 65535 x 65535 run-length pixels need at least 33.5 million packet bytes.
		{ "huge run-length image in a few bytes", concat(header(10, 0xFFFF, 0xFFFF, 24), { 0xFF, 1, 2, 3 }), "not enough data supplied" },
	};
	TempDir tmp;
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		writeBytes(tmp.path("f.tga"), c.file);
		EXPECT_EQ(imFormatMessage([&]() { TGACodec::read(tmp.path("f.tga")); }), c.message);
	}
	const std::string missing = tmp.path("missing.tga");
	// Just the start is compared, as the text after the colon is not fixed here.
	EXPECT_TRUE(startsWith(imFormatMessage([&]() { TGACodec::read(missing); }), "Failed to open file '" + missing + "': "));
}

TEST(TGACodec, SizesAbove32767Read)
{
	// 40000 x 1 grey, and 1 x 65535 grey: sizes the signed reading rejected.
	TempDir tmp;
	const struct { uint16_t w, h; } sizes[] = { { 40000, 1 }, { 1, 65535 } };
	for(const auto& s : sizes)
	{
		std::vector<uint8_t> pixels((size_t)s.w * s.h);
		// The period of 251 does not divide 256, so a row or offset wrong by a multiple of 256
		// pixels would show other values.
		for(size_t i = 0; i < pixels.size(); ++i)
			pixels[i] = (uint8_t)(i % 251);
		// The origin bit keeps the map in file order, so the last value read must be the last byte
		// written, even for the image 65535 rows high.
		writeBytes(tmp.path("big.tga"), concat(header(3, s.w, s.h, 8, 0x20), pixels));
		const Reference<Map2D> map = TGACodec::read(tmp.path("big.tga"));
		ASSERT_EQ(map->mapWidth(), s.w);
		ASSERT_EQ(map->mapHeight(), s.h);
		const std::vector<int> values = mapValues<ImageMapUInt8>(map);
		ASSERT_EQ(values.size(), pixels.size());
		EXPECT_EQ(values.back(), pixels.back());
	}
}

TEST(TGACodec, TruncatedAndCorruptFilesFailCleanly)
{
	TempDir tmp;
	// Each of the 8 rows is a literal packet of 8 pixels (0x07 and 32 bytes) and a run of 8 (0x87
	// and 4 bytes), which together give the width of 16. Damage can thus fall on both packet
	// kinds.
	std::vector<uint8_t> file = header(10, 16, 8, 32);
	for(int row = 0; row < 8; ++row)
	{
		const uint8_t raw[] = { 0x07, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32 };
		file.insert(file.end(), raw, raw + sizeof(raw));
		const uint8_t run[] = { 0x87, 9, 8, 7, 6 };
		file.insert(file.end(), run, run + sizeof(run));
	}
	writeBytes(tmp.path("valid.tga"), file);
	// The undamaged file has to read first; otherwise failures of the damaged copies would prove
	// nothing.
	ASSERT_EQ(TGACodec::read(tmp.path("valid.tga"))->mapWidth(), 16u);
	checkTruncatedAndCorrupt(file, tmp.path("bad.tga"), [](const std::string& p) { TGACodec::read(p); }, 200);
}
