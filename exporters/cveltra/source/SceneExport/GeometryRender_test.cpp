// Exported documents rendered both ways: written with a render queue and rendered by the console
// program, and exported in memory and rendered through the SDK library with the plug-in's
// context and client handles. A convex grey object that sees only the uniform background
// returns albedo times the background's radiance; it must sit where the host camera shows it.

#include "exporters/cveltra/fakehost/Evaluation.h"
#include "exporters/cveltra/fakehost/Geometry.h"
#include "exporters/cveltra/source/SceneExport/ExportRenderQueue.h"
#include "exporters/cveltra/source/SceneExport/MeshCache.h"
#include "exporters/cveltra/source/SceneExport/VeltraSceneExporter.h"
#include "exporters/cveltra/source/PluginStart.h"
#include "exporters/cveltra/source/VeltraSDK.h"
#include "exporters/cveltra/source/testsupport/HostCameraRays.h"
#include "core/FileUtils.h"
#include "core/TestUtils.h"
#include "graphics/EXRCodec.h"
#include "graphics/ImageMap.h"
#include "sdk/FloatBuffer.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeMesh.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/SceneNodeTonemapping.h"
#include "sdk/UInt8Buffer.h"
#include "sdk_client/DataManager.h"
#include "sdk_client/RenderBuffer.h"
#include "sdk_client/Renderer.h"
#include "sdk_client/SDKMessages.h"
#include "sdk_client/ToneMapper.h"
#include "sdk_client/ToneMapperDLLAPI.h"
#include "sdk_client/VeltraInterfaceImpl.h"
#include "sdk_client/testsupport/RunCommand.h"
#include "sdk_client/testsupport/SDKFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>

using fakehost::Vector;

namespace
{

constexpr int W = 48, H = 36; // the host camera's 4:3 film
constexpr double SPP = 24;
const double ALBEDO = defaultMaterialAlbedo();

// Where the host's view camera stands (it looks along the host's z axis, y up), and the two
// fixture objects in front of it, off the view's centre.
const Vector CAMERA{ 40, 30, -200 };
const Vector CENTRE{ 40 + 90, 30 - 50, 500 };
constexpr double SIZE = 100; // the box's half size, the sphere's radius

enum class Shape
{
	Box,
	Sphere
};

// A document without render settings: one object before the view's camera.
void makeDocument(fakehost::Document& document, Shape shape)
{
	if(shape == Shape::Box)
	{
		auto box = polygonBox("Box", SIZE);
		box->localMatrix.off = CENTRE;
		document.addObject(box);
	}
	else
	{
		auto sphere = fakehost::makeSpherePrimitive("Ball", SIZE);
		sphere->localMatrix.off = CENTRE;
		document.addObject(sphere);
	}
	fakehost::activeViewCamera(document)->localMatrix.off = CAMERA;
}

// Whether the ray of the host camera through the pixel centre meets the object grown by the
// factor (about its centre).
bool rayMeets(Shape shape, int x, int y, double grow)
{
	const Vector d = hostCameraRay(x, y, W, H);
	const double s = SIZE * grow;
	if(shape == Shape::Sphere)
	{
		const Vector o{ CAMERA.x - CENTRE.x, CAMERA.y - CENTRE.y, CAMERA.z - CENTRE.z };
		const double a = d.x * d.x + d.y * d.y + d.z * d.z, b = 2 * (o.x * d.x + o.y * d.y + o.z * d.z), c = o.x * o.x + o.y * o.y + o.z * o.z - s * s;
		return b * b - 4 * a * c >= 0;
	}
	return rayMeetsBox(CAMERA, d, CENTRE, s);
}

// The object's mean over its background's, per channel, from a picture's linear values:
// object pixels are those whose ray meets the object shrunk by 15 %, background pixels those
// that miss it grown by 20 % (the pixel filter mixes the edge between).
struct Ratio
{
	double value[3];
	double error[3]; // one standard error
	int objectPixels = 0, backgroundPixels = 0;
};
Ratio measure(Shape shape, const std::function<double(int, int, int)>& at)
{
	Ratio r;
	for(int c = 0; c < 3; ++c)
	{
		double os = 0, os2 = 0, bs = 0;
		int on = 0, bn = 0;
		for(int y = 0; y < H; ++y)
			for(int x = 0; x < W; ++x)
			{
				const double v = at(x, y, c);
				if(rayMeets(shape, x, y, 0.85))
				{
					os += v;
					os2 += v * v;
					++on;
				}
				else if(!rayMeets(shape, x, y, 1.2))
				{
					bs += v;
					++bn;
				}
			}
		const double om = os / on, bm = bs / bn;
		r.value[c] = om / bm;
		r.error[c] = std::sqrt(std::max(0.0, os2 / on - om * om) / on) / bm;
		r.objectPixels = on;
		r.backgroundPixels = bn;
	}
	return r;
}

void expectAlbedoOverBackground(const Ratio& r)
{
	ASSERT_GT(r.objectPixels, 20);
	ASSERT_GT(r.backgroundPixels, 200);
	for(int c = 0; c < 3; ++c)
		// The noise, and 2 % for the grey's spectrum not being exactly flat.
		EXPECT_NEAR(r.value[c], ALBEDO, 5 * r.error[c] + 0.02 * ALBEDO) << "channel " << c;
}

std::string shellQuoted(const std::string& s)
{
	return "'" + s + "'";
}

class GeometryRenderTest : public testing::TestWithParam<Shape>
{
protected:
	void SetUp() override
	{
		fakehost::state().reset();
		for(int i = 0; i < 4; ++i)
			globalMeshCache().purge();
	}
	// The plug-in's end lets the SDK library go while the temporary plug-in folder is there.
	void TearDown() override { PluginEnd(); }

