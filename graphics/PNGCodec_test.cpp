/*
 * Tests the PNG codec from three sides: images it writes are read back, files it writes are taken
 * apart chunk by chunk, and fixtures made directly with libpng go through its reader. The fixtures
 * are needed because the codec's writer takes 8-bit pixels with 1 to 4 channels, so 16-bit,
 * low-bit and palette files must come from elsewhere. Failures are checked by the text of the
 * exception, so rewording a message in the codec breaks tests here. Each test keeps its files in
 * its own TempDir.
 */
#include "graphics/PNGCodec.h"

#include "graphics/Bitmap.h"
#include "graphics/CodecTestUtils.h"
#include "graphics/ImageCodecs.h"
#include "graphics/ImageMap.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstring>

using namespace CodecTestUtils;

namespace
{

// One PNG chunk without its length and CRC fields; data is empty for a chunk such as IEND.
struct Chunk
{
	std::string type;
	std::vector<uint8_t> data;
};

// Walks the chunk list by the stored lengths and skips the CRCs without checking them, so it shows
// the layout of a file but does not prove it valid.
std::vector<Chunk> readChunks(const std::vector<uint8_t>& file)
{
	std::vector<Chunk> chunks;
	// Chunks start after the 8-byte PNG signature.
	size_t p = 8;
	// A chunk takes at least 12 bytes: length, type and CRC of 4 bytes each, with no data.
	while(p + 12 <= file.size())
	{
		const uint32_t len = ((uint32_t)file[p] << 24) | (file[p + 1] << 16) | (file[p + 2] << 8) | file[p + 3];
		Chunk c;
		c.type.assign((const char*)&file[p + 4], 4);
		c.data.assign(file.begin() + p + 8, file.begin() + p + 8 + len);
		chunks.push_back(c);
		// The length field counts the data alone. IHDR has 13 data bytes, so the chunk after it
		// starts at 8 + 12 + 13 = 33.
		p += 12 + len;
	}
	return chunks;
}

// Writes a fixture PNG with libpng itself, in any colour type and depth the tests need.
struct Fixture
{
	int colour_type = PNG_COLOR_TYPE_RGB;
	int bit_depth = 8;
	uint32_t width = 3;
	uint32_t height = 2;
	bool interlace = false;
	std::vector<png_color> palette;
	std::vector<uint8_t> trns;
	int gama = 0;     // gAMA chunk value when not 0
	bool srgb = false;
	std::vector<uint8_t> packed_rows; // rows already packed as PNG stores them, big-endian
};

// The ASSERT macros return from this helper only, not from the test that called it; a failure here
// is recorded and the test then goes on to read the path.
void writeFixture(const std::string& path, const Fixture& fx)
{
	FILE* f = std::fopen(path.c_str(), "wb");
	ASSERT_TRUE(f);
	png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
	png_infop info = png_create_info_struct(png);
	// With no error callback given, libpng reports an error by jumping back here with a non-zero
	// value, which fails the assertion.
	ASSERT_EQ(setjmp(png_jmpbuf(png)), 0);
	// Raises libpng's own limits to the largest size PNG allows, 2^31 - 1, so that they do not
	// decide which fixtures can be made.
	png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
	png_init_io(png, f);
	png_set_IHDR(png, info, fx.width, fx.height, fx.bit_depth, fx.colour_type,
		fx.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
	if(!fx.palette.empty())
		png_set_PLTE(png, info, fx.palette.data(), (int)fx.palette.size());
	// The last argument would hold the transparent colour of a grey or RGB image; trns holds alpha
	// values for palette entries, so it is null.
	if(!fx.trns.empty())
		png_set_tRNS(png, info, fx.trns.data(), (int)fx.trns.size(), nullptr);
	if(fx.gama)
		png_set_gAMA_fixed(png, info, fx.gama);
	if(fx.srgb)
		png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
	// Writes the chunks that precede the image data, so everything set on info above has to be set
	// before this call.
	png_write_info(png, info);
	// Deriving the row size from the data serves any depth and colour type, provided packed_rows
	// holds exactly height rows of equal size. The 9 x 9 RGB case gives 243 / 9 = 27 bytes.
	const size_t row_bytes = fx.packed_rows.size() / fx.height;
	std::vector<png_bytep> rows(fx.height);
	for(uint32_t y = 0; y < fx.height; ++y)
		rows[y] = const_cast<png_bytep>(fx.packed_rows.data() + row_bytes * y);
	// Takes whole rows even for an interlaced image: libpng makes the Adam7 passes itself.
	png_write_image(png, rows.data());
	png_write_end(png, info);
	png_destroy_write_struct(&png, &info);
	std::fclose(f);
}

} // namespace

TEST(PNGCodec, WrittenImagesReadBackForEveryChannelCount)
{
	TempDir tmp;
	for(uint32_t bpp = 1; bpp <= 4; ++bpp)
	{
		// Width and height differ, so swapping them would show.
		const uint32_t W = 5, H = 3;
		std::vector<uint8_t> pixels(W * H * bpp);
		// 37 is odd, so the values repeat only after 256 steps. The largest image has 60 bytes,
		// all different, and a swapped channel, pixel or row cannot go unnoticed.
		for(size_t i = 0; i < pixels.size(); ++i)
			pixels[i] = (uint8_t)(i * 37 + bpp);
		const std::string path = tmp.path("rt" + std::to_string(bpp) + ".png");
		PNGCodec::writePixels(pixels.data(), W, H, bpp, path);

		Reference<Map2D> m = PNGCodec::read(path);
		ASSERT_EQ(m->mapWidth(), W);
		ASSERT_EQ(m->mapHeight(), H);
		ASSERT_EQ(m->channelCount(), bpp);
		EXPECT_FLOAT_EQ(m->gammaExponent(), 2.2f);
		EXPECT_EQ(mapValues<ImageMapUInt8>(m), std::vector<int>(pixels.begin(), pixels.end())) << "bpp " << bpp;
	}
}

TEST(PNGCodec, WriterPutsProfileAndTextChunksBeforeTheImageData)
{
	TempDir tmp;
	const uint8_t pixels[2 * 2 * 3] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 };
	// Listed out of order on purpose of the check below: the map sorts by key, so the chunk for
	// "a" must come first.
	std::map<std::string, std::string> meta = { { "b", "second value" }, { "a", "first value" } };
	const std::string path = tmp.path("meta.png");
	PNGCodec::write(pixels, 2, 2, 3, meta, path);

