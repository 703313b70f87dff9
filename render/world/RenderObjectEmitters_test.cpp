#include "render/world/EmitterTestUtils.h"

#include "render/camera/IESDatum.h"
#include "render/camera/IsotropicEnvEmitter.h"
#include "render/geometry/Distribution1D.h"
#include "render/geometry/FullHitInfo.h"
#include "render/geometry/PathSampler.h"
#include "render/geometry/Ray.h"
#include "core/ChiSquareTestUtils.h"
#include "core/PCG32.h"
#include "core/SobolDirectionNumbers.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace EmitterTestUtils;

namespace
{

const double PI = 3.14159265358979;

class RenderObjectEmittersTest : public ::testing::Test
{
protected:
	static void SetUpTestSuite() { SobolDirectionNumbers::loadGlobal("."); }

	RenderObjectEmittersTest() : task_manager(3), world(new World()) {}

	// Luminous flux of radiance L over area A by hand: luminance times pi (one face) or 2 pi.
	static double fluxByHand(float L, double area, bool backface)
	{
		return area * UniformSpectrum(L).luminance() * (backface ? 2 * PI : PI);
	}

	// As the world build does: the geometry and instance first, then the emitter data.
	RenderObjectRef build(const RenderObjectRef& ob)
	{
		DontCancelCallback cancel;
		BufferedPrintOutput print_output;
		ob->buildEmbreeInstance(world->getEmbreeDevice(), world->settings, cancel, print_output, false, task_manager);
		ob->buildEmitterInfo(nullptr, task_manager);
		return ob;
	}

	Veltra::TaskManager task_manager;
	std::unique_ptr<World> world;
};

// Uniform random numbers for the point draws.
struct Stream
{
	explicit Stream(uint64_t seed) : rng(seed) {}
	PathSampler next()
	{
		lazy.values.resize(0);
		return PathSampler(&lazy, &rng);
	}
	PCG32 rng;
	LazySampleVector lazy;
};

} // namespace


TEST_F(RenderObjectEmittersTest, ConstantQuadFluxIsAreaTimesDensityAndSampledPathAgrees)
{
	for(bool backface : { false, true })
		for(float side : { 0.5f, 2.f })
		{
			std::vector<Tri> tris;
			addQuad(tris, 0, 0, side, side, 0);
			const Reference<Geometry> mesh = makeMesh("quad", tris, task_manager);
			Reference<EmitTestMaterial> constant = new EmitTestMaterial(3.f), textured = new EmitTestMaterial(3.f, true);
			constant->backface_emit = textured->backface_emit = backface;
			const RenderObjectRef a = build(makeObject(mesh, { constant }));
			const RenderObjectRef b = build(makeObject(mesh, { textured }));
			const double expected = fluxByHand(3.f, side * side, backface);
			ASSERT_TRUE(a->is_emitter);
			EXPECT_NEAR(a->getEmitterInfo()->total_sampling_weight, expected, 1e-4 * expected);
			EXPECT_NEAR(b->getEmitterInfo()->total_sampling_weight, expected, 0.01 * expected) << "sampled path";
			EXPECT_EQ(a->getEmitterInfo()->emitter_params[0].emission_scale_factor, 1.f);
		}
}


// Each measure asks for one quantity of the scaled emission; it is worked out here from the
// quad's area and the material's radiance.
TEST_F(RenderObjectEmittersTest, EmissionScaleReachesRequestedValue)
{
	const float L = 2.f;
	const double value = 1234.5;
	for(bool backface : { false, true })
		for(float side : { 0.25f, 1.f, 3.f })
			for(uint8_t measure = 1; measure <= 4; ++measure)
			{
				std::vector<Tri> tris;
				addQuad(tris, 0, 0, side, side, 0);
				Reference<EmitTestMaterial> mat = new EmitTestMaterial(L);
				mat->backface_emit = backface;
				const RenderObjectRef ob = build(makeObject(makeMesh("quad", tris, task_manager), { mat }, 1, Vec4f(0, 0, 0, 0),
					{ RenderObject::EmissionScale(measure, value) }));
				const double s = ob->getEmitterInfo()->emitter_params[0].emission_scale_factor;
				const double area = (double)side * side;
				const double flux = s * fluxByHand(L, area, backface); // scaled luminous flux, lm
				double got = 0;
				switch(measure)
				{
				case 1: got = flux; break;
				case 2: got = flux / (backface ? 2 * PI : PI); break; // intensity along the normal, cd
				case 3: got = s * UniformSpectrum(L).luminance(); break; // luminance, cd/m^2
				case 4: got = flux / area; break; // emittance, lux
				}
				EXPECT_NEAR(got, value, 1e-4 * value) << "measure " << (int)measure << " side " << side << " backface " << backface;
				EXPECT_NEAR(ob->getEmitterInfo()->total_sampling_weight, flux, 1e-4 * flux);
			}
}


