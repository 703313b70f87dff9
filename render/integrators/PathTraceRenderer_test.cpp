#include "render/integrators/PathTraceRenderer.h"

#include "render/integrators/BidirPathTracer.h"
#include "render/integrators/MetropolisRenderer.h"
#include "render/integrators/MLTPathTracer.h"
#include "render/integrators/ShadowPassTracer.h"

#include "render/integrators/RenderTestScene.h"
#include "render/integrators/RenderThreadMessages.h"
#include "render/integrators/SharedSampleState.h"
#include "render/integrators/TracerTestUtils.h"
#include "core/SobolDirectionNumbers.h"
#include "core/TestAllocationCounter.h"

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


// Progressive passes take the batch from the shared stream; with the flush flag the splats
// reach the buffer at once and the batch is returned, without it the samples are held with
// their splats and returned only once those are flushed.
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
	EXPECT_EQ(r.renderPass(box, 100, false, print_output), 0u);
	EXPECT_EQ(r.splat_buffer.count, 100u); // one beauty splat a sample, still buffered
	EXPECT_EQ(r.splat_buffer.held_samples, 100u);
	EXPECT_EQ(r.renderPass(box, 0, true, print_output), 100u); // the thread's flush
	EXPECT_EQ(r.renderPass(box, 100, false, print_output), 0u);
	r.reset();
	EXPECT_EQ(r.splat_buffer.count, 0u);
	EXPECT_EQ(r.renderPass(box, 0, true, print_output), 0u); // dropped with the scene
	EXPECT_EQ(r.getStatsText(1, 2), "   QMC sample_init:       0\n   splatting_time:        0\n   path_building:         0\n");
}


namespace
{
// Counts the splats that reach the master buffer and passes them on.
class CountingSplatter : public Splatter
{
public:
	void splat(const SplatSample* samples, size_t num_samples, float* buffer, size_t floats_per_pixel, size_t buffer_width,
		int x0, int y0, int x1, int y1, bool use_atomics) const override
	{
		splatted += num_samples;
		inner.splat(samples, num_samples, buffer, floats_per_pixel, buffer_width, x0, y0, x1, y1, use_atomics);
	}
	double getSupportRadius() const override { return inner.getSupportRadius(); }
	std::string getDescription() const override { return "counting"; }

	FastSubpixelSplatter inner;
	mutable size_t splatted = 0;
};
}


