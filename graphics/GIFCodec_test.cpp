#include "graphics/GIFCodec.h"

#include "graphics/CodecTestUtils.h"
#include "graphics/ImageMap.h"

#include <gtest/gtest.h>
#include <gif_lib.h>

using namespace CodecTestUtils;

namespace
{

struct Frame
{
	int width, height;
	std::vector<GifByteType> raster;
	std::vector<GifColorType> local_palette; // empty: none
};

// Writes a GIF with giflib: optional global palette, then the frames.
void writeFixture(const std::string& path, int screen_w, int screen_h, const std::vector<GifColorType>& global_palette,
	const std::vector<Frame>& frames)
{
	int err = 0;
	GifFileType* gif = EGifOpenFileName(path.c_str(), false, &err);
	ASSERT_TRUE(gif);
	EGifSetGifVersion(gif, true);
	ColorMapObject* global = global_palette.empty() ? nullptr : GifMakeMapObject((int)global_palette.size(), global_palette.data());
	ASSERT_EQ(EGifPutScreenDesc(gif, screen_w, screen_h, 8, 0, global), GIF_OK);
	for(const Frame& f : frames)
	{
		ColorMapObject* local = f.local_palette.empty() ? nullptr : GifMakeMapObject((int)f.local_palette.size(), f.local_palette.data());
		ASSERT_EQ(EGifPutImageDesc(gif, 0, 0, f.width, f.height, false, local), GIF_OK);
		for(int y = 0; y < f.height; ++y)
			ASSERT_EQ(EGifPutLine(gif, const_cast<GifByteType*>(f.raster.data() + (size_t)y * f.width), f.width), GIF_OK);
		if(local)
			GifFreeMapObject(local);
	}
	EGifCloseFile(gif, &err);
	if(global)
		GifFreeMapObject(global);
}

const std::vector<GifColorType> palette4 = { { 0, 0, 0 }, { 255, 0, 0 }, { 0, 255, 0 }, { 0, 0, 255 } };

} // namespace

TEST(GIFCodec, FirstFrameThroughThePalette)
{
	TempDir tmp;
	writeFixture(tmp.path("anim.gif"), 3, 2, palette4,
		{ { 3, 2, { 1, 2, 3, 0, 1, 2 }, {} }, { 3, 2, { 3, 3, 3, 3, 3, 3 }, {} } });
	Reference<Map2D> m = GIFCodec::read(tmp.path("anim.gif"));
	ASSERT_EQ(m->mapWidth(), 3u);
	ASSERT_EQ(m->mapHeight(), 2u);
	ASSERT_EQ(m->channelCount(), 3u);
	EXPECT_FLOAT_EQ(m->gammaExponent(), 2.2f);
	EXPECT_EQ(mapValues<ImageMapUInt8>(m), (std::vector<int>{ 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0 }));
}

TEST(GIFCodec, LocalPaletteAndIndicesPastThePalette)
{
	TempDir tmp;
	writeFixture(tmp.path("local.gif"), 2, 1, {}, { { 2, 1, { 1, 0 }, { { 10, 20, 30 }, { 40, 50, 60 } } } });
	EXPECT_EQ(mapValues<ImageMapUInt8>(GIFCodec::read(tmp.path("local.gif"))), (std::vector<int>{ 40, 50, 60, 10, 20, 30 }));

	// Shrink the global palette of a written file from 4 entries to 2; index 3 then lies
	// past it and gives black.
	writeFixture(tmp.path("four.gif"), 2, 1, palette4, { { 2, 1, { 1, 3 }, {} } });
	std::vector<uint8_t> bytes = readBytes(tmp.path("four.gif"));
	ASSERT_EQ(bytes[10] & 0x87, 0x81);
	bytes[10] &= 0xF8;
	bytes.erase(bytes.begin() + 13 + 6, bytes.begin() + 13 + 12);
	writeBytes(tmp.path("two.gif"), bytes);
	EXPECT_EQ(mapValues<ImageMapUInt8>(GIFCodec::read(tmp.path("two.gif"))), (std::vector<int>{ 255, 0, 0, 0, 0, 0 }));
}

TEST(GIFCodec, Errors)
{
	TempDir tmp;
	writeFixture(tmp.path("empty.gif"), 4, 4, palette4, {});
	EXPECT_EQ(imFormatMessage([&]() { GIFCodec::read(tmp.path("empty.gif")); }), "Invalid ImageCount.");

	// giflib writes no file without a palette: drop the global one from a written file.
	writeFixture(tmp.path("pal.gif"), 2, 1, palette4, { { 2, 1, { 0, 1 }, {} } });
	std::vector<uint8_t> bytes = readBytes(tmp.path("pal.gif"));
	ASSERT_TRUE(bytes[10] & 0x80);
	const size_t palette_bytes = 3u << ((bytes[10] & 7) + 1);
	bytes[10] &= 0x7F;
	bytes.erase(bytes.begin() + 13, bytes.begin() + 13 + palette_bytes);
	writeBytes(tmp.path("nopal.gif"), bytes);
	EXPECT_EQ(imFormatMessage([&]() { GIFCodec::read(tmp.path("nopal.gif")); }), "Failed to get ColorMapObject (palette).");

	const std::string missing = tmp.path("missing.gif");
	EXPECT_EQ(imFormatMessage([&]() { GIFCodec::read(missing); }), "failed to open gif file '" + missing + "'");

	writeBytes(tmp.path("text.gif"), std::vector<uint8_t>(32, 'x'));
	EXPECT_EQ(imFormatMessage([&]() { GIFCodec::read(tmp.path("text.gif")); }),
		"failed to open gif file '" + tmp.path("text.gif") + "': Data is not in GIF format");
}

