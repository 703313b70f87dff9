#include "render/integrators/MLTPathTracer.h"

#include "render/integrators/RenderTestScene.h"
#include "render/integrators/SampleSplat.h"
#include "render/integrators/TracerTestUtils.h"
#include "render/geometry/PathSampler.h"
#include "render/spectral/SpectralTables.h"
#include "render/spectral/WavelengthInfo.h"
#include "core/PCG32.h"
#include "core/SobolDirectionNumbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace EmitterTestUtils;
using TracerTestUtils::MeanSE;
using TracerTestUtils::meanSE;
using TracerTestUtils::LambertTestMaterial;
using TracerTestUtils::SunTestEmitter;

namespace
{

const double PI = 3.14159265358979;

// Planck's law in W/(sr m^3) at a wavelength in nm, in double precision, with the black-body
// spectrum's constants 2hc^2 = 1.1909106e-16 W m^2/sr and hc/k = 0.0143843 m K.
double planck(double lambda_nm, double T)
{
	const double l = lambda_nm * 1e-9;
	return 1.1909106e-16 / std::pow(l, 5) / (std::exp(0.0143843 / (l * T)) - 1);
}

class EstimatesTest : public ::testing::Test
{
protected:
	static void SetUpTestSuite() { SobolDirectionNumbers::loadGlobal("."); }
	static void TearDownTestSuite() { SobolDirectionNumbers::freeGlobal(); }

	EstimatesTest() : task_manager(3) { reset(); }

	void reset()
	{
		world.reset(new World());
		RenderTestScene::initWorld(*world, 8);
	}

	void build()
	{
		RenderTestScene::build(*world, task_manager);
		RenderTestScene::initMasterBuffer(master, *world, false);
		tracer = new MLTPathTracer(*world, master, rng, world->settings);
	}

	void addTris(const std::vector<Tri>& tris, const Reference<Material>& material) { RenderTestScene::addObject(*world, tris, material, task_manager); }

	// Samples of the per-lane irradiance at (pos, n), layer by layer. Every scene here is grey, so
	// a sample's XYZ is its per-lane value times the XYZ of a unit spectrum at its wavelengths.
	std::vector<std::vector<double>> irradiance(const Vec4f& pos, const Vec4f& n, int num_samples, uint64_t seed = 1)
	{
		const size_t J = (size_t)world->getNumLightLayers();
		std::vector<std::vector<double>> out(J);
		PCG32 values_rng(seed, 3);
		float values[30];
		std::vector<Vec4f> result(J);
		SplatList splats;
		for(int i = 0; i < num_samples; ++i)
		{
			for(float& v : values)
				v = values_rng.unitRandom();
			tracer->estimateIrradiance(pos, 1e-4f, n, values, 30, splats, result.data());
			const Vec4f unit = toXYZ(SpectralVector(1.f), SpectralXYZWeights[WavelengthInfo(values[1]).bin_row]);
			for(size_t l = 0; l < J; ++l)
			{
				EXPECT_NEAR(result[l].x / unit.x, result[l].y / unit.y, 1e-3 * std::fabs(result[l].y / unit.y) + 1e-6);
				out[l].push_back(result[l].y / unit.y);
			}
		}
		return out;
	}

	Veltra::TaskManager task_manager;
	std::unique_ptr<World> world;
	MasterBuffer master;
	PCG32 rng{ 99, 1 };
	Reference<MLTPathTracer> tracer;
};

} // namespace


