// The world's light choice over many small area lights through the importance-based selector.

#include "render/world/EmitterTestUtils.h"
#include "render/world/PowerLightSelector.h"

#include "render/geometry/PathSampler.h"
#include "core/ChiSquareTestUtils.h"
#include "core/PCG32.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace EmitterTestUtils;

namespace
{

const int GRID = 10;

// A 10 x 10 grid of equal small square lights in the plane z = 2, facing down, no background.
class WorldLightSelectionTest : public ::testing::Test
{
protected:
	WorldLightSelectionTest() : task_manager(3), world(new World())
	{
		std::vector<Tri> tris;
		addQuad(tris, 0, 0, 0.2f, 0.2f, 2, 0, /*flipped=*/true);
		const Reference<RayMesh> mesh = makeMesh("light", tris, task_manager);
		for(int i = 0; i < GRID; ++i)
			for(int j = 0; j < GRID; ++j)
				world->addObject(makeObject(mesh, { new EmitTestMaterial(1e-3f) }, 1, Vec4f(0.5f * i, 0.5f * j, 0, 0)));

		BufferedPrintOutput print_output;
		DontCancelCallback cancel;
		buildScene(*world, task_manager);
		world->buildEmitters(print_output, task_manager);
		world->setPortalEmissionScales();
		for(const RenderObjectRef& ob : world->objects)
			ob->buildEmitterInfo(world->background_emitter.getPointer(), task_manager);
		world->buildLightDistribution();
		world->light_selector.build(task_manager, cancel, world->area_lights, print_output);
	}

	// A point-light estimate of what the light gives the receiver: zero where it faces away.
	static double contribution(const RenderObject& light, const Vec4f& x, const Vec4f& n)
	{
		const Vec4f c = (light.world_bounds.min + light.world_bounds.max) * 0.5f;
		const Vec4f d = Vec4f(c.x - x.x, c.y - x.y, c.z - x.z, 0);
		const double dist2 = length2(d);
		const Vec4f u = d * (1 / std::sqrt((float)dist2));
		return light.getEmitterInfo()->total_sampling_weight * std::max(0.0f, dot3(n, u)) * std::max(0.0f, u.z) / dist2;
	}

	Veltra::TaskManager task_manager;
	std::unique_ptr<World> world;
};

struct Estimate
{
	double mean, standard_error;
};

} // namespace


TEST_F(WorldLightSelectionTest, FrequenciesMatchPdfWithoutEnvironment)
{
	ASSERT_EQ(world->area_lights.size(), (size_t)(GRID * GRID));
	PCG32 rng(5);
	const float dummy = 0;
	PathSampler sampler(&dummy, 0, &rng);
	const Vec4f x(1.3f, 2.2f, 0.5f, 1), n = normalise(Vec4f(0.3f, -0.2f, 1, 0));
	EXPECT_EQ(world->lightSelectionWeight(x, &n, false), 0.0f);

	std::vector<double> expected(world->area_lights.size());
	double sum = 0;
	for(size_t k = 0; k < expected.size(); ++k)
		sum += expected[k] = world->evalLightPdf(x, &n, false, world->area_lights[k]);
	EXPECT_NEAR(sum, 1.0, 1e-4);

	const int N = 100000;
	std::vector<double> observed(expected.size(), 0);
	for(int s = 0; s < N; ++s)
	{
		const RenderObject* light;
		float p;
		ASSERT_TRUE(world->sampleLights(x, &n, false, sampler, light, p));
		const size_t k = std::find(world->area_lights.begin(), world->area_lights.end(), light) - world->area_lights.begin();
		ASSERT_LT(k, expected.size());
		observed[k] += 1;
	}
	for(double& e : expected)
		e *= N;
	EXPECT_GT(TestUtils::chiSquarePValue(observed, expected), 1e-4);
}

// Both selectors estimate the same sum of contributions without bias; the estimates agree
// with it and with each other within noise.
TEST_F(WorldLightSelectionTest, DirectLightEstimateAgreesWithPowerSelection)
{
	PowerLightSelector power_selector;
	{
		BufferedPrintOutput print_output;
		DontCancelCallback cancel;
		power_selector.build(task_manager, cancel, world->area_lights, print_output);
	}

	const Vec4f n(0, 0, 1, 0);
	for(const Vec4f& x : {Vec4f(2.3f, 3.1f, 0.2f, 1), Vec4f(-1, 6, 1.5f, 1)})
	{
		double exact = 0;
		for(const RenderObject* light : world->area_lights)
			exact += contribution(*light, x, n);

		const int N = 40000;
		Estimate estimates[2];
		for(int which = 0; which < 2; ++which)
		{
			PCG32 rng(11 + which);
			const float dummy = 0;
			PathSampler sampler(&dummy, 0, &rng);
			double sum = 0, sum2 = 0;
			for(int s = 0; s < N; ++s)
			{
				const RenderObject* light = nullptr;
				float p = 0;
				if(which == 0)
				{
					if(!world->sampleLights(x, &n, false, sampler, light, p))
						continue;
				}
				else
				{
					const int k = power_selector.sample(x, n, false, sampler, p);
					ASSERT_GE(k, 0);
					light = world->area_lights[(size_t)k];
				}
				const double v = contribution(*light, x, n) / p;
				sum += v;
				sum2 += v * v;
			}
			const double mean = sum / N;
			estimates[which] = Estimate{mean, std::sqrt(std::max(0.0, sum2 / N - mean * mean) / N)};
			EXPECT_NEAR(mean, exact, 5 * estimates[which].standard_error + 1e-6 * exact) << "selector " << which;
		}
		EXPECT_NEAR(estimates[0].mean, estimates[1].mean,
			5 * std::sqrt(estimates[0].standard_error * estimates[0].standard_error + estimates[1].standard_error * estimates[1].standard_error));
		// Importance follows the contributions, so its estimate is the less noisy one.
		EXPECT_LT(estimates[0].standard_error, estimates[1].standard_error);
	}
}

// Just below one of the equal lights, that light gets well over its 1/100 share.
TEST_F(WorldLightSelectionTest, NearbyLightGetsMoreThanItsShare)
{
	const int i = 4, j = 7;
	const RenderObject* near_light = world->area_lights[(size_t)(i * GRID + j)];
	const Vec4f c = (near_light->world_bounds.min + near_light->world_bounds.max) * 0.5f;
	const Vec4f x(c.x + 0.05f, c.y, 1.8f, 1), n(0, 0, 1, 0);
	EXPECT_GT(world->evalLightPdf(x, &n, false, near_light), 5.0f / (GRID * GRID));
	// An object that is no light of the world is never chosen.
	EXPECT_EQ(world->evalLightPdf(x, &n, false, nullptr), 0.0f);
}
