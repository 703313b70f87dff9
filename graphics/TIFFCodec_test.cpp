/*
 * Tests TIFFCodec against real files in a temporary directory. Fixtures are written straight
 * through libtiff, so the reader is checked without relying on TIFFCodec::write, while other tests
 * send a map through write and read it back. For layouts libtiff would not write by itself, a test
 * loads the finished file as bytes, finds a directory entry with readTags or the same 12-byte
 * stepping, patches it in place and saves it again. Failures are compared as message text, mostly
 * in full, so rewording an error in the codec means changing it here too.
 */
#include "graphics/TIFFCodec.h"

#include "graphics/CodecTestUtils.h"
#include "graphics/ImageMap.h"
#include "graphics/LibTIFF.h"

#include <gtest/gtest.h>

using namespace CodecTestUtils;

namespace
{

// Describes one file to write; the defaults give a 4 x 3 RGB image with 8-bit samples. For strip
// files data must hold height rows of width * spp * bits / 8 bytes with no padding, because
// writeFixture indexes it by that row size.
struct Fixture
{
	uint32_t width = 4;
	uint32_t height = 3;
	uint16_t spp = 3;
	uint16_t bits = 8;
	uint16_t photometric = PHOTOMETRIC_RGB;
	uint16_t sample_format = SAMPLEFORMAT_UINT;
	uint32_t rows_per_strip = 0; // 0: leave to libtiff
	bool tiled = false;
	std::vector<uint16_t> colour_map; // 3 * 2^bits entries for palette files
	std::vector<uint8_t> data;        // all rows, as stored
};

// Returns void because the ASSERT macros need it. A failed ASSERT leaves only this function, so
// the calling test carries on to its next statement.
void writeFixture(const std::string& path, const Fixture& fx)
{
	// The handlers are process-wide in libtiff; null silences its console output for the files
	// that are broken on purpose.
	libtiff::TIFFSetErrorHandler(nullptr);
	libtiff::TIFFSetWarningHandler(nullptr);
	libtiff::TIFF* tif = libtiff::TIFFOpen(path.c_str(), "w");
	ASSERT_TRUE(tif);
	libtiff::TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, fx.width);
	libtiff::TIFFSetField(tif, TIFFTAG_IMAGELENGTH, fx.height);
	libtiff::TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, fx.bits);
	libtiff::TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, fx.spp);
	libtiff::TIFFSetField(tif, TIFFTAG_PLANARCONFIG, (uint16_t)PLANARCONFIG_CONTIG);
	libtiff::TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, fx.photometric);
	libtiff::TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, fx.sample_format);
	// RGB accounts for three of the five samples, so the other two are declared as extra samples
	// of unspecified meaning.
	if(fx.spp == 5)
	{
		uint16_t extra[2] = { EXTRASAMPLE_UNSPECIFIED, EXTRASAMPLE_UNSPECIFIED };
		libtiff::TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, (uint16_t)2, extra);
	}
	if(!fx.colour_map.empty())
	{
		// The map is three planes in a row, all red entries, then green, then blue. With 8 bits,
		// 768 entries give n = 256, so the planes start at 0, 256 and 512.
		const size_t n = fx.colour_map.size() / 3;
		libtiff::TIFFSetField(tif, TIFFTAG_COLORMAP, fx.colour_map.data(), fx.colour_map.data() + n, fx.colour_map.data() + 2 * n);
	}
	// Multiplying before dividing keeps this exact: 4 pixels of 3 samples at 16 bits are 192 / 8 =
	// 24 bytes.
	const size_t row_bytes = (size_t)fx.width * fx.spp * fx.bits / 8;
	if(fx.tiled)
	{
		libtiff::TIFFSetField(tif, TIFFTAG_TILEWIDTH, (uint32_t)16);
		libtiff::TIFFSetField(tif, TIFFTAG_TILELENGTH, (uint32_t)16);
		// One zeroed tile covers a 16 x 16 image completely; fx.data is not used on this path.
		std::vector<uint8_t> tile(16 * 16 * fx.spp * fx.bits / 8, 0);
		libtiff::TIFFWriteTile(tif, tile.data(), 0, 0, 0, 0);
	}
	else
	{
		if(fx.rows_per_strip)
			libtiff::TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, fx.rows_per_strip);
		// Rows go in from top to bottom and libtiff groups them into strips. The const_cast is
		// there because TIFFWriteScanline takes a non-const buffer.
		for(uint32_t y = 0; y < fx.height; ++y)
			ASSERT_NE(libtiff::TIFFWriteScanline(tif, const_cast<uint8_t*>(fx.data.data() + row_bytes * y), y, 0), -1);
	}
	// Closing writes out the pending data and the directory, so the file must not be read before
	// this.
	libtiff::TIFFClose(tif);
}

