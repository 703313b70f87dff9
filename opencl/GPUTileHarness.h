#pragma once

// Test support (header-only; not used by the programs): renders a small world on the machine's
// OpenCL device (PoCL here) through the GPU path tracer's kernels, one tile's chain at a time in
// the order of a render pass, and reads the layer image back. The world's programs are built
// with the stored code into the program cache shared by the tests.

#include "opencl/GPUSceneTestUtils.h"
#include "opencl/MaterialProgramTestUtils.h"
#include "opencl/OpenCLGPUScene.h"
#include "opencl/OpenCLMicroKernelPathTracer.h"
#include "opencl/OpenCLPTSceneBuilder.h"
#include "opencl/ProgramCache.h"
#include "render/camera/CameraTestUtils.h"
#include "render/camera/OrthographicCamera.h"
#include "render/camera/Splatter.h"
#include "render/integrators/MasterBuffer.h"
#include "render/world/World.h"
#include "core/FileUtils.h"
#include "core/SobolDirectionNumbers.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace GPUTileTest
{

// A fixture of harness tests: the device, the Sobol tables for the suite, and the world.
class TileTestBase : public MaterialProgramTest::OpenCLDeviceTest
{
protected:
	static void SetUpTestSuite()
	{
		OpenCLDeviceTest::SetUpTestSuite();
		SobolDirectionNumbers::loadGlobal(".");
	}

	static void TearDownTestSuite()
	{
		SobolDirectionNumbers::freeGlobal();
		OpenCLDeviceTest::TearDownTestSuite();
	}

	// A new world seen by an orthographic camera at (0.5, -4, 0.5) looking along +y over x in
	// [-1, 2] (3 units over w pixels), with a box splat filter.
	void newOrthographicWorld(int w, int h)
	{
		world.reset(new World());
		const double up[3] = { 0, 0, 1 }, fwd[3] = { 0, 1, 0 };
		const Camera::SensorSize s = Camera::sensorSizeForImage(3.0, w, h);
		world->setCamera(new OrthographicCamera(CameraTestUtils::staticKeyframes(Vec4f(0.5f, -4, 0.5f, 1)), up, fwd, s.base_width, s.base_height,
			s.width, s.height, 0.5));
		world->settings.splatter = new NaiveSplatter();
	}

	std::unique_ptr<World> world;
};

// The tile edge of the harness: small, so that many samples per pixel fit one launch.
constexpr uint32_t TILE_EDGE = 32;

// What a harness world adds to the defaults.
struct TileOptions
{
	RenderChannelInfo channels;
	size_t lightLayers = 1;
	uint64_t margin = 4; // layer pixels around the image (0 for a light map)
	// Lines put in front of every material program, and of the main program (test switches of
	// the kernels).
	std::string materialProgramPrefix, mainProgramPrefix;
	// May change each material type's program text (after the prefix) before it is built.
	std::function<void(std::string&)> editMaterialSource;
	// May change the GPU scene's arrays before the tracer copies them.
	std::function<void(OpenCLPTSceneBuilder&)> editScene;
	// More devices of the context the world's programs are built for (the tracer's is the first).
	std::vector<Reference<OpenCLDevice>> moreDevices;
	// Paths per launch in place of the device's choice (0: the device's).
	uint32_t pathsPerLaunch = 0;
};

class TileHarness
{
public:
	using Options = TileOptions;

	// Builds the world's GPU scene and programs, a master buffer of image_w x image_h pixels with
	// the options' margin, and sets up a tracer (seed 7).
	TileHarness(World& world_, uint64_t image_w, uint64_t image_h, const Reference<OpenCLContext>& context, const Reference<OpenCLDevice>& device,
		const std::string& program_cache_dir, const Options& options = Options())
	:	world(world_), tasks(2)
	{
		MaterialProgramTest::initShaderCompilation();
		FileUtils::createDirsForPath(program_cache_dir + "/program_cache");
		world.gpu_scene.reset(new OpenCLGPUScene(world, world.settings, GPUSceneTest::storedCodeBaseDir(), program_cache_dir, program_cache_dir));
		DontCancelCallback cancel;
		std::string stats;
		world.gpu_scene->build(tasks, world.objects, cancel, print, stats);
		OpenCLPTSceneBuilder& b = *getOpenCLPTSceneBuilder(world);
		for(const Reference<MaterialKernelInfo>& type : b.materialTypes)
		{
			type->genericSource = options.materialProgramPrefix + type->genericSource;
			if(options.editMaterialSource)
				options.editMaterialSource(type->genericSource);
		}
		b.standardLibraryCode = options.mainProgramPrefix + b.standardLibraryCode;
		std::vector<Reference<OpenCLDevice>> devices = { device };
		devices.insert(devices.end(), options.moreDevices.begin(), options.moreDevices.end());
		b.buildPrograms(context, new ProgramCache(), devices, false, print, nullptr, world.opencl_program_store);
		if(options.editScene)
			options.editScene(b);

		RenderChannelInfo info = options.channels;
		info.progressive = false;
		margin = options.margin;
		layerWidth = image_w + 2 * margin;
		layerHeight = image_h + 2 * margin;
		std::vector<std::string> layer_names;
		for(size_t l = 0; l < options.lightLayers; ++l)
			layer_names.push_back("layer " + std::to_string(l));
		masterBuffer.reset(new MasterBuffer(layerWidth, layerHeight, options.lightLayers, image_w, image_h, margin, 1, layer_names, true, false, true, info));

		OpenCLDeviceContext dc;
		dc.context = context;
		dc.device = device;
		tracer.reset(new OpenCLMicroKernelPathTracer(dc, world, 7, world.settings, GPUSceneTest::storedCodeBaseDir(), nullptr));
		tracer->requestedPathsPerLaunch = options.pathsPerLaunch;
		tracer->initKernels(world.objects, print, *masterBuffer);
		channelCount = (size_t)tracer->renderInfoCounts.channelCount;
		image.assign(layerWidth * layerHeight * channelCount, 0.0f);
	}

	// Pass pass_index of s samples per pixel, each pass before it of s too (its samples are the
	// Sobol points from pass_index x s on): the sample table of the pass, then every tile's chain
	// over the layer, each filtered tile added into the image (margins included, as the
	// render pass adds them).
	void renderPass(int32_t pass_index, uint32_t samples_per_pixel)
	{
		OpenCLMicroKernelPathTracer& t = *tracer;
		setPassWords(t.renderInfo, *masterBuffer, t.sensorWidth, t.sensorHeight);
		t.launchSampleTable(pass_index * (int32_t)samples_per_pixel, samples_per_pixel);
		const uint32_t bounces = OpenCLMicroKernelPathTracer::bounceCount(t.settings.gpu_max_depth, 1);
		for(uint64_t y = 0; y < layerHeight; y += TILE_EDGE)
			for(uint64_t x = 0; x < layerWidth; x += TILE_EDGE)
			{
				t.runTileKernels((int32_t)x, (int32_t)y, samples_per_pixel, TILE_EDGE, bounces);
				t.addTile((int32_t)x, (int32_t)y, TILE_EDGE, image.data(), layerWidth, layerHeight);
			}
		samplesPerPixel += samples_per_pixel;
	}

	// Channel k of image pixel (x, y) (layer pixel x + margin, y + margin) per sample.
	float pixel(uint64_t x, uint64_t y, size_t k) const
	{
		return image[((y + margin) * layerWidth + (x + margin)) * channelCount + k] / (float)samplesPerPixel;
	}

	uint64_t margin = 4;
	World& world;
	Veltra::TaskManager tasks;
	GPUSceneTest::RecordingPrint print;
	std::unique_ptr<MasterBuffer> masterBuffer;
	std::unique_ptr<OpenCLMicroKernelPathTracer> tracer;
	uint64_t layerWidth = 0, layerHeight = 0;
	size_t channelCount = 0;
	std::vector<float> image; // layer pixels, channelCount floats each, summed over the passes
	uint32_t samplesPerPixel = 0;
};

} // namespace GPUTileTest
