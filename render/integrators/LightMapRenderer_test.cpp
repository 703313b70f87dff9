#include "render/integrators/LightMapRenderer.h"

#include "render/integrators/MLTPathTracer.h"
#include "render/integrators/RenderTestScene.h"
#include "render/integrators/RenderThreadMessages.h"
#include "render/integrators/SampleSplat.h"
#include "render/integrators/TracerTestUtils.h"
#include "render/spectral/SpectralTables.h"
#include "render/spectral/WavelengthInfo.h"
#include "core/SobolDirectionNumbers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

using namespace EmitterTestUtils;
using RenderTestScene::CountingSink;
using TracerTestUtils::SunTestEmitter;

namespace
{

const double PI = 3.14159265358979;
const int W = 40; // light-map texels per side (no border): 2 x 2 buckets of 32

// The Y of a unit spectrum, averaged over the wavelength draws (from the colour tables alone).
double unitY()
{
	const int n = 1 << 16;
	double sum = 0;
	for(int i = 0; i < n; ++i)
		sum += toXYZ(SpectralVector(1.f), SpectralXYZWeights[WavelengthInfo((i + 0.5f) / n).bin_row]).y;
	return sum / n;
}

class LightMapRendererTest : public ::testing::Test
{
protected:
	static void SetUpTestSuite() { SobolDirectionNumbers::loadGlobal("."); }
	static void TearDownTestSuite() { SobolDirectionNumbers::freeGlobal(); }

	LightMapRendererTest() : task_manager(3), world(new World())
	{
		RenderTestScene::initWorld(*world, W);
		world->settings.light_map_baking_ob_uid = 7;
	}

	void addTarget(float u0, float v0, float u1, float v1) { target = RenderTestScene::addQuadBakeTarget(*world, 7, u0, v0, u1, v1, task_manager); }

	void addTris(const std::vector<Tri>& tris, const Reference<Material>& material) { RenderTestScene::addObject(*world, tris, material, task_manager); }

	// The world's steps, the bake target, a light-map buffer (no border, alpha) for bucketed passes.
	void build()
	{
		RenderTestScene::build(*world, task_manager);
		world->bake_target = target;
		RenderTestScene::initLightMapBuffer(master, *world);
	}

	// Renders passes of spp samples per texel with one renderer.
	void bake(int passes, uint32_t spp)
	{
		LightMapRenderer r(*world, 3, world->settings, master, nullptr, world->bake_target, &sink);
		const NaiveSplatter splatter;
		master.samplesPerPixelPerPass = spp;
		for(int p = 0; p < passes; ++p)
		{
			master.fillBucketQueue();
			while(r.renderPass(splatter, 1024, false, print_output) == 0 && master.numBuckets > 0)
			{}
			master.sampleIndexBase += (int32_t)spp;
			master.passCounter += 1;
		}
	}

	const float* texel(int x, int y) const { return &master.channels.frontData[(size_t)(y * W + x) * master.channels.stride]; }
	float alpha(int x, int y) const { return texel(x, y)[master.channels.alpha.offset]; }
	// Layer l's Y per unit coverage over the unit spectrum's Y: the texel's mean irradiance.
	double irradiance(int x, int y, size_t l = 0) const { return texel(x, y)[master.channels.layers[l].offset + 1] / alpha(x, y) / unit_y; }

	// Texel x's footprint (the two-texel tent) in map u, and y's in map v (rows run down).
	static double uLo(int x) { return (x - 0.5) / W; }
	static double uHi(int x) { return (x + 1.5) / W; }
	static double vLo(int y) { return 1 - (y + 1.5) / W; }
	static double vHi(int y) { return 1 - (y - 0.5) / W; }

	Veltra::TaskManager task_manager;
	std::unique_ptr<World> world;
	Reference<BakeTarget> target;
	MasterBuffer master;
	CountingSink sink;
	BufferedPrintOutput print_output;
	const double unit_y = unitY();
};

} // namespace


