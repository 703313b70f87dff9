/*
 * Tests the JPEG reader and writer on files made in temporary folders. Ordinary images go through
 * the codec's own writer and back, while layouts it does not produce, such as CMYK, YCCK or two
 * components, are written with libjpeg directly. Pixels are compared within tolerances because the
 * format is lossy; markers and error messages are compared exactly, or by their beginning where
 * the rest is left open. Damaged files are made by changing the bytes of good ones.
 */
#include "graphics/JPEGCodec.h"

#include "graphics/CodecTestUtils.h"
#include "graphics/ImageCodecs.h"
#include "graphics/ImageMap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <jpeglib.h>

using namespace CodecTestUtils;

namespace
{

// The profiles are generated into data/ICC_profiles beside the test programs, which run in
// that directory.
const std::string base_dir = ".";

// Writes a fixture JPEG with libjpeg directly: any colour space, any component count.
void writeFixture(const std::string& path, int width, int height, int components, J_COLOR_SPACE in_space,
	J_COLOR_SPACE file_space, const std::vector<uint8_t>& pixels)
{
	FILE* f = std::fopen(path.c_str(), "wb");
	// A failed ASSERT leaves only this function, not the calling test, and it requires a void
	// return type.
	ASSERT_TRUE(f);
	jpeg_compress_struct cinfo;
	jpeg_error_mgr jerr;
	// The standard handler ends the process on a fatal error, so a fixture that libjpeg refuses
	// stops the whole test program.
	cinfo.err = jpeg_std_error(&jerr);
	jpeg_create_compress(&cinfo);
	jpeg_stdio_dest(&cinfo, f);
	cinfo.image_width = width;
	cinfo.image_height = height;
	cinfo.input_components = components;
	cinfo.in_color_space = in_space;
	jpeg_set_defaults(&cinfo);
	// Must follow jpeg_set_defaults, which picks a file colour space from the input space. Without
	// this call the YCCK fixtures would be stored as CMYK.
	jpeg_set_colorspace(&cinfo, file_space);
	jpeg_set_quality(&cinfo, 100, TRUE);
	jpeg_start_compress(&cinfo, TRUE);
	while(cinfo.next_scanline < cinfo.image_height)
	{
		// pixels must hold width * height * components bytes, with no padding between rows.
		JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + (size_t)cinfo.next_scanline * width * components);
		jpeg_write_scanlines(&cinfo, &row, 1);
	}
	jpeg_finish_compress(&cinfo);
	jpeg_destroy_compress(&cinfo);
	std::fclose(f);
}

// Payloads of the APP2 markers of a JPEG file.
std::vector<std::vector<uint8_t>> app2Markers(const std::vector<uint8_t>& file)
{
	std::vector<std::vector<uint8_t>> markers;
	// Skips the two-byte start-of-image marker, which has no length field.
	size_t p = 2;
	// Stops at the start-of-scan marker 0xDA, because the coded data behind it is not divided into
	// segments with lengths.
	while(p + 4 <= file.size() && file[p] == 0xFF && file[p + 1] != 0xDA)
	{
		// The length is big-endian and counts its own two bytes but not the marker's. A length of
		// 16 therefore means 14 payload bytes, from p + 4 up to p + 18, where the next marker
		// begins.
		const size_t len = ((size_t)file[p + 2] << 8) | file[p + 3];
		if(file[p + 1] == 0xE2)
			markers.emplace_back(file.begin() + p + 4, file.begin() + p + 2 + len);
		p += 2 + len;
	}
	return markers;
}

Reference<ImageMapUInt8> gradient(size_t W, size_t H, size_t N)
{
	Reference<ImageMapUInt8> map = new ImageMapUInt8(W, H, N);
	// The largest value in a 32 x 16 image with 3 channels is 31 * 4 + 15 * 2 + 2 * 40 = 234, so
	// the limit of 255 is not reached there and the slope stays even.
	for(size_t y = 0; y < H; ++y)
		for(size_t x = 0; x < W; ++x)
			for(size_t c = 0; c < N; ++c)
				map->getPixel(x, y)[c] = (uint8_t)std::min<size_t>(255, x * 4 + y * 2 + c * 40); // smooth, no wrap
	return map;
}

} // namespace