// What a progressive renderer returns is what the render thread adds to the buffer's sample
// count, and a picture read at a pass end divides the buffer by that count: it must never run
// ahead of the samples whose splats are in the buffer (one beauty splat a sample here), over
// batches that fill the splat buffer past its flush points and one that reaches its storage.
TEST_F(PathTraceRendererTest, CountedSamplesAreInTheBuffer)
{
	build();
	SharedSampleState shared(1);
	PathTraceRenderer r(world, 1, world.settings, master, &shared, &sink);
	const CountingSplatter counting;
	size_t counted = 0;
	for(uint32_t batch : { 1024u, 1024u, 1024u, 100u, 1024u, 1024u, 1024u, 1024u, 1024u, 1024u, 1024u, 1024u })
	{
		counted += r.renderPass(counting, batch, false, print_output);
		EXPECT_EQ(counted, counting.splatted);
		EXPECT_EQ(counted + r.splat_buffer.held_samples, counting.splatted + r.splat_buffer.count);
	}
	EXPECT_GT(counted, 0u); // some flushes happened on the way
	counted += r.renderPass(counting, 0, true, print_output);
	EXPECT_EQ(counted, (size_t)(11 * 1024 + 100));
	EXPECT_EQ(counting.splatted, counted);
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


// Bucketed light tracing: a tilted square light with delta emission (normal (1, 0, -1) / sqrt 2,
// centre (-2.5, 0, 2.5), out of view) lights the parallelogram |x| < 0.42, |y| < 0.3 of a
// diffuse floor of albedo rho, found by light walks alone, at radiance rho Le cos45 / pi. The
// bucketed pass starts no samples in the buffer's outermost ring, while light-traced values land
// anywhere in it: the lit pixels still come out at that radiance.
TEST_F(PathTraceRendererTest, BucketedLightTracingKeepsItsScale)
{
	world.setBackgroundEmitter(Reference<EnvEmitter>());
	world.settings.width = world.settings.height = 8; // a 16 x 16 buffer of 0.25 m pixels
	world.settings.bidirectional = true;
	world.settings.cpu_bucketed_rendering = true;
	const float rho = 0.5f, Le = 3.f, r2 = std::sqrt(0.5f);
	std::vector<Tri> floor;
	addQuad(floor, -4, -4, 4, 4, 0);
	RenderTestScene::addObject(world, floor, RenderTestScene::diffuse(rho), task_manager);
	const Vec4f C(-2.5f, 0, 2.5f, 1), e1(r2 * 0.3f, 0, r2 * 0.3f, 0), e2(0, 0.3f, 0, 0);
	const Vec4f a = C - e1 - e2, b = C + e1 - e2, c = C + e1 + e2, d = C - e1 + e2;
	Reference<EmitTestMaterial> light = new EmitTestMaterial(Le);
	light->delta_emission = true;
	RenderTestScene::addObject(world, { Tri{ a, c, b, 0 }, Tri{ a, d, c, 0 } }, light, task_manager);
	build();
	ASSERT_EQ(master.getLayerWidth(), 16u);

	// The expected Y of the radiance, over the eight wavelength sets.
	const float L = rho * Le * r2 / 3.14159265f;
	double ref = 0;
	for(int set = 0; set < 8; ++set)
		ref += toXYZ(SpectralVector(L / 8), SpectralXYZWeights[set]).y / 8;

	PathTraceRenderer r(world, 5, world.settings, master, nullptr, &sink);
	const NaiveSplatter box;
	const uint32_t spp = 8;
	master.samplesPerPixelPerPass = spp;
	const size_t stride = master.channels.stride, y_offset = master.channels.layers[0].offset + 1;
	std::vector<double> pass_means, sums(4, 0.0);
	for(int pass = 0; pass < 8; ++pass)
	{
		master.fillBucketQueue();
		const uint64_t buckets = master.numBuckets;
		for(uint64_t i = 0; i < buckets; ++i)
			r.renderPass(box, 0, false, print_output);
		// Buffer pixels 7 and 8 in each direction (x and y in [-0.25, 0.25]) lie inside the lit patch.
		double mean = 0;
		int k = 0;
		for(int y = 7; y <= 8; ++y)
			for(int x = 7; x <= 8; ++x, ++k)
			{
				const double total = master.channels.frontData[stride * (size_t)(x + 16 * y) + y_offset];
				mean += (total - sums[(size_t)k]) / spp / 4;
				sums[(size_t)k] = total;
			}
		pass_means.push_back(mean / ref - 1);
		master.sampleIndexBase += (int32_t)spp;
	}
	const TracerTestUtils::MeanSE m = TracerTestUtils::meanSE(pass_means);
	EXPECT_LT(std::fabs(m.mean), 4 * m.se + 0.01) << m.mean << " +- " << m.se;
	EXPECT_LT(m.se, 0.03);
}


// After a warm-up no render pass takes memory from the heap: the path tracer and the
// bidirectional tracer, progressive (flushing now and then) and bucketed, and Metropolis over
// each, in a closed lit room (long paths; light-traced splats land anywhere). A bucketed pass
// that ends the image pass posts a message, once per pass over the image, and is not counted.
TEST_F(PathTraceRendererTest, RenderPassesAllocateNothingAfterWarmUp)
{
	if(!allocations_counted)
		GTEST_SKIP() << "allocations are not counted under this build";
	world.setBackgroundEmitter(Reference<EnvEmitter>());
	RenderTestScene::addObject(world, boxTris(Vec4f(-1, -1, 0, 1), Vec4f(1, 1, 2, 1)), RenderTestScene::diffuse(0.7f), task_manager);
	RenderTestScene::addObject(world, boxTris(Vec4f(-0.5f, -0.2f, 0, 1), Vec4f(0.1f, 0.4f, 0.9f, 1)), RenderTestScene::diffuse(0.6f),
		task_manager);
	std::vector<Tri> light;
	addQuad(light, -0.25f, -0.25f, 0.25f, 0.25f, 1.98f, 0, true); // facing down
	RenderTestScene::addObject(world, light, new EmitTestMaterial(30.f), task_manager);
	RenderTestScene::build(world, task_manager, 2.f, Vec4f(0, -0.99f, 1, 0), { 0, 1, 0 }, { 0, 0, 1 });

	enum Kind { Progressive, Bucketed, Metropolis };
	for(Kind kind : { Progressive, Bucketed, Metropolis })
		for(bool bidirectional : { false, true })
		{
			world.settings.bidirectional = bidirectional;
			world.settings.cpu_bucketed_rendering = kind == Bucketed;
			world.settings.metropolis = kind == Metropolis;
			MasterBuffer m;
			RenderTestScene::initMasterBuffer(m, world, false);
			SharedSampleState shared(1);
			Reference<PerThreadRenderer> r;
			if(kind == Metropolis)
				r = new MetropolisRenderer(world, 1, world.settings, m, shared);
			else
				r = new PathTraceRenderer(world, 1, world.settings, m, &shared, &sink);
			const FastSubpixelSplatter box;
			long allocations = 0;
			const auto passes = [&](int n) {
				for(int i = 0; i < n; ++i)
				{
					if(kind == Bucketed && m.numBuckets == 0)
						m.fillBucketQueue();
					const int pass_ends = sink.pass_done;
					const long before = thread_allocations;
					r->renderPass(box, 1024, i % 4 == 3, print_output);
					if(sink.pass_done == pass_ends)
						allocations += thread_allocations - before;
				}
			};
			passes(kind == Metropolis ? 24 : 8);
			allocations = 0;
			passes(32);
			EXPECT_EQ(allocations, 0) << "kind " << kind << ", bidirectional " << bidirectional;
		}
}