	// Written with a render queue and rendered by the console program; linear values.
	Ratio renderWithConsole(Shape shape)
	{
		fakehost::Document document;
		makeDocument(document, shape);
		VeltraSceneExporter exporter(fakehost::BUILDFLAGS_EXTERNALRENDERER, false, nullptr);
		ExportRenderQueue queue;
		exporter.exportScene(&document, 0, 0, 25, false, false, 1, dir.file("doc.vls"), dir.file("doc"), W, H, false, false, &queue, nullptr, -1);
		EXPECT_EQ(queue.items.size(), 1u);
		if(queue.items.empty())
			return Ratio();

		if(shape == Shape::Box)
		{
			// The mesh files beside the scene hold the converted meshes (the cache still has it:
			// an export in memory takes the same mesh).
			Reference<Veltra::SceneNodeRoot> root =
				exporter.exportScene(&document, 0, 0, 25, false, false, 1, dir.file("again.vls"), "", W, H, false, false, nullptr, nullptr, -1);
			EXPECT_TRUE(root.nonNull());
			std::vector<Reference<Veltra::Mesh>> converted;
			for(auto it = root->getUIDTable().begin(); it != root->getUIDTable().end(); ++it)
				if(auto* node = dynamic_cast<Veltra::SceneNodeMesh*>(it->second.getPointer()))
					converted.push_back(node->mesh);
			std::vector<std::string> files;
			for(const auto& entry : std::filesystem::directory_iterator(dir.file("doc_meshes")))
				files.push_back(entry.path().string());
			EXPECT_EQ(files.size(), 1u);
			EXPECT_EQ(converted.size(), 1u);
			if(files.size() == 1 && converted.size() == 1)
			{
				Veltra::Mesh read;
				Veltra::Mesh::readFromFile(Veltra::String(files[0]), read);
				const Veltra::Mesh& m = *converted[0];
				EXPECT_EQ(read.used_materials.size(), m.used_materials.size());
				EXPECT_TRUE(std::equal(m.vert_positions.begin(), m.vert_positions.end(), read.vert_positions.begin(), read.vert_positions.end()));
				EXPECT_TRUE(std::equal(m.uv_pairs.begin(), m.uv_pairs.end(), read.uv_pairs.begin(), read.uv_pairs.end()));
				EXPECT_EQ(read.vert_normals.size(), m.vert_normals.size());
				EXPECT_EQ(read.quads.size(), m.quads.size());
				EXPECT_EQ(read.triangles.size(), m.triangles.size());
				for(size_t i = 0; i < std::min(read.quads.size(), m.quads.size()); ++i)
					EXPECT_EQ(0, std::memcmp(&read.quads[i], &m.quads[i], sizeof(Veltra::Quad))) << i;
			}
		}

		const std::string exr = dir.file("doc.exr");
		const CommandResult run = runCommand(shellQuoted(std::string(VELTRA_BIN_DIR) + "/veltra_console") + " " + shellQuoted(queue.items[0].sceneFile) +
			" -uexro " + shellQuoted(exr) + " -haltspp " + std::to_string((int)SPP) + " -t 2 2>&1");
		EXPECT_EQ(run.status, 0) << run.text;
		if(run.status != 0)
			return Ratio();
		Reference<ImageMapFloat> picture = EXRCodec::readAsFloat(exr);
		EXPECT_EQ(picture->mapWidth(), (size_t)W);
		EXPECT_EQ(picture->mapHeight(), (size_t)H);
		return measure(shape, [&](int x, int y, int c) { return (double)picture->getPixel((size_t)x, (size_t)y)[c]; });
	}