// Under a uniform environment of radiance L the light sample and the bounce share each
// direction with weights that add to one, so every sample is pi L, for any normal.
TEST_F(EstimatesTest, UniformEnvironmentGivesPiL)
{
	const float L = 0.7f;
	world->setBackgroundEmitter(new IsotropicEnvEmitter(new UniformSpectrum(L), 0));
	build();
	std::vector<Vec4f> normals = { Vec4f(1, 0, 0, 0), Vec4f(-1, 0, 0, 0), Vec4f(0, 1, 0, 0), Vec4f(0, -1, 0, 0), Vec4f(0, 0, 1, 0),
		Vec4f(0, 0, -1, 0), normalise(Vec4f(1, 1, 1, 0)), normalise(Vec4f(-1, 1, -1, 0)), normalise(Vec4f(1, -1, 0, 0)) };
	PCG32 g(5, 1);
	for(int i = 0; i < 4; ++i)
		normals.push_back(normalise(Vec4f(g.unitRandom() - 0.5f, g.unitRandom() - 0.5f, g.unitRandom() - 0.5f, 0)));
	for(const Vec4f& n : normals)
	{
		const MeanSE m = meanSE(irradiance(Vec4f(0.3f, -0.2f, 0.1f, 1), n, 200)[0]);
		EXPECT_NEAR(m.mean, PI * L, 1e-4 * PI * L) << n.x << " " << n.y << " " << n.z;
		EXPECT_LT(m.se, 1e-4);
	}
}


// A one-sided disc emitter of radiance L and radius r at height h above the point, facing it:
// E = pi L r^2 / (r^2 + h^2). A fan of 256 triangles stands for the disc (its area is short of
// the disc's by 1e-4).
TEST_F(EstimatesTest, DiscEmitterOnTheAxis)
{
	const float L = 3, r = 0.5f, h = 1.2f;
	std::vector<Tri> disc;
	const int N = 256;
	for(int i = 0; i < N; ++i)
	{
		const float a0 = 2 * (float)PI * i / N, a1 = 2 * (float)PI * (i + 1) / N;
		disc.push_back(Tri{ Vec4f(0, 0, h, 1), Vec4f(r * std::cos(a1), r * std::sin(a1), h, 1), Vec4f(r * std::cos(a0), r * std::sin(a0), h, 1), 0 });
	}
	addTris(disc, new EmitTestMaterial(L));
	build();
	const MeanSE m = meanSE(irradiance(Vec4f(0, 0, 0, 1), Vec4f(0, 0, 1, 0), 20000)[0]);
	const double E = PI * L * r * r / (r * r + h * h);
	EXPECT_NEAR(m.mean, E, 4 * m.se + 2e-3 * E);
	EXPECT_LT(m.se, 0.01 * E);
}


// A long black roof over the half-space x > 0 hides half of the hemisphere above an upward
// normal from a uniform environment: by symmetry E = pi L / 2.
TEST_F(EstimatesTest, BlackRoofHidesHalfTheSky)
{
	const float L = 1.5f;
	world->setBackgroundEmitter(new IsotropicEnvEmitter(new UniformSpectrum(L), 0));
	std::vector<Tri> roof;
	addQuad(roof, 0, -500, 500, 500, 1, 0, true);
	addTris(roof, RenderTestScene::diffuse(0));
	build();
	const MeanSE m = meanSE(irradiance(Vec4f(0, 0, 0, 1), Vec4f(0, 0, 1, 0), 20000)[0]);
	EXPECT_NEAR(m.mean, PI * L / 2, 4 * m.se + 2e-3 * L);
	EXPECT_LT(m.se, 0.01 * L);
}


// The light sample leaves the sun out unless capture_direct_sun_illum is set; the bounce still
// finds it, with the weight it has against light sampling (pdf 1/omega inside the cone):
//   on:  E = L_sun pi sin^2(alpha)
//   off: E = int_cone L_sun cos(theta) / ((pi / (omega cos(theta)))^2 + 1) d omega
TEST_F(EstimatesTest, SunOnlyThroughTheBounceUnlessCaptured)
{
	const float L_sun = 50, alpha = 0.5f;
	for(bool capture : { true, false })
	{
		reset();
		world->settings.capture_direct_sun_illum = capture;
		Reference<SunTestEmitter> sun = new SunTestEmitter(L_sun, 0, alpha);
		world->setBackgroundEmitter(sun);
		build();
		const MeanSE m = meanSE(irradiance(Vec4f(0, 0, 0, 1), Vec4f(0, 0, 1, 0), 20000)[0]);
		double E;
		if(capture)
			E = L_sun * PI * std::sin(alpha) * std::sin(alpha);
		else
		{
			E = 0;
			const int steps = 100000;
			const double omega = sun->solid_angle;
			for(int i = 0; i < steps; ++i)
			{
				const double theta = (i + 0.5) * alpha / steps, c = std::cos(theta);
				const double ratio = PI / (omega * c);
				E += L_sun * c / (ratio * ratio + 1) * 2 * PI * std::sin(theta) * alpha / steps;
			}
		}
		EXPECT_NEAR(m.mean, E, 4 * m.se + 2e-3 * E) << capture;
		EXPECT_LT(m.se, 0.02 * E) << capture;
	}
}