// Emission a float cannot hold, or negative emission, is refused naming the material, the
// object and the value, rather than leaving a scene without a light or a black picture.
TEST_F(RenderObjectEmittersTest, EmissionBeyondAFloatOrNegativeIsRefused)
{
	struct Case { const char* what; float L; bool textured; double scale; const char* message; float side = 3; };
	const Case cases[] = {
		{ "negative", -2.f, false, 0, "The emission of object 'lamp' (material slot 0, a EmitTestMaterial material) is negative (luminous flux -" },
		{ "negative, sampled", -2.f, true, 0, "The emission of object 'lamp' (material slot 0, a EmitTestMaterial material) is negative (luminous flux -" },
		// A radiance near the float's largest over a large area: its flux is beyond a float.
		{ "beyond a float", 1e30f, false, 0, "The emission of object 'lamp' (material slot 0, a EmitTestMaterial material) overflows a float (luminous flux ", 1e7f },
		{ "beyond a float, sampled", 1e30f, true, 0, "The emission of object 'lamp' (material slot 0, a EmitTestMaterial material) overflows a float (luminous flux ", 1e7f },
		{ "scaled beyond a float", 2.f, false, 1e39, "of object 'lamp' (material slot 0, a EmitTestMaterial material) makes its emission overflow a float" },
		{ "negative scale", 2.f, false, -5, "The emission scale -5 of object 'lamp' (material slot 0, a EmitTestMaterial material) is negative" },
	};
	for(const Case& c : cases)
	{
		std::vector<Tri> tris;
		addQuad(tris, 0, 0, c.side, c.side, 0);
		Reference<EmitTestMaterial> mat = new EmitTestMaterial(c.L, c.textured);
		mat->is_emitter = true; // as a material with non-zero emission is
		std::vector<RenderObject::EmissionScale> scales;
		if(c.scale != 0)
			scales.push_back(RenderObject::EmissionScale(1, c.scale));
		try
		{
			build(makeObject(makeMesh("lamp", tris, task_manager), { mat }, 1, Vec4f(0, 0, 0, 0), scales));
			ADD_FAILURE() << c.what << ": accepted";
		}
		catch(Veltra::Exception& e)
		{
			EXPECT_NE(e.what().find(c.message), std::string::npos) << c.what << ": " << e.what();
		}
	}
}


TEST_F(RenderObjectEmittersTest, PlanarFlagZeroEmissionAndRebuild)
{
	std::vector<Tri> tris;
	addQuad(tris, 0, 0, 1, 1, 0);
	const Reference<Geometry> mesh = makeMesh("quad", tris, task_manager);

	const RenderObjectRef planar = build(makeObject(mesh, { new EmitTestMaterial(1.f) }));
	EXPECT_TRUE(planar->is_planar_emitter);
	EXPECT_NEAR(std::fabs(planar->planar_emitter_normal.z), 1.f, 1e-6f);

	Reference<EmitTestMaterial> two = new EmitTestMaterial(1.f);
	two->backface_emit = true;
	EXPECT_FALSE(build(makeObject(mesh, { two }))->is_planar_emitter);

	// Emitting flag set but nothing emitted: no emitter after the build.
	Reference<EmitTestMaterial> dark = new EmitTestMaterial(0.f);
	dark->is_emitter = true;
	const RenderObjectRef off = build(makeObject(mesh, { dark }));
	EXPECT_FALSE(off->is_emitter);
	EXPECT_EQ(off->getEmitterInfo()->total_sampling_weight, 0.f);
	EXPECT_TRUE(off->emitter_info_built);

	// A second build without a change keeps what the first made.
	const Distribution1D* dist = planar->getEmitterInfo()->light_distribution.get();
	planar->buildEmitterInfo(nullptr, task_manager);
	EXPECT_EQ(planar->getEmitterInfo()->light_distribution.get(), dist);
}