// Byte i is (i * mul + 1) mod 256, so mul = 7 gives 1, 8, 15 and so on. An odd mul runs through
// all 256 values before repeating, which makes shifted or swapped rows show up.
std::vector<uint8_t> pattern(size_t n, int mul)
{
	std::vector<uint8_t> v(n);
	for(size_t i = 0; i < n; ++i)
		v[i] = (uint8_t)(i * mul + 1);
	return v;
}

// Both readers take the low byte first and need the whole value to lie inside b, as they do not
// check p.
uint16_t readU16(const std::vector<uint8_t>& b, size_t p) { return (uint16_t)(b[p] | (b[p + 1] << 8)); }
// The top byte is widened before the shift so that a value of 128 or more does not land in the
// sign bit of an int.
uint32_t readU32(const std::vector<uint8_t>& b, size_t p) { return b[p] | (b[p + 1] << 8) | (b[p + 2] << 16) | ((uint32_t)b[p + 3] << 24); }

// The first directory's tags of a little-endian classic TIFF, as (tag, first value).
std::map<uint16_t, uint32_t> readTags(const std::vector<uint8_t>& b, size_t* entries_offset = nullptr)
{
	std::map<uint16_t, uint32_t> tags;
	// Header bytes 4 to 7 give the directory's offset. The directory starts with a 2-byte entry
	// count, followed by 12-byte entries.
	const uint32_t ifd = readU32(b, 4);
	const uint16_t n = readU16(b, ifd);
	if(entries_offset)
		*entries_offset = ifd + 2;
	for(uint16_t i = 0; i < n; ++i)
	{
		const size_t e = ifd + 2 + 12 * i;
		const uint16_t type = readU16(b, e + 2);
		// An entry holds the tag at 0, the type at 2, the count at 4 and the value at 8. Type 3 is
		// a 16-bit value in the first two bytes of its field. Where the values do not fit into
		// four bytes, the field is a file offset, and the map then gets that number.
		tags[readU16(b, e)] = (type == 3) ? readU16(b, e + 8) : readU32(b, e + 8);
	}
	return tags;
}

} // namespace

TEST(TIFFCodec, ReadsStripsOfEveryLayout)
{
	struct Case
	{
		const char* name;
		Fixture fx;
		uint64_t channels;
		std::vector<int> expected; // empty: the stored samples themselves
	};
	std::vector<Case> cases;
	{
		// 50 rows at 16 per strip make strips of 16, 16, 16 and 2 rows, so the short last strip is
		// covered.
		Case c{ "8-bit RGB, 16 rows per strip, 50 rows", {}, 3, {} };
		c.fx.width = 5;
		c.fx.height = 50;
		c.fx.rows_per_strip = 16;
		c.fx.data = pattern(5 * 50 * 3, 7);
		cases.push_back(c);
	}
	{
		Case c{ "8-bit RGBA", {}, 4, {} };
		c.fx.spp = 4;
		c.fx.data = pattern(4 * 3 * 4, 3);
		cases.push_back(c);
	}
	{
		Case c{ "8-bit grey + alpha", {}, 2, {} };
		c.fx.spp = 2;
		c.fx.photometric = PHOTOMETRIC_MINISBLACK;
		c.fx.data = pattern(4 * 3 * 2, 5);
		cases.push_back(c);
	}
	{
		// Expected values are spelled out because data holds bytes, not samples: 0x01, 0x02 is the
		// one sample 0x0201.
		Case c{ "16-bit grey", {}, 1, { 0x0201, 0x0403, 0xFFFE } };
		c.fx.width = 3;
		c.fx.height = 1;
		c.fx.spp = 1;
		c.fx.bits = 16;
		c.fx.photometric = PHOTOMETRIC_MINISBLACK;
		c.fx.data = { 0x01, 0x02, 0x03, 0x04, 0xFE, 0xFF }; // native (little-endian) samples
		cases.push_back(c);
	}
	{
		// Inversion is 255 - v, so 100 becomes 155.
		Case c{ "8-bit min-is-white is inverted", {}, 1, { 255, 155, 0 } };
		c.fx.width = 3;
		c.fx.height = 1;
		c.fx.spp = 1;
		c.fx.photometric = PHOTOMETRIC_MINISWHITE;
		c.fx.data = { 0, 100, 255 };
		cases.push_back(c);
	}
	{
		Case c{ "8-bit palette expands to RGB", {}, 3, { 255, 0, 0, 0, 128, 255, 255, 0, 0 } };
		c.fx.width = 3;
		c.fx.height = 1;
		c.fx.spp = 1;
		c.fx.photometric = PHOTOMETRIC_PALETTE;
		c.fx.colour_map.assign(3 * 256, 0);
		c.fx.colour_map[0] = 65535;                    // entry 0 red
		// Colour map entries are 16-bit. 128 * 257 is 0x8080, which comes down to 128 whether it
		// is divided by 257 or cut to its high byte.
		c.fx.colour_map[256 + 1] = 128 * 257;          // entry 1 green
		c.fx.colour_map[512 + 1] = 65535;              //         blue
		c.fx.data = { 0, 1, 0 };
		cases.push_back(c);
	}

	TempDir tmp;
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		writeFixture(tmp.path("f.tif"), c.fx);
		Reference<Map2D> m = TIFFCodec::read(tmp.path("f.tif"));
		ASSERT_EQ(m->mapWidth(), c.fx.width);
		ASSERT_EQ(m->mapHeight(), c.fx.height);
		ASSERT_EQ(m->channelCount(), c.channels);
		EXPECT_FLOAT_EQ(m->gammaExponent(), 2.2f);
		std::vector<int> values;
		// The cast also checks the result's type: 8-bit files must give an ImageMapUInt8 and
		// 16-bit files an ImageMapUInt16. Widening to int lets both share one comparison.
		if(c.fx.bits == 8)
		{
			const ImageMapUInt8* map = dynamic_cast<const ImageMapUInt8*>(m.getPointer());
			ASSERT_TRUE(map);
			values.assign(map->getData(), map->getData() + map->numElements());
		}
		else
		{
			const ImageMapUInt16* map = dynamic_cast<const ImageMapUInt16*>(m.getPointer());
			ASSERT_TRUE(map);
			values.assign(map->getData(), map->getData() + map->numElements());
		}
		EXPECT_EQ(values, c.expected.empty() ? std::vector<int>(c.fx.data.begin(), c.fx.data.end()) : c.expected);
	}
}