TEST(GIFCodec, TruncatedAndCorruptFilesFailCleanly)
{
	TempDir tmp;
	Frame f{ 16, 16, std::vector<GifByteType>(256), {} };
	for(size_t i = 0; i < f.raster.size(); ++i)
		f.raster[i] = (GifByteType)(i % 4);
	writeFixture(tmp.path("valid.gif"), 16, 16, palette4, { f, f });
	const std::vector<uint8_t> valid = readBytes(tmp.path("valid.gif"));

	writeBytes(tmp.path("cut.gif"), std::vector<uint8_t>(valid.begin(), valid.begin() + valid.size() / 2));
	EXPECT_EQ(imFormatMessage([&]() { GIFCodec::read(tmp.path("cut.gif")); }), "failed to process gif file.");

	checkTruncatedAndCorrupt(valid, tmp.path("bad.gif"), [](const std::string& p) { GIFCodec::read(p); });
}

// giflib allocates each frame as it decodes it, so frame sizes are read from the file first:
// a frame over the image memory bound is refused with its size, wherever it stands, and so
// are frames that are over it together.
TEST(GIFCodec, FramesOverTheImageMemoryLimitAreRefused)
{
	TempDir tmp;
	// Crafted: a 1 x 1 screen with a two-entry palette, a graphic control extension, then frames.
	auto craft = [](std::initializer_list<std::pair<uint16_t, uint16_t>> frames) {
		std::vector<uint8_t> b = { 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 10, 20, 30, 255, 255, 255 };
		b.insert(b.end(), { 0x21, 0xF9, 4, 0, 0, 0, 0, 0 });
		for(const auto& [w, h] : frames)
			// Descriptor, LZW code size 2, one sub-block holding clear, index 0, end.
			b.insert(b.end(), { 0x2C, 0, 0, 0, 0, (uint8_t)w, (uint8_t)(w >> 8), (uint8_t)h, (uint8_t)(h >> 8), 0, 2, 2, 0x44, 0x01, 0 });
		b.push_back(0x3B);
		return b;
	};
	writeBytes(tmp.path("one.gif"), craft({ { 1, 1 } }));
	EXPECT_EQ(mapValues<ImageMapUInt8>(GIFCodec::read(tmp.path("one.gif"))), (std::vector<int>{ 10, 20, 30 }));
	const std::vector<uint8_t> huge = craft({ { 1, 1 }, { 65535, 65535 } });
	EXPECT_LT(huge.size(), 64u);
	writeBytes(tmp.path("huge.gif"), huge);
	{
		ImageMemoryLimitGuard guard(ImageMemoryLimit::DEFAULT_LIMIT_MB);
		EXPECT_EQ(imFormatMessage([&]() { GIFCodec::read(tmp.path("huge.gif")); }),
			"Image of 65535 x 65535 pixels needs 65535 MB of memory, more than the image memory limit of 4096 MB (setting max_image_memory_mb).");
	}

	// With the bound at 1 MB: 300 x 300 counts as 1.4 MB, 250 x 250 as 0.95 MB; sixteen frames
	// of 250 x 250 hold 1,000,000 bytes of raster, seventeen more than the 1,048,576 allowed.
	const Frame big{ 300, 300, std::vector<GifByteType>(300 * 300, 1), {} };
	const Frame fits{ 250, 250, std::vector<GifByteType>(250 * 250, 2), {} };
	writeFixture(tmp.path("big.gif"), 300, 300, palette4, { big });
	writeFixture(tmp.path("fits.gif"), 250, 250, palette4, { fits });
	writeFixture(tmp.path("sixteen.gif"), 250, 250, palette4, std::vector<Frame>(16, fits));
	writeFixture(tmp.path("seventeen.gif"), 250, 250, palette4, std::vector<Frame>(17, fits));
	ImageMemoryLimitGuard guard(1);
	EXPECT_EQ(imFormatMessage([&]() { GIFCodec::read(tmp.path("big.gif")); }),
		"Image of 300 x 300 pixels needs 2 MB of memory, more than the image memory limit of 1 MB (setting max_image_memory_mb).");
	EXPECT_EQ(GIFCodec::read(tmp.path("fits.gif"))->mapWidth(), 250u);
	EXPECT_EQ(GIFCodec::read(tmp.path("sixteen.gif"))->mapWidth(), 250u);
	EXPECT_EQ(imFormatMessage([&]() { GIFCodec::read(tmp.path("seventeen.gif")); }),
		"GIF frames of 1062500 pixels in all need 2 MB of memory, more than the image memory limit of 1 MB (setting max_image_memory_mb).");
}
