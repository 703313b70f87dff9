// The exporter's scene files rendered by the console program: the scene is complete, lit by its
// environment, and shows what was exported where the camera looks.

#include "exporters/cveltra/source/HostHelpers.h"
#include "exporters/cveltra/source/SceneExport/ExportRenderQueue.h"
#include "exporters/cveltra/source/testsupport/ExportFixture.h"
#include "core/TestUtils.h"
#include "graphics/ImageMap.h"
#include "graphics/PNGCodec.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace
{

TEST(SceneExportRenderTest, ExportedSceneRendersInTheConsoleProgram)
{
	fakehost::state().reset();
	TestUtils::TempDir dir("cveltra_render");
	fakehost::Document document;
	const double metres = 1.0 / getSceneScale(nullptr); // host units per metre
	// A sphere 4 m in front of the editor camera (which looks along the host's z axis).
	auto sphere = fakehost::makeObject(fakehost::OBJECT_SPHERE, "Ball");
	sphere->localMatrix = translation(0, 0, 4 * metres);
	document.addObject(sphere);

	RecordingExporter exporter(fakehost::BUILDFLAGS_EXTERNALRENDERER, false, nullptr);
	ExportRenderQueue queue;
	exporter.exportScene(&document, 0, 0, 25, false, false, 1, dir.file("ball.vls"), dir.file("ball"), 32, 24, false, false, &queue, nullptr, -1);
	ASSERT_EQ(queue.items.size(), 1u);

	const std::string command = std::string("'") + VELTRA_BIN_DIR + "/veltra_console' '" + queue.items[0].sceneFile + "' -o '" +
		dir.file("ball.png") + "' -haltspp 4 -t 2 > '" + dir.file("console.txt") + "' 2>&1";
	ASSERT_EQ(std::system(command.c_str()), 0) << command;
	Reference<Map2D> picture = PNGCodec::read(dir.file("ball.png"));
	ASSERT_TRUE(picture.nonNull());
	ASSERT_EQ(picture->mapWidth(), 32u);
	ASSERT_EQ(picture->mapHeight(), 24u);
	const ImageMapUInt8* pixels = dynamic_cast<const ImageMapUInt8*>(picture.getPointer());
	ASSERT_NE(pixels, nullptr);
	auto grey = [&](size_t x, size_t y) {
		double sum = 0;
		for(size_t c = 0; c < 3; ++c)
			sum += pixels->getPixel(x, y)[c];
		return sum / 3;
	};
	const double centre = grey(16, 12), corner = grey(1, 1);
	EXPECT_GT(corner, 100); // the white environment lights the scene
	EXPECT_GT(centre, 20); // the ball is lit
	EXPECT_GT(std::fabs(centre - corner), 10); // and seen in the middle
}

} // namespace
