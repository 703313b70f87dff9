// The scene saver in the host's export menu, registered by the plug-in's start: it writes the
// document's current frame with its meshes, which the scene parser reads back and the console
// program renders like the quick render's export of the same document; a target that cannot be
// written gives a file error and leaves no file.

#include "exporters/cveltra/source/VeltraSceneSaver.h"

#include "exporters/cveltra/fakehost/Evaluation.h"
#include "exporters/cveltra/fakehost/HostInterface.h"
#include "exporters/cveltra/fakehost/RenderData.h"
#include "exporters/cveltra/source/PluginStart.h"
#include "exporters/cveltra/source/SceneExport/ExportMetadata.h"
#include "exporters/cveltra/source/SceneExport/ExportRenderQueue.h"
#include "exporters/cveltra/source/SceneExport/MeshCache.h"
#include "exporters/cveltra/source/SceneExport/VeltraSceneExporter.h"
#include "exporters/cveltra/source/testsupport/HostCameraRays.h"
#include "exporters/cveltra/source/videopost/VeltraRenderSettings.h"
#include "core/FileUtils.h"
#include "core/TestUtils.h"
#include "graphics/EXRCodec.h"
#include "graphics/ImageMap.h"
#include "scene_io/SceneParser.h"
#include "sdk/SceneNodeMetaData.h"
#include "sdk_client/testsupport/RunCommand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>

namespace
{

constexpr int W = 16, H = 12;
const std::string FORMAT = "Veltra Scene File (*.vls)";

class VeltraSceneSaverTest : public testing::Test
{
protected:
	void SetUp() override
	{
		fakehost::state().reset();
		for(int i = 0; i < 4; ++i)
			globalMeshCache().purge();
		::setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
		fakehost::state().pluginDirectory = dir.file("plugin");
		ASSERT_TRUE(PluginStart());

		// A floor slab and a sphere on it under the sun and sky, in front of the view camera.
		document.renderData.resize(1);
		document.renderData[0].data.set(fakehost::RDATA_XRES, (int64_t)W);
		document.renderData[0].data.set(fakehost::RDATA_YRES, (int64_t)H);
		fakehost::VideoPost* effect = fakehost::addVideoPost(document, document.renderData[0], RENDER_SETTINGS_EFFECT_TYPE);
		ASSERT_TRUE(effect);
		effect->data.set(RS_BACKGROUND, (int64_t)RS_BACKGROUND_SUN_SKY);
		document.addObject(polygonBox("Floor", { -1000, -150, 0 }, { 1000, -100, 2000 }));
		auto sphere = fakehost::makeObject(fakehost::OBJECT_SPHERE, "Ball");
		sphere->data.set(1110, 100.0);
		sphere->localMatrix.off = { 0, 0, 400 };
		document.addObject(sphere);
	}

	void TearDown() override { PluginEnd(); }

	// The console program's render of the scene: the mean of each linear channel.
	std::vector<double> renderMeans(const std::string& scene)
	{
		const std::string exr = scene + ".exr";
		const CommandResult run = runCommand("XDG_CONFIG_HOME='" + dir.file("config") + "' '" + std::string(VELTRA_BIN_DIR) + "/veltra_console' '" +
			scene + "' -uexro '" + exr + "' -haltspp 64 -t 2 2>&1");
		EXPECT_EQ(run.status, 0) << run.text;
		Reference<ImageMapFloat> picture = run.status == 0 ? EXRCodec::readAsFloat(exr) : Reference<ImageMapFloat>();
		if(!picture)
			return {};
		EXPECT_EQ(picture->mapWidth(), (size_t)W);
		EXPECT_EQ(picture->mapHeight(), (size_t)H);
		std::vector<double> means(3, 0.0);
		for(int y = 0; y < H; ++y)
			for(int x = 0; x < W; ++x)
				for(int k = 0; k < 3; ++k)
					means[k] += picture->getPixel((size_t)x, (size_t)y)[k] / (double)(W * H);
		return means;
	}

	TestUtils::TempDir dir{ "cveltra_scene_saver" };
	fakehost::Document document;
};

} // namespace

