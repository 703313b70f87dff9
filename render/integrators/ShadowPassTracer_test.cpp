#include "render/integrators/ShadowPassTracer.h"

#include "render/integrators/MasterBuffer.h"
#include "render/integrators/RenderTestScene.h"
#include "render/integrators/SampleSplat.h"
#include "render/geometry/FullHitInfo.h"
#include "render/geometry/RaySphere.h"
#include "core/PCG32.h"
#include "core/SobolDirectionNumbers.h"
#include "core/TestAllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace EmitterTestUtils;

namespace
{

const double PI = 3.14159265358979323846;
const int IMAGE = 24;       // image pixels per side
const int BUF = IMAGE + 8;  // buffer pixels per side
const float VIEW = 4;       // metres the orthographic camera sees across the buffer
const float CAMERA_Z = 5;   // looking down -z

// The small emitter scene: a square light of half-width LIGHT_H at height LIGHT_Z facing down,
// and an opaque sheet at BLOCKER_Z over x < 0 that the camera does not see.
const double LIGHT_H = 0.25, LIGHT_Z = 2, BLOCKER_Z = 1;
const float LIGHT_L = 5;

Reference<Material> diffuse(float albedo, bool shadow_catcher)
{
	MaterialSharedSettings s;
	s.shadow_catcher = shadow_catcher;
	return new Diffuse(new ConstantSpectrumMatParameter<UniformSpectrum>(UniformSpectrum(albedo)), nullptr, nullptr, nullptr, nullptr,
		nullptr, 0, false, s);
}

// A surface that lets the fraction t of light through.
class TransparentTestMaterial : public EmitTestMaterial
{
public:
	explicit TransparentTestMaterial(float t) : EmitTestMaterial(0), transparency(t) {}
	float nullProbability(const FullHitInfo&) const override { return transparency; }
	float nullProbabilityAtUV(const Vec2f&) const override { return transparency; }
	float transparency;
};

// Records where the walk stopped.
class RecordingTracer : public SimpleCompositingPassTracer
{
public:
	RecordingTracer(const World& w, MasterBuffer& m, PCG32& r, bool passes_) : SimpleCompositingPassTracer(w, m, r, w.settings), passes(passes_) {}

	void evaluateHit(const FullHitInfo& hit, const Vec4f&, PathSampler&, const WavelengthInfo&, const MediumStack&, float, float path_length,
		float transmission) override
	{
		++calls;
		object = hit.hitobject;
		pos = hit.hitpos;
		length = path_length;
		d = transmission;
		layer_values[0] = Vec4f(1, 2, 3, 0);
	}
	bool passesTransparentSurfaces() const override { return passes; }

	bool passes;
	int calls = 0;
	const RenderObject* object = nullptr;
	Vec4f pos;
	float length = 0, d = 0;
};

// The square's irradiance at the floor point (px, py), by a midpoint rule over the light;
// with visible_only, from the light points the blocker leaves in sight.
double irradiance(double px, double py, bool visible_only)
{
	const int n = 400;
	const double step = 2 * LIGHT_H / n;
	double sum = 0;
	for(int i = 0; i < n; ++i)
		for(int j = 0; j < n; ++j)
		{
			const double lx = -LIGHT_H + (i + 0.5) * step, ly = -LIGHT_H + (j + 0.5) * step;
			const double dx = lx - px, dy = ly - py, r2 = dx * dx + dy * dy + LIGHT_Z * LIGHT_Z;
			if(visible_only && px + dx * (BLOCKER_Z / LIGHT_Z) < 0)
				continue;
			sum += LIGHT_Z * LIGHT_Z / (r2 * r2); // cos at both ends over r^2
		}
	return LIGHT_L * sum * step * step;
}

class ShadowPassTest : public ::testing::Test
{
protected:
	// The world's camera-media search draws Sobol points.
	static void SetUpTestSuite() { SobolDirectionNumbers::loadGlobal("."); }
	static void TearDownTestSuite() { SobolDirectionNumbers::freeGlobal(); }