TEST(JPEGCodec, ColourImagesCarryTheProfileAndReadBack)
{
	TempDir tmp;
	Reference<ImageMapUInt8> map = gradient(32, 16, 3);
	JPEGCodec::SaveOptions options;
	EXPECT_EQ(options.quality, 95);
	JPEGCodec::write(map, tmp.path("rgb.jpg"), options);

	const std::vector<std::vector<uint8_t>> markers = app2Markers(readBytes(tmp.path("rgb.jpg")));
	ASSERT_EQ(markers.size(), 1u);
	// The payload is the 12-byte identifier, the two chunk numbers and then the profile itself.
	ASSERT_EQ(markers[0].size(), 14 + ImageCodecs::sRGBProfileDataSize);
	EXPECT_EQ(std::memcmp(markers[0].data(), "ICC_PROFILE\0", 12), 0);
	EXPECT_EQ(markers[0][12], 1);
	EXPECT_EQ(markers[0][13], 1);
	EXPECT_EQ(std::memcmp(markers[0].data() + 14, ImageCodecs::sRGBProfileData, ImageCodecs::sRGBProfileDataSize), 0);

	Reference<Map2D> m = JPEGCodec::read(base_dir, tmp.path("rgb.jpg"));
	ASSERT_EQ(m->mapWidth(), 32u);
	ASSERT_EQ(m->mapHeight(), 16u);
	ASSERT_EQ(m->channelCount(), 3u);
	EXPECT_FLOAT_EQ(m->gammaExponent(), 2.2f);
	// read returns the base type, so the cast also checks that the decoder produced an 8-bit map.
	const ImageMapUInt8* back = dynamic_cast<const ImageMapUInt8*>(m.getPointer());
	ASSERT_TRUE(back);
	for(size_t i = 0; i < back->numElements(); ++i)
		ASSERT_NEAR(back->getData()[i], map->getData()[i], 20) << i; // lossy, chroma subsampled
}

TEST(JPEGCodec, GreyImagesAreGreyscaleWithoutTheRGBProfile)
{
	TempDir tmp;
	Reference<ImageMapUInt8> map = gradient(16, 8, 1);
	JPEGCodec::write(map, tmp.path("grey.jpg"), JPEGCodec::SaveOptions());
	EXPECT_TRUE(app2Markers(readBytes(tmp.path("grey.jpg"))).empty());

	Reference<Map2D> m = JPEGCodec::read(base_dir, tmp.path("grey.jpg"));
	ASSERT_EQ(m->channelCount(), 1u);
	const ImageMapUInt8* back = dynamic_cast<const ImageMapUInt8*>(m.getPointer());
	ASSERT_TRUE(back);
	// Grey has no colour conversion and no subsampled chroma, so the limit is 4 instead of the 20
	// allowed for colour.
	for(size_t i = 0; i < back->numElements(); ++i)
		ASSERT_NEAR(back->getData()[i], map->getData()[i], 4) << i;
}

