/*
 * Builds small KTX files in memory, writes them to a temporary directory and checks what
 * KTXCodec::read returns or which ImFormatExcep text it throws. KTXFile holds the header fields
 * and levels; a test changes the ones it is about and calls bytes() to get the file image. The
 * header counts are independent of the data present, so a test can make them disagree. Damage the
 * struct cannot express is patched into the bytes afterwards, at offsets that rely on the 64-byte
 * header.
 */
#include "graphics/KTXCodec.h"

#include "graphics/CodecTestUtils.h"
#include "graphics/CompressedImage.h"

#include <gtest/gtest.h>

using namespace CodecTestUtils;

namespace
{

struct KTXFile
{
	bool big_endian = false;
	uint32_t width = 8, height = 4, depth = 0, array_elements = 0, faces = 1, mip_levels = 2;
	std::vector<uint8_t> key_values;
	// mip_levels is not derived from this list: change both together for a valid file, or one
	// alone for a header that lies.
	std::vector<std::vector<uint8_t>> levels = { std::vector<uint8_t>(16, 0xA1), std::vector<uint8_t>(8, 0xB2) };

	// Appends v as four bytes in the chosen order. Header fields and level sizes all go through
	// here, so big_endian switches the whole file at once.
	void put(std::vector<uint8_t>& b, uint32_t v) const
	{
		for(int i = 0; i < 4; ++i)
			b.push_back((uint8_t)(big_endian ? v >> (24 - 8 * i) : v >> (8 * i)));
	}

	std::vector<uint8_t> bytes() const
	{
		std::vector<uint8_t> b = { 0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A };
		// Goes through put as well, so the stored bytes are 01 02 03 04 or 04 03 02 01, which is
		// how a reader can tell the order.
		put(b, 0x04030201);
		// Twelve fields follow the 12-byte id and the 4-byte marker, so the header ends at byte 12
		// + 4 + 48 = 64.
		for(uint32_t v : { 0u, 1u, 0u, 0x83F1u, 0x1907u, width, height, depth, array_elements, faces, mip_levels, (uint32_t)key_values.size() })
			put(b, v);
		b.insert(b.end(), key_values.begin(), key_values.end());
		for(const std::vector<uint8_t>& level : levels)
		{
			// The size excludes the fill bytes: a 10-byte level is stored as size 10, 10 data
			// bytes and 2 of fill.
			put(b, (uint32_t)level.size());
			b.insert(b.end(), level.begin(), level.end());
			// The fill value differs from the level bytes the tests use, so fill taken for data
			// shows up in the comparison.
			while(b.size() % 4)
				b.push_back(0xEE);
		}
		return b;
	}
};

} // namespace

TEST(KTXCodec, ReadsLevelsInEitherByteOrder)
{
	TempDir tmp;
	for(bool big_endian : { false, true })
	{
		SCOPED_TRACE(big_endian);
		KTXFile k;
		k.big_endian = big_endian;
		// Eight bytes the reader has to step over; otherwise it would take 1, 2, 3, 4 for the
		// first level's size.
		k.key_values = { 1, 2, 3, 4, 5, 6, 7, 8 };
		k.levels = { std::vector<uint8_t>(10, 0xA1), std::vector<uint8_t>(4, 0xB2) }; // 2 fill bytes after the first
		writeBytes(tmp.path("t.ktx"), k.bytes());

		Reference<Map2D> m = KTXCodec::read(tmp.path("t.ktx"));
		const CompressedImage* image = dynamic_cast<const CompressedImage*>(m.getPointer());
		ASSERT_TRUE(image);
		EXPECT_EQ(image->mapWidth(), 8u);
		EXPECT_EQ(image->mapHeight(), 4u);
		EXPECT_EQ(image->channelCount(), 3u);
		EXPECT_FLOAT_EQ(image->gammaExponent(), 2.2f);
		EXPECT_FLOAT_EQ(image->half_texel_s, 0.5f / 8);
		EXPECT_EQ(image->gl_type, 0u);
		EXPECT_EQ(image->gl_type_size, 1u);
		EXPECT_EQ(image->gl_internal_format, 0x83F1u);
		EXPECT_EQ(image->gl_base_internal_format, 0x1907u);
		ASSERT_EQ(image->mipmap_levels.size(), 2u);
		EXPECT_EQ(image->mipmap_levels[0], k.levels[0]);
		EXPECT_EQ(image->mipmap_levels[1], k.levels[1]);
		// 10 + 4: the two fill bytes are not counted.
		EXPECT_EQ(image->byteSize(), 14u);
	}
}

TEST(KTXCodec, ZeroMipLevelsMeansOne)
{
	TempDir tmp;
	KTXFile k;
	// The header says 0 while one level follows, and that level must still be read.
	k.mip_levels = 0;
	k.levels = { std::vector<uint8_t>(8, 7) };
	writeBytes(tmp.path("t.ktx"), k.bytes());
	Reference<Map2D> m = KTXCodec::read(tmp.path("t.ktx"));
	ASSERT_EQ(dynamic_cast<const CompressedImage*>(m.getPointer())->mipmap_levels.size(), 1u);
}