	ShadowPassTest() : task_manager(3), world(new World()) { RenderTestScene::initWorld(*world, IMAGE); }

	const RenderObject* add(const RenderObjectRef& ob)
	{
		world->addObject(ob);
		return ob.getPointer();
	}

	const RenderObject* addTris(const std::vector<Tri>& tris, const Reference<Material>& material, bool invisible_to_camera = false,
		bool opaque = true)
	{
		Reference<RayMesh> mesh = makeMesh("ob" + std::to_string(world->objects.size()), tris, task_manager);
		mesh->opaque_by_material.assign(1, opaque);
		return add(makeObject(mesh, { material }, 1, Vec4f(0, 0, 0, 0), {}, invisible_to_camera));
	}

	const RenderObject* addQuadObject(float x0, float y0, float x1, float y1, float z, const Reference<Material>& material,
		bool invisible_to_camera = false, bool opaque = true, bool facing_down = false)
	{
		std::vector<Tri> tris;
		addQuad(tris, x0, y0, x1, y1, z, 0, facing_down);
		return addTris(tris, material, invisible_to_camera, opaque);
	}

	// Catcher floor, small light above it and the hidden blocker over x < 0.
	void emitterScene()
	{
		addQuadObject(-3, -3, 3, 3, 0, diffuse(ALBEDO, true));
		addQuadObject(-(float)LIGHT_H, -(float)LIGHT_H, (float)LIGHT_H, (float)LIGHT_H, (float)LIGHT_Z, new EmitTestMaterial(LIGHT_L), false, true,
			true);
		addQuadObject(-3, -3, 0, 3, (float)BLOCKER_Z, diffuse(0.5f, false), true);
	}

	void build()
	{
		RenderTestScene::build(*world, task_manager, VIEW, Vec4f(0, 0, CAMERA_Z, 0));
		RenderTestScene::initMasterBuffer(master, *world, false);
	}

	// Image coordinates (over the buffer) of what the camera sees at world (x, y).
	static Vec2f imagePoint(float x, float y) { return Vec2f((x + VIEW / 2) / VIEW, (VIEW / 2 - y) / VIEW); }

	// One sample at the image point (random time, wavelengths and lens; later dimensions from
	// the tracer's generator).
	void traceAt(PathBuilder& tracer, const Vec2f& p, SplatList& splats)
	{
		const float u[6] = { gen.unitRandom(), gen.unitRandom(), p.x, p.y, gen.unitRandom(), gen.unitRandom() };
		uint32_t count;
		tracer.trace(-1, -1, -1, -1, u, 6, nullptr, splats, count);
		EXPECT_EQ(count, splats.size());
	}

	// Sums of the shadowed (first) and unshadowed (second) values of n samples at world (x, y),
	// checking that every sample leaves at most one layer-0 splat there with a zero third value.
	// full_light: every sample has S = U; umbra: every S is 0.
	struct Sums
	{
		double S = 0, U = 0;
	};
	Sums catcherSums(ShadowPassTracer& tracer, float x, float y, int n, bool full_light = false, bool umbra = false)
	{
		Sums sums;
		SplatList splats;
		const Vec2f p = imagePoint(x, y);
		for(int i = 0; i < n; ++i)
		{
			traceAt(tracer, p, splats);
			if(splats.empty())
				continue;
			EXPECT_EQ(splats.size(), 1u);
			const SampleSplat& s = splats[0];
			EXPECT_EQ(s.channel, master.channels.layers[0].offset);
			EXPECT_EQ(s.kind, SplatKind_Auxiliary3);
			EXPECT_EQ(s.x, p.x);
			EXPECT_EQ(s.y, p.y);
			EXPECT_EQ(s.value[2], 0.f);
			if(full_light)
			{
				EXPECT_EQ(s.value[0], s.value[1]);
			}
			if(umbra)
			{
				EXPECT_EQ(s.value[0], 0.f);
			}
			sums.S += s.value[0];
			sums.U += s.value[1];
		}
		return sums;
	}

	static constexpr float ALBEDO = 0.6f;