	// Exported in memory and rendered through the SDK library the plug-in loads; the float
	// buffer of a linear tone mapping at scale 1.
	Ratio renderWithLibrary(Shape shape)
	{
		const std::string plugin_dir = dir.file("plugin");
		makeSDKFolder(plugin_dir + "/veltra_x64", VELTRA_SDK_LIBRARY_PATH, { "libveltra_sdk.so" });
		fakehost::state().pluginDirectory = plugin_dir;
		TestUtils::ScopedEnv config("XDG_CONFIG_HOME", dir.file("config").c_str());
		loadVeltraSDK();
		EXPECT_TRUE(sdkContext.nonNull() && sdkContext->isInitialised());
		if(sdkContext.isNull() || !sdkContext->isInitialised())
			return Ratio();

		fakehost::Document document;
		makeDocument(document, shape);
		VeltraSceneExporter exporter(fakehost::BUILDFLAGS_INTERNALRENDERER, false, nullptr);
		Reference<Veltra::SceneNodeRoot> root =
			exporter.exportScene(&document, 0, 0, 25, false, false, 1, dir.file("memory.vls"), "", W, H, false, false, nullptr, nullptr, -1);
		EXPECT_TRUE(root.nonNull());
		if(root.isNull())
			return Ratio();
		Veltra::SceneNodeTonemappingRef tonemapping = root->getTonemapping();
		tonemapping->tonemap_type = Veltra::SceneNodeTonemapping::TonemapType_Linear;
		tonemapping->scale = 1.0;

		Reference<Veltra::RenderBuffer> render_buffer = Veltra::createRenderBuffer(*sdkContext, root);
		Reference<Veltra::FloatBuffer> floats = new Veltra::FloatBuffer();
		Reference<Veltra::ToneMapper> tone_mapper = new Veltra::ToneMapper(*sdkContext, render_buffer, Reference<Veltra::UInt8Buffer>(), floats);
		EXPECT_EQ(tone_mapper->update(tonemapping, root->getRenderSettings().downcast<Veltra::SceneNodeRenderSettings>(), root->getCamera()), 0)
			<< tone_mapper->getErrorString().str();
		Reference<Veltra::Renderer> renderer = new Veltra::Renderer(sdkContext);
		Reference<Veltra::DataManager> data_manager = new Veltra::DataManager(*sdkContext);
		root->clearChangedNodes();
		Veltra::Vector<Veltra::String> args;
		args.push_back(Veltra::String(dir.file("memory.vls")));
		args.push_back(Veltra::String("-t"));
		args.push_back(Veltra::String("2"));
		Veltra::RendererImpl& r = *renderer->impl;
		EXPECT_EQ(r.initialiseWithScene(root, render_buffer, args, data_manager, tone_mapper), 0) << r.getErrorString().str();

		std::string error;
		bool built = false;
		const auto poll = [&] {
			Veltra::MessageVector messages;
			r.processMessages(messages);
			for(size_t i = 0; i < messages.size(); ++i)
			{
				if(messages[i]->getType() == Veltra::MessageType_Error && error.empty())
					error = static_cast<Veltra::ErrorMessageInterface&>(*messages[i]).getMessage().str();
				if(messages[i]->getType() == Veltra::MessageType_Status &&
					static_cast<Veltra::StatusMessageInterface&>(*messages[i]).getStatus() == Veltra::RenderStatus_SceneBuilt)
					built = true;
			}
		};
		EXPECT_TRUE(TestUtils::waitUntil([&] { poll(); return built || !error.empty(); }, 120.0));
		if(built && error.empty())
		{
			r.startRendering();
			EXPECT_TRUE(TestUtils::waitUntil([&] { poll(); return r.getSamplesPerPixel() >= SPP || !error.empty(); }, 120.0));
			r.stopRendering();
		}
		EXPECT_EQ(error, "");
		tone_mapper->api->updateAndWait();
		r.shutdown();
		EXPECT_EQ(floats->width, (uint64_t)W);
		EXPECT_EQ(floats->height, (uint64_t)H);
		if(floats->pixels.size() != (size_t)W * H * 4)
			return Ratio();
		return measure(shape, [&](int x, int y, int c) { return (double)floats->pixels[((size_t)y * W + (size_t)x) * 4 + (size_t)c]; });
	}

	TestUtils::TempDir dir{ "cveltra_geometry_render" };
};

TEST_P(GeometryRenderTest, RendersBothWaysWhereTheHostCameraShowsIt)
{
	const Shape shape = GetParam();
	const Ratio console = renderWithConsole(shape);
	{
		SCOPED_TRACE("console program");
		expectAlbedoOverBackground(console);
	}
	const Ratio library = renderWithLibrary(shape);
	{
		SCOPED_TRACE("SDK library");
		expectAlbedoOverBackground(library);
	}
	for(int c = 0; c < 3; ++c)
		EXPECT_NEAR(console.value[c], library.value[c], 5 * std::hypot(console.error[c], library.error[c]) + 1e-3) << "channel " << c;
}

INSTANTIATE_TEST_SUITE_P(Objects, GeometryRenderTest, testing::Values(Shape::Box, Shape::Sphere),
	[](const testing::TestParamInfo<Shape>& info) { return info.param == Shape::Box ? std::string("PolygonObject") : std::string("SpherePrimitive"); });

} // namespace