TEST(TIFFCodec, AFileWithoutRowsPerStripIsOneStrip)
{
	TempDir tmp;
	Fixture fx;
	fx.width = 6;
	fx.height = 7;
	// Equal to the height, so the pixels are already one strip and stay valid once the tag is
	// gone.
	fx.rows_per_strip = 7;
	fx.data = pattern(6 * 7 * 3, 11);
	writeFixture(tmp.path("f.tif"), fx);

	// Rename the RowsPerStrip entry (278) to a private tag nobody reads.
	std::vector<uint8_t> bytes = readBytes(tmp.path("f.tif"));
	size_t entries = 0;
	const std::map<uint16_t, uint32_t> tags = readTags(bytes, &entries);
	ASSERT_TRUE(tags.count(278));
	bool renamed = false;
	// tags.size() serves as the entry count, which holds as long as no tag occurs twice in the
	// directory.
	for(size_t i = 0; i < tags.size(); ++i)
		if(readU16(bytes, entries + 12 * i) == 278)
		{
			// Low byte first. Overwriting the tag in place keeps every offset in the file valid,
			// though the entries are no longer in ascending tag order.
			bytes[entries + 12 * i] = 0x10; // 0x8010
			bytes[entries + 12 * i + 1] = 0x80;
			renamed = true;
		}
	ASSERT_TRUE(renamed);
	writeBytes(tmp.path("f.tif"), bytes);
	ASSERT_EQ(readTags(bytes).count(278), 0u);

	Reference<Map2D> m = TIFFCodec::read(tmp.path("f.tif"));
	const ImageMapUInt8* map = dynamic_cast<const ImageMapUInt8*>(m.getPointer());
	ASSERT_TRUE(map);
	EXPECT_EQ(std::vector<uint8_t>(map->getData(), map->getData() + map->numElements()), fx.data);
}

