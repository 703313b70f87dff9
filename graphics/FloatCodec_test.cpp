/*
 * Writes small or sparse .float files into a temporary directory and checks what FloatCodec::read
 * makes of them: a map with the file's samples, or the message of an ImFormatExcep. The size cases
 * rest on the file's 12 bytes a pixel, the limit cases on the larger figure that the memory check
 * counts.
 */
#include "graphics/FloatCodec.h"

#include "graphics/CodecTestUtils.h"
#include "graphics/ImageMap.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace CodecTestUtils;

TEST(FloatCodec, SquareImagesOfWholePixels)
{
	struct Case
	{
		size_t bytes;
		uint64_t side; // 0: fails
	};
	// 203 bytes are 16 pixels and 11 spare bytes; 204 are 17 pixels, not a square; 11 hold no
	// whole pixel.
	const Case cases[] = { { 192, 4 }, { 203, 4 }, { 204, 0 }, { 0, 0 }, { 11, 0 }, { 12, 1 } };
	TempDir tmp;
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.bytes);
		// Rounded up so that the copy below has enough source bytes: 203 bytes need 51 floats.
		std::vector<float> values((c.bytes + 3) / 4);
		for(size_t i = 0; i < values.size(); ++i)
			values[i] = (float)i * 0.5f;
		std::vector<uint8_t> bytes(c.bytes);
		if(c.bytes > 0) // an empty vector may have no storage to copy from
			std::memcpy(bytes.data(), values.data(), c.bytes);
		writeBytes(tmp.path("f.float"), bytes);
		if(c.side == 0)
		{
			EXPECT_EQ(imFormatMessage([&]() { FloatCodec::read(tmp.path("f.float")); }), "Image has invalid size");
			continue;
		}
		Reference<Map2D> m = FloatCodec::read(tmp.path("f.float"));
		const ImageMapFloat* map = dynamic_cast<const ImageMapFloat*>(m.getPointer());
		ASSERT_TRUE(map);
		ASSERT_EQ(map->width, c.side);
		ASSERT_EQ(map->height, c.side);
		ASSERT_EQ(map->num_channels, 3u);
		EXPECT_FLOAT_EQ(map->gamma, 2.2f);
		for(size_t i = 0; i < map->numElements(); ++i)
			ASSERT_EQ(map->getData()[i], values[i]);
	}
}

TEST(FloatCodec, MissingFile)
{
	TempDir tmp;
	const std::string missing = tmp.path("missing.float");
	// Only the start is compared; the reason for the failure follows the last colon.
	EXPECT_TRUE(startsWith(imFormatMessage([&]() { FloatCodec::read(missing); }), "Error reading .float file: Failed to open file '" + missing + "': "));
}

// The side follows from the file's length, so a sparse file of a few blocks on disk can claim
// any size: it is checked against the image memory bound before the map is made.
TEST(FloatCodec, SizeOverTheImageMemoryLimitIsRefused)
{
	TempDir tmp;
	auto sparse = [&](const std::string& name, uint64_t side) {
		const std::string path = tmp.path(name);
		writeBytes(path, {});
		// The extended part reads as zeros, which the last check of this test relies on.
		EXPECT_EQ(::truncate(path.c_str(), (off_t)(side * side * 12)), 0);
		return path;
	};
	const std::string huge = sparse("huge.float", 20000);
	{
		ImageMemoryLimitGuard guard(ImageMemoryLimit::DEFAULT_LIMIT_MB);
		// The figures fit 16 bytes a pixel, rounded up: 20000 * 20000 * 16 bytes are 6103.5 MB.
		EXPECT_EQ(imFormatMessage([&]() { FloatCodec::read(huge); }),
			"Image of 20000 x 20000 pixels needs 6104 MB of memory, more than the image memory limit of 4096 MB (setting max_image_memory_mb).");
	}
	ImageMemoryLimitGuard guard(1);
	EXPECT_EQ(imFormatMessage([&]() { FloatCodec::read(sparse("over.float", 300)); }),
		"Image of 300 x 300 pixels needs 2 MB of memory, more than the image memory limit of 1 MB (setting max_image_memory_mb).");
	// 250 * 250 * 16 = 1,000,000 bytes stay under the 1,048,576 allowed.
	const Reference<Map2D> fits = FloatCodec::read(sparse("fits.float", 250));
	EXPECT_EQ(fits->mapWidth(), 250u);
	EXPECT_EQ(dynamic_cast<const ImageMapFloat&>(*fits).getData()[250 * 250 * 3 - 1], 0.f);
}
