/*
 * Runs the tool on small PNG files written to a temporary directory, and checks both its exit
 * status and its console text. One test reads the results back to check size and colour for
 * several formats; the other goes through inputs that must fail.
 */
#include "scene_io/ResizeImageFile.h"

#include "core/FileUtils.h"
#include "core/TestUtils.h"
#include "graphics/ImageCodecs.h"
#include "graphics/PNGCodec.h"

#include <gtest/gtest.h>

#include <vector>

using TestUtils::TempDir;

namespace
{

// Runs the tool and returns what it printed.
std::string runTool(const std::string& source, const std::string& target, int width, int& result)
{
	// Whatever is printed between these two calls is held back and returned, so the tool must run
	// inside the pair.
	testing::internal::CaptureStdout();
	result = resizeImageFile("", source, target, width);
	return testing::internal::GetCapturedStdout();
}

} // namespace

TEST(ResizeImageFile, ResizesKeepingTheAspectRatio)
{
	TempDir dir;
	const std::string source = dir.file("in.png");
	std::vector<uint8_t> pixels(64 * 32 * 3, 128);
	PNGCodec::writePixels(pixels.data(), 64, 32, 3, source);

	for(const char* name : { "out.png", "out.JPG", "out.tiff", "out.exr" })
	{
		// Starts at a value the tool does not return, so a result that was never set cannot pass
		// as 0 or 1.
		int result = -1;
		const std::string printed = runTool(source, dir.file(name), 16, result);
		EXPECT_EQ(result, 0) << name << ": " << printed;
		EXPECT_NE(printed.find("Resize took "), std::string::npos);
		EXPECT_NE(printed.find("Done."), std::string::npos);
		const Reference<Map2D> out = ImageCodecs::loadImage("", dir.file(name));
		// 64 x 32 at width 16 is a scale of 0.25, so the height must be 8.
		EXPECT_EQ(out->mapWidth(), 16u) << name;
		EXPECT_EQ(out->mapHeight(), 8u) << name;
	}

	// A flat grey stays the same grey through linearising and re-encoding.
	const Reference<Map2D> png = ImageCodecs::loadImage("", dir.file("out.png"));
	// The tolerance of 1.5 levels accepts 127 to 129, leaving room for rounding in the two
	// conversions.
	EXPECT_NEAR(png->pixelColour(8, 4).r, 128.0f / 255.0f, 1.5f / 255.0f);
}

TEST(ResizeImageFile, FailuresReturnOne)
{
	TempDir dir;
	const std::string source = dir.file("in.png");
	std::vector<uint8_t> pixels(8 * 4 * 3, 0);
	PNGCodec::writePixels(pixels.data(), 8, 4, 3, source);

	const struct
	{
		std::string source, target;
		int width;
		std::string printed;
	} cases[] = {
		{ source, dir.file("out.xyz"), 4, "Unhandled target extension: xyz" },
		{ source, dir.file("out.png"), 0, "Invalid width 0" },
		{ dir.file("missing.png"), dir.file("out.png"), 4, "Error: " },
	};
	for(const auto& c : cases)
	{
		int result = -1;
		const std::string printed = runTool(c.source, c.target, c.width, result);
		EXPECT_EQ(result, 1) << c.printed;
		EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
	}
	// Neither case that names out.png may create it: width 0 returns before loading, and the
	// missing source fails while loading.
	EXPECT_FALSE(FileUtils::fileExists(dir.file("out.png")));
}
