/*
 * Tests the choice of a reader by file name, the type a KTX file loads as, and the embedded sRGB
 * profile. The first test writes the same valid PNG or JPEG bytes under many names and recognises
 * the chosen codec by its error text. The profile test walks the ICC data by byte offset: header,
 * tag table, then single tags found through that table. It ends by letting Little CMS use the
 * profile.
 */
#include "graphics/ImageCodecs.h"

#include "graphics/CodecTestUtils.h"
#include "graphics/CompressedImage.h"
#include "graphics/ImageMap.h"
#include "graphics/JPEGCodec.h"
#include "graphics/PNGCodec.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstring>

using namespace CodecTestUtils;

namespace
{

// ICC data is big-endian, so these helpers assemble numbers byte by byte whatever the host order.
// The casts come before the shifts because a byte of 128 or more shifted by 24 would not fit an
// int.
uint32_t be32(const uint8_t* p) { return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3]; }
uint16_t be16(const uint8_t* p) { return (uint16_t)((p[0] << 8) | p[1]); }
std::string sig(const uint8_t* p) { return std::string((const char*)p, 4); }
// Signed fixed point with 16 fraction bits: 0x00018000 gives 1.5.
double s15Fixed16(const uint8_t* p) { return (int32_t)be32(p) / 65536.0; }

} // namespace

TEST(ImageCodecs, ChoosesTheReaderByExtensionAlone)
{
	TempDir tmp;
	const uint8_t pixels[4 * 3] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 };
	PNGCodec::writePixels(pixels, 2, 2, 3, tmp.path("src.png"));
	const std::vector<uint8_t> png = readBytes(tmp.path("src.png"));
	Reference<ImageMapUInt8> jpeg_map = new ImageMapUInt8(8, 8, 3);
	// memset counts bytes, which equals numElements here because each component is one byte.
	std::memset(jpeg_map->getData(), 90, jpeg_map->numElements());
	JPEGCodec::write(jpeg_map, tmp.path("src.jpg"), JPEGCodec::SaveOptions());
	const std::vector<uint8_t> jpeg = readBytes(tmp.path("src.jpg"));

	struct Case
	{
		std::string name;
		const std::vector<uint8_t>* content;
		std::string expected; // message prefix; empty: loads
	};
	// Content that does not match the name must fail inside the codec the name selects; a loader
	// that looked at the bytes would succeed instead. The list also covers upper case, a name that
	// is nothing but an extension, and a second extension that hides the first.
	const Case cases[] = {
		{ "image.png", &png, "" },
		{ "IMAGE.PNG", &png, "" },
		{ ".png", &png, "" },
		{ "photo.JPG", &png, "Error while reading JPEG file: " },
		{ "photo.Jpeg", &png, "Error while reading JPEG file: " },
		{ "photo.png", &jpeg, "LibPNG error: " },
		{ "photo.jpg", &jpeg, "" },
		{ "scan.TIFF", &png, "Failed to open file '" },
		{ "scan.tif", &png, "Failed to open file '" },
		{ "sky.HDR", &png, "Invalid width or height" },
		{ "tex.ktx", &png, "Invalid file id" },
		{ "pic.gif", &png, "failed to open gif file '" },
		{ "pic.exr", &png, "Error reading EXR file: " },
		{ "pic.bmp", &png, "Invalid offset" },
		{ "pic.tga", &png, "Invalid TGA bit-depth: " },
		{ "pic.float", &png, "Image has invalid size" },
		{ "image.png.bak", &png, "Unhandled image format ('bak')" },
		{ "no_extension", &png, "Unhandled image format ('')" },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		const std::string path = tmp.path(c.name);
		writeBytes(path, *c.content);
		if(c.expected.empty())
		{
			Reference<Map2D> m = ImageCodecs::loadImage(".", path);
			EXPECT_TRUE(m.nonNull());
			// The returned reference must be the sole owner, so a codec that kept or leaked one
			// would show here.
			EXPECT_EQ(m->getRefCount(), 1);
		}
		else
			EXPECT_TRUE(startsWith(imFormatMessage([&]() { ImageCodecs::loadImage(".", path); }), c.expected))
				<< imFormatMessage([&]() { ImageCodecs::loadImage(".", path); });
	}
}