	Veltra::TaskManager task_manager;
	std::unique_ptr<World> world;
	MasterBuffer master;
	PCG32 rng{ 1234, 5 }; // the tracer's
	PCG32 gen{ 77, 3 };   // the first six dimensions
};

} // namespace


// Surfaces in a row stop the walk exactly where the running product of their transparencies
// first falls to 0.5 or below; max_depth transparent hits end it without a call; surfaces the
// camera does not see never stop it; a tracer that does not pass transparent surfaces stops at
// the first visible one. The stop's path length is the distance from the camera.
TEST_F(ShadowPassTest, WalkStopsWhereTheTransmissionFirstFallsToOneHalf)
{
	struct Surface
	{
		float t;
		bool invisible;
	};
	struct Case
	{
		std::vector<Surface> surfaces; // top to bottom
		int max_depth;
		bool passes;
		int stop; // -1: no call
		float d;
	};
	const Case cases[] = {
		{ { { 0.5f, false } }, 100, true, 0, 0.5f },
		{ { { 0.75f, false }, { 0.75f, false }, { 0.875f, false }, { 0, false } }, 100, true, 2, 0.4921875f },
		{ { { 0.96875f, false }, { 0.5f, false }, { 0, false } }, 100, true, 1, 0.484375f },
		{ { { 0.75f, false }, { 0.6875f, false } }, 100, true, -1, 0 }, // 0.515625, then the sky
		{ { { 0, true }, { 0.75f, false }, { 0, true }, { 0, false } }, 100, true, 3, 0 },
		{ { { 0.875f, false }, { 0.875f, false }, { 0.875f, false }, { 0, false } }, 3, true, -1, 0 },
		{ { { 0.875f, false }, { 0.875f, false }, { 0.875f, false }, { 0, false } }, 4, true, 3, 0 },
		{ { { 0.75f, false }, { 0, false } }, 100, false, 0, 1 },
	};
	for(size_t c = 0; c < sizeof(cases) / sizeof(cases[0]); ++c)
	{
		const Case& k = cases[c];
		world.reset(new World());
		RenderTestScene::initWorld(*world, IMAGE);
		world->settings.max_depth = k.max_depth;
		std::vector<const RenderObject*> obs;
		std::vector<float> heights;
		for(size_t i = 0; i < k.surfaces.size(); ++i)
		{
			const float z = 2 - 0.5f * (float)i;
			const Surface& s = k.surfaces[i];
			obs.push_back(addQuadObject(-3, -3, 3, 3, z, new TransparentTestMaterial(s.t), s.invisible, s.t == 0));
			heights.push_back(z);
		}
		build();
		RecordingTracer tracer(*world, master, rng, k.passes);
		SplatList splats;
		traceAt(tracer, imagePoint(0.3f, -0.7f), splats);
		if(k.stop < 0)
		{
			EXPECT_EQ(tracer.calls, 0) << c;
			EXPECT_TRUE(splats.empty()) << c;
			continue;
		}
		ASSERT_EQ(tracer.calls, 1) << c;
		EXPECT_EQ(tracer.object, obs[(size_t)k.stop]) << c;
		EXPECT_EQ(tracer.d, k.d) << c;
		EXPECT_NEAR(tracer.length, CAMERA_Z - heights[(size_t)k.stop], 1e-4f) << c;
		EXPECT_NEAR(tracer.pos.x, 0.3f, 1e-4f) << c;
		EXPECT_NEAR(tracer.pos.y, -0.7f, 1e-4f) << c;
		// What the subclass wrote goes to layer 0 as one three-valued splat at the image point.
		ASSERT_EQ(splats.size(), 1u) << c;
		EXPECT_EQ(splats[0].value[0], 1.f);
		EXPECT_EQ(splats[0].value[1], 2.f);
		EXPECT_EQ(splats[0].value[2], 3.f);
	}

	// A curved primitive is met twice on one line (entering and leaving a sphere): the second
	// crossing is not a self-hit, so the walk goes on to the floor.
	world.reset(new World());
	RenderTestScene::initWorld(*world, IMAGE);
	add(makeObject(new RaySphere(Vec4f(0, 0, 0, 1), 0.5), { new TransparentTestMaterial(0.75f) }, 1, Vec4f(0, 0, 1, 0)));
	const RenderObject* floor = addQuadObject(-3, -3, 3, 3, 0, new TransparentTestMaterial(0));
	build();
	RecordingTracer tracer(*world, master, rng, true);
	SplatList splats;
	traceAt(tracer, imagePoint(0.1f, 0.1f), splats);
	ASSERT_EQ(tracer.calls, 1);
	EXPECT_EQ(tracer.object, floor);
	EXPECT_EQ(tracer.d, 0.f);
}


