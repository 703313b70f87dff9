/*
 * Tests the size check by itself and then through the PNG, JPEG, TIFF and EXR readers. The limit
 * is process-wide, so each test creates a guard object before relying on a value.
 */
#include "graphics/ImageMemoryLimit.h"

#include "graphics/CodecTestUtils.h"
#include "graphics/EXRCodec.h"
#include "graphics/ImageCodecs.h"
#include "graphics/ImageMap.h"
#include "graphics/JPEGCodec.h"
#include "graphics/PNGCodec.h"
#include "graphics/TIFFCodec.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace CodecTestUtils;

TEST(ImageMemoryLimit, DefaultTakes16KSquaredAndRefuses20KSquared)
{
	ImageMemoryLimitGuard guard(ImageMemoryLimit::DEFAULT_LIMIT_MB);
	// 16384 * 16384 * 16 bytes is exactly 4096 MB, so this also shows that an image equal to the
	// limit passes.
	ImageMemoryLimit::check(16384, 16384);
	// A zero width has to be accepted before the check divides by it.
	ImageMemoryLimit::check(0, 1u << 31);
	EXPECT_EQ(imFormatMessage([] { ImageMemoryLimit::check(20000, 20000); }),
		"Image of 20000 x 20000 pixels needs 6104 MB of memory, more than the image memory limit of 4096 MB (setting max_image_memory_mb).");
	// Claimed sizes that would overflow a product are refused too.
	EXPECT_EQ(imFormatMessage([] { ImageMemoryLimit::check(0xFFFFFFFFull, 0xFFFFFFFFull); }).rfind("Image of 4294967295 x 4294967295 pixels needs ", 0), 0u);
}

// Every reader asks before it decodes: with the limit lowered, an image just over it is refused
// with its size, one just under it reads.
TEST(ImageMemoryLimit, ReadersRefuseImagesOverTheLimit)
{
	ImageMemoryLimitGuard guard(ImageMemoryLimit::getLimitMB());
	TempDir tmp;
	// This is 16.8 MB in units of 2^20 bytes, which the message rounds up to 17, so limits of 16
	// and 18 lie on either side.
	const uint32_t w = 1100, h = 1000; // 17.6 MB at four floats a pixel
	std::vector<uint8_t> grey(w * h, 7);
	Reference<ImageMapUInt8> map = new ImageMapUInt8(w, h, 1);
	std::fill(map->getData(), map->getData() + w * h, (uint8_t)7);
	std::vector<float> floats(w * h, 0.5f);

	const struct { const char* name; std::function<void(const std::string&)> write; } formats[] = {
		{ "a.png", [&](const std::string& p) { PNGCodec::writePixels(grey.data(), w, h, 1, p); } },
		{ "a.jpg", [&](const std::string& p) { JPEGCodec::write(map, p, JPEGCodec::SaveOptions()); } },
		{ "a.tif", [&](const std::string& p) { TIFFCodec::write(*map, p); } },
		{ "a.exr", [&](const std::string& p) { EXRCodec::write(floats.data(), w, h, 1, false, p, "", EXRCodec::SaveOptions()); } },
	};
	for(const auto& f : formats)
	{
		SCOPED_TRACE(f.name);
		const std::string path = tmp.path(f.name);
		f.write(path);
		ImageMemoryLimit::setLimitMB(16);
		// The message is searched rather than compared whole, which allows for text that loading
		// puts around it.
		const std::string message = imFormatMessage([&] { ImageCodecs::loadImage(tmp.dir, path); });
		EXPECT_NE(message.find("Image of 1100 x 1000 pixels needs 17 MB of memory, more than the image memory limit of 16 MB (setting max_image_memory_mb)."),
			std::string::npos) << message;
		// Loading the same file again shows that the limit alone caused the refusal, not a damaged
		// file.
		ImageMemoryLimit::setLimitMB(18);
		EXPECT_EQ(ImageCodecs::loadImage(tmp.dir, path)->mapWidth(), w);
	}
}
