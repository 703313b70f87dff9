// A light map baked end to end: the render threads, the imaging pipeline's dilation.
#include "render/imaging/ImagingPipeline.h"

#include "render/integrators/RenderTestScene.h"
#include "render/integrators/RenderThread.h"
#include "render/integrators/RenderThreadMessages.h"
#include "render/camera/PostProcessDiffraction.h"
#include "graphics/Colour3f.h"
#include "graphics/ImageMap.h"
#include "graphics/FilterFunction.h"
#include "core/SobolDirectionNumbers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

using namespace ImagingPipeline;
using RenderTestScene::waitUntil;

namespace
{

const int W = 48; // texels per side: 2 x 2 buckets of 32

class PassSink : public ThreadMessageSink
{
public:
	void handleMessage(const ThreadMessageRef& msg) override
	{
		std::lock_guard<std::mutex> l(mutex);
		if(const PassDoneMessage* p = dynamic_cast<const PassDoneMessage*>(msg.getPointer()))
			pass_indices.push_back(p->pass_index);
		else
			++other;
	}
	size_t numPasses()
	{
		std::lock_guard<std::mutex> l(mutex);
		return pass_indices.size();
	}
	std::mutex mutex;
	std::vector<int32_t> pass_indices;
	int other = 0;
};

} // namespace


// The render threads make light-map renderers for a world with a bake target and bake it in
// bucketed passes: each bucket once a pass (every interior texel gets exactly its samples), one
// pass end a pass, the outermost ring no samples. The imaging pipeline then fills the ring from
// its neighbours: the light map is covered everywhere, with the interior's irradiance.
TEST(LightMapBakeTest, RenderThreadsBakeAndThePipelineDilates)
{
	SobolDirectionNumbers::loadGlobal(".");
	Veltra::TaskManager task_manager(2);
	World world;
	RenderTestScene::initWorld(world, W);
	world.settings.light_map_baking_ob_uid = 7;
	world.setBackgroundEmitter(new IsotropicEnvEmitter(new UniformSpectrum(0.5f), 0));
	Reference<BakeTarget> target = RenderTestScene::addQuadBakeTarget(world, 7, 0, 0, 1, 1, task_manager);
	RenderTestScene::build(world, task_manager);
	world.bake_target = target;
	MasterBuffer master;
	RenderTestScene::initLightMapBuffer(master, world);
	master.renderTimer.unpause();

	PassSink sink;
	RenderTestScene::LockedPrintOutput log; // the render threads print at once
	const int passes = 3;
	const uint32_t spp = 4;
	master.samplesPerPixelPerPass = spp;
	{
		RenderThreadManager manager;
		manager.setPathsAndSink("base", "data", &sink);
		manager.start(world, 4, {}, 1, world.settings, master, log);
		for(int p = 0; p < passes; ++p)
		{
			ASSERT_TRUE(waitUntil([&] { return sink.numPasses() > (size_t)p; })) << "pass " << p;
			{
				Lock front(master.frontLock);
				Lock layout(master.layoutLock);
				master.frontSamples += (double)W * W * spp;
				master.sampleIndexBase += (int32_t)spp;
				master.passCounter += 1;
			}
			if(p + 1 < passes)
				master.fillBucketQueue();
		}
		manager.stop();
	}
	EXPECT_EQ(sink.pass_indices, (std::vector<int32_t>{ -1, 0, 1 }));
	EXPECT_EQ(sink.other, 0);

	// Texels of the lower half of the map's row 0 (the buffer's bottom row) list no triangles,
	// so buffer row W - 2 may lose samples there: it is left out.
	const RenderChannels& ch = master.channels;
	for(int y = 0; y < W; ++y)
		for(int x = 0; x < W; ++x)
		{
			const float a = ch.frontData[(size_t)(y * W + x) * ch.stride + (size_t)ch.alpha.offset];
			const bool ring = x == 0 || y == 0 || x == W - 1 || y == W - 1;
			if(ring)
			{
				ASSERT_EQ(a, 0.f) << x << "," << y;
			}
			else if(y != W - 2)
			{
				ASSERT_EQ(a, (float)(passes * spp)) << x << "," << y;
			}
		}

	RendererSettings settings = world.settings;
	settings.dithering = false;
	std::vector<float> table;
	settings.downsize_filter->makeFilterTable(1, table);
	const Colour3f weight(1.f);
	PipelineScratch scratch;
	Image4f out(W, W);
	bool squared = false;
	runPipeline(scratch, ch, nullptr, W, W, 1, nullptr, 0, &weight, 1, 1.f / (passes * spp), 1, settings, table.data(), nullptr, out, nullptr,
		squared, 0, task_manager, 1, false, false, nullptr, nullptr);

	const Colour4f centre = out.getPixel(W / 2, W / 2);
	EXPECT_GT(centre.x[1], 0.f);
	for(int y = 0; y < W; ++y)
		for(int x = 0; x < W; ++x)
		{
			const Colour4f& p = out.getPixel((size_t)x, (size_t)y);
			ASSERT_FLOAT_EQ(p.x[3], 1.f) << x << "," << y;
			for(int c = 0; c < 3; ++c) // a texel's few wavelength draws tint it a little
				ASSERT_NEAR(p.x[c], centre.x[c], 0.15f * centre.x[c]) << x << "," << y;
		}
	SobolDirectionNumbers::freeGlobal();
}