// A diffuse catcher under a small square light: U converges to albedo / pi times the light's
// irradiance at the point and S / U to the part of that irradiance the blocker leaves, both
// integrated over the light here; in full light S = U sample by sample, in the umbra S = 0.
TEST_F(ShadowPassTest, CatcherUnderASmallLightGetsItsIrradianceAndVisibleFraction)
{
	emitterScene();
	build();
	ShadowPassTracer tracer(*world, master, rng, world->settings);
	struct Point
	{
		float x, y;
		bool full_light, umbra;
	};
	const Point points[] = { { 0.6f, 0.5f, true, false }, { 0.1f, 0.5f, false, false }, { 0, 0.5f, false, false }, { -0.1f, 0.3f, false, false },
		{ -0.6f, 0.5f, false, true } };
	const int n = 20000;
	for(const Point& p : points)
	{
		const Sums s = catcherSums(tracer, p.x, p.y, n, p.full_light, p.umbra);
		const double E = irradiance(p.x, p.y, false);
		const double fraction = irradiance(p.x, p.y, true) / E;
		EXPECT_NEAR(s.U / n, ALBEDO / PI * E, 0.015 * ALBEDO / PI * E) << p.x;
		EXPECT_NEAR(s.S / s.U, fraction, 0.02) << p.x;
	}
	EXPECT_NEAR(irradiance(0, 0.5f, true) / irradiance(0, 0.5f, false), 0.5, 1e-9); // symmetry
}


// A catcher whose material answers nothing to the BSDF evaluation gets no light: every sample
// on it is exactly zero, also right after samples on a diffuse catcher whose light estimates
// left their BSDF values behind.
TEST_F(ShadowPassTest, CatcherThatAnswersNothingGetsNoLight)
{
	addQuadObject(-3, -3, 0, 3, 0, diffuse(ALBEDO, true));
	Reference<EmitTestMaterial> black = new EmitTestMaterial(0);
	black->shadow_catcher = true;
	addQuadObject(0, -3, 3, 3, 0, black);
	addQuadObject(-(float)LIGHT_H, -(float)LIGHT_H, (float)LIGHT_H, (float)LIGHT_H, (float)LIGHT_Z, new EmitTestMaterial(LIGHT_L), false, true,
		true);
	build();
	ShadowPassTracer tracer(*world, master, rng, world->settings);
	double lit = 0;
	for(int i = 0; i < 200; ++i)
	{
		lit += catcherSums(tracer, -0.3f, 0.2f, 1).U;
		const Sums s = catcherSums(tracer, 0.3f, 0.2f, 1);
		ASSERT_EQ(s.U, 0.0) << i;
		ASSERT_EQ(s.S, 0.0) << i;
	}
	EXPECT_GT(lit, 0);
}


