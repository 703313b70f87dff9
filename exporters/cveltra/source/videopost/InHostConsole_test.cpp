// The in-host render's picture against the console program's picture of the same document,
// exported to a scene file by the export menu's scene saver: the same external-renderer export
// of the current frame at the same image size, rendered at the same samples per pixel.
//
// The camera tag's linear tone mapping keeps the comparison to the renders themselves: the
// default Reinhard operator takes its exposure from the picture's average luminance, which the
// few bright paths of a short bidirectional render raise, so its pictures grow brighter with
// the sample count (on this ball's centre about 120 at 4 samples per pixel, 200 at 64 and 220
// at 1024 with the same scene file) and two renders only compare at equal, high counts.

#include "exporters/cveltra/source/testsupport/InHostRenderFixture.h"

#include "exporters/cveltra/fakehost/HostInterface.h"
#include "exporters/cveltra/fakehost/RenderData.h"
#include "exporters/cveltra/fakehost/SceneSavers.h"
#include "exporters/cveltra/source/SceneExport/ExportCamera.h"
#include "exporters/cveltra/source/SceneExport/ExportFrame.h"
#include "graphics/ImageMap.h"
#include "graphics/PNGCodec.h"
#include "sdk_client/testsupport/RunCommand.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using fakehost::RenderOutput;
using fakehost::RenderRequest;

// 8-bit RGB pixels, rows from the top.
struct Picture
{
	int32_t width = 0, height = 0;
	std::vector<double> rgb;
	double at(int32_t x, int32_t y, int c) const { return rgb[((size_t)y * (size_t)width + (size_t)x) * 3 + (size_t)c]; }
};

Picture fromOutput(const fakehost::OutputBuffer& b)
{
	Picture p{ b.width, b.height, {} };
	for(int32_t i = 0; i < b.width * b.height; ++i)
		for(int c = 0; c < 3; ++c)
			p.rgb.push_back(b.pixels[(size_t)i * (size_t)b.channels + (size_t)c]);
	return p;
}

Picture readPNG(const std::string& path)
{
	Picture p;
	Reference<Map2D> map = PNGCodec::read(path);
	const ImageMapUInt8* decoded = dynamic_cast<const ImageMapUInt8*>(map.getPointer());
	if(!decoded)
		return p;
	p.width = (int32_t)decoded->width;
	p.height = (int32_t)decoded->height;
	for(int32_t y = 0; y < p.height; ++y)
		for(int32_t x = 0; x < p.width; ++x)
			for(int c = 0; c < 3; ++c)
				p.rgb.push_back(decoded->getPixel((size_t)x, (size_t)y)[c]);
	return p;
}

// Coarse blocks of 4 x 4 pixels: each channel's mean per block, block by block.
std::vector<double> blockMeans(const Picture& p)
{
	std::vector<double> out;
	for(int32_t by = 0; by + 4 <= p.height; by += 4)
		for(int32_t bx = 0; bx + 4 <= p.width; bx += 4)
			for(int c = 0; c < 3; ++c)
			{
				double sum = 0;
				for(int32_t y = by; y < by + 4; ++y)
					for(int32_t x = bx; x < bx + 4; ++x)
						sum += p.at(x, y, c);
				out.push_back(sum / 16);
			}
	return out;
}

TEST_F(InHostRenderLibraryTest, AgreesWithTheConsoleProgramsPictureOfTheExportedScene)
{
	constexpr double SPP = 64;
	effect->data.set(RS_HALT_SPP, SPP);
	fakehost::Tag* tag = fakehost::activeViewCamera(document)->addTag(TAG_CAMERA);
	tag->data.set(CameraTagParam::TONE_MAPPER, (int64_t)CameraTagChoice::TONE_LINEAR);
	tag->data.set(CameraTagParam::REINHARD_PRE_SCALE, 0.5);
	RenderOutput output;
	ASSERT_EQ(render(RenderRequest(), output).renderResult, 0);
	ASSERT_TRUE(output.rgba.has_value());
	const Picture in_host = fromOutput(*output.rgba);

	document.renderData[0].data.set(fakehost::RDATA_XRES, (int64_t)W);
	document.renderData[0].data.set(fakehost::RDATA_YRES, (int64_t)H);
	const std::string scene = tmp.file("ball.vls");
	ASSERT_EQ(fakehost::exportDocument(document, "Veltra Scene File (*.vls)", scene, fakehost::SCENEFILTER_OBJECTS | fakehost::SCENEFILTER_MATERIALS),
		fakehost::FILEERROR_NONE);
	const std::string png = tmp.file("ball.png");
	const CommandResult run = runCommand("XDG_CONFIG_HOME='" + tmp.file("config") + "' '" + std::string(VELTRA_BIN_DIR) + "/veltra_console' '" + scene +
		"' -o '" + png + "' -haltspp " + std::to_string((int)SPP) + " -t 1 2>&1");
	ASSERT_EQ(run.status, 0) << run.text;
	const Picture console = readPNG(png);
	ASSERT_EQ(console.width, W);
	ASSERT_EQ(console.height, H);
	// Both show the grey ball against the brighter background, unsaturated.
	const std::vector<double> a = blockMeans(in_host), b = blockMeans(console);
	const size_t corner = 0, centre = (size_t)(1 * (W / 4) + 1) * 3 + 1; // green of blocks (0, 0) and (1, 1)
	EXPECT_LT(a[corner], 250);
	EXPECT_GT(a[corner] - a[centre], 10);
	EXPECT_GT(b[corner] - b[centre], 10);
	// At 64 samples per pixel the two renders' blocks differ by a few tenths of a level (in
	// repeated runs at most 0.5); a 3 % difference of brightness moves a block by about 1.5.
	for(size_t i = 0; i < a.size(); ++i)
		EXPECT_NEAR(a[i], b[i], 1.5) << "block " << i / 3 << ", channel " << i % 3;
	for(int c = 0; c < 3; ++c)
	{
		double ma = 0, mb = 0;
		for(size_t i = (size_t)c; i < a.size(); i += 3)
		{
			ma += a[i] / (double)(a.size() / 3);
			mb += b[i] / (double)(b.size() / 3);
		}
		EXPECT_NEAR(ma, mb, 0.75) << "channel " << c;
	}
}

} // namespace
