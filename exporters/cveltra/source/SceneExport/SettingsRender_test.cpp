// The render-settings object's settings take effect: a scene exported with its integrator and
// halt, rendered by the console program, stops at that count with that integrator, as the
// picture's metadata says.

#include "exporters/cveltra/source/HostHelpers.h"
#include "exporters/cveltra/source/SceneExport/ExportRenderQueue.h"
#include "exporters/cveltra/source/testsupport/ExportFixture.h"
#include "exporters/cveltra/source/videopost/VeltraRenderSettings.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace
{

// "key: value" lines of the console program's metadata dump.
std::map<std::string, std::string> readMetadata(const std::string& path)
{
	std::map<std::string, std::string> entries;
	std::ifstream in(path);
	std::string line;
	while(std::getline(in, line))
	{
		const size_t colon = line.find(':');
		if(colon == std::string::npos)
			continue;
		std::string value = line.substr(colon + 1);
		value.erase(0, value.find_first_not_of(' '));
		entries[line.substr(0, colon)] = value;
	}
	return entries;
}

TEST(SettingsRenderTest, ConsoleRenderStopsAtTheObjectsHaltWithItsIntegrator)
{
	struct Case
	{
		int64_t integrator;
		double halt_spp;
		const char* bidirectional;
		const char* metropolis;
	};
	for(const Case& c : { Case{ 1335, 3, "0", "0" }, Case{ 1336, 5, "1", "0" } })
	{
		SCOPED_TRACE(c.integrator);
		fakehost::state().reset();
		TestUtils::TempDir dir("cveltra_settings_render");
		fakehost::Document document;
		document.renderData.resize(1);
		fakehost::VideoPost effect;
		effect.type = RENDER_SETTINGS_EFFECT_TYPE;
		VeltraRenderSettings().init(document, effect);
		fakehost::Container& q = effect.data;
		q.set(RS_INTEGRATOR, c.integrator);
		q.set(RS_HALT_SPP, c.halt_spp);
		q.set(RS_BACKGROUND, (int64_t)RS_BACKGROUND_SUN_SKY); // a scene without light is not rendered
		q.setBool(RS_AUTO_THREADS, false);
		// One render thread over 32 x 32 pixels: the renderer counts samples in batches of 1024,
		// so a whole number of samples per pixel is reached exactly at a batch's end.
		q.set(RS_NUM_THREADS, (int64_t)1);
		q.setBool(RS_SAVE_VLI, false);
		document.renderData[0].videoPosts.push_back(effect);
		auto sphere = fakehost::makeObject(fakehost::OBJECT_SPHERE, "Ball");
		sphere->localMatrix = translation(0, 0, 4 / getSceneScale(&q));
		document.addObject(sphere);

		RecordingExporter exporter(fakehost::BUILDFLAGS_EXTERNALRENDERER, false, nullptr);
		ExportRenderQueue queue;
		exporter.exportScene(&document, 0, 0, 25, false, false, 1, dir.file("ball.vls"), dir.file("ball"), 32, 32, false, false, &queue, nullptr, -1);
		ASSERT_EQ(queue.items.size(), 1u);

		const std::string console = std::string("'") + VELTRA_BIN_DIR + "/veltra_console'";
		const std::string render = console + " '" + queue.items[0].sceneFile + "' -o '" + dir.file("ball.png") + "' > '" + dir.file("render.txt") + "' 2>&1";
		ASSERT_EQ(std::system(render.c_str()), 0) << render;
		const std::string dump = console + " --dumpmetadata '" + dir.file("ball.png") + "' > '" + dir.file("meta.txt") + "' 2>&1";
		ASSERT_EQ(std::system(dump.c_str()), 0) << dump;
		std::map<std::string, std::string> meta = readMetadata(dir.file("meta.txt"));
		EXPECT_EQ(meta["bidirectional"], c.bidirectional);
		EXPECT_EQ(meta["metropolis"], c.metropolis);
		ASSERT_FALSE(meta["samples_per_pixel"].empty());
		EXPECT_DOUBLE_EQ(std::stod(meta["samples_per_pixel"]), c.halt_spp);
	}
}

} // namespace