// A light of two triangles of unequal area and radiance, so that the triangle choice is not
// by area; the shaded points lie above it.
class LightPointTest : public RenderObjectEmittersTest
{
protected:
	LightPointTest()
	{
		std::vector<Tri> tris;
		tris.push_back(Tri{ Vec4f(0, 0, 0, 1), Vec4f(1, 0, 0, 1), Vec4f(0, 1, 0, 1), 0 }); // area 1/2
		tris.push_back(Tri{ Vec4f(1, 0, 0, 1), Vec4f(3, 0, 0, 1), Vec4f(1, 1.5f, 0, 1), 1 }); // area 3/2
		mesh = makeMesh("light", tris, task_manager);
		mats = { new EmitTestMaterial(4.f), new EmitTestMaterial(1.f) };
		light = build(makeObject(mesh, mats));
		world->addObject(light);
		buildScene(*world, task_manager);
	}

	Reference<Geometry> mesh;
	std::vector<Reference<Material>> mats;
	RenderObjectRef light;
};


TEST_F(LightPointTest, SampledAndEvaluatedDensitiesAgree)
{
	Stream stream(5);
	PCG32 rng(99);
	const WavelengthInfo wl(0.3f);
	double inv_pdf_sum = 0;
	const int n = 4000;
	std::vector<double> counts(2, 0);
	for(int i = 0; i < n; ++i)
	{
		const Vec4f x(rng.unitRandom() * 4 - 1, rng.unitRandom() * 3 - 1, 0.5f + rng.unitRandom() * 2, 1);
		PathSampler sampler = stream.next();
		LightSample ls;
		ASSERT_TRUE(light->sampleLightPoint(nullptr, sampler, wl, 0.f, x, ls));
		inv_pdf_sum += 1 / ls.area_pdf;
		counts[ls.tri_index] += 1;

		// The same point reached by a ray from the shaded point.
		const Vec4f to_light = normalise(Vec4f(ls.pos.x - x.x, ls.pos.y - x.y, ls.pos.z - x.z, 0));
		FullHitInfo hit;
		ASSERT_GT(world->traceRay(Ray(x, to_light, 0, 1e30f), 0.f, false, hit), 0);
		ASSERT_EQ(hit.hitinfo.sub_elem_index, ls.tri_index);
		EmissionEval ev;
		light->evalLightSample(*world, hit, -to_light, wl, 0.f, ev);
		EXPECT_NEAR(ev.area_pdf, ls.area_pdf, 1e-5 * ls.area_pdf);
		EXPECT_NEAR(ev.dir_pdf, ls.dir_pdf, 1e-4 * ls.dir_pdf + 1e-6);
		EXPECT_NEAR(ls.dir_pdf, dot3(-to_light, ls.normal) / PI, 1e-4);
		EXPECT_EQ(ev.emitted_radiance[2], ls.emitted_radiance[2]);
	}
	EXPECT_NEAR(inv_pdf_sum / n, 2.0, 0.06); // the emitting area (3 standard errors)
	// Weights: flux 4 x 1/2 against 1 x 3/2.
	const double p0 = 2.0 / 3.5;
	EXPECT_GT(TestUtils::chiSquarePValue(counts, { p0 * n, (1 - p0) * n }), 1e-3);
}


TEST_F(LightPointTest, OneSidedEmitterSendsNothingBackwards)
{
	Stream stream(6);
	const WavelengthInfo wl(0.6f);
	for(int i = 0; i < 50; ++i)
	{
		PathSampler sampler = stream.next();
		LightSample ls;
		EXPECT_FALSE(light->sampleLightPoint(nullptr, sampler, wl, 0.f, Vec4f(0.5f, 0.5f, -1, 1), ls));
	}
	FullHitInfo hit;
	ASSERT_GT(world->traceRay(Ray(Vec4f(0.2f, 0.2f, -1, 1), Vec4f(0, 0, 1, 0), 0, 1e30f), 0.f, false, hit), 0);
	EmissionEval ev;
	light->evalLightSample(*world, hit, Vec4f(0, 0, -1, 0), wl, 0.f, ev);
	EXPECT_EQ(ev.emitted_radiance.maxVal(), 0.f);
	EXPECT_EQ(ev.dir_pdf, 0.f);

	// With both faces emitting the same point lights the other side.
	Reference<EmitTestMaterial> two = new EmitTestMaterial(1.f);
	two->backface_emit = true;
	const RenderObjectRef both = build(makeObject(mesh, { two, two }));
	PathSampler sampler = stream.next();
	LightSample ls;
	ASSERT_TRUE(both->sampleLightPoint(nullptr, sampler, wl, 0.f, Vec4f(0.5f, 0.5f, -1, 1), ls));
	EXPECT_NEAR(ls.dir_pdf, std::fabs(dot3(normalise(Vec4f(0.5f, 0.5f, -1, 1) - ls.pos), ls.normal)) / (2 * PI), 1e-5);
}


