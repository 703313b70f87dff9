// The quick render through the runner and the built plug-in: c4dsim runs the command on its
// fixture document with a stand-in install directory; the real console program renders the
// queue into the image path at the render data's size, like its render of the same document's
// scene exported directly. A stand-in GUI program records that it gets the queue when the
// console is not chosen.

#include "exporters/cveltra/source/HostHelpers.h"
#include "exporters/cveltra/source/SceneExport/ExportRenderQueue.h"
#include "exporters/cveltra/source/SceneExport/VeltraSceneExporter.h"
#include "exporters/cveltra/source/testsupport/LauncherFixture.h"
#include "exporters/cveltra/source/videopost/VeltraRenderSettings.h"
#include "core/FileUtils.h"
#include "core/testsupport/LaunchRecord.h"
#include "graphics/PNGCodec.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace
{

// Mean colour of the picture, and of its centre quarter.
struct Means
{
	double all[3] = { 0, 0, 0 };
	double centre[3] = { 0, 0, 0 };
};

Means pictureMeans(Map2D& map)
{
	Means m;
	const uint64_t w = map.mapWidth(), h = map.mapHeight();
	int centre_count = 0;
	for(uint64_t y = 0; y < h; ++y)
		for(uint64_t x = 0; x < w; ++x)
		{
			const Colour3f colour = map.pixelColour(x, y);
			const float c[3] = { colour.r, colour.g, colour.b };
			const bool centre = x >= w / 4 && x < 3 * w / 4 && y >= h / 4 && y < 3 * h / 4;
			centre_count += centre;
			for(int k = 0; k < 3; ++k)
			{
				m.all[k] += c[k] / (double)(w * h);
				if(centre)
					m.centre[k] += c[k];
			}
		}
	for(double& v : m.centre)
		v /= centre_count;
	return m;
}

class QuickRenderRenderTest : public LauncherFixture
{
protected:
	void SetUp() override
	{
		LauncherFixture::SetUp();
		for(const std::string& d : { records, install, tmp.file("config"), tmp.file("out"), tmp.file("direct") })
			FileUtils::createDirsForPath(d + "/");
		std::filesystem::create_symlink(VELTRA_LAUNCH_RECORDER, install + "/veltra");
		std::filesystem::create_symlink(std::string(VELTRA_BIN_DIR) + "/veltra_console", install + "/veltra_console");
	}

	// Runs the quick render through c4dsim with the fixture's settings and the extra ones; its
	// exit status.
	int runQuickRender(const std::string& extra)
	{
		const std::string command = std::string("LAUNCH_RECORD_DIR='") + records + "' '" + VELTRA_BIN_DIR + "/c4dsim' --set-preference 1029130 1000 '" +
			install + "' --command 1023920 --size 16 12 " + settings + " " + extra + " '" + VELTRA_BIN_DIR +
			"/plugins/cveltraR20/cveltraR20.so' > '" + tmp.file("c4dsim.txt") + "' 2>&1";
		const int status = std::system(command.c_str());
		return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	}

	const std::string records = tmp.file("records");
	const std::string install = tmp.file("install");
	const std::string work = tmp.file("config") + "/Veltra for Cinema 4D/quickrender";
	// Sun and sky, a halt at 256 samples per pixel (the sun makes rare bright paths), two render
	// threads.
	const std::string settings = "--render-setting 1368=1364 --render-setting 1382=256.0 --render-setting 1383=0 --render-setting 1357=2";
};

TEST_F(QuickRenderRenderTest, ConsoleRendersTheQueueLikeTheDirectExport)
{
	const std::string picture = tmp.file("out") + "/picture";
	ASSERT_EQ(runQuickRender("--render-setting 1400=1 --render-setting 1421=1 --render-setting 1422=f:" + picture), 0)
		<< FileUtils::readEntireFile(tmp.file("c4dsim.txt"));
	ASSERT_EQ(waitForProgram(), 0);
	EXPECT_TRUE(std::filesystem::is_regular_file(work + "/quickrender.vls"));
	EXPECT_TRUE(std::filesystem::is_regular_file(work + "/quickrender.vlq"));
	EXPECT_FALSE(TestUtils::LaunchRecord::read(records, "veltra").valid);
	Reference<Map2D> quick = PNGCodec::read(picture + ".png");
	ASSERT_TRUE(quick);
	EXPECT_EQ(quick->mapWidth(), 16u);
	EXPECT_EQ(quick->mapHeight(), 12u);

	// The same document exported directly, rendered by the console program.
	fakehost::state().reset();
	fakehost::Document document;
	document.renderData.resize(1);
	fakehost::VideoPost effect;
	effect.type = RENDER_SETTINGS_EFFECT_TYPE;
	VeltraRenderSettings().init(document, effect);
	effect.data.set(RS_BACKGROUND, (int64_t)RS_BACKGROUND_SUN_SKY);
	effect.data.set(RS_HALT_SPP, 256.0);
	effect.data.setBool(RS_AUTO_THREADS, false);
	effect.data.set(RS_NUM_THREADS, (int64_t)2);
	document.renderData[0].videoPosts.push_back(effect);
	auto sphere = fakehost::makeObject(fakehost::OBJECT_SPHERE, "Sphere 0");
	sphere->data.set(1110, 100.0);
	sphere->localMatrix.off = { 0, 0, 400 };
	document.addObject(sphere);
	VeltraSceneExporter exporter(fakehost::BUILDFLAGS_EXTERNALRENDERER, false, nullptr);
	ExportRenderQueue queue;
	const std::string direct = tmp.file("direct") + "/direct";
	exporter.exportScene(&document, 0, 0, 30, false, false, 1, direct + ".vls", direct, 16, 12, false, false, &queue, nullptr, -1);
	ASSERT_TRUE(queue.writeFile(direct + ".vlq"));
	const std::string render = std::string("'") + VELTRA_BIN_DIR + "/veltra_console' '" + direct + ".vlq' > '" + tmp.file("direct.txt") + "' 2>&1";
	ASSERT_EQ(std::system(render.c_str()), 0) << FileUtils::readEntireFile(tmp.file("direct.txt"));
	Reference<Map2D> reference = PNGCodec::read(direct + ".png");
	ASSERT_TRUE(reference);
	ASSERT_EQ(reference->mapWidth(), 16u);
	ASSERT_EQ(reference->mapHeight(), 12u);

	const Means a = pictureMeans(*quick), b = pictureMeans(*reference);
	for(int k = 0; k < 3; ++k)
	{
		SCOPED_TRACE(k);
		EXPECT_GT(b.all[k], 0.02); // lit
		EXPECT_NEAR(a.all[k], b.all[k], 0.1 * b.all[k] + 0.01);
		EXPECT_NEAR(a.centre[k], b.centre[k], 0.1 * b.centre[k] + 0.01);
	}
}

TEST_F(QuickRenderRenderTest, GuiProgramGetsTheQueue)
{
	ASSERT_EQ(runQuickRender(""), 0) << FileUtils::readEntireFile(tmp.file("c4dsim.txt"));
	ASSERT_EQ(waitForProgram(), 0);
	const TestUtils::LaunchRecord r = TestUtils::LaunchRecord::read(records, "veltra");
	ASSERT_TRUE(r.valid);
	ASSERT_GE(r.args.size(), 2u);
	EXPECT_EQ(r.args[0], "veltra");
	EXPECT_EQ(r.args[1], work + "/quickrender.vlq");
	const std::string output = FileUtils::readEntireFile(tmp.file("c4dsim.txt"));
	EXPECT_NE(output.find("Command 1023920: true"), std::string::npos) << output;
	EXPECT_NE(output.find("Dialog \"VLS Exporting...\""), std::string::npos) << output;
}

} // namespace