TEST(KTXCodec, Errors)
{
	auto withField = [](void (*set)(KTXFile&)) { KTXFile k; set(k); return k.bytes(); };
	std::vector<uint8_t> bad_endianness = KTXFile().bytes();
	// Byte 12 is the first of the marker, right after the id.
	bad_endianness[12] = 0x05;
	std::vector<uint8_t> cut_level = KTXFile().bytes();
	// The default file has 64 + 20 + 12 = 96 bytes; the 86 left end inside the second level's size
	// field.
	cut_level.resize(cut_level.size() - 10);
	std::vector<uint8_t> no_endianness = KTXFile().bytes();
	// Keeps the id and two of the marker's four bytes.
	no_endianness.resize(14);
	// Sixteen bytes, enough for a full 12-byte id, so the id comparison fails and not the read, as
	// it does with 8 bytes.
	std::vector<uint8_t> png_signature = { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R' };

	struct Case
	{
		const char* name;
		std::vector<uint8_t> file;
		// Empty marks the one case whose level size is overwritten in the loop below.
		std::string message;
	};
	const Case cases[] = {
		{ "PNG data", png_signature, "Invalid file id" },
		{ "8 bytes", std::vector<uint8_t>(8, 0xAB), "Read past end of file." },
		{ "no endianness", no_endianness, "Read past end of file." },
		{ "bad endianness", bad_endianness, "invalid endianness value." },
		{ "array", withField([](KTXFile& k) { k.array_elements = 2; }), "numberOfArrayElements > 0 not supported." },
		{ "3-D", withField([](KTXFile& k) { k.depth = 4; }), "pixelDepth > 1 not supported." },
		{ "cube map", withField([](KTXFile& k) { k.faces = 6; }), "numberOfFaces != 1 not supported." },
		{ "key-value data past the end", withField([](KTXFile& k) { k.key_values.assign(8, 0); k.levels.clear(); k.mip_levels = 1; }),
			"Read past end of file." },
		{ "cut in a level", cut_level, "Read past end of file." },
		{ "more levels than the file holds", withField([](KTXFile& k) { k.mip_levels = 0xFFFFFFFF; }), "Read past end of file." },
		{ "level size past the end", withField([](KTXFile& k) { k.levels = { std::vector<uint8_t>(4, 1) }; k.mip_levels = 1; }), "" },
	};
	TempDir tmp;
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		std::vector<uint8_t> file = c.file;
		if(c.message.empty())
		{
			// Claim a 4 GB level in a tiny file: must fail before allocating it.
			file[64] = file[65] = file[66] = file[67] = 0xFF; // the level size
			writeBytes(tmp.path("t.ktx"), file);
			EXPECT_EQ(imFormatMessage([&]() { KTXCodec::read(tmp.path("t.ktx")); }), "Read past end of file.");
			continue;
		}
		writeBytes(tmp.path("t.ktx"), file);
		EXPECT_EQ(imFormatMessage([&]() { KTXCodec::read(tmp.path("t.ktx")); }), c.message);
	}

	// A level whose data ends at the end of the file but whose fill bytes are missing.
	KTXFile k;
	// 64 + 4 + 10 + 2 = 80 bytes, cut to 78. The level itself can be read; stepping over its fill
	// is what fails, hence a different message from the cases above.
	k.levels = { std::vector<uint8_t>(10, 1) };
	k.mip_levels = 1;
	std::vector<uint8_t> no_fill = k.bytes();
	no_fill.resize(no_fill.size() - 2);
	writeBytes(tmp.path("t.ktx"), no_fill);
	EXPECT_EQ(imFormatMessage([&]() { KTXCodec::read(tmp.path("t.ktx")); }), "Invalid read index for setReadIndex().");

	const std::string missing = tmp.path("missing.ktx");
	// Only the start is compared, as the rest is the file layer's own text.
	EXPECT_TRUE(startsWith(imFormatMessage([&]() { KTXCodec::read(missing); }), "Failed to open file '" + missing + "': "));
}

TEST(KTXCodec, TruncatedAndCorruptFilesFailCleanly)
{
	TempDir tmp;
	KTXFile k;
	// Matches the three levels below, so the intact file is valid and damage can strike any of
	// them.
	k.mip_levels = 3;
	k.levels = { std::vector<uint8_t>(64, 1), std::vector<uint8_t>(16, 2), std::vector<uint8_t>(8, 3) };
	checkTruncatedAndCorrupt(k.bytes(), tmp.path("bad.ktx"), [](const std::string& p) { KTXCodec::read(p); }, 200);
}

// The declared size is checked against the image memory bound although the levels stay
// compressed here: whoever decodes or uploads them takes memory for that size.
TEST(KTXCodec, DeclaredSizeOverTheImageMemoryLimitIsRefused)
{
	TempDir tmp;
	KTXFile k;
	k.width = 20000;
	k.height = 20000;
	writeBytes(tmp.path("huge.ktx"), k.bytes());
	{
		// The inner block ends this guard before the 1 MB one is made. The message fits 16 bytes
		// per pixel: 20000 x 20000 x 16 bytes is 6103.5 MB, rounded up.
		ImageMemoryLimitGuard guard(ImageMemoryLimit::DEFAULT_LIMIT_MB);
		EXPECT_EQ(imFormatMessage([&]() { KTXCodec::read(tmp.path("huge.ktx")); }),
			"Image of 20000 x 20000 pixels needs 6104 MB of memory, more than the image memory limit of 4096 MB (setting max_image_memory_mb).");
	}
	// Straddles 1 MB (1048576 bytes): 250 x 250 x 16 = 1000000 fits, while 300 x 250 x 16 =
	// 1200000 does not and is reported as 2 MB.
	k.width = k.height = 250;
	writeBytes(tmp.path("fits.ktx"), k.bytes());
	k.width = 300;
	writeBytes(tmp.path("over.ktx"), k.bytes());
	ImageMemoryLimitGuard guard(1);
	EXPECT_EQ(KTXCodec::read(tmp.path("fits.ktx"))->mapWidth(), 250u);
	EXPECT_EQ(imFormatMessage([&]() { KTXCodec::read(tmp.path("over.ktx")); }),
		"Image of 300 x 250 pixels needs 2 MB of memory, more than the image memory limit of 1 MB (setting max_image_memory_mb).");
}