	const std::vector<Chunk> chunks = readChunks(readBytes(path));
	std::vector<std::string> types;
	// Folds a run of IDAT chunks into one entry, since an encoder may split the image data freely.
	// Other types are kept each time they occur, which is why tEXt is expected twice.
	for(const Chunk& c : chunks)
		if(types.empty() || types.back() != c.type || c.type != "IDAT")
			types.push_back(c.type);
	EXPECT_EQ(types, (std::vector<std::string>{ "IHDR", "iCCP", "tEXt", "tEXt", "IDAT", "IEND" }));

	// iCCP: name, zero, compression method 0, deflated profile.
	const Chunk& iccp = chunks[1];
	const std::string name = "Embedded Profile";
	// The 16-character name, its zero byte and the method byte take 18 bytes; the compressed
	// profile starts at offset 18.
	ASSERT_GT(iccp.data.size(), name.size() + 2);
	EXPECT_EQ(std::string((const char*)iccp.data.data()), name);
	EXPECT_EQ(iccp.data[name.size() + 1], 0);
	std::vector<uint8_t> profile(4096);
	// Holds the buffer's capacity going in and the unpacked size coming out. A profile above 4096
	// bytes would make uncompress fail rather than overrun the buffer.
	uLongf profile_len = (uLongf)profile.size();
	ASSERT_EQ(uncompress(profile.data(), &profile_len, iccp.data.data() + name.size() + 2, (uLong)(iccp.data.size() - name.size() - 2)), Z_OK);
	ASSERT_EQ(profile_len, ImageCodecs::sRGBProfileDataSize);
	EXPECT_EQ(std::memcmp(profile.data(), ImageCodecs::sRGBProfileData, profile_len), 0);

	// tEXt stores key, zero byte, text. The explicit length, 1 + 1 + 11 = 13, keeps the string
	// from ending at the embedded zero.
	EXPECT_EQ(std::string((const char*)chunks[2].data.data(), chunks[2].data.size()), std::string("a\0first value", 13));
	EXPECT_EQ(std::string((const char*)chunks[3].data.data(), chunks[3].data.size()), std::string("b\0second value", 14));

	EXPECT_EQ(PNGCodec::readMetadata(path), meta);
}