TEST_F(LightPointTest, ScalingDividesDensitiesBySquare)
{
	const RenderObjectRef scaled = build(makeObject(mesh, mats, 2.f));
	Stream a(8), b(8);
	const WavelengthInfo wl(0.1f);
	for(int i = 0; i < 20; ++i)
	{
		PathSampler sa = a.next(), sb = b.next();
		LightSample la, lb;
		ASSERT_TRUE(light->sampleLightPoint(nullptr, sa, wl, 0.f, Vec4f(0, 0, 10, 1), la));
		ASSERT_TRUE(scaled->sampleLightPoint(nullptr, sb, wl, 0.f, Vec4f(0, 0, 10, 1), lb));
		EXPECT_EQ(la.tri_index, lb.tri_index);
		EXPECT_NEAR(lb.area_pdf, la.area_pdf / 4, 1e-5 * la.area_pdf);
	}
}


// An object growing from scale 1 to 3 over the shutter: at time 1/2 it has scale 2.
TEST_F(LightPointTest, AnimatedObjectDensitiesFollowTheSampleTime)
{
	TransformKeyframe keys[2];
	for(int i = 0; i < 2; ++i)
	{
		keys[i].translation = Vec4f(0, 0, 0, 0);
		keys[i].rotation = Quatf(0, 0, 0, 1);
		keys[i].stretch = Matrix4f::identity();
		for(int k = 0; k < 3; ++k)
			keys[i].stretch.elem(k, k) = i == 0 ? 1.f : 3.f;
		keys[i].time = (float)i;
	}
	const RenderObjectRef growing = build(new RenderObject(mesh, keys, 2, Matrix3f::identity(), mats, {}, {}, false));
	EXPECT_EQ(growing->getEmitterInfo()->animated, 1);
	Stream a(12), b(12);
	const WavelengthInfo wl(0.7f);
	for(int i = 0; i < 20; ++i)
	{
		PathSampler sa = a.next(), sb = b.next();
		LightSample la, lb;
		ASSERT_TRUE(light->sampleLightPoint(nullptr, sa, wl, 0.5f, Vec4f(0, 0, 10, 1), la));
		ASSERT_TRUE(growing->sampleLightPoint(nullptr, sb, wl, 0.5f, Vec4f(0, 0, 10, 1), lb));
		EXPECT_NEAR(lb.area_pdf, la.area_pdf / 4, 1e-4 * la.area_pdf);
		EXPECT_NEAR(lb.pos.x, 2 * la.pos.x, 1e-5);
		EXPECT_NEAR(lb.normal.z, 1, 1e-6);
	}
}


TEST_F(LightPointTest, LightPathStartsAndDeltaEmission)
{
	Stream stream(9);
	const WavelengthInfo wl(0.45f);
	for(int i = 0; i < 200; ++i)
	{
		PathSampler sampler = stream.next();
		FullHitInfo hit;
		EmissionSample es;
		light->sampleEmission(*world, sampler, wl, 0.f, hit, es);
		EXPECT_GT(dot3(es.dir, hit.geometric_normal), 0.f);
		EXPECT_NEAR(es.dir_pdf, dot3(es.dir, hit.geometric_normal) / PI, 1e-5);
		// Radiance times cosine over the cosine-weighted density: L pi.
		const float L = hit.hitinfo.sub_elem_index == 0 ? 4.f : 1.f;
		EXPECT_NEAR(es.weight[3], L * PI, 1e-4 * L);
		EXPECT_FLOAT_EQ(hit.ray_offset, std::max(length(Vec4f(hit.hitpos.x, hit.hitpos.y, hit.hitpos.z, 0)), 1.f) * 1.1920929e-7f);
		EXPECT_EQ(es.extra, nullptr);
		EXPECT_FALSE(es.delta);
	}

	Reference<EmitTestMaterial> laser = new EmitTestMaterial(1.f);
	laser->delta_emission = true;
	const RenderObjectRef delta = build(makeObject(mesh, { laser, laser }));
	PathSampler sampler = stream.next();
	LightSample ls;
	EXPECT_FALSE(delta->sampleLightPoint(nullptr, sampler, wl, 0.f, Vec4f(0.5f, 0.5f, 1, 1), ls));
	FullHitInfo hit;
	EmissionSample es;
	sampler = stream.next();
	delta->sampleEmission(*world, sampler, wl, 0.f, hit, es);
	EXPECT_TRUE(es.delta);
	EXPECT_EQ(es.dir_pdf, 1.f);
	EXPECT_NEAR(dot3(es.dir, hit.geometric_normal), 1.f, 1e-6f);
	EmissionEval ev;
	delta->evalLightSample(*world, hit, es.dir, wl, 0.f, ev);
	EXPECT_EQ(ev.emitted_radiance.maxVal(), 0.f);
	EXPECT_EQ(ev.dir_pdf, 0.f);
}