// Under a uniform environment of radiance L every texel whose whole footprint lies on the
// target bakes to pi L with full coverage (one per sample); texels whose footprint misses it,
// those with an empty list and the outermost ring get nothing, not even coverage. One pass end
// per pass.
TEST_F(LightMapRendererTest, UniformEnvironmentBakesPiL)
{
	const float L = 0.6f;
	world->setBackgroundEmitter(new IsotropicEnvEmitter(new UniformSpectrum(L), 0));
	const float u0 = 0.25f, v0 = 0.2f, u1 = 0.75f, v1 = 0.8f;
	addTarget(u0, v0, u1, v1);
	build();
	const int passes = 2;
	const uint32_t spp = 16;
	bake(passes, spp);
	EXPECT_EQ(sink.pass_done, passes);

	int covered = 0, uncovered = 0;
	for(int y = 0; y < W; ++y)
		for(int x = 0; x < W; ++x)
		{
			const bool ring = x == 0 || y == 0 || x == W - 1 || y == W - 1;
			const bool inside = uLo(x) > u0 && uHi(x) < u1 && vLo(y) > v0 && vHi(y) < v1;
			const bool outside = uHi(x) < u0 || uLo(x) > u1 || vHi(y) < v0 || vLo(y) > v1;
			if(!ring && inside)
			{
				++covered;
				ASSERT_EQ(alpha(x, y), (float)(passes * spp)) << x << "," << y;
				ASSERT_NEAR(irradiance(x, y), PI * L, 0.03 * PI * L) << x << "," << y;
			}
			else if(ring || outside)
			{
				++uncovered;
				for(size_t c = 0; c < master.channels.stride; ++c)
					ASSERT_EQ(texel(x, y)[c], 0.f) << x << "," << y << " float " << c;
			}
		}
	EXPECT_GT(covered, 200);
	EXPECT_GT(uncovered, 600);
}


// A low black blocker over x < 0 hides a narrow sun straight above from the target's points
// beneath it, texel by texel: texels whose footprint lies under it get no light (yet full
// coverage), those whose footprint lies clear of it the sun's full irradiance. An empty texel
// list adds nothing.
TEST_F(LightMapRendererTest, BlockerShadowsExactlyTheTexelsItHides)
{
	const float L_sun = 20, alpha_sun = 0.05f;
	world->settings.capture_direct_sun_illum = true;
	world->setBackgroundEmitter(new SunTestEmitter(L_sun, 0, alpha_sun));
	addTarget(0, 0, 1, 1); // the whole map: u = (x + 1) / 2
	std::vector<Tri> blocker;
	addQuad(blocker, -3, -3, 0, 3, 0.02f, 0, true);
	addTris(blocker, RenderTestScene::diffuse(0));
	build();
	bake(1, 32);

	const double E = L_sun * PI * std::sin(alpha_sun) * std::sin(alpha_sun);
	int shadowed = 0, lit = 0;
	for(int y = 1; y < W - 1; ++y)
		for(int x = 1; x < W - 1; ++x)
		{
			if(y == W - 2 && uLo(x) < 0.5) // samples may land in the empty texels of map row 0
				continue;
			// Shadow edge at u = 0.5 (x = 0); the sun's cone widens it by 0.02 tan(0.05) m.
			if(uHi(x) < 0.499)
			{
				++shadowed;
				ASSERT_EQ(alpha(x, y), 32.f) << x << "," << y;
				ASSERT_EQ(texel(x, y)[1], 0.f) << x << "," << y;
			}
			else if(uLo(x) > 0.501)
			{
				++lit;
				ASSERT_EQ(alpha(x, y), 32.f) << x << "," << y;
				ASSERT_NEAR(irradiance(x, y), E, 0.05 * E) << x << "," << y;
			}
		}
	EXPECT_GT(shadowed, 500);
	EXPECT_GT(lit, 500);
	// Samples of buffer row W - 2 that land in map row 0's empty lists add no coverage.
	for(int x = 1; uHi(x) < 0.5; ++x)
	{
		EXPECT_LT(alpha(x, W - 2), 32.f) << x;
		EXPECT_GT(alpha(x, W - 2), 0.f) << x;
	}
}


// Two light layers bake apart, each at its own offsets: the environment (layer 0, radiance L)
// and an emitting roof over the half-space x > 0 far above (layer 1, radiance Le) each light
// half of the sky of a target at the origin: pi L / 2 and pi Le / 2. Coverage is one per sample.
TEST_F(LightMapRendererTest, TwoLayersBakeApart)
{
	const float L = 0.5f, Le = 2;
	world->setBackgroundEmitter(new IsotropicEnvEmitter(new UniformSpectrum(L), 0));
	Reference<EmitTestMaterial> roof_material = new EmitTestMaterial(Le);
	roof_material->layer = 1;
	std::vector<Tri> roof;
	addQuad(roof, 0, -1e6f, 1e6f, 1e6f, 1000, 0, true);
	addTris(roof, roof_material);
	addTarget(0, 0, 1, 1);
	build();
	ASSERT_EQ(world->getNumLightLayers(), 2);
	ASSERT_EQ(master.channels.layers.size(), 2u);
	bake(2, 32);

	double sum[2] = { 0, 0 };
	int n = 0;
	for(int y = 2; y < W - 2; ++y)
		for(int x = 1; x < W - 1; ++x)
		{
			ASSERT_FLOAT_EQ(alpha(x, y), 64.f) << x << "," << y;
			for(size_t l = 0; l < 2; ++l)
				sum[l] += irradiance(x, y, l);
			++n;
		}
	EXPECT_NEAR(sum[0] / n, PI * L / 2, 0.02 * PI * L / 2);
	EXPECT_NEAR(sum[1] / n, PI * Le / 2, 0.02 * PI * Le / 2);
}