// The sRGB profile describes RGB data and does not fit a greyscale PNG, so one and two channel
// images must be written without it.
TEST(PNGCodec, GreyImagesCarryNoProfile)
{
	TempDir tmp;
	for(uint32_t bpp : { 1u, 2u })
	{
		const std::vector<uint8_t> pixels(4 * bpp, 100);
		const std::string path = tmp.path("grey.png");
		PNGCodec::writePixels(pixels.data(), 2, 2, bpp, path);
		for(const Chunk& c : readChunks(readBytes(path)))
			EXPECT_NE(c.type, "iCCP") << "bpp " << bpp;
	}
}

TEST(PNGCodec, WriteBitmapWritesItsBytes)
{
	TempDir tmp;
	Bitmap b(3, 2, 4);
	// 3 x 2 x 4 gives 24 bytes, the last being 23 * 11 = 253, so no value wraps or repeats.
	for(size_t i = 0; i < b.numBytes(); ++i)
		b.getData()[i] = (uint8_t)(i * 11);
	PNGCodec::writeBitmap(b, tmp.path("b.png"));
	Reference<Map2D> m = PNGCodec::read(tmp.path("b.png"));
	ASSERT_EQ(m->channelCount(), 4u);
	EXPECT_EQ(mapValues<ImageMapUInt8>(m), std::vector<int>(b.getData(), b.getData() + b.numBytes()));
	EXPECT_TRUE(PNGCodec::readMetadata(tmp.path("b.png")).empty());
}

