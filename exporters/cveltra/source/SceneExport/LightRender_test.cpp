// A closed room lit only by a host area light, exported with a render queue and rendered by the
// console program: the floor below the light is its brightest part, and the room is black with
// the light switched off.

#include "exporters/cveltra/fakehost/Evaluation.h"
#include "exporters/cveltra/fakehost/Lights.h"
#include "exporters/cveltra/source/SceneExport/ExportRenderQueue.h"
#include "exporters/cveltra/source/SceneExport/MeshCache.h"
#include "exporters/cveltra/source/SceneExport/VeltraSceneExporter.h"
#include "exporters/cveltra/source/testsupport/HostCameraRays.h"
#include "core/TestUtils.h"
#include "graphics/EXRCodec.h"
#include "graphics/ImageMap.h"
#include "sdk_client/testsupport/RunCommand.h"

#include <gtest/gtest.h>

#include <cmath>

using fakehost::Vector;

namespace
{

constexpr int W = 40, H = 30;
constexpr double HALF = 500, HEIGHT = 400; // the room: x and z within +-HALF, y from 0 to HEIGHT
const Vector CAMERA{ 0, 300, -450 };
// The camera looks down by this angle (its axes: x, up, forward).
const double TILT = 0.6;
const Vector CAMERA_UP{ 0, std::cos(TILT), std::sin(TILT) };
const Vector CAMERA_FORWARD{ 0, -std::sin(TILT), std::cos(TILT) };
const Vector LIGHT{ 0, 390, 150 };

// Where the camera's ray through the pixel leaves the room.
Vector roomHit(int x, int y)
{
	const Vector c = hostCameraRay(x, y, W, H);
	const Vector d{ c.x, c.y * CAMERA_UP.y + c.z * CAMERA_FORWARD.y, c.y * CAMERA_UP.z + c.z * CAMERA_FORWARD.z };
	double t = 1e30;
	auto exit = [&](double o, double dv, double lo, double hi) {
		if(dv > 0)
			t = std::min(t, (hi - o) / dv);
		else if(dv < 0)
			t = std::min(t, (lo - o) / dv);
	};
	exit(CAMERA.x, d.x, -HALF, HALF);
	exit(CAMERA.y, d.y, 0, HEIGHT);
	exit(CAMERA.z, d.z, -HALF, HALF);
	return { CAMERA.x + t * d.x, CAMERA.y + t * d.y, CAMERA.z + t * d.z };
}

class LightRenderTest : public testing::Test
{
protected:
	void SetUp() override
	{
		fakehost::state().reset();
		for(int i = 0; i < 4; ++i)
			globalMeshCache().purge();
	}

	// Luminance-like sum of the linear channels per pixel; empty when the render failed.
	std::vector<double> render(bool light_on)
	{
		fakehost::Document document;
		// The room's walls face inwards; a larger shell around it catches the rare ray that
		// slips through an edge between two walls, so no ray sees the sky outside.
		for(const double grow : { 0.0, 50.0 })
		{
			auto room = polygonBox(grow > 0 ? "Shell" : "Room", { -HALF - grow, -grow, -HALF - grow }, { HALF + grow, HEIGHT + grow, HALF + grow });
			for(auto& p : room->polygons)
				std::swap(p[1], p[3]);
			document.addObject(room);
		}
		auto lamp = fakehost::makeObject(fakehost::OBJECT_LIGHT, "Lamp");
		lamp->data.set(fakehost::LIGHT_TYPE, (int64_t)fakehost::LIGHT_TYPE_AREA);
		lamp->data.set(fakehost::LIGHT_AREA_SHAPE, (int64_t)1);
		lamp->data.set(fakehost::LIGHT_AREA_SIZE_X, 150.0);
		lamp->data.set(fakehost::LIGHT_AREA_SIZE_Y, 150.0);
		// The light's z axis points down.
		lamp->localMatrix.off = LIGHT;
		lamp->localMatrix.v1 = { 1, 0, 0 };
		lamp->localMatrix.v2 = { 0, 0, 1 };
		lamp->localMatrix.v3 = { 0, -1, 0 };
		lamp->enabled = light_on;
		document.addObject(lamp);
		fakehost::Matrix& camera = fakehost::activeViewCamera(document)->localMatrix;
		camera.off = CAMERA;
		camera.v2 = CAMERA_UP;
		camera.v3 = CAMERA_FORWARD;

		VeltraSceneExporter exporter(fakehost::BUILDFLAGS_EXTERNALRENDERER, false, nullptr);
		ExportRenderQueue queue;
		exporter.exportScene(&document, 0, 0, 25, false, false, 1, dir.file("room.vls"), dir.file("room"), W, H, false, false, &queue, nullptr, -1);
		EXPECT_EQ(queue.items.size(), 1u);
		if(queue.items.empty())
			return {};
		const std::string exr = dir.file(light_on ? "on.exr" : "off.exr");
		const CommandResult run = runCommand("XDG_CONFIG_HOME='" + dir.file("config") + "' '" + std::string(VELTRA_BIN_DIR) + "/veltra_console' '" + queue.items[0].sceneFile + "' -uexro '" + exr +
			"' -haltspp 16 -t 2 2>&1");
		EXPECT_EQ(run.status, 0) << run.text;
		if(run.status != 0)
			return {};
		Reference<ImageMapFloat> picture = EXRCodec::readAsFloat(exr);
		std::vector<double> values;
		for(int y = 0; y < H; ++y)
			for(int x = 0; x < W; ++x)
			{
				const float* p = picture->getPixel((size_t)x, (size_t)y);
				values.push_back((double)p[0] + p[1] + p[2]);
			}
		return values;
	}

	TestUtils::TempDir dir{ "cveltra_light_render" };
};

TEST_F(LightRenderTest, RoomIsBrightestOnTheFloorBelowTheLightAndBlackWithoutIt)
{
	const std::vector<double> on = render(true);
	ASSERT_EQ(on.size(), (size_t)(W * H));
	// Mean over the floor within 100 units of the point below the light and over the floor
	// farther than 250 units from it. (The walls' tops near the light get more than the floor.)
	double below = 0, floor = 0, mean = 0;
	int nb = 0, nf = 0;
	for(int y = 0; y < H; ++y)
		for(int x = 0; x < W; ++x)
		{
			const Vector p = roomHit(x, y);
			const double v = on[(size_t)(y * W + x)];
			if(p.y < 1e-6)
			{
				const double r = std::hypot(p.x - LIGHT.x, p.z - LIGHT.z);
				if(r < 100)
					below += v, ++nb;
				else if(r > 250)
					floor += v, ++nf;
			}
			mean += v / (W * H);
		}
	ASSERT_GT(nb, 10);
	ASSERT_GT(nf, 10);
	below /= nb, floor /= nf;
	EXPECT_GT(below, 0);
	// The direct light alone gives a ratio of 2 between the two.
	EXPECT_GT(below, 1.3 * floor);

	const std::vector<double> off = render(false);
	ASSERT_EQ(off.size(), (size_t)(W * H));
	for(double v : off)
		ASSERT_EQ(v, 0.0);
}

} // namespace