TEST(ImageCodecs, KTXFilesGiveCompressedImages)
{
	TempDir tmp;
	std::vector<uint8_t> ktx = { 0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A, 0x01, 0x02, 0x03, 0x04 };
	const uint32_t fields[] = { 0, 1, 0, 0x83F0, 0x1907, 4, 4, 0, 0, 1, 1, 0, 8 };
	// Each field is appended with its lowest byte first: 0x1907 becomes 07 19 00 00.
	for(uint32_t f : fields)
		for(int i = 0; i < 4; ++i)
			ktx.push_back((uint8_t)(f >> (8 * i)));
	// The 8 bytes appended here equal the last field.
	ktx.resize(ktx.size() + 8, 0x55);
	writeBytes(tmp.path("t.KTX"), ktx);
	Reference<Map2D> m = ImageCodecs::loadImage(".", tmp.path("t.KTX"));
	EXPECT_TRUE(m.isType<CompressedImage>());
	EXPECT_FALSE(m.isType<ImageMapFloat>());
}

// The embedded profile is the Little CMS built-in sRGB profile in its stable form.
TEST(ImageCodecs, EmbeddedSRGBProfile)
{
	const uint8_t* p = ImageCodecs::sRGBProfileData;
	// This has to stop the test on failure, because the reads below use fixed offsets that rely on
	// all 592 bytes being there.
	ASSERT_EQ(ImageCodecs::sRGBProfileDataSize, 592u);
	EXPECT_EQ(be32(p), 592u);
	EXPECT_EQ(sig(p + 4), "lcms");
	EXPECT_EQ(be32(p + 8), 0x04300000u); // version 4.3
	EXPECT_EQ(sig(p + 12), "mntr");
	EXPECT_EQ(sig(p + 16), "RGB ");
	EXPECT_EQ(sig(p + 20), "XYZ ");
	// The creation time is pinned as well, so swapping in a newly generated profile is noticed.
	const uint16_t date[6] = { be16(p + 24), be16(p + 26), be16(p + 28), be16(p + 30), be16(p + 32), be16(p + 34) };
	EXPECT_EQ(std::vector<uint16_t>(date, date + 6), (std::vector<uint16_t>{ 2019, 5, 28, 6, 20, 39 }));
	EXPECT_EQ(sig(p + 36), "acsp");
	EXPECT_EQ(sig(p + 40), "MSFT");
	EXPECT_EQ(be32(p + 64), 0u); // perceptual
	// The illuminant of the connection space, D50, which the wtpt tag below repeats with more
	// digits.
	EXPECT_NEAR(s15Fixed16(p + 68), 0.9642, 1e-4);
	EXPECT_NEAR(s15Fixed16(p + 72), 1.0, 1e-4);
	EXPECT_NEAR(s15Fixed16(p + 76), 0.8249, 1e-4);
	EXPECT_EQ(sig(p + 80), "lcms");

	// The tag count follows the 128-byte header. Entries of 12 bytes start at 132, each with
	// signature, offset and size, so entry 2 begins at byte 156.
	const uint32_t count = be32(p + 128);
	std::vector<std::string> tags;
	// Maps a tag's signature to its offset and size in the profile, for the lookups below.
	std::map<std::string, std::pair<uint32_t, uint32_t>> where;
	for(uint32_t i = 0; i < count; ++i)
	{
		const uint8_t* e = p + 132 + 12 * i;
		tags.push_back(sig(e));
		where[sig(e)] = { be32(e + 4), be32(e + 8) };
		// Keeps tags within the profile before their contents are read through where.
		ASSERT_LE(be32(e + 4) + be32(e + 8), 592u);
	}
	EXPECT_EQ(tags, (std::vector<std::string>{ "desc", "cprt", "wtpt", "chad", "rXYZ", "bXYZ", "gXYZ", "rTRC", "gTRC", "bTRC", "chrm" }));

	// desc: multi-localised en-US "sRGB built-in".
	const uint8_t* desc = p + where["desc"].first;
	EXPECT_EQ(sig(desc), "mluc");
	EXPECT_EQ(std::string((const char*)desc + 16, 4), "enUS");
	std::string text;
	// The record gives the text length in bytes at 20 and its offset from the start of the tag at
	// 24. The text is UTF-16, so half the length is the number of units; zero units are skipped.
	for(uint32_t i = 0; i < be32(desc + 20) / 2; ++i)
		if(const char ch = (char)be16(desc + be32(desc + 24) + 2 * i))
			text += ch;
	EXPECT_EQ(text, "sRGB built-in");

	const struct { const char* tag; double x, y, z; } colorants[] = {
		{ "rXYZ", 0.435852, 0.222382, 0.013916 }, { "gXYZ", 0.385330, 0.717041, 0.097137 }, { "bXYZ", 0.143021, 0.060593, 0.713837 },
		{ "wtpt", 0.964203, 1.0, 0.824905 } };
	// An XYZ tag has 8 bytes of signature and reserved space before its three numbers. The
	// tolerance is narrower than one fixed-point step, which is about 1.5e-5.
	for(const auto& c : colorants)
	{
		SCOPED_TRACE(c.tag);
		const uint8_t* t = p + where[c.tag].first;
		EXPECT_EQ(sig(t), "XYZ ");
		EXPECT_NEAR(s15Fixed16(t + 8), c.x, 1e-5);
		EXPECT_NEAR(s15Fixed16(t + 12), c.y, 1e-5);
		EXPECT_NEAR(s15Fixed16(t + 16), c.z, 1e-5);
	}

	// One parametric curve of type 3 shared by the three channels, with the sRGB parameters.
	EXPECT_EQ(where["rTRC"], where["gTRC"]);
	// The compared pairs hold offset and size, so equality means the three tags name the same
	// bytes and checking one curve covers them all.
	EXPECT_EQ(where["rTRC"], where["bTRC"]);
	const uint8_t* trc = p + where["rTRC"].first;
	EXPECT_EQ(sig(trc), "para");
	EXPECT_EQ(be16(trc + 8), 3);
	// In order g, a, b, c, d: the curve is (a x + b)^g from d upwards and c x below it. The two
	// parts meet at 0.04045, where both give about 0.00313.
	const double expected[5] = { 2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045 };
	for(int i = 0; i < 5; ++i)
		EXPECT_NEAR(s15Fixed16(trc + 12 + 4 * i), expected[i], 1e-4) << i;

	const uint8_t* chrm = p + where["chrm"].first;
	EXPECT_EQ(sig(chrm), "chrm");
	// x and y for red, green and blue in turn. These are unsigned fixed-point numbers, so be32 is
	// divided directly instead of going through s15Fixed16.
	const double primaries[6] = { 0.64, 0.33, 0.30, 0.60, 0.15, 0.06 };
	for(int i = 0; i < 6; ++i)
		EXPECT_NEAR(be32(chrm + 12 + 4 * i) / 65536.0, primaries[i], 1e-4) << i;

	// Little CMS reads it as sRGB: converting from its own sRGB profile changes nothing.
	cmsHPROFILE embedded = cmsOpenProfileFromMem(p, 592);
	// Little CMS returns null for a profile it cannot open, so the test stops before using the
	// handle.
	ASSERT_TRUE(embedded);
	cmsHPROFILE builtin = cmsCreate_sRGBProfile();
	// The built-in profile is the input and the embedded one the output. If they describe the same
	// space the two conversions cancel, leaving at most a rounding step of 1.
	cmsHTRANSFORM t = cmsCreateTransform(builtin, TYPE_RGB_8, embedded, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
	ASSERT_TRUE(t);
	const uint8_t in[5][3] = { { 0, 0, 0 }, { 255, 255, 255 }, { 200, 30, 90 }, { 12, 240, 128 }, { 128, 128, 128 } };
	uint8_t out[5][3];
	cmsDoTransform(t, in, out, 5);
	for(int i = 0; i < 5; ++i)
		for(int c = 0; c < 3; ++c)
			EXPECT_NEAR(out[i][c], in[i][c], 1) << i << ", " << c;
	// Little CMS handles are plain pointers to C objects, so each needs its own release call.
	cmsDeleteTransform(t);
	cmsCloseProfile(builtin);
	cmsCloseProfile(embedded);
}

// The same extensions as the readers of loadImage, in any case; the name alone decides.
TEST(ImageCodecs, ReadableExtensionsAreThoseOfTheReaders)
{
	// One name for each entry of the reader table; an extension added there belongs here too. No
	// files are created, since the name is all that counts.
	for(const char* path : { "a.jpg", "a.JPEG", "b/c.tga", "d.Bmp", "e.png", "f.tif", "g.TIFF", "h.exr", "i.float", "j.gif", "k.hdr", "l.ktx" })
		EXPECT_TRUE(ImageCodecs::hasReadableImageExtension(path)) << path;
	// A bare "png" has no dot and so no extension, a.png.exe counts as exe, and a.jp shows that
	// the start of a known extension is not enough.
	for(const char* path : { "a", "a.sh", "a.desktop", "png", "a.png.exe", "a.jp", "" })
		EXPECT_FALSE(ImageCodecs::hasReadableImageExtension(path)) << path;
}