// Table-driven: each case starts from the Fixture defaults (8-bit RGB, 3 x 2) and changes what it
// is about, then gives the channels, depth, values and gamma expected after reading.
TEST(PNGCodec, ReadsEveryLayoutAfterExpansion)
{
	struct Case
	{
		const char* name;
		Fixture fx;
		int expected_channels;
		int expected_depth;
		std::vector<int> expected_values;
		float expected_gamma;
	};

	std::vector<Case> cases;
	{
		Case c{ "16-bit RGB keeps the stored numbers", {}, 3, 16, {}, 2.2f };
		c.fx.bit_depth = 16;
		c.fx.width = 2;
		c.fx.height = 1;
		// Big-endian pairs: 0x12, 0x34 must read as 0x1234. A reader that left out the swap on a
		// little-endian machine would give 0x3412.
		c.fx.packed_rows = { 0x12, 0x34, 0xAB, 0xCD, 0x00, 0x01, 0xFF, 0xFF, 0x80, 0x00, 0x00, 0x00 };
		c.expected_values = { 0x1234, 0xABCD, 0x0001, 0xFFFF, 0x8000, 0x0000 };
		cases.push_back(c);
	}
	{
		Case c{ "2-bit grey spreads to 0-255", {}, 1, 8, { 0, 85, 170, 255 }, 2.2f };
		c.fx.colour_type = PNG_COLOR_TYPE_GRAY;
		c.fx.bit_depth = 2;
		c.fx.width = 4;
		c.fx.height = 1;
		// The four values 0 to 3 are scaled by 255 / 3 = 85.
		c.fx.packed_rows = { 0x1B }; // 00 01 10 11
		cases.push_back(c);
	}
	{
		Case c{ "16-bit grey", {}, 1, 16, { 0x0102, 0xFEDC }, 2.2f };
		c.fx.colour_type = PNG_COLOR_TYPE_GRAY;
		c.fx.bit_depth = 16;
		c.fx.width = 2;
		c.fx.height = 1;
		c.fx.packed_rows = { 0x01, 0x02, 0xFE, 0xDC };
		cases.push_back(c);
	}
	{
		Case c{ "grey + alpha", {}, 2, 8, { 10, 20, 30, 40 }, 2.2f };
		c.fx.colour_type = PNG_COLOR_TYPE_GRAY_ALPHA;
		c.fx.width = 2;
		c.fx.height = 1;
		c.fx.packed_rows = { 10, 20, 30, 40 };
		cases.push_back(c);
	}
	{
		Case c{ "palette without tRNS gives RGB", {}, 3, 8, { 255, 0, 0, 0, 0, 255 }, 2.2f };
		c.fx.colour_type = PNG_COLOR_TYPE_PALETTE;
		c.fx.width = 2;
		c.fx.height = 1;
		c.fx.palette = { { 255, 0, 0 }, { 0, 0, 255 } };
		c.fx.packed_rows = { 0, 1 };
		cases.push_back(c);
	}
	{
		Case c{ "palette with tRNS gives RGBA", {}, 4, 8, { 255, 0, 0, 128, 0, 0, 255, 255 }, 2.2f };
		c.fx.colour_type = PNG_COLOR_TYPE_PALETTE;
		c.fx.width = 2;
		c.fx.height = 1;
		c.fx.palette = { { 255, 0, 0 }, { 0, 0, 255 } };
		// One alpha value for two palette entries: entry 0 gets 128, and entry 1, beyond the end
		// of tRNS, is opaque at 255.
		c.fx.trns = { 128 };
		c.fx.packed_rows = { 0, 1 };
		cases.push_back(c);
	}
	{
		Case c{ "gAMA without sRGB sets 1 / file gamma", {}, 1, 8, { 7 }, (float)(1.0 / 0.45455) };
		c.fx.colour_type = PNG_COLOR_TYPE_GRAY;
		c.fx.width = 1;
		c.fx.height = 1;
		// gAMA stores gamma times 100000, so this is 0.45455 and the exponent about 2.19998. That
		// is far enough from 2.2 for EXPECT_FLOAT_EQ to tell it from the default.
		c.fx.gama = 45455;
		c.fx.packed_rows = { 7 };
		cases.push_back(c);
	}
	{
		Case c{ "gAMA with sRGB keeps 2.2", {}, 1, 8, { 7 }, 2.2f };
		c.fx.colour_type = PNG_COLOR_TYPE_GRAY;
		c.fx.width = 1;
		c.fx.height = 1;
		c.fx.gama = 45455;
		c.fx.srgb = true;
		c.fx.packed_rows = { 7 };
		cases.push_back(c);
	}
	{
		Case c{ "interlaced RGB is de-interlaced", {}, 3, 8, {}, 2.2f };
		// Nine pixels each way go past the 8 x 8 Adam7 pattern, so a second, partial block is
		// covered in both directions.
		c.fx.width = 9;
		c.fx.height = 9;
		c.fx.interlace = true;
		for(int i = 0; i < 9 * 9 * 3; ++i)
			c.fx.packed_rows.push_back((uint8_t)(i * 7));
		// The cast wraps as in the stored bytes: i = 37 gives 259, which is 3 in both lists.
		for(int i = 0; i < 9 * 9 * 3; ++i)
			c.expected_values.push_back((uint8_t)(i * 7));
		cases.push_back(c);
	}

	TempDir tmp;
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		const std::string path = tmp.path("fixture.png");
		writeFixture(path, c.fx);
		Reference<Map2D> m = PNGCodec::read(path);
		EXPECT_EQ(m->channelCount(), (uint64_t)c.expected_channels);
		EXPECT_FLOAT_EQ(m->gammaExponent(), c.expected_gamma);
		// The depth selects the map class through which the values are fetched.
		if(c.expected_depth == 8)
			EXPECT_EQ(mapValues<ImageMapUInt8>(m), c.expected_values);
		else
			EXPECT_EQ(mapValues<ImageMapUInt16>(m), c.expected_values);
	}
}

TEST(PNGCodec, RejectsImagesAMillionPixelsWide)
{
	TempDir tmp;
	Fixture fx;
	fx.colour_type = PNG_COLOR_TYPE_GRAY;
	fx.width = 1000000;
	fx.height = 1;
	fx.packed_rows.assign(1000000, 0);
	writeFixture(tmp.path("wide.png"), fx);
	// The message has no "LibPNG error: " prefix, so the codec's own width check is expected to
	// refuse the image.
	EXPECT_EQ(imFormatMessage([&]() { PNGCodec::read(tmp.path("wide.png")); }), "invalid width: 1000000");
}

