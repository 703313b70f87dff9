#include "render/integrators/PathTraceRenderer.h"

#include "render/integrators/BidirPathTracer.h"
#include "render/integrators/MLTPathTracer.h"
#include "render/integrators/ShadowPassTracer.h"

#include "render/integrators/RenderTestScene.h"
#include "render/integrators/RenderThreadMessages.h"
#include "render/integrators/SharedSampleState.h"
#include "core/SobolDirectionNumbers.h"

#include <gtest/gtest.h>

using namespace EmitterTestUtils;
using RenderTestScene::CountingSink;

namespace
{

class PathTraceRendererTest : public ::testing::Test
{
protected:
	static void SetUpTestSuite() { SobolDirectionNumbers::loadGlobal("."); }
	static void TearDownTestSuite() { SobolDirectionNumbers::freeGlobal(); }

	PathTraceRendererTest() : task_manager(1)
	{
		RenderTestScene::initWorld(world, 56); // a 64 x 64 buffer: 2 x 2 buckets of 32
		world.setBackgroundEmitter(new IsotropicEnvEmitter(new UniformSpectrum(1.f), 0));
	}

	void build()
	{
		RenderTestScene::build(world, task_manager);
		RenderTestScene::initMasterBuffer(master, world, false);
	}

	Veltra::TaskManager task_manager;
	World world;
	MasterBuffer master;
	CountingSink sink;
	BufferedPrintOutput print_output;
};

} // namespace


TEST_F(PathTraceRendererTest, OffsetsComeFromTheSeed)
{
	build();
	PathTraceRenderer zero(world, 0, world.settings, master, nullptr, &sink);
	for(uint32_t d = 0; d < PathTraceRenderer::NUM_DIMS; ++d)
		EXPECT_EQ(zero.getOffsets()[d], 0u);

	PathTraceRenderer seeded(world, 7, world.settings, master, nullptr, &sink);
	PCG32 g = PCG32::fromState(7 * 0x5851f42d4c957f2dull + 0x08f5dc87e5c07d8aull, 3);
	for(uint32_t d = 0; d < PathTraceRenderer::NUM_DIMS; ++d)
		EXPECT_EQ(seeded.getOffsets()[d], g.nextUInt()) << d;
}


// A bucketed pass renders one bucket into a tile with a margin of ceil(radius) + 1, returns 0
// also when it rendered, and the last bucket of the pass posts the pass end; an empty queue
// returns at once.
TEST_F(PathTraceRendererTest, BucketedPassesReturnZeroAndEndOnce)
{
	world.settings.cpu_bucketed_rendering = true;
	build();
	PathTraceRenderer r(world, 3, world.settings, master, nullptr, &sink);
	const FastSubpixelSplatter box;
	EXPECT_EQ(r.renderPass(box, 1024, false, print_output), 0u); // nothing queued
	EXPECT_EQ(sink.pass_done, 0);

	master.fillBucketQueue();
	ASSERT_EQ(master.numBuckets, 4u);
	for(int i = 0; i < 4; ++i)
	{
		EXPECT_EQ(r.renderPass(box, 1024, false, print_output), 0u);
		EXPECT_EQ(sink.pass_done, i == 3 ? 1 : 0);
	}
	EXPECT_EQ(r.bucket->tile.size(), (size_t)(master.channels.stride * 36 * 36));
	EXPECT_EQ(master.passProgress, 1.0);
	EXPECT_EQ(r.renderPass(box, 1024, false, print_output), 0u);
	EXPECT_EQ(sink.pass_done, 1);

	double sum = 0;
	for(size_t i = 0; i < master.channels.numFloats(); ++i)
		sum += master.channels.frontData[i];
	EXPECT_GT(sum, 0);
}


// Progressive passes take the batch from the shared stream and return its size; with the
// flush flag the splats reach the buffer at once.
TEST_F(PathTraceRendererTest, ProgressivePassTakesTheBatch)
{
	build();
	SharedSampleState shared(1);
	PathTraceRenderer r(world, 1, world.settings, master, &shared, &sink);
	const FastSubpixelSplatter box;
	EXPECT_EQ(r.renderPass(box, 100, true, print_output), 100u);
	EXPECT_EQ(r.splat_buffer.count, 0u);
	double sum = 0;
	for(size_t i = 0; i < master.channels.numFloats(); ++i)
		sum += master.channels.frontData[i];
	EXPECT_GT(sum, 0);
	EXPECT_EQ(r.renderPass(box, 100, false, print_output), 100u);
	EXPECT_EQ(r.splat_buffer.count, 100u); // one beauty splat a sample, still buffered
	r.reset();
	EXPECT_EQ(r.splat_buffer.count, 0u);
	EXPECT_EQ(r.getStatsText(1, 2), "   QMC sample_init:       0\n   splatting_time:        0\n   path_building:         0\n");
}


// The shadow pass wins over bidirectional; without it bidirectional makes the bidirectional
// builder, else the unidirectional one.
TEST_F(PathTraceRendererTest, PathBuilderChoice)
{
	build();
	world.settings.bidirectional = true;
	{
		PathTraceRenderer r(world, 1, world.settings, master, nullptr, &sink);
		EXPECT_NE(dynamic_cast<BidirPathTracer*>(r.path_builder.getPointer()), nullptr);
	}
	world.settings.bidirectional = false;
	{
		PathTraceRenderer r(world, 1, world.settings, master, nullptr, &sink);
		EXPECT_NE(dynamic_cast<MLTPathTracer*>(r.path_builder.getPointer()), nullptr);
	}
	world.settings.shadow_pass = true;
	for(bool bidirectional : { false, true })
	{
		world.settings.bidirectional = bidirectional;
		PathTraceRenderer r(world, 1, world.settings, master, nullptr, &sink);
		EXPECT_NE(dynamic_cast<ShadowPassTracer*>(r.path_builder.getPointer()), nullptr) << bidirectional;
	}
}