// An estimate that is not finite adds neither colour nor coverage.
TEST_F(LightMapRendererTest, NonFiniteResultsAddNothing)
{
	world->setBackgroundEmitter(new IsotropicEnvEmitter(new UniformSpectrum(std::numeric_limits<float>::infinity()), 0));
	addTarget(0, 0, 1, 1);
	build();
	bake(1, 4);
	EXPECT_EQ(sink.pass_done, 1);
	for(size_t i = 0; i < master.channels.numFloats(); ++i)
		ASSERT_EQ(master.channels.frontData[i], 0.f) << i;
}


// Seed 0 gives zero offsets; another seed the generator's first 32 outputs. The path builder
// is the unidirectional tracer, on the renderer's generator.
TEST_F(LightMapRendererTest, ConstructionFromTheSeed)
{
	world->setBackgroundEmitter(new IsotropicEnvEmitter(new UniformSpectrum(1.f), 0));
	addTarget(0, 0, 1, 1);
	build();
	LightMapRenderer zero(*world, 0, world->settings, master, nullptr, world->bake_target, &sink);
	for(uint32_t d = 0; d < LightMapRenderer::NUM_DIMS; ++d)
		EXPECT_EQ(zero.bucket->offsets[d], 0u);
	LightMapRenderer seeded(*world, 9, world->settings, master, nullptr, world->bake_target, &sink);
	PCG32 g = PCG32::fromState(9 * 0x5851f42d4c957f2dull + 0x08f5dc87e5c07d8aull, 3);
	for(uint32_t d = 0; d < LightMapRenderer::NUM_DIMS; ++d)
		EXPECT_EQ(seeded.bucket->offsets[d], g.nextUInt()) << d;
	EXPECT_EQ(&seeded.path_builder->rng, &seeded.rng);
	EXPECT_EQ(seeded.num_layers, 1u);
	EXPECT_EQ(seeded.renderPass(NaiveSplatter(), 1024, false, print_output), 0u); // nothing queued
}


// Every render thread of a bake makes its renderer from the world's bake target while the
// others do, and drops it when it ends while the others do, so the target's holder count must
// stay exact under concurrent copies and releases (else the target is freed under the world,
// which frees it again, or never). Rounds of threads that make renderers together, then drop
// them together: after each step the count must be the world's and the fixture's two holders
// plus the live renderers.
TEST_F(LightMapRendererTest, RenderersOnManyThreadsShareTheTarget)
{
	world->setBackgroundEmitter(new IsotropicEnvEmitter(new UniformSpectrum(1.f), 0));
	addTarget(0, 0, 1, 1);
	build();
	ASSERT_EQ(target->getRefCount(), 2);

	const int num_threads = 4, rounds = 40;
	const size_t per_thread = 250;
	std::vector<std::vector<std::unique_ptr<LightMapRenderer>>> held((size_t)num_threads);
	// Runs step(t) on num_threads threads that start together.
	const auto together = [&](const std::function<void(int)>& step) {
		std::atomic<int> ready(0);
		std::vector<std::thread> threads;
		for(int t = 0; t < num_threads; ++t)
			threads.emplace_back([&, t] {
				ready.fetch_add(1);
				while(ready.load() < num_threads)
					std::this_thread::yield();
				step(t);
			});
		for(std::thread& t : threads)
			t.join();
	};
	for(int round = 0; round < rounds; ++round)
	{
		together([&](int t) {
			for(size_t i = 0; i < per_thread; ++i)
				held[(size_t)t].emplace_back(
					new LightMapRenderer(*world, (uint32_t)(t + 1), world->settings, master, nullptr, world->bake_target, nullptr));
		});
		ASSERT_EQ(target->getRefCount(), 2 + (int64_t)(num_threads * per_thread)) << "round " << round;
		together([&](int t) { held[(size_t)t].clear(); });
		ASSERT_EQ(target->getRefCount(), 2) << "round " << round;
	}
}