TEST_F(VeltraSceneSaverTest, ExportMenuWritesARenderableScene)
{
	const fakehost::Registration* r = fakehost::findRegistration(fakehost::KIND_SCENE_SAVER, VELTRA_SCENE_SAVER_ID);
	ASSERT_TRUE(r);
	EXPECT_EQ(r->name, FORMAT);
	EXPECT_EQ(r->suffix, "vls");
	EXPECT_EQ(r->description, "FVeltraSceneFile");
	EXPECT_EQ(r->info, 0x18000000);
	EXPECT_EQ(fakehost::exportFormats(), std::vector<std::string>{ FORMAT });

	const std::string scene = dir.file("room.vls");
	ASSERT_EQ(fakehost::exportDocument(document, FORMAT, scene, fakehost::SCENEFILTER_OBJECTS | fakehost::SCENEFILTER_MATERIALS),
		fakehost::FILEERROR_NONE);
	ASSERT_TRUE(std::filesystem::is_regular_file(scene));
	const std::string meshes = dir.file("room_meshes");
	ASSERT_TRUE(std::filesystem::is_directory(meshes));
	EXPECT_FALSE(std::filesystem::is_empty(meshes));

	SceneParser parser;
	Reference<Veltra::SceneNodeRoot> root = parser.parseSceneFile(dir.path(), scene);
	ASSERT_TRUE(root.nonNull());
	ASSERT_TRUE(root->getMetaData().nonNull());
	EXPECT_EQ(root->getMetaData()->exporter.str(), EXPORTER_NAME);
	const Veltra::SceneNodeRenderSettings* settings = root->getRenderSettingsPtr();
	ASSERT_TRUE(settings);

	// The quick render's export of the same document (its scene and queue), rendered alike.
	for(int i = 0; i < 4; ++i)
		globalMeshCache().purge();
	std::filesystem::create_directories(dir.file("quick"));
	ExportRenderQueue queue;
	{
		VeltraSceneExporter exporter(fakehost::BUILDFLAGS_EXTERNALRENDERER, true, nullptr);
		exporter.exportScene(&document, 0, 0, document.fps, false, false, 1, dir.file("quick/quickrender.vls"), std::string(), W, H, false, false,
			&queue, nullptr, -1);
	}
	ASSERT_EQ(queue.items.size(), 1u);

	const std::vector<double> saved = renderMeans(scene), quick = renderMeans(queue.items[0].sceneFile);
	ASSERT_EQ(saved.size(), 3u);
	ASSERT_EQ(quick.size(), 3u);
	for(int k = 0; k < 3; ++k)
	{
		SCOPED_TRACE(k);
		EXPECT_GT(quick[k], 0.02); // lit
		EXPECT_NEAR(saved[k], quick[k], 0.1 * quick[k] + 0.01);
	}
}

// An object that cannot be exported is left out of the written scene with a line naming it; a
// host call that throws during the export fails it with a file error: nothing reaches the
// host's export menu as an exception, and no scene file is left behind.
TEST_F(VeltraSceneSaverTest, BrokenObjectsAndThrowingHostCallsNeverLeaveTheSaver)
{
	auto broken = polygonBox("Broken", 50);
	broken->points[0].y = std::numeric_limits<double>::quiet_NaN();
	document.addObject(broken);
	const std::string scene = dir.file("skipped.vls");
	int32_t error = -1;
	EXPECT_NO_THROW(error = fakehost::exportDocument(document, FORMAT, scene, fakehost::SCENEFILTER_OBJECTS));
	EXPECT_EQ(error, fakehost::FILEERROR_NONE);
	const std::vector<std::string>& console = fakehost::state().console;
	EXPECT_EQ(std::count_if(console.begin(), console.end(), [](const std::string& l) { return l.rfind("Object 'Broken' is skipped: its point 0 ", 0) == 0; }),
		1) << testing::PrintToString(console);
	const std::string text = FileUtils::readEntireFile(scene);
	EXPECT_NE(text.find("Floor"), std::string::npos);
	EXPECT_EQ(text.find("Broken"), std::string::npos);

	const std::string failed = dir.file("failed.vls");
	fakehost::state().throwingCalls = { "printConsole" };
	error = -1;
	EXPECT_NO_THROW(error = fakehost::exportDocument(document, FORMAT, failed, fakehost::SCENEFILTER_OBJECTS));
	fakehost::state().throwingCalls.clear();
	EXPECT_EQ(error, fakehost::FILEERROR_WRITE);
	EXPECT_FALSE(std::filesystem::exists(failed));
}

// A target whose folder cannot exist: a file error back, nothing written; an unknown format.
TEST_F(VeltraSceneSaverTest, UnwritableTargetGivesAnErrorAndNoFile)
{
	const std::string blocker = dir.file("blocker");
	FileUtils::writeEntireFile(blocker, "a file, not a folder");
	const std::string scene = blocker + "/room.vls";
	EXPECT_EQ(fakehost::exportDocument(document, FORMAT, scene, fakehost::SCENEFILTER_OBJECTS), fakehost::FILEERROR_WRITE);
	EXPECT_FALSE(std::filesystem::exists(scene));
	EXPECT_EQ(FileUtils::readEntireFile(blocker), "a file, not a folder");
	const std::vector<std::string>& console = fakehost::state().console;
	EXPECT_NE(std::find(console.begin(), console.end(), "Error: Failed to write scene file '" + scene + "'."), console.end());

	EXPECT_EQ(fakehost::exportDocument(document, FORMAT, "", 0), fakehost::FILEERROR_OPEN);
	EXPECT_EQ(fakehost::exportDocument(document, "Other (*.xyz)", dir.file("x.xyz"), 0), fakehost::FILEERROR_UNKNOWN_VALUE);
	EXPECT_FALSE(std::filesystem::exists(dir.file("x.xyz")));
}