// An exit portal shows the environment from its front only, at the background's scale.
TEST_F(RenderObjectEmittersTest, ExitPortalShowsTheEnvironmentFromTheFront)
{
	std::vector<Tri> tris;
	addQuad(tris, 0, 0, 1, 1, 0);
	Reference<EmitTestMaterial> portal = new EmitTestMaterial(1.f, false, Material::ExitPortalMaterialType);
	const RenderObjectRef ob = makeObject(makeMesh("portal", tris, task_manager), { portal });
	world->addObject(ob);
	world->setBackgroundEmitter(new IsotropicEnvEmitter(new UniformSpectrum(0.5f), 1));
	ob->buildEmitterInfo(world->background_emitter.getPointer(), task_manager);
	ASSERT_TRUE(ob->is_emitter);
	// Flux through the portal: the environment's radiance over the quad, one face.
	EXPECT_NEAR(ob->getEmitterInfo()->total_sampling_weight, fluxByHand(0.5f, 1, false), 0.01 * fluxByHand(0.5f, 1, false));
	buildScene(*world, task_manager);

	const WavelengthInfo wl(0.2f);
	FullHitInfo hit;
	ASSERT_GT(world->traceRay(Ray(Vec4f(0.5f, 0.5f, 1, 1), Vec4f(0, 0, -1, 0), 0, 1e30f), 0.f, false, hit), 0);
	EmissionEval ev;
	ob->evalLightSample(*world, hit, Vec4f(0, 0, 1, 0), wl, 0.f, ev);
	EXPECT_EQ(ev.emitted_radiance[0], 0.5f);
	EXPECT_EQ(ev.light_layer, 1);
	ob->evalLightSample(*world, hit, Vec4f(0, 0, -1, 0), wl, 0.f, ev);
	EXPECT_EQ(ev.emitted_radiance.maxVal(), 0.f);
}


// Scatter points: uniform by world area, on the scaled surface, with the inverse total area.
TEST_F(LightPointTest, SurfacePointsByAreaAreUniform)
{
	const RenderObjectRef scaled = build(makeObject(mesh, mats, 2.f, Vec4f(1, 0, 0, 0)));
	const float areas[2] = { 2.f, 6.f }; // 1/2 and 3/2 scaled by 4
	scaled->scatter_distribution.reset(new Distribution1D());
	scaled->scatter_distribution->build(areas, 2);
	scaled->inverse_scatter_area = 1 / 8.f;
	PCG32 rng(31);
	std::vector<double> counts(2, 0);
	const int n = 4000;
	for(int i = 0; i < n; ++i)
	{
		ScatterSurfaceSample s;
		scaled->sampleSurfacePointByArea(rng.unitRandom(), Vec2f(rng.unitRandom(), rng.unitRandom()), s);
		counts[s.tri_index] += 1;
		EXPECT_EQ(s.area_pdf, 1 / 8.f);
		EXPECT_NEAR(s.pos.z, 0, 1e-6);
		EXPECT_GE(s.pos.x, 1 - 1e-5f); // translated by 1 after scaling
		EXPECT_LE(s.pos.x, 7 + 1e-5f);
		EXPECT_NEAR(s.N_ws.z, 1, 1e-6);
		EXPECT_NEAR(s.N_os.z, 1, 1e-6);
		EXPECT_GE(s.u, 0.f);
		EXPECT_LE(s.u + s.v, 1 + 1e-6f);
	}
	EXPECT_GT(TestUtils::chiSquarePValue(counts, { 0.25 * n, 0.75 * n }), 1e-3);
}