TEST(JPEGCodec, FourComponentFilesAreConvertedThroughTheProfiles)
{
	struct Case
	{
		const char* name;
		J_COLOR_SPACE file_space;
		uint8_t stored[4]; // inverted CMYK as Adobe stores it: 255 means no ink
		int min_rgb[3];
		int max_rgb[3];
	};
	// The results are ranges because the profiles do not map paper and inks to pure RGB values.
	// White is stored both as CMYK and as YCCK, and both must come out nearly white. In the black
	// case only the fourth component is 0, full ink, so no channel may exceed 20.
	const Case cases[] = {
		{ "CMYK white", JCS_CMYK, { 255, 255, 255, 255 }, { 245, 245, 245 }, { 255, 255, 255 } },
		{ "YCCK white", JCS_YCCK, { 255, 255, 255, 255 }, { 245, 245, 245 }, { 255, 255, 255 } },
		{ "CMYK full black ink", JCS_CMYK, { 255, 255, 255, 0 }, { 0, 0, 0 }, { 20, 20, 20 } },
		{ "CMYK cyan", JCS_CMYK, { 0, 255, 255, 255 }, { 0, 200, 200 }, { 40, 255, 255 } },
	};
	TempDir tmp;
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		// A uniform image has no edges for the compression to blur, so one pixel in the middle can
		// stand for the colour.
		std::vector<uint8_t> pixels;
		for(int i = 0; i < 16 * 16; ++i)
			pixels.insert(pixels.end(), c.stored, c.stored + 4);
		writeFixture(tmp.path("cmyk.jpg"), 16, 16, 4, JCS_CMYK, c.file_space, pixels);

		Reference<Map2D> m = JPEGCodec::read(base_dir, tmp.path("cmyk.jpg"));
		ASSERT_EQ(m->channelCount(), 3u);
		const ImageMapUInt8* map = dynamic_cast<const ImageMapUInt8*>(m.getPointer());
		ASSERT_TRUE(map);
		const uint8_t* p = map->getPixel(8, 8);
		for(int k = 0; k < 3; ++k)
		{
			EXPECT_GE(p[k], c.min_rgb[k]) << "component " << k;
			EXPECT_LE(p[k], c.max_rgb[k]) << "component " << k;
		}
	}
}

TEST(JPEGCodec, CMYKWithoutTheProfileFolderNamesTheProfile)
{
	TempDir tmp;
	writeFixture(tmp.path("cmyk.jpg"), 8, 8, 4, JCS_CMYK, JCS_CMYK, std::vector<uint8_t>(8 * 8 * 4, 255));
	// The temporary folder is passed as base_dir and holds no data folder, so opening the first
	// profile fails. The image itself is valid, which shows that the profiles are needed only once
	// CMYK pixels are to be converted.
	const std::string msg = imFormatMessage([&]() { JPEGCodec::read(tmp.dir, tmp.path("cmyk.jpg")); });
	EXPECT_TRUE(startsWith(msg, "Failed to open file '" + tmp.dir + "/data/ICC_profiles/USWebCoatedSWOP.icc': ")) << msg;
}

TEST(JPEGCodec, Errors)
{
	TempDir tmp;
	// JCS_UNKNOWN makes libjpeg store the components as they are, which permits a count of two.
	// The reader gets through the header and the start of decoding and then refuses the count.
	writeFixture(tmp.path("two.jpg"), 8, 8, 2, JCS_UNKNOWN, JCS_UNKNOWN, std::vector<uint8_t>(8 * 8 * 2, 9));
	EXPECT_EQ(imFormatMessage([&]() { JPEGCodec::read(base_dir, tmp.path("two.jpg")); }),
		"Invalid num components 2: Only 1, 3 or 4 component JPEGs are currently supported.");

	const std::string missing = tmp.path("missing.jpg");
	EXPECT_TRUE(startsWith(imFormatMessage([&]() { JPEGCodec::read(base_dir, missing); }), "Failed to open file '" + missing + "': "));

	// The bytes lack the start-of-image marker, so libjpeg fails while reading the header and its
	// own text follows the prefix.
	writeBytes(tmp.path("text.jpg"), std::vector<uint8_t>(100, 'x'));
	EXPECT_TRUE(startsWith(imFormatMessage([&]() { JPEGCodec::read(base_dir, tmp.path("text.jpg")); }), "Error while reading JPEG file: Not a JPEG file"));

	// libjpeg refuses two channels as greyscale input.
	EXPECT_TRUE(startsWith(imFormatMessage([&]() { JPEGCodec::write(gradient(4, 4, 2), tmp.path("ga.jpg"), JPEGCodec::SaveOptions()); }),
		"Error while writing JPEG file: "));
	// The folder no_dir does not exist, so the write fails on opening the file, before anything is
	// encoded.
	const std::string bad_dir = tmp.path("no_dir/x.jpg");
	EXPECT_TRUE(startsWith(imFormatMessage([&]() { JPEGCodec::write(gradient(4, 4, 3), bad_dir, JPEGCodec::SaveOptions()); }),
		"Failed to open file '" + bad_dir + "': "));
}