// Two light layers, the environment on layer 1 and an area light on layer 0, estimate apart:
// each layer converges to its own light's irradiance alone.
TEST_F(EstimatesTest, LayersEstimateApart)
{
	const float L_env = 0.4f, L = 3, r = 0.5f, h = 1.2f;
	world->setBackgroundEmitter(new IsotropicEnvEmitter(new UniformSpectrum(L_env), 1));
	std::vector<Tri> light;
	addQuad(light, -r, -r, r, r, h, 0, true);
	addTris(light, new EmitTestMaterial(L));
	build();
	ASSERT_EQ(world->getNumLightLayers(), 2);
	const std::vector<std::vector<double>> e = irradiance(Vec4f(0, 0, 0, 1), Vec4f(0, 0, 1, 0), 40000);

	// A square of side 2r at height h on the axis: E = 4 L (r / sqrt(r^2 + h^2)) atan(r / sqrt(r^2 + h^2)).
	const double s = r / std::sqrt(r * r + h * h);
	const double E_light = 4 * L * s * std::atan(s);
	// The environment minus the solid angle the square hides, seen as a cosine-weighted share.
	const double E_env = PI * L_env - L_env * E_light / L;
	const MeanSE m0 = meanSE(e[0]), m1 = meanSE(e[1]);
	EXPECT_NEAR(m0.mean, E_light, 4 * m0.se + 2e-3 * E_light);
	EXPECT_NEAR(m1.mean, E_env, 4 * m1.se + 2e-3 * E_env);
}


// Inside a closed diffuse enclosure of albedo rho that emits Le everywhere, the radiance is
// Le / (1 - rho) in every direction; estimateRadiance starts at 0.125 per lane.
TEST_F(EstimatesTest, RadianceInsideAnEmittingFurnace)
{
	const float Le = 0.8f, rho = 0.5f;
	Reference<LambertTestMaterial> m = new LambertTestMaterial(rho, true);
	m->L = Le;
	m->is_emitter = true;
	std::vector<Tri> box = boxTris(Vec4f(-1, -1, -1, 1), Vec4f(1, 1, 1, 1));
	for(Tri& t : box)
		std::swap(t.b, t.c); // facing in
	addTris(box, m);
	build();

	const Medium* media[1] = { world->getVoidMedium() };
	PCG32 values_rng(11, 1);
	float values[32];
	std::vector<double> v;
	SpectralVector out;
	for(int i = 0; i < 20000; ++i)
	{
		for(float& x : values)
			x = values_rng.unitRandom();
		const Vec4f dir = normalise(Vec4f(values[0] - 0.5f, values[1] - 0.5f, values[2] - 0.5f, 0));
		PathSampler sampler(values + 3, 29, &rng);
		tracer->estimateRadiance(media, 1, WavelengthInfo(values[3]), Vec4f(0.1f, 0.2f, -0.3f, 1), dir, sampler, out);
		v.push_back(out.sum() / 8);
	}
	const MeanSE mv = meanSE(v);
	const double expected = 0.125 * Le / (1 - rho);
	EXPECT_NEAR(mv.mean, expected, 4 * mv.se + 2e-3 * expected);
	EXPECT_LT(mv.se, 0.01 * expected);
}