// A profile bright only at horizontal 90 deg (8 against 1 elsewhere, over the whole turn) on a
// small light facing down. Its 0 deg lies along the object's -y and, as LM-63 counts horizontal
// angles counter-clockwise seen from above, 90 deg along the object's +x; turning the object
// about z turns the bright side with it. Light points, evaluations and emitted directions agree.
TEST_F(RenderObjectEmittersTest, AsymmetricIESProfileTurnsWithItsObject)
{
	const std::unique_ptr<IESDatum> profile = IESDatum::fromText("IESNA:LM-63-2002\nTILT=NONE\n1 -1 1.0 3 5 1 2 0.1 0.1 0\n1.0 1.0 10\n"
		"0 45 90\n0 90 180 270 360\n1 1 1\n8 8 8\n1 1 1\n1 1 1\n1 1 1\n");
	std::vector<Tri> tris;
	addQuad(tris, -0.01f, -0.01f, 0.01f, 0.01f, 0, 0, /*flipped=*/true);
	const Reference<Geometry> mesh = makeMesh("lamp", tris, task_manager);

	// The object's turn about z (degrees) at times 0 and 1; at time 1/2 it is halfway.
	const struct { const char* name; float turn_at_0, turn_at_1; } cases[] = {
		{ "unturned", 0, 0 },
		{ "turned 90 deg", 90, 90 },
		{ "turned 180 deg", 180, 180 },
		{ "turning 0 to 90 deg", 0, 90 },
	};
	const float time = 0.5f;
	const WavelengthInfo wl(0.5f);
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		TransformKeyframe keys[2];
		for(int i = 0; i < 2; ++i)
		{
			const float half = (i == 0 ? c.turn_at_0 : c.turn_at_1) * (float)(PI / 360);
			keys[i].translation = Vec4f(0, 0, 0, 0);
			keys[i].rotation = Quatf(0, 0, std::sin(half), std::cos(half));
			keys[i].stretch = Matrix4f::identity();
			keys[i].time = (float)i;
		}
		const RenderObjectRef ob = build(new RenderObject(mesh, keys, 2, Matrix3f::identity(), { new EmitTestMaterial(1.f) }, {},
			{ profile.get() }, false));

		// Horizontal 90 deg: the object's +x as turned at the time; then the other quarters.
		const double turn = (c.turn_at_0 + (c.turn_at_1 - c.turn_at_0) * time) * PI / 180;
		Vec4f horizontal[4];
		for(int k = 0; k < 4; ++k)
			horizontal[k] = Vec4f((float)std::cos(turn + k * PI / 2), (float)std::sin(turn + k * PI / 2), 0, 0);

		Stream stream(5);
		double radiance[4];
		for(int k = 0; k < 4; ++k)
		{
			// 45 deg below the light, towards the horizontal direction k.
			const Vec4f shaded = Vec4f(0, 0, 0, 1) + (horizontal[k] + Vec4f(0, 0, -1, 0)) * 3.f;
			PathSampler sampler = stream.next();
			LightSample ls;
			ASSERT_TRUE(ob->sampleLightPoint(nullptr, sampler, wl, time, shaded, ls));
			radiance[k] = ls.emitted_radiance[0];
		}
		for(int k = 1; k < 4; ++k)
			EXPECT_NEAR(radiance[0] / radiance[k], 8.0, 0.3) << k;

		// Emitted directions lean to the bright side; evaluating the hit agrees with the light points.
		Vec4f mean(0, 0, 0, 0);
		for(int i = 0; i < 400; ++i)
		{
			PathSampler sampler = stream.next();
			FullHitInfo hit;
			EmissionSample es;
			ob->sampleEmission(*world, sampler, wl, time, hit, es);
			mean += Vec4f(es.dir.x, es.dir.y, 0, 0) * (1.f / 400);
			if(i < 4)
			{
				EmissionEval e;
				ob->evalLightSample(*world, hit, normalise(horizontal[i] + Vec4f(0, 0, -1, 0)), wl, time, e);
				EXPECT_NEAR(e.emitted_radiance[0] / radiance[i], 1.0, 0.05) << i;
			}
		}
		EXPECT_GT(dot3(mean, horizontal[0]), 0.2f);
		EXPECT_LT(std::fabs(dot3(mean, horizontal[1])), 0.1f);
	}
}