// Under a uniform environment, a tall wall beside each catcher point hides part of its sky:
// S / U tends to the cosine-weighted visible fraction (1 + a / sqrt(a^2 + H^2)) / 2 at distance a
// from an endless wall of height H, and U to albedo times the radiance. The world's environment
// scale multiplies U and S alike.
TEST_F(ShadowPassTest, UniformEnvironmentBehindAWallGivesTheCosineWeightedVisibleFraction)
{
	const float L = 1.5f, H = 1;
	world->setBackgroundEmitter(new IsotropicEnvEmitter(new UniformSpectrum(L), 0));
	addQuadObject(-3, -3, 3, 3, 0, diffuse(ALBEDO, true));
	std::vector<Tri> wall;
	const Vec4f a(0, -500, 0, 1), b(0, 500, 0, 1), c(0, 500, H, 1), d(0, -500, H, 1);
	wall.push_back(Tri{ a, b, c, 0 });
	wall.push_back(Tri{ a, c, d, 0 });
	addTris(wall, diffuse(0.5f, false));
	build();
	ShadowPassTracer tracer(*world, master, rng, world->settings);

	const int n = 40000;
	for(float x : { 0.5f, 1.f, -0.5f })
	{
		const Sums s = catcherSums(tracer, x, 0.3f, n);
		const double visible = 0.5 * (1 + std::fabs(x) / std::sqrt(x * x + H * H));
		EXPECT_NEAR(s.U / n, ALBEDO * L, 0.02 * ALBEDO * L) << x;
		EXPECT_NEAR(s.S / s.U, visible, 0.015) << x;
	}

	// The same samples with the scale 2.5.
	const PCG32 rng_start = rng, gen_start = gen;
	const Sums s1 = catcherSums(tracer, 0.5f, 0.3f, 2000);
	rng = rng_start;
	gen = gen_start;
	world->env_scale *= 2.5f;
	const Sums s2 = catcherSums(tracer, 0.5f, 0.3f, 2000);
	ASSERT_GT(s1.S, 0);
	EXPECT_NEAR(s2.U / s1.U, 2.5, 1e-5);
	EXPECT_NEAR(s2.S / s1.S, 2.5, 1e-5);
}


// A surface without the catcher setting gives one layer-0 splat of three equal values, the
// regions' share of the buffer (1 without regions); rays that leave the scene give nothing, and so
// does a catcher in a world without lights. In the bucketed modes the sample stays in its pixel.
TEST_F(ShadowPassTest, CoverageOfOtherSurfacesAndNothingWhereRaysEscape)
{
	addQuadObject(-1, -1, 1, 1, 0, diffuse(0.5f, false));
	addQuadObject(1.2f, -1, 1.8f, 1, 0, diffuse(0.5f, true));
	build();
	ASSERT_TRUE(world->light_list.empty());
	ShadowPassTracer tracer(*world, master, rng, world->settings);
	SplatList splats;
	for(int i = 0; i < 200; ++i)
	{
		const float x = -1.9f + 3.8f * gen.unitRandom(), y = -1.9f + 3.8f * gen.unitRandom();
		const Vec2f p = imagePoint(x, y);
		traceAt(tracer, p, splats);
		const bool on_object = std::fabs(x) < 0.999f && std::fabs(y) < 0.999f;
		const bool off_everything = (std::fabs(x) > 1.001f && (x < 1.199f || x > 1.801f)) || std::fabs(y) > 1.001f;
		if(on_object)
		{
			ASSERT_EQ(splats.size(), 1u) << x << " " << y;
			const SampleSplat& s = splats[0];
			EXPECT_EQ(s.channel, master.channels.layers[0].offset);
			EXPECT_EQ(s.kind, SplatKind_Auxiliary3);
			EXPECT_EQ(s.x, p.x);
			EXPECT_EQ(s.y, p.y);
			for(int k = 0; k < 3; ++k)
				EXPECT_EQ(s.value[k], 1.f);
		}
		else if(off_everything)
		{
			EXPECT_TRUE(splats.empty()) << x << " " << y;
		}
		else if(std::fabs(y) < 0.999f && x > 1.201f && x < 1.799f)
		{
			EXPECT_TRUE(splats.empty()) << "unlit catcher " << x << " " << y;
		}
	}

	// Pixel mode: the sample lands inside buffer pixel (13, 15).
	const float u[6] = { 0.3f, 0.6f, 0.25f, 0.75f, 0.5f, 0.5f };
	uint32_t count;
	tracer.trace(13, 15, BUF, BUF, u, 6, nullptr, splats, count);
	ASSERT_EQ(splats.size(), 1u);
	EXPECT_EQ(count, 1u);
	EXPECT_GE(splats[0].x * BUF, 13.f);
	EXPECT_LT(splats[0].x * BUF, 14.f);
	EXPECT_GE(splats[0].y * BUF, 15.f);
	EXPECT_LT(splats[0].y * BUF, 16.f);
}