TEST(TIFFCodec, RejectsWhatItCannotRead)
{
	struct Case
	{
		const char* name;
		Fixture fx;
		std::string message;
	};
	std::vector<Case> cases;
	{
		Case c{ "5 samples", {}, "Tiff file has unsupported number of channels: 5" };
		c.fx.spp = 5;
		c.fx.data = pattern(4 * 3 * 5, 1);
		cases.push_back(c);
	}
	{
		// Both the depth and the sample format are unsupported here; the expected message fixes
		// that the depth is reported first. The half float case below has an accepted depth and so
		// reaches the format check.
		Case c{ "32-bit float", {}, "Tiff file has unsupported number of bits per sample: 32" };
		c.fx.bits = 32;
		c.fx.sample_format = SAMPLEFORMAT_IEEEFP;
		c.fx.data = pattern(4 * 3 * 3 * 4, 1);
		cases.push_back(c);
	}
	{
		Case c{ "16-bit half float", {}, "Tiff file has unsupported sample format: 3 (only unsigned integer samples are supported)" };
		c.fx.bits = 16;
		c.fx.sample_format = SAMPLEFORMAT_IEEEFP;
		c.fx.data = pattern(4 * 3 * 3 * 2, 1);
		cases.push_back(c);
	}
	{
		Case c{ "CMYK", {}, "Tiff file has unsupported photometric interpretation: 5" };
		c.fx.spp = 4;
		c.fx.photometric = PHOTOMETRIC_SEPARATED;
		c.fx.data = pattern(4 * 3 * 4, 1);
		cases.push_back(c);
	}
	{
		// Size, depth and photometric are all acceptable, so the failure only comes when a strip
		// is requested from a tiled file.
		Case c{ "tiled", {}, "TIFFReadEncodedStrip failed." };
		c.fx.width = 16;
		c.fx.height = 16;
		c.fx.tiled = true;
		cases.push_back(c);
	}

	TempDir tmp;
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		writeFixture(tmp.path("f.tif"), c.fx);
		EXPECT_EQ(imFormatMessage([&]() { TIFFCodec::read(tmp.path("f.tif")); }), c.message);
	}
}

TEST(TIFFCodec, UncompressedImageLargerThanTheFileIsRefusedBeforeAllocating)
{
	// A 4 x 3 RGB file whose image length is changed to 65535 (or 4000000000 where stored as
	// a long): the samples cannot be in the file.
	TempDir tmp;
	Fixture fx;
	fx.data = pattern(4 * 3 * 3, 1);
	writeFixture(tmp.path("f.tif"), fx);
	std::vector<uint8_t> b = readBytes(tmp.path("f.tif"));
	size_t entries = 0;
	ASSERT_EQ(readTags(b, &entries).count(TIFFTAG_IMAGELENGTH), 1u);
	uint64_t height = 0;
	// After the last entry comes the offset of the next directory, which is zero in a file with
	// one directory and ends the loop.
	for(size_t e = entries; readU16(b, e) != 0; e += 12)
	{
		if(readU16(b, e) != TIFFTAG_IMAGELENGTH)
			continue;
		const bool is_short = readU16(b, e + 2) == 3;
		// Each row needs 4 * 3 = 12 bytes, so 65535 rows need 786420. For 4000000000 rows the
		// product passes 32 bits, hence the 64-bit height.
		height = is_short ? 65535u : 4000000000u;
		// Only as many bytes as the entry's type uses are overwritten, low byte first.
		for(int i = 0; i < (is_short ? 2 : 4); ++i)
			b[e + 8 + i] = (uint8_t)(height >> (8 * i));
		break;
	}
	writeBytes(tmp.path("tall.tif"), b);
	EXPECT_EQ(imFormatMessage([&]() { TIFFCodec::read(tmp.path("tall.tif")); }),
		"Tiff image of 4 x " + std::to_string(height) + " pixels needs " + std::to_string(height * 12) + " bytes, more than the file holds (" +
		std::to_string(b.size()) + "): damaged or truncated file.");
}

TEST(TIFFCodec, WrittenMapsReadBackUnchanged)
{
	TempDir tmp;
	for(size_t N = 1; N <= 4; ++N)
	{
		SCOPED_TRACE(N);
		ImageMapUInt8 map(4, 2, N);
		// The largest map has 4 * 2 * 4 = 32 elements, and i * 29 + 3 gives each a different byte,
		// so any mix-up of channels or rows is visible.
		for(size_t i = 0; i < map.numElements(); ++i)
			map.getData()[i] = (uint8_t)(i * 29 + 3);
		TIFFCodec::write(map, tmp.path("w.tif"));

		const std::map<uint16_t, uint32_t> tags = readTags(readBytes(tmp.path("w.tif")));
		EXPECT_EQ(tags.at(TIFFTAG_COMPRESSION), (uint32_t)COMPRESSION_LZW);
		// For N = 3 this is 12, more than the map's 2 rows, so the whole image is a single strip.
		EXPECT_EQ(tags.at(TIFFTAG_ROWSPERSTRIP), 4 * N);
		EXPECT_EQ(tags.at(TIFFTAG_ORIENTATION), (uint32_t)ORIENTATION_TOPLEFT);
		EXPECT_EQ(tags.at(TIFFTAG_PHOTOMETRIC), (uint32_t)(N <= 2 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB));
		EXPECT_EQ(tags.count(TIFFTAG_EXTRASAMPLES), (N == 2 || N == 4) ? 1u : 0u);

		Reference<Map2D> m = TIFFCodec::read(tmp.path("w.tif"));
		const ImageMapUInt8* back = dynamic_cast<const ImageMapUInt8*>(m.getPointer());
		ASSERT_TRUE(back);
		ASSERT_EQ(back->num_channels, N);
		EXPECT_EQ(std::vector<uint8_t>(back->getData(), back->getData() + back->numElements()),
			std::vector<uint8_t>(map.getData(), map.getData() + map.numElements()));
	}
}

