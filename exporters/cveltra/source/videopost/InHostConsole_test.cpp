// The in-host render's picture against the console program's picture of the same document,
// exported to a scene file by the export menu's scene saver: the same external-renderer export
// of the current frame at the same image size, rendered at the same samples per pixel.
//
// The camera tag's linear tone mapping (useLinearToneMapping) keeps the comparison to the renders themselves: the
// default Reinhard operator takes its exposure from the picture's average luminance, which the
// few bright paths of a short bidirectional render raise, so its pictures grow brighter with
// the sample count (on this ball's centre about 120 at 4 samples per pixel, 200 at 64 and 220
// at 1024 with the same scene file) and two renders only compare at equal, high counts.

#include "exporters/cveltra/source/testsupport/InHostPictures.h"
#include "exporters/cveltra/source/testsupport/InHostRenderFixture.h"

#include "exporters/cveltra/fakehost/HostInterface.h"
#include "exporters/cveltra/fakehost/RenderData.h"
#include "exporters/cveltra/fakehost/SceneSavers.h"
#include "sdk_client/testsupport/RunCommand.h"

#include <gtest/gtest.h>

namespace
{

using fakehost::RenderOutput;
using fakehost::RenderRequest;

TEST_F(InHostRenderLibraryTest, AgreesWithTheConsoleProgramsPictureOfTheExportedScene)
{
	constexpr double SPP = 64;
	effect->data.set(RS_HALT_SPP, SPP);
	useLinearToneMapping();
	RenderOutput output;
	ASSERT_EQ(render(RenderRequest(), output).renderResult, 0);
	ASSERT_TRUE(output.rgba.has_value());
	const InHostPicture in_host = pictureOf(*output.rgba);

	document.renderData[0].data.set(fakehost::RDATA_XRES, (int64_t)W);
	document.renderData[0].data.set(fakehost::RDATA_YRES, (int64_t)H);
	const std::string scene = tmp.file("ball.vls");
	ASSERT_EQ(fakehost::exportDocument(document, "Veltra Scene File (*.vls)", scene, fakehost::SCENEFILTER_OBJECTS | fakehost::SCENEFILTER_MATERIALS),
		fakehost::FILEERROR_NONE);
	const std::string png = tmp.file("ball.png");
	const CommandResult run = runCommand("XDG_CONFIG_HOME='" + tmp.file("config") + "' '" + std::string(VELTRA_BIN_DIR) + "/veltra_console' '" + scene +
		"' -o '" + png + "' -haltspp " + std::to_string((int)SPP) + " -t 1 2>&1");
	ASSERT_EQ(run.status, 0) << run.text;
	const InHostPicture console = readPicturePNG(png);
	ASSERT_EQ(console.width, W);
	ASSERT_EQ(console.height, H);
	// At 64 samples per pixel the two renders' blocks differ by a few tenths of a level (at most
	// 0.5 in repeated runs); a 3 % difference of brightness moves a block by about 1.5.
	expectPicturesAgree(in_host, console, 1.5);
}

} // namespace