TEST(PNGCodec, HeaderClaimingMoreDataThanTheFileCanHoldIsRefused)
{
	// Deflate packs at most 1032 bytes into one: an all-black 2000 x 2000 image comes close
	// and still reads.
	TempDir tmp;
	const std::vector<uint8_t> black(2000 * 2000, 0);
	PNGCodec::writePixels(black.data(), 2000, 2000, 1, tmp.path("black.png"));
	EXPECT_EQ(PNGCodec::read(tmp.path("black.png"))->mapHeight(), 2000u);

	// A 4 x 3 image whose header says 900000 rows, in under 200 bytes, fails before the map
	// is allocated (the bad CRC of the changed header is only a warning).
	const uint8_t pixels[12] = {};
	PNGCodec::writePixels(pixels, 4, 3, 1, tmp.path("small.png"));
	std::vector<uint8_t> file = readBytes(tmp.path("small.png"));
	ASSERT_GT(file.size(), 24u);
	// The height is the big-endian number at offset 20: 8 bytes of signature, 4 of length, 4 of
	// type and 4 of width precede it. 0x000DBBA0 is 900000, so the header claims 3.6 million
	// bytes, while 200 bytes of deflate yield at most 206400.
	file[20] = 0; file[21] = 0x0D; file[22] = 0xBB; file[23] = 0xA0; // 900000
	writeBytes(tmp.path("tall.png"), file);
	EXPECT_EQ(imFormatMessage([&]() { PNGCodec::read(tmp.path("tall.png")); }),
		"Image of 4 x 900000 pixels cannot be held in a file of " + std::to_string(file.size()) + " bytes (damaged or truncated file).");
}

TEST(PNGCodec, WriteErrors)
{
	TempDir tmp;
	// Large enough for 2 x 2 pixels at the invalid 5 bytes each.
	const uint8_t pixels[20] = {};
	EXPECT_EQ(imFormatMessage([&]() { PNGCodec::writePixels(pixels, 2, 2, 5, tmp.path("x.png")); }), "Invalid bytes pp");
	// The pixel size must be rejected before the file is opened, or an empty file would be left
	// behind.
	EXPECT_FALSE(fileExists(tmp.path("x.png")));

	const std::string missing = tmp.path("no_such_dir/x.png");
	EXPECT_EQ(imFormatMessage([&]() { PNGCodec::writePixels(pixels, 2, 2, 3, missing); }), "Failed to open '" + missing + "' for writing.");

	EXPECT_TRUE(startsWith(imFormatMessage([&]() { PNGCodec::writePixels(pixels, 0, 2, 3, tmp.path("zero.png")); }), "LibPNG error: "));
}

TEST(PNGCodec, ReadErrors)
{
	TempDir tmp;
	const std::string missing = tmp.path("missing.png");
	// Only the start is compared, because read appends a further reason after the path;
	// readMetadata's message ends with the path and is compared whole.
	EXPECT_TRUE(startsWith(imFormatMessage([&]() { PNGCodec::read(missing); }),
		"Failed to open file '" + missing + "' for reading: Failed to open file '" + missing + "': "));
	EXPECT_EQ(imFormatMessage([&]() { PNGCodec::readMetadata(missing); }), "Failed to open file '" + missing + "' for reading.");

	// Twelve bytes cover the 8-byte PNG signature, so the content is wrong and not the length.
	writeBytes(tmp.path("text.png"), std::vector<uint8_t>{ 'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!' });
	EXPECT_TRUE(startsWith(imFormatMessage([&]() { PNGCodec::read(tmp.path("text.png")); }), "LibPNG error: "));
	EXPECT_TRUE(startsWith(imFormatMessage([&]() { PNGCodec::readMetadata(tmp.path("text.png")); }), "LibPNG error: "));
}

TEST(PNGCodec, TruncatedAndCorruptFilesFailCleanly)
{
	TempDir tmp;
	std::vector<uint8_t> pixels(16 * 16 * 4);
	for(size_t i = 0; i < pixels.size(); ++i)
		pixels[i] = (uint8_t)(i * 13);
	// Four channels and one metadata entry give the file a profile, a text chunk and image data to
	// damage.
	PNGCodec::write(pixels.data(), 16, 16, 4, { { "k", "v" } }, tmp.path("valid.png"));
	const std::vector<uint8_t> valid = readBytes(tmp.path("valid.png"));

	// A cut inside the image data is reported by libpng.
	writeBytes(tmp.path("cut.png"), std::vector<uint8_t>(valid.begin(), valid.begin() + valid.size() - 30));
	// IEND takes 12 of the 30 bytes removed and the CRC of the last IDAT another 4, so the cut
	// reaches 14 bytes into the compressed data.
	EXPECT_TRUE(startsWith(imFormatMessage([&]() { PNGCodec::read(tmp.path("cut.png")); }), "LibPNG error: "));

	checkTruncatedAndCorrupt(valid, tmp.path("bad.png"), [](const std::string& p) { PNGCodec::read(p); });
	checkTruncatedAndCorrupt(valid, tmp.path("bad.png"), [](const std::string& p) { PNGCodec::readMetadata(p); }, 100);
}