// A ray straight at an emitter of radiance L (no environment, nothing else) gives 0.125 L in
// every lane: the first hit is not weighted.
TEST_F(EstimatesTest, RayAtAnEmitterGivesAnEighthOfItsRadiance)
{
	const float L = 2.5f;
	std::vector<Tri> light;
	addQuad(light, -1, -1, 1, 1, 2, 0, true);
	addTris(light, new EmitTestMaterial(L));
	build();
	const Medium* media[1] = { world->getVoidMedium() };
	float values[32];
	PCG32 values_rng(3, 1);
	SpectralVector out;
	for(int i = 0; i < 16; ++i)
	{
		for(float& x : values)
			x = values_rng.unitRandom();
		PathSampler sampler(values, 32, &rng);
		tracer->estimateRadiance(media, 1, WavelengthInfo(values[1]), Vec4f(0.2f, 0.1f, 0, 1), Vec4f(0, 0, 1, 0), sampler, out);
		for(int k = 0; k < 8; ++k)
			EXPECT_FLOAT_EQ(out[k], 0.125f * L) << k;
	}
}


// An escaping ray under a black-body environment: the mean of 0.125 B(lambda) with lambda drawn
// from the tent about the wavelength, cut to 390-700 nm, computed here from Planck's law.
TEST_F(EstimatesTest, RayRadianceProbeAveragesTheTent)
{
	const double T = 5000, gain = 1e-13;
	world->setBackgroundEmitter(new IsotropicEnvEmitter(new BlackBodySpectrum((float)T, (float)gain), 0));
	build();
	for(double lambda0 : { 550.0, 390.0, 392.0, 700.0, 697.0 })
	{
		double num = 0, den = 0;
		const int steps = 20000;
		for(int i = 0; i < steps; ++i)
		{
			const double l = lambda0 - 4.84375 + (i + 0.5) * 2 * 4.84375 / steps;
			if(l < 390 || l > 700)
				continue;
			const double w = 1 - std::fabs(l - lambda0) / 4.84375;
			num += w * planck(l, T) * gain;
			den += w;
		}
		const double expected = 0.125 * num / den;
		// Wavelength draws past the 32 stored values continue with the tracer's generator: one
		// seed and one generator state, one answer.
		const PCG32 state = rng;
		const float got = world->estimateRayRadiance(*tracer, (float)lambda0, Vec4f(0, 0, 0, 1), Vec4f(0, 0, 1, 0), 7);
		EXPECT_NEAR(got, expected, 1e-3 * expected) << lambda0;
		rng = state;
		EXPECT_EQ(got, world->estimateRayRadiance(*tracer, (float)lambda0, Vec4f(0, 0, 0, 1), Vec4f(0, 0, 1, 0), 7));
	}
	// The sample count is a parameter: fewer samples, another (still close) answer.
	const float few = world->estimateRayRadiance(*tracer, 550, Vec4f(0, 0, 0, 1), Vec4f(0, 0, 1, 0), 7, 1000);
	const float many = world->estimateRayRadiance(*tracer, 550, Vec4f(0, 0, 0, 1), Vec4f(0, 0, 1, 0), 7);
	EXPECT_NE(few, many);
	EXPECT_NEAR(few, many, 1e-2 * many);
}


// A probe inside five nested media (more than a path's stack holds) starts in the vacuum and
// gives a finite value.
TEST_F(EstimatesTest, RayRadianceProbeInsideFiveNestedMedia)
{
	world->setBackgroundEmitter(new IsotropicEnvEmitter(new UniformSpectrum(1.f), 0));
	std::vector<std::unique_ptr<Medium>> media;
	for(int k = 0; k < 5; ++k)
	{
		media.push_back(std::unique_ptr<Medium>(new TestMedium("m" + std::to_string(k), k + 1)));
		Reference<EmitTestMaterial> boundary = new EmitTestMaterial(0.f);
		boundary->internal_medium = media.back().get();
		const float s = 1.f + k;
		addTris(boxTris(Vec4f(-s, -s, -s, 1), Vec4f(s, s, s, 1)), boundary);
	}
	build();
	ASSERT_EQ(world->getMediaAtPoint(Vec4f(0, 0, 0, 1), normalise(Vec4f(1, 1, 1, 0))).size(), 6u);
	const float v = world->estimateRayRadiance(*tracer, 550, Vec4f(0, 0, 0, 1), Vec4f(0, 0, 1, 0), 3, 2000);
	EXPECT_TRUE(std::isfinite(v));
	world.reset(); // before the media it points to
}