TEST(JPEGCodec, HeaderClaimingMorePixelsThanTheFileCanCodeIsRefused)
{
	// A uniform image costs the fewest bits per block and still reads.
	TempDir tmp;
	Reference<ImageMapUInt8> flat = new ImageMapUInt8(256, 256, 1);
	// JPEG subtracts 128 from each sample before its transform, so this grey gives blocks of
	// zeros, the cheapest there are.
	std::fill(flat->getData(), flat->getData() + flat->numElements(), (uint8_t)128);
	JPEGCodec::write(flat, tmp.path("flat.jpg"), JPEGCodec::SaveOptions());
	// The reader's limit of 512 pixels per byte asks for at least 65536 / 512 = 128 bytes here,
	// which the real file must satisfy.
	EXPECT_EQ(JPEGCodec::read(base_dir, tmp.path("flat.jpg"))->mapWidth(), 256u);

	// The frame header of a 16 x 8 file changed to say 60000 x 60000.
	JPEGCodec::write(gradient(16, 8, 1), tmp.path("small.jpg"), JPEGCodec::SaveOptions());
	std::vector<uint8_t> b = readBytes(tmp.path("small.jpg"));
	size_t sof = 0;
	// Finds the first baseline frame header, 0xFF 0xC0. The bound i + 9 keeps the size bytes up to
	// sof + 8 inside the file, and 0 means not found.
	for(size_t i = 2; i + 9 < b.size() && !sof; ++i)
		if(b[i] == 0xFF && b[i + 1] == 0xC0)
			sof = i;
	ASSERT_NE(sof, 0u);
	// The marker and the length take two bytes each and the sample precision one, so the height
	// starts at offset 5 and the width at 7. 0xEA60 = 234 * 256 + 96 = 60000.
	b[sof + 5] = 0xEA; b[sof + 6] = 0x60; // height 60000
	b[sof + 7] = 0xEA; b[sof + 8] = 0x60; // width 60000
	writeBytes(tmp.path("huge.jpg"), b);
	// The message shows that the file-size check acts first, ahead of the memory limit, which is
	// tested after it.
	EXPECT_EQ(imFormatMessage([&]() { JPEGCodec::read(base_dir, tmp.path("huge.jpg")); }),
		"JPEG image of 60000 x 60000 pixels cannot be held in a file of " + std::to_string(b.size()) + " bytes (damaged or truncated file).");
}

TEST(JPEGCodec, TruncatedAndCorruptFilesFailCleanly)
{
	TempDir tmp;
	JPEGCodec::write(gradient(24, 24, 3), tmp.path("valid.jpg"), JPEGCodec::SaveOptions());
	const std::vector<uint8_t> valid = readBytes(tmp.path("valid.jpg"));
	checkTruncatedAndCorrupt(valid, tmp.path("bad.jpg"), [](const std::string& p) { JPEGCodec::read(base_dir, p); });

	// Multiplying by 7 and keeping the low byte gives uneven values: 252 is followed by 3. Stored
	// as YCCK, the image takes the reader's row-by-row path with the profile conversion, which the
	// RGB file above does not reach.
	std::vector<uint8_t> cmyk_pixels(16 * 16 * 4);
	for(size_t i = 0; i < cmyk_pixels.size(); ++i)
		cmyk_pixels[i] = (uint8_t)(i * 7);
	writeFixture(tmp.path("cmyk.jpg"), 16, 16, 4, JCS_CMYK, JCS_YCCK, cmyk_pixels);
	checkTruncatedAndCorrupt(readBytes(tmp.path("cmyk.jpg")), tmp.path("bad.jpg"), [](const std::string& p) { JPEGCodec::read(base_dir, p); }, 100, 25);
}