TEST(TIFFCodec, FileErrors)
{
	TempDir tmp;
	const std::string missing = tmp.path("missing.tif");
	EXPECT_EQ(imFormatMessage([&]() { TIFFCodec::read(missing); }), "Failed to open file '" + missing + "' for reading.");
	// no_dir is never created, so opening the file for writing has to fail.
	const std::string bad_dir = tmp.path("no_dir/x.tif");
	ImageMapUInt8 map(2, 2, 3);
	EXPECT_EQ(imFormatMessage([&]() { TIFFCodec::write(map, bad_dir); }), "Failed to open file '" + bad_dir + "' for writing.");
}

TEST(TIFFCodec, TruncatedAndCorruptFilesFailCleanly)
{
	TempDir tmp;
	Fixture fx;
	fx.width = 12;
	fx.height = 10;
	fx.rows_per_strip = 3;
	fx.data = pattern(12 * 10 * 3, 5);
	writeFixture(tmp.path("valid.tif"), fx);
	checkTruncatedAndCorrupt(readBytes(tmp.path("valid.tif")), tmp.path("bad.tif"), [](const std::string& p) { TIFFCodec::read(p); });

	// The fixture above is stored uncompressed; this map comes from write and is LZW-compressed,
	// so damaged input also reaches the decoder.
	ImageMapUInt8 map(9, 7, 4);
	for(size_t i = 0; i < map.numElements(); ++i)
		map.getData()[i] = (uint8_t)(i * 3);
	TIFFCodec::write(map, tmp.path("lzw.tif"));
	checkTruncatedAndCorrupt(readBytes(tmp.path("lzw.tif")), tmp.path("bad.tif"), [](const std::string& p) { TIFFCodec::read(p); }, 200);
}

TEST(TIFFCodec, AHugeSingleStripClaimFailsWithoutTouchingItsMemory)
{
	// 188 bytes claiming a compressed 65533 x 65528 RGB image in one strip (no rows-per-strip
	// tag). The reader used to zero a strip buffer of the claimed 12.9 GB before the decoder
	// found there was nothing to decode.
	static const uint8_t file[] = {
		0x49, 0x49, 0x2a, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x80, 0x00, 0x02, 0x82, 0x81, 0x40, 0xf0, 0xa0, 0x50, 0x32, 0x1e, 0x0f, 0x08, 0xc5, 0x04, 0x18,
		0xc8, 0xff, 0x88, 0x43, 0x16, 0x8b, 0x46, 0x43, 0x72, 0x16, 0xa0, 0x50, 0x45, 0x22, 0xaf, 0x07, 0x80, 0x10, 0x31, 0x01, 0x0b, 0x00, 0x00, 0x01,
		0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0xfd, 0xff, 0xff, 0x00, 0x01, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0xf8, 0xff, 0xff, 0xff, 0x02, 0x01,
		0x03, 0x00, 0x03, 0x00, 0x00, 0x00, 0xb6, 0x00, 0x00, 0x00, 0x03, 0x21, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x06, 0x01,
		0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x11, 0x01, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x08, 0x00, 0x12, 0x01, 0x03, 0x00,
		0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x15, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x16, 0x01, 0x03, 0x01,
		0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x0c, 0x00, 0x00, 0x00, 0x17, 0x01, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x24, 0x00, 0x00, 0x00, 0x1c, 0x01,
		0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x08, 0x00, 0x08, 0x00,
	};
	TempDir tmp;
	writeBytes(tmp.path("huge.tif"), std::vector<uint8_t>(file, file + sizeof(file)));
	// Only a non-empty message is required; its wording is left open, unlike in
	// RejectsWhatItCannotRead.
	EXPECT_FALSE(imFormatMessage([&]() { TIFFCodec::read(tmp.path("huge.tif")); }).empty());
}
