#include "render/world/EmitterTestUtils.h"

#include "render/camera/IsotropicEnvEmitter.h"
#include "render/geometry/PathSampler.h"
#include "core/ChiSquareTestUtils.h"
#include "core/PCG32.h"
#include "core/SobolDirectionNumbers.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace EmitterTestUtils;

namespace
{

const double PI = 3.14159265358979;

class WorldEmittersTest : public ::testing::Test
{
protected:
	static void SetUpTestSuite() { SobolDirectionNumbers::loadGlobal("."); }

	WorldEmittersTest() : task_manager(3), world(new World()) {}

	void setUniformBackground(float L) { world->setBackgroundEmitter(new IsotropicEnvEmitter(new UniformSpectrum(L), 0)); }

	// A square light in the plane z, emitting upwards (or downwards when facing_down).
	RenderObjectRef addQuadLight(float L, float side, float z, bool facing_down = false)
	{
		std::vector<Tri> tris;
		addQuad(tris, 0, 0, side, side, z, 0, facing_down);
		const RenderObjectRef ob = makeObject(makeMesh("light", tris, task_manager), { new EmitTestMaterial(L) });
		world->addObject(ob);
		return ob;
	}

	// The emitter part of the world build, after the instances (which give the world bounds
	// the light selector reads).
	void buildEmitters()
	{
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

	Veltra::TaskManager task_manager;
	std::unique_ptr<World> world;
};

} // namespace


// A white furnace: a uniform environment of radiance L gives every surface pi times its
// luminance, whichever way the surface faces.
TEST_F(WorldEmittersTest, UniformEnvironmentTableIsFlat)
{
	setUniformBackground(2.f);
	buildEmitters();
	ASSERT_TRUE(world->env_flag);
	EXPECT_EQ(world->env_scale, 1.f);
	const double E = PI * UniformSpectrum(2.f).luminance();
	double mean = 0;
	for(int i = 0; i < 384; ++i)
	{
		EXPECT_NEAR(world->env_illuminance_table[i], E, 0.01 * E) << i;
		EXPECT_NEAR(world->env_illuminance_table[384 + i], 2 * world->env_illuminance_table[i], 0.01 * E) << i;
		mean += world->env_illuminance_table[i];
	}
	mean /= 384;
	EXPECT_NEAR(world->env_illuminance_table[768], mean / PI, 1e-5 * mean);
	const Vec4f up(0, 0, 1, 0);
	EXPECT_EQ(world->envIlluminance(nullptr, false), world->env_illuminance_table[768]);
	EXPECT_NEAR(world->envIlluminance(&up, true), 2 * E, 0.02 * E);
}


TEST_F(WorldEmittersTest, TableIndexByDominantAxis)
{
	for(int i = 0; i < 769; ++i)
		world->env_illuminance_table[i] = (float)i;
	struct Case { Vec4f n; bool two_sided; float index; };
	const Case cases[] = {
		{ normalise(Vec4f(1, 1, 1, 0)), false, 192 + 63 }, // ties go to x
		{ normalise(Vec4f(0, 1, 1, 0)), false, 192 + 64 + 8 * 4 + 7 }, // then to y
		{ Vec4f(0, 0, -1, 0), false, 128 + 8 * 4 + 4 },
		{ Vec4f(0, 0, -1, 0), true, 384 + 128 + 8 * 4 + 4 },
		{ normalise(Vec4f(-1, -0.99f, 0.2f, 0)), false, 0 + 8 * 0 + 4 },
	};
	for(const Case& c : cases)
		EXPECT_EQ(world->envIlluminance(&c.n, c.two_sided), c.index) << c.n.x << " " << c.n.y << " " << c.n.z;
}


TEST_F(WorldEmittersTest, EnvironmentScaleMeetsRequestedFlux)
{
	const double v = 5000;
	setUniformBackground(2.f);
	world->background_emission_scales = { std::make_pair((uint8_t)1, v) };
	buildEmitters();
	// The step-4 mean of a uniform sphere: 4 pi (solid angle) times pi times the luminance.
	const double mean = 4 * PI * PI * UniformSpectrum(2.f).luminance();
	EXPECT_NEAR(world->env_scale, v / mean, 0.01 * v / mean);
}


TEST_F(WorldEmittersTest, BackgroundOnlySceneAlwaysPicksEnvironment)
{
	setUniformBackground(1.f);
	buildEmitters();
	ASSERT_EQ(world->light_list.size(), 1u);
	EXPECT_EQ(world->light_list[0], nullptr);
	EXPECT_EQ(world->env_selection_probability, 1.f);
	EXPECT_EQ(world->light_distribution.entryProbability(0), 1.f);
	PCG32 rng(3);
	LazySampleVector lazy;
	const Vec4f n(0, 0, 1, 0);
	for(int i = 0; i < 100; ++i)
	{
		PathSampler sampler(&lazy, &rng);
		const RenderObject* light = reinterpret_cast<const RenderObject*>(1);
		float p = 0;
		ASSERT_TRUE(world->sampleLights(Vec4f(0, 0, 0, 1), i % 2 ? &n : nullptr, false, sampler, light, p));
		EXPECT_EQ(light, nullptr);
		EXPECT_EQ(p, 1.f);
	}
	EXPECT_EQ(world->lightSelectionWeight(Vec4f(0, 0, 0, 1), &n, false), 1.f);
}


// Frequencies of sampleLights against the probabilities the world reports for each choice.
TEST_F(WorldEmittersTest, SampledLightFrequenciesMatchReportedProbabilities)
{
	setUniformBackground(1e-5f); // comparable to the area lights' weights at the point
	// Facing the point below them: the selector weighs lights by their orientation too.
	const RenderObjectRef a = addQuadLight(1e-3f, 1, 3, true);
	const RenderObjectRef b = addQuadLight(3e-3f, 0.5f, 4, true);
	buildEmitters();
	ASSERT_EQ(world->area_lights.size(), 2u);
	EXPECT_FLOAT_EQ(world->env_selection_probability, 0.5f);
	EXPECT_FLOAT_EQ(a->getEmitterInfo()->selection_probability + b->getEmitterInfo()->selection_probability, 0.5f);

	const Vec4f x(0, 0, 0, 1);
	const Vec4f n = normalise(Vec4f(0.2f, 0.1f, 1, 0));
	for(int variant = 0; variant < 3; ++variant)
	{
		const Vec4f* normal = variant == 0 ? nullptr : &n;
		const bool two_sided = variant == 2;
		const float pe = world->lightSelectionWeight(x, normal, two_sided);
		const float pa = world->evalLightPdf(x, normal, two_sided, a.getPointer());
		const float pb = world->evalLightPdf(x, normal, two_sided, b.getPointer());
		EXPECT_NEAR(pe + pa + pb, 1.0, 1e-5);
		EXPECT_GT(pe, 0.02f);
		EXPECT_GT(pa, 0.02f);

		const int N = 20000;
		std::vector<double> counts(3, 0);
		PCG32 rng(17);
		LazySampleVector lazy;
		for(int i = 0; i < N; ++i)
		{
			lazy.values.resize(0);
			PathSampler sampler(&lazy, &rng);
			const RenderObject* light;
			float p;
			ASSERT_TRUE(world->sampleLights(x, normal, two_sided, sampler, light, p));
			const int k = light == nullptr ? 0 : (light == a.getPointer() ? 1 : 2);
			counts[k] += 1;
			// sampleLights gives (1 - q) s with s multiplied down the selector's tree, evalLightPdf
			// s w / (e + w) with s multiplied up it: equal up to rounding.
			const float expected = k == 0 ? pe : (k == 1 ? pa : pb);
			EXPECT_NEAR(p, expected, 1e-5f * expected);
		}
		EXPECT_GT(TestUtils::chiSquarePValue(counts, { pe * N, pa * N, pb * N }), 1e-3) << variant;
	}
}


// One area light and no environment: chosen with probability 1 wherever the point is, one
// number drawn for the choice as on the selector's road; behind the one-sided light its own
// sample then finds nothing, so the estimate does not change there.
TEST_F(WorldEmittersTest, LoneLightIsChosenEverywhereWithProbabilityOne)
{
	const RenderObjectRef light = addQuadLight(1e-3f, 1, 3, true); // facing down
	buildEmitters();
	ASSERT_EQ(world->area_lights.size(), 1u);
	ASSERT_TRUE(world->light_selector.hasLoneLight());

	const Vec4f n(0, 0, 1, 0);
	const struct { Vec4f x; bool lit; } points[] = {
		{ Vec4f(0.5f, 0.5f, 0, 1), true },  // below the light, facing it
		{ Vec4f(0.5f, 0.5f, 5, 1), false }, // behind it
		{ Vec4f(9, 0, 3, 1), false },       // in its plane
	};
	const float values[4] = { 0.25f, 0.5f, 0.5f, 0.75f };
	PCG32 rng(5);
	const WavelengthInfo wl(0.4f);
	for(const auto& c : points)
		for(const Vec4f* normal : { &n, (const Vec4f*)nullptr })
		{
			PathSampler sampler(values, 4, &rng);
			const RenderObject* chosen = nullptr;
			float p = 0;
			ASSERT_TRUE(world->sampleLights(c.x, normal, false, sampler, chosen, p));
			EXPECT_EQ(chosen, light.getPointer());
			EXPECT_EQ(p, 1.0f);
			EXPECT_EQ(sampler.index, 1u);
			EXPECT_EQ(world->evalLightPdf(c.x, normal, false, light.getPointer()), 1.0f);
			EXPECT_EQ(world->evalLightPdf(c.x, normal, false, nullptr), 0.0f);

			LightSample ls;
			EXPECT_EQ(chosen->sampleLightPoint(nullptr, sampler, wl, 0.f, c.x, ls), c.lit);
		}
}

TEST_F(WorldEmittersTest, ExitPortals)
{
	std::vector<Tri> tris;
	addQuad(tris, 0, 0, 1, 1, 0);
	const RenderObjectRef portal = makeObject(makeMesh("portal", tris, task_manager),
		{ new EmitTestMaterial(1.f, false, Material::ExitPortalMaterialType) });
	world->addObject(portal);
	BufferedPrintOutput print_output;
	EXPECT_EQ(TestUtils::messageOf<Veltra::Exception>([&] { world->buildEmitters(print_output, task_manager); }),
		"Can not use exit portals without defining a background material. (constant, sun/sky, environment map)");

	setUniformBackground(1.f);
	world->background_emission_scales = { std::make_pair((uint8_t)3, 7.0) };
	buildEmitters();
	EXPECT_FALSE(world->env_flag);
	EXPECT_EQ(world->env_selection_probability, 0.f);
	ASSERT_EQ(world->light_list.size(), 2u); // the portal and the environment at weight 0
	EXPECT_EQ(world->light_list[0], portal.getPointer());
	EXPECT_EQ(world->light_distribution.entryProbability(1), 0.f);
	EXPECT_EQ(portal->getEmitterInfo()->emitter_params[0].emission_scale_measure, 3);
	EXPECT_EQ(portal->getEmitterInfo()->emitter_params[0].emission_scale_value, 7.0);
	// Luminance 7 through the portal.
	EXPECT_NEAR(portal->getEmitterInfo()->emitter_params[0].emission_scale_factor * UniformSpectrum(1.f).luminance(), 7.0, 0.07);
	const Vec4f n(0, 0, 1, 0);
	EXPECT_EQ(world->lightSelectionWeight(Vec4f(0, 0, 1, 1), &n, false), 0.f);
}


TEST_F(WorldEmittersTest, EnvironmentEmissionRayStartsOnTheDiscTouchingTheSceneSphere)
{
	setUniformBackground(1.5f);
	world->background_emission_scales = { std::make_pair((uint8_t)0, 1.0) };
	buildEmitters();
	world->scene_radius_without_cameras = 7;
	PCG32 rng(23);
	LazySampleVector lazy;
	const WavelengthInfo wl(0.5f);
	for(int i = 0; i < 500; ++i)
	{
		lazy.values.resize(0);
		PathSampler sampler(&lazy, &rng);
		EnvEmissionRay r;
		ASSERT_TRUE(world->sampleEnvEmissionRay(sampler, wl, r));
		const Vec4f rel = r.origin - r.dir * 7;
		EXPECT_NEAR(dot3(rel, r.dir), 0, 1e-4); // in the tangent plane at R d
		EXPECT_LE(length(Vec4f(rel.x, rel.y, rel.z, 0)), 7 * (1 + 1e-5));
		EXPECT_EQ(r.ray_dir, -r.dir);
		EXPECT_NEAR(r.pos_pdf, 1 / (PI * 49), 1e-8);
		EXPECT_NEAR(r.weight[0], 1.5 * 4 * PI, 1e-4);
	}
}

// A portal over the open top of a box lights the box from its front. Facing into the box it is
// as meant; facing the sky it lights nothing inside, and the build says so, naming the object.
// Alone in open space either way is plausible.
TEST_F(WorldEmittersTest, PortalFacingOutOfItsRoomIsWarnedOf)
{
	const struct { const char* name; bool box; bool facing_down; bool warned; } cases[] = {
		{ "into the box", true, true, false },
		{ "out of the box", true, false, true },
		{ "no box, down", false, true, false },
		{ "no box, up", false, false, false },
	};
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		world.reset(new World());
		setUniformBackground(1.f);
		if(c.box)
			world->addObject(makeObject(makeMesh("room", boxTris(Vec4f(-1, -1, 0, 1), Vec4f(1, 1, 2, 1), /*open_top=*/true), task_manager),
				{ new EmitTestMaterial(0.f) }));
		std::vector<Tri> tris;
		addQuad(tris, -1, -1, 1, 1, 2, 0, c.facing_down);
		const RenderObjectRef portal = makeObject(makeMesh("window", tris, task_manager),
			{ new EmitTestMaterial(1.f, false, Material::ExitPortalMaterialType) });
		portal->uid = 5;
		world->addObject(portal);
		buildEmitters();
		BufferedPrintOutput out;
		world->warnOfPortalsFacingOut(out);
		ASSERT_EQ(out.lines.size(), c.warned ? 1u : 0u);
		if(c.warned)
		{
			EXPECT_EQ(out.lines[0].rfind("WARNING: The exit portal of the object with UID 5 (geometry 'window') faces away from the inside it is "
				"meant to light: 100 % of the rays from its front reach the environment, 0 % from its back.", 0), 0u) << out.lines[0];
		}
	}
}