// With two overlapping render regions every sample that splats lies in their union, with the
// same density everywhere in it (chi-square over buffer pixels), each worth the regions' summed
// share of the buffer; the overlap is counted once.
TEST_F(ShadowPassTest, OverlappingRegionsAreSampledUniformlyOverTheirUnion)
{
	addQuadObject(-3, -3, 3, 3, 0, diffuse(0.5f, false));
	world->settings.render_regions = { { 2, 2, 14, 16 }, { 8, 10, 22, 20 } };
	build();
	ShadowPassTracer tracer(*world, master, rng, world->settings);
	const int cells = 12 * 14 + 14 * 10 - 6 * 6;
	const double A = (12.0 * 14 + 14 * 10) / (BUF * BUF);
	EXPECT_FLOAT_EQ(tracer.region_area, (float)A);

	const auto inRegion = [](int px, int py, int x0, int y0, int x1, int y1) { return px >= 4 + x0 && px < 4 + x1 && py >= 4 + y0 && py < 4 + y1; };
	const auto inUnion = [&](int px, int py) { return inRegion(px, py, 2, 2, 14, 16) || inRegion(px, py, 8, 10, 22, 20); };

	const int n = 200000;
	std::vector<int> counts((size_t)(BUF * BUF), 0);
	SplatList splats;
	uint32_t count;
	int accepted = 0;
	for(int i = 0; i < n; ++i)
	{
		float u[6];
		for(float& v : u)
			v = gen.unitRandom();
		tracer.trace(-1, -1, -1, -1, u, 6, nullptr, splats, count);
		if(splats.empty())
			continue;
		ASSERT_EQ(splats.size(), 1u);
		const SampleSplat& s = splats[0];
		for(int k = 0; k < 3; ++k)
			ASSERT_FLOAT_EQ(s.value[k], (float)A);
		const int px = (int)(s.x * BUF), py = (int)(s.y * BUF);
		ASSERT_TRUE(inUnion(px, py)) << s.x << " " << s.y;
		++counts[(size_t)(py * BUF + px)];
		++accepted;
	}
	const double expected = n / (BUF * BUF * A);
	double chi2 = 0;
	for(int py = 0; py < BUF; ++py)
		for(int px = 0; px < BUF; ++px)
			if(inUnion(px, py))
			{
				const double d = counts[(size_t)(py * BUF + px)] - expected;
				chi2 += d * d / expected;
			}
	EXPECT_LT(chi2, cells + 5 * std::sqrt(2.0 * cells));
	EXPECT_NEAR((double)accepted / n, cells / (A * BUF * BUF), 0.01);
}


// After a warm-up a sample allocates nothing: catcher points lit by an area light and by the
// environment, through shadow rays that meet the blocker.
TEST_F(ShadowPassTest, ASampleAllocatesNothing)
{
	if(!allocations_counted)
		GTEST_SKIP() << "allocations are not counted under AddressSanitizer";
	world->setBackgroundEmitter(new IsotropicEnvEmitter(new UniformSpectrum(0.5f), 0));
	emitterScene();
	build();
	ASSERT_EQ(world->light_list.size(), 2u);
	ShadowPassTracer tracer(*world, master, rng, world->settings);
	SplatList splats;
	float u[6];
	uint32_t count;
	const auto run = [&](int n) {
		for(int i = 0; i < n; ++i)
		{
			for(float& v : u)
				v = gen.unitRandom();
			tracer.trace(-1, -1, -1, -1, u, 6, nullptr, splats, count);
		}
	};
	run(200);
	const long before = thread_allocations;
	run(2000);
	EXPECT_EQ(thread_allocations - before, 0);
}
