// Instances rendered by the console program: a polygon box and three instances of it, exported
// with a render queue. Each copy is a convex grey object that sees only the uniform background,
// so where the host camera shows it the picture holds albedo times the background's radiance.

#include "exporters/cveltra/source/object/VeltraInstance.h"

#include "exporters/cveltra/fakehost/Evaluation.h"
#include "exporters/cveltra/fakehost/Selection.h"
#include "exporters/cveltra/source/command/createInstancesCommand.h"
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

constexpr int W = 48, H = 36; // the host camera's 4:3 film
constexpr int SPP = 16;
const double ALBEDO = defaultMaterialAlbedo();
const Vector CAMERA{ 0, 0, -300 };
constexpr double HALF = 60; // the box's half size

// The box's copies: the object itself and three instances, one of them at twice the size.
struct Copy
{
	Vector centre;
	double scale;
};
const Copy COPIES[] = { { { -220, 140, 700 }, 1 }, { { 220, 140, 700 }, 1 }, { { -220, -140, 700 }, 1 }, { { 200, -150, 900 }, 2 } };

// Whether the host camera's ray through the pixel centre meets the copy's box grown by the
// factor about its centre.
bool rayMeets(const Copy& copy, int x, int y, double grow)
{
	return rayMeetsBox(CAMERA, hostCameraRay(x, y, W, H), copy.centre, HALF * copy.scale * grow);
}

std::string shellQuoted(const std::string& s)
{
	return "'" + s + "'";
}

// Exports the document, renders it with the console program and checks that each copy's region
// holds the grey and the rest the background.
void renderAndCheckCopies(fakehost::Document& document, const TestUtils::TempDir& dir)
{
	fakehost::activeViewCamera(document)->localMatrix.off = CAMERA;
	VeltraSceneExporter exporter(fakehost::BUILDFLAGS_EXTERNALRENDERER, false, nullptr);
	ExportRenderQueue queue;
	exporter.exportScene(&document, 0, 0, 25, false, false, 1, dir.file("doc.vls"), dir.file("doc"), W, H, false, false, &queue, nullptr, -1);
	ASSERT_EQ(queue.items.size(), 1u);
	const std::string exr = dir.file("doc.exr");
	std::string command = shellQuoted(VELTRA_BIN_DIR "/veltra_console");
	command += " " + shellQuoted(queue.items[0].sceneFile) + " -uexro " + shellQuoted(exr) + " -haltspp " + std::to_string(SPP) + " -t 2 2>&1";
	const CommandResult run = runCommand(command);
	ASSERT_EQ(run.status, 0) << run.text;
	Reference<ImageMapFloat> picture = EXRCodec::readAsFloat(exr);
	ASSERT_EQ(picture->mapWidth(), (size_t)W);
	ASSERT_EQ(picture->mapHeight(), (size_t)H);

	// The background: pixels whose ray misses every copy grown by 20 % (the pixel filter mixes
	// the edges).
	for(int c = 0; c < 3; ++c)
	{
		double background = 0;
		int background_pixels = 0;
		for(int y = 0; y < H; ++y)
			for(int x = 0; x < W; ++x)
				if(std::none_of(std::begin(COPIES), std::end(COPIES), [&](const Copy& copy) { return rayMeets(copy, x, y, 1.2); }))
				{
					background += picture->getPixel((size_t)x, (size_t)y)[c];
					++background_pixels;
				}
		ASSERT_GT(background_pixels, 500);
		background /= background_pixels;
		// Each copy's region, the pixels whose ray meets its box shrunk by 15 %, holds the grey.
		for(const Copy& copy : COPIES)
		{
			double sum = 0, sum2 = 0;
			int n = 0;
			for(int y = 0; y < H; ++y)
				for(int x = 0; x < W; ++x)
					if(rayMeets(copy, x, y, 0.85))
					{
						const double v = picture->getPixel((size_t)x, (size_t)y)[c] / background;
						sum += v;
						sum2 += v * v;
						++n;
					}
			ASSERT_GT(n, 8) << copy.centre.x << " " << copy.centre.y;
			const double mean = sum / n, error = std::sqrt(std::max(0.0, sum2 / n - mean * mean) / n);
			EXPECT_NEAR(mean, ALBEDO, 5 * error + 0.02 * ALBEDO) << "channel " << c << ", copy at " << copy.centre.x << " " << copy.centre.y;
		}
	}
}

// A fresh host with the instance object registered and an empty mesh cache.
void startHostWithInstances()
{
	fakehost::state().reset();
	fakehost::objectHost().reset();
	for(int i = 0; i < 4; ++i)
		globalMeshCache().purge();
	fakehost::state().strings = { { 10011, "Veltra Instance" } };
	ASSERT_TRUE(registerInstanceObject());
}

TEST(InstanceRenderTest, EachCopyRendersWhereTheHostCameraShowsIt)
{
	ASSERT_NO_FATAL_FAILURE(startHostWithInstances());
	TestUtils::TempDir dir("cveltra_instance_render");

	fakehost::Document document;
	fakehost::BaseObject* target = document.addObject(polygonBox("Box", HALF));
	target->localMatrix.off = COPIES[0].centre;
	for(size_t k = 1; k < std::size(COPIES); ++k)
	{
		std::shared_ptr<fakehost::BaseObject> in = fakehost::makePluginObject(VELTRA_INSTANCE_ID);
		ASSERT_NE(in, nullptr);
		in->data.set(VeltraInstanceParam::LINK, fakehost::linkTo(target));
		in->localMatrix.off = COPIES[k].centre;
		const double s = COPIES[k].scale;
		in->localMatrix.v1 = { s, 0, 0 };
		in->localMatrix.v2 = { 0, s, 0 };
		in->localMatrix.v3 = { 0, 0, s };
		document.addObject(in);
	}

	renderAndCheckCopies(document, dir);
}

// Create Instances on boxes at the copies' places, the boxes then moved out of sight: each
// instance renders where its source was when it was made.
TEST(InstanceRenderTest, CreatedInstancesRenderWhereTheirSourcesAre)
{
	ASSERT_NO_FATAL_FAILURE(startHostWithInstances());
	TestUtils::TempDir dir("cveltra_created_instances");

	fakehost::Document document;
	std::vector<fakehost::BaseObject*> sources;
	for(const Copy& copy : COPIES)
	{
		fakehost::BaseObject* box = document.addObject(polygonBox("Box", HALF));
		box->localMatrix.off = copy.centre;
		box->localMatrix.v1 = { copy.scale, 0, 0 };
		box->localMatrix.v2 = { 0, copy.scale, 0 };
		box->localMatrix.v3 = { 0, 0, copy.scale };
		fakehost::selectObject(document, box);
		sources.push_back(box);
	}
	fakehost::evaluateDocument(document, nullptr, false, false, false, 0);
	CreateInstancesCommand command;
	ASSERT_TRUE(command.execute(document));
	ASSERT_EQ(document.objects.size(), 2 * std::size(COPIES));
	// Behind the camera.
	for(fakehost::BaseObject* box : sources)
		box->localMatrix.off = { 0, 0, -5000 };
	renderAndCheckCopies(document, dir);
}

} // namespace
