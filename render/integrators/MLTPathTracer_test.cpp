#include "render/integrators/MLTPathTracer.h"

#include "render/integrators/MasterBuffer.h"
#include "render/integrators/SampleSplat.h"
#include "render/integrators/TracerTestUtils.h"
#include "render/world/EmitterTestUtils.h"
#include "render/camera/IsotropicEnvEmitter.h"
#include "render/camera/LinearToneMapper.h"
#include "render/camera/ReinhardToneMapper.h"
#include "render/camera/Aperture.h"
#include "render/camera/OrthographicCamera.h"
#include "render/camera/ThinLensCamera.h"
#include "render/geometry/FullHitInfo.h"
#include "render/geometry/PathSampler.h"
#include "render/materials/BasicMedium.h"
#include "render/materials/Diffuse.h"
#include "render/materials/PhaseFunction.h"
#include "render/spectral/ConstantMatParameters.h"
#include "render/spectral/SpectralTables.h"
#include "render/spectral/WavelengthInfo.h"
#include "core/PCG32.h"
#include "core/SobolDirectionNumbers.h"
#include "core/TestAllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

using namespace EmitterTestUtils;
using TracerTestUtils::MeanSE;
using TracerTestUtils::meanSE;
using TracerTestUtils::LambertTestMaterial;
using TracerTestUtils::InterfaceTestMaterial;
using TracerTestUtils::setReceiverQuad;
using TracerTestUtils::grey;

namespace
{

const float PI = 3.14159265f;
const int BUF = 16; // buffer pixels per side: an 8 x 8 image with its 4-pixel border

// A clear medium whose scattering varies with wavelength: it never scatters, but a path
// through it keeps only its hero wavelength.
class ChromaticClearMedium : public Medium
{
public:
	ChromaticClearMedium() : Medium("chromatic", 10, true, 1.f, 0, nullptr, false, nullptr), phase(new UniformPhaseFunction())
	{
		phase_function = phase.getPointer();
	}

	float sampleScatterDistance(const Vec4f&, const Vec4f&, const WavelengthInfo&, PathSampler&, float, SpectralVector& weight, bool, float& fwd,
		float& rev) const override
	{
		weight = SpectralVector(1.f);
		fwd = rev = 1;
		return std::numeric_limits<float>::max();
	}
	void evalTransmittance(const Vec4f&, const Vec4f&, float, const WavelengthInfo&, bool, PathSampler&, SpectralVector& T, bool, bool,
		float& fwd, float& rev) const override
	{
		T = SpectralVector(1.f);
		fwd = rev = 1;
	}
	float getMaxAlbedo(const Vec4f&, const WavelengthInfo&) const override { return 0; }

	Reference<PhaseFunction> phase;
};

typedef std::array<double, 3> XYZ;

class MLTPathTracerTest : public ::testing::Test
{
protected:
	static void SetUpTestSuite() { SobolDirectionNumbers::loadGlobal("."); }
	static void TearDownTestSuite() { SobolDirectionNumbers::freeGlobal(); }

	MLTPathTracerTest() : task_manager(3), world(new World())
	{
		world->settings.width = BUF - 8;
		world->settings.height = BUF - 8;
		world->scene_radius = 10;
		world->scene_radius_without_cameras = 10;
	}

	void setUniformBackground(float L) { world->setBackgroundEmitter(new IsotropicEnvEmitter(new UniformSpectrum(L), 0)); }

	void addTris(const std::vector<Tri>& tris, const Reference<Material>& material)
	{
		Reference<RayMesh> mesh = makeMesh("ob" + std::to_string(world->objects.size()), tris, task_manager);
		// What the world build marks: surfaces that rays may pass get the hit filters.
		mesh->opaque_by_material.assign(1, !(material->internal_medium || material->transmits_light));
		world->addObject(makeObject(mesh, { material }));
	}

	// An orthographic camera above the origin looking down -z (image right = +x, image up = +y)
	// over a view of view_size metres; the world build's steps for these scenes; the buffer layout.
	void build(float camera_z = 5, float view_size = 4)
	{
		const double up[3] = { 0, 1, 0 }, fwd[3] = { 0, 0, -1 };
		TransformKeyframe k;
		k.translation = Vec4f(0, 0, camera_z, 0);
		k.rotation = Quatf(0, 0, 0, 1);
		k.stretch = Matrix4f::identity();
		k.time = 0;
		world->setCamera(new OrthographicCamera({ k }, up, fwd, view_size, view_size, view_size, view_size, 1));

		buildScene(*world, task_manager);
		BufferedPrintOutput print_output;
		DontCancelCallback cancel;
		world->buildEmitters(print_output, task_manager);
		world->setPortalEmissionScales();
		for(const RenderObjectRef& ob : world->objects)
			ob->buildEmitterInfo(world->background_emitter.getPointer(), task_manager);
		world->buildLightDistribution();
		world->light_selector.build(task_manager, cancel, world->area_lights, print_output);
		world->computeCameraMedia(nullptr);

		RenderChannelInfo info;
		info.alpha = true;
		info.normals = world->settings.normals_channel;
		master.channels.buildLayout(info, (size_t)world->getNumLightLayers(), { "default" }, false);
	}

	Reference<MLTPathTracer> makeTracer() { return new MLTPathTracer(*world, master, rng, world->settings); }

	// The first six values of sample s of pixel p: the same for every scene, so that two scenes
	// can be compared sample by sample (same time, wavelengths and position).
	static void firstValues(int p, int s, float* u)
	{
		PCG32 g((uint64_t)p * 100003 + (uint64_t)s, 7);
		for(int i = 0; i < 6; ++i)
			u[i] = g.unitRandom();
	}

	// The beauty-channel XYZ of one sample.
	XYZ beauty(const SplatList& splats) const
	{
		XYZ v = { 0, 0, 0 };
		for(const SampleSplat& s : splats)
			if(s.channel == master.channels.layers[0].offset && s.kind == SplatKind_Light3)
				for(int c = 0; c < 3; ++c)
					v[(size_t)c] += s.value[c];
		return v;
	}

	// Every sample's beauty value, indexed [pixel][sample], pixel = y * BUF + x.
	std::vector<std::vector<XYZ>> render(MLTPathTracer& tracer, int spp)
	{
		std::vector<std::vector<XYZ>> out((size_t)(BUF * BUF), std::vector<XYZ>((size_t)spp));
		SplatList splats;
		uint32_t count;
		float u[6];
		for(int y = 0; y < BUF; ++y)
			for(int x = 0; x < BUF; ++x)
				for(int s = 0; s < spp; ++s)
				{
					firstValues(y * BUF + x, s, u);
					tracer.trace(x, y, BUF, BUF, u, 6, nullptr, splats, count);
					EXPECT_EQ(count, splats.size());
					out[(size_t)(y * BUF + x)][(size_t)s] = beauty(splats);
				}
		return out;
	}

	// The expected beauty value of a camera sample that sees radiance L in all eight lanes.
	static XYZ seen(float L, int p, int s)
	{
		float u[6];
		firstValues(p, s, u);
		const WavelengthInfo wl(u[1]);
		const Vec4f v = toXYZ(SpectralVector(L / 8), SpectralXYZWeights[wl.bin_row]);
		return { v.x, v.y, v.z };
	}

	Veltra::TaskManager task_manager;
	std::unique_ptr<World> world;
	MasterBuffer master;
	PCG32 rng{ 1234, 5 };
};


bool near(double a, double b, double rel) { return std::fabs(a - b) <= rel * std::max(std::fabs(a), std::fabs(b)) + 1e-12; }

} // namespace


// An escaping camera ray adds the environment at full weight: every sample of an empty scene is
// the environment's radiance over the eight lanes, in X, Y and Z.
TEST_F(MLTPathTracerTest, EscapingCameraRayAddsTheEnvironmentAtFullWeight)
{
	setUniformBackground(1.5f);
	build();
	Reference<MLTPathTracer> tracer = makeTracer();
	const auto img = render(*tracer, 4);
	for(int p = 0; p < BUF * BUF; ++p)
		for(int s = 0; s < 4; ++s)
			for(int c = 0; c < 3; ++c)
				ASSERT_TRUE(near(img[(size_t)p][(size_t)s][(size_t)c], seen(1.5f, p, s)[(size_t)c], 1e-5)) << p << " " << s << " " << c;
}


// White furnace: a closed convex diffuse cube of albedo rho under a uniform environment leaves
// every pixel that sees it at rho times the empty scene's pixel (and the cube vanishes at
// rho = 1). Next-event estimation and the hit of the environment share the light with weights
// that add to one, so each sample already has the expected value.
TEST_F(MLTPathTracerTest, WhiteFurnace)
{
	const float L = 1.5f;
	for(float rho : { 0.25f, 0.6f, 1.f })
	{
		world.reset(new World());
		world->settings.width = world->settings.height = BUF - 8;
		world->scene_radius = 10;
		setUniformBackground(L);
		addTris(boxTris(Vec4f(-1, -1, -1, 1), Vec4f(1, 1, 1, 1)),
			new Diffuse(new ConstantSpectrumMatParameter<UniformSpectrum>(UniformSpectrum(rho)), nullptr, nullptr, nullptr, nullptr, nullptr, 0,
				false, MaterialSharedSettings()));
		build();
		Reference<MLTPathTracer> tracer = makeTracer();
		const auto img = render(*tracer, 8);
		// The cube covers buffer pixels 4 to 11 in both directions (0.25 m pixels).
		for(int y = 0; y < BUF; ++y)
			for(int x = 0; x < BUF; ++x)
			{
				const bool inside = x >= 4 && x <= 11 && y >= 4 && y <= 11;
				const bool outside = x <= 2 || x >= 13 || y <= 2 || y >= 13;
				if(!inside && !outside)
					continue;
				const int p = y * BUF + x;
				for(int c = 0; c < 3; ++c)
				{
					std::vector<double> d;
					for(int s = 0; s < 8; ++s)
						d.push_back(img[(size_t)p][(size_t)s][(size_t)c] - (inside ? rho : 1.f) * seen(L, p, s)[(size_t)c]);
					const MeanSE m = meanSE(d);
					const double scale = seen(L, p, 0)[1] + 1e-3;
					ASSERT_LE(std::fabs(m.mean), 4 * m.se + 2e-4 * scale) << "rho " << rho << " pixel " << x << "," << y << " c " << c;
				}
			}
	}
}


// A pixel that sees only an emitter of radiance L (no environment) matches the empty scene
// under a uniform environment of radiance L, sample by sample.
TEST_F(MLTPathTracerTest, EmitterSeenDirectlyMatchesUniformEnvironment)
{
	std::vector<Tri> tris;
	addQuad(tris, -3, -3, 3, 3, 0);
	addTris(tris, new EmitTestMaterial(2.5f));
	build();
	Reference<MLTPathTracer> tracer = makeTracer();
	const auto img = render(*tracer, 4);
	for(int p = 0; p < BUF * BUF; ++p)
		for(int s = 0; s < 4; ++s)
			for(int c = 0; c < 3; ++c)
				ASSERT_TRUE(near(img[(size_t)p][(size_t)s][(size_t)c], seen(2.5f, p, s)[(size_t)c], 1e-5)) << p << " " << s << " " << c;
}


// A scene mirror-symmetric about the plane x = 0 (which holds the view direction and the image's
// vertical) renders a mirror-symmetric image within noise.
TEST_F(MLTPathTracerTest, MirrorSymmetricSceneGivesMirrorSymmetricImage)
{
	setUniformBackground(0.4f);
	std::vector<Tri> floor;
	addQuad(floor, -4, -4, 4, 4, 0);
	addTris(floor, new LambertTestMaterial(0.7f, true));
	addTris(boxTris(Vec4f(0.8f, -1.5f, 0, 1), Vec4f(1.6f, 0.5f, 1, 1)), new LambertTestMaterial(0.5f, true));
	addTris(boxTris(Vec4f(-1.6f, -1.5f, 0, 1), Vec4f(-0.8f, 0.5f, 1, 1)), new LambertTestMaterial(0.5f, true));
	std::vector<Tri> light;
	addQuad(light, -0.3f, 0.8f, 0.3f, 1.4f, 1.5f, 0, true);
	addTris(light, new EmitTestMaterial(6.f));
	build();
	Reference<MLTPathTracer> tracer = makeTracer();
	const int spp = 64;
	const auto img = render(*tracer, spp);
	int compared = 0;
	for(int y = 0; y < BUF; ++y)
		for(int x = 0; x < BUF / 2; ++x)
			for(int c = 0; c < 3; ++c)
			{
				std::vector<double> a, b;
				for(int s = 0; s < spp; ++s)
				{
					a.push_back(img[(size_t)(y * BUF + x)][(size_t)s][(size_t)c]);
					b.push_back(img[(size_t)(y * BUF + BUF - 1 - x)][(size_t)s][(size_t)c]);
				}
				const MeanSE ma = meanSE(a), mb = meanSE(b);
				if(ma.mean > 0) // not the light's dark back
					++compared;
				ASSERT_LE(std::fabs(ma.mean - mb.mean), 5 * std::sqrt(ma.se * ma.se + mb.se * mb.se) + 1e-6 * ma.mean)
					<< x << "," << y << " c " << c;
			}
	EXPECT_GT(compared, BUF * BUF / 2 * 3 * 9 / 10);
}


// Next-event estimation with power-heuristic weights estimates the same image as finding the
// light only by hitting it: a floor lit by a small area light and the environment.
TEST_F(MLTPathTracerTest, LightSamplingMatchesHitOnlyEstimation)
{
	const int spp = 48;
	std::vector<std::vector<XYZ>> images[2];
	for(int variant = 0; variant < 2; ++variant)
	{
		world.reset(new World());
		world->settings.width = world->settings.height = BUF - 8;
		world->scene_radius = 10;
		setUniformBackground(0.3f);
		std::vector<Tri> floor;
		addQuad(floor, -4, -4, 4, 4, 0);
		addTris(floor, new LambertTestMaterial(0.8f, variant == 0));
		std::vector<Tri> light;
		addQuad(light, -0.6f, -0.6f, 0.6f, 0.6f, 0.8f, 0, true);
		addTris(light, new EmitTestMaterial(4.f));
		build();
		Reference<MLTPathTracer> tracer = makeTracer();
		images[variant] = render(*tracer, spp);
	}
	// 4 x 4 blocks of pixels.
	double total[2] = { 0, 0 };
	for(int by = 0; by < BUF; by += 4)
		for(int bx = 0; bx < BUF; bx += 4)
		{
			MeanSE m[2];
			for(int v = 0; v < 2; ++v)
			{
				std::vector<double> vals;
				for(int y = by; y < by + 4; ++y)
					for(int x = bx; x < bx + 4; ++x)
						for(const XYZ& s : images[v][(size_t)(y * BUF + x)])
							vals.push_back(s[1]);
				m[v] = meanSE(vals);
				total[v] += m[v].mean;
			}
			EXPECT_LE(std::fabs(m[0].mean - m[1].mean), 5 * std::sqrt(m[0].se * m[0].se + m[1].se * m[1].se)) << "block " << bx << "," << by;
			// Light sampling is the better estimator here.
			EXPECT_LE(m[0].se, m[1].se) << "block " << bx << "," << by;
		}
	EXPECT_GT(total[0], 0);
}


// Light cannot enter a closed box. A camera inside one under a bright environment sees nothing,
// even where it looks at the floor right beside a wall, far from the origin (rays and shadow
// rays leaving the floor there must not slip through the wall); with a lamp inside, the mean is
// the same under a sun and sky as with no environment (the sky takes most of the light choices
// but adds nothing).
TEST_F(MLTPathTracerTest, ClosedBoxKeepsTheEnvironmentOut)
{
	const auto renderBox = [&](int environment, bool lamp, const Vec4f& lo, const Vec4f& hi, float view_size, int spp) {
		world.reset(new World());
		world->settings.width = world->settings.height = BUF - 8;
		world->scene_radius = world->scene_radius_without_cameras = 200;
		if(environment == 1)
			setUniformBackground(1e6f);
		else if(environment == 2)
			world->setBackgroundEmitter(new TracerTestUtils::SunTestEmitter(1e8f, 1e5f, 0.01f));
		addTris(boxTris(lo, hi), new LambertTestMaterial(0.9f, true));
		if(lamp)
		{
			std::vector<Tri> light;
			addQuad(light, -0.5f, -0.5f, 0.5f, 0.5f, 5.8f, 0, true);
			addTris(light, new EmitTestMaterial(4.f));
		}
		build(5, view_size);
		Reference<MLTPathTracer> tracer = makeTracer();
		std::vector<double> ys;
		for(const std::vector<XYZ>& pixel : render(*tracer, spp))
			for(const XYZ& v : pixel)
				ys.push_back(v[1]);
		return ys;
	};

	// The camera sees a 20 um square of the floor, 100 m down, ending 5 um short of the wall at +x.
	const std::vector<double> dark = renderBox(1, false, Vec4f(-2.5f, -2.5f, -100, 1), Vec4f(1.5e-5f, 2.5f, 6, 1), 2e-5f, 4);
	EXPECT_EQ(std::count_if(dark.begin(), dark.end(), [](double y) { return y != 0; }), 0);

	const Vec4f lo(-2.5f, -2.5f, 0, 1), hi(2.5f, 2.5f, 6, 1);
	const MeanSE unlit = meanSE(renderBox(0, true, lo, hi, 4, 16)), sunlit = meanSE(renderBox(2, true, lo, hi, 4, 16));
	EXPECT_GT(unlit.mean, 0);
	EXPECT_LE(std::fabs(unlit.mean - sunlit.mean), 5 * std::sqrt(unlit.se * unlit.se + sunlit.se * sunlit.se))
		<< unlit.mean << " vs " << sunlit.mean;
}


// Samples begun ahead, two in flight as the progressive passes run them, give exactly the
// splats trace gives for the same values: the first hit found beforehand is the one the first
// ray meets, and the generator beyond the given values is drawn in the same order.
TEST_F(MLTPathTracerTest, BegunSamplesGiveTheSplatsOfTrace)
{
	setUniformBackground(0.5f);
	std::vector<Tri> floor, light;
	addQuad(floor, -1.5f, -1.5f, 1.5f, 1.5f, 0);
	addTris(floor, new LambertTestMaterial(0.8f, true));
	addTris(boxTris(Vec4f(-0.5f, -0.5f, 0, 1), Vec4f(0.3f, 0.2f, 0.7f, 1)), new LambertTestMaterial(0.6f, true));
	addQuad(light, 0.4f, 0.4f, 0.9f, 0.9f, 1.5f, 0, true);
	addTris(light, new EmitTestMaterial(3.f));
	world->settings.max_depth = 8;
	build();

	PCG32 rng_a(99, 3), rng_b(99, 3);
	Reference<MLTPathTracer> a = new MLTPathTracer(*world, master, rng_a, world->settings);
	Reference<MLTPathTracer> b = new MLTPathTracer(*world, master, rng_b, world->settings);
	ASSERT_TRUE(b->canBeginSamples());

	// Eight values a sample: deeper decisions come from the generator. Some samples see the
	// environment past the floor.
	const int N = 400, D = 8;
	std::vector<float> values((size_t)(N * D));
	PCG32 g(5, 1);
	for(float& v : values)
		v = g.unitRandom();

	std::vector<std::vector<SampleSplat>> expected;
	SplatList splats;
	uint32_t count;
	for(int i = 0; i < N; ++i)
	{
		a->trace(-1, -1, -1, -1, &values[(size_t)(i * D)], D, nullptr, splats, count);
		expected.emplace_back(splats.begin(), splats.end());
	}

	MLTPathTracer::BegunSample begun[3];
	int traced = 0, lit = 0;
	for(int i = 0; i < N + 2; ++i)
	{
		if(i < N)
			b->beginSample(&values[(size_t)(i * D)], D, begun[i % 3]);
		if(i >= 1 && i - 1 < N)
			b->prefetchBegunSample(begun[(i - 1) % 3]);
		if(i < 2)
			continue;
		const int k = i - 2;
		b->traceBegunSample(begun[k % 3], splats, count);
		EXPECT_EQ(count, splats.size());
		ASSERT_EQ(expected[(size_t)k].size(), splats.size()) << k;
		for(size_t j = 0; j < splats.size(); ++j)
		{
			const SampleSplat &e = expected[(size_t)k][j], &t = splats[j];
			EXPECT_TRUE(e.x == t.x && e.y == t.y && e.channel == t.channel && e.kind == t.kind && e.value[0] == t.value[0] &&
				e.value[1] == t.value[1] && e.value[2] == t.value[2]) << "sample " << k << " splat " << j;
		}
		lit += beauty(splats)[1] > 0 ? 1 : 0;
		++traced;
	}
	EXPECT_EQ(N, traced);
	EXPECT_GT(lit, N / 2);
	EXPECT_EQ(rng_a.unitRandom(), rng_b.unitRandom());
}


// max_depth 0 shades only the first hit (its emission and its next-event estimate: with
// cosine-distributed light and BSDF sampling the power heuristic gives the light half of a
// uniform environment); setRealtime caps the depth at 6; the configured depth returns after it.
TEST_F(MLTPathTracerTest, DepthLimits)
{
	setUniformBackground(1.f);
	std::vector<Tri> floor;
	addQuad(floor, -4, -4, 4, 4, 0);
	Reference<LambertTestMaterial> lambert = new LambertTestMaterial(0.5f, true);
	addTris(floor, lambert);
	world->settings.max_depth = 0;
	build();
	Reference<MLTPathTracer> tracer = makeTracer();
	const auto img = render(*tracer, 2);
	for(int p = 0; p < BUF * BUF; ++p)
		for(int s = 0; s < 2; ++s)
			ASSERT_TRUE(near(img[(size_t)p][(size_t)s][1], 0.25 * seen(1.f, p, s)[1], 1e-4)) << p;
	EXPECT_EQ(lambert->scatter_calls, BUF * BUF * 2); // the bounce direction is drawn, never traced

	// Inside a closed box of white, delta-marked walls without roulette every path runs to the
	// depth limit: depth + 1 scattering events.
	world.reset(new World());
	world->settings.width = world->settings.height = BUF - 8;
	world->scene_radius = 10;
	world->settings.max_depth = 9;
	Reference<LambertTestMaterial> walls = new LambertTestMaterial(1.f, false);
	walls->do_russian_roulette = false;
	addTris(boxTris(Vec4f(-3, -3, -1, 1), Vec4f(3, 3, 1, 1)), walls);
	build(0.5f);
	tracer = makeTracer();
	SplatList splats;
	uint32_t count;
	const float u[6] = { 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f };
	const auto eventsPerPath = [&] {
		const long before = walls->scatter_calls;
		tracer->trace(7, 7, BUF, BUF, u, 6, nullptr, splats, count);
		return walls->scatter_calls - before;
	};
	EXPECT_EQ(eventsPerPath(), 10);
	tracer->setRealtime(true);
	EXPECT_EQ(eventsPerPath(), 7);
	tracer->setRealtime(false);
	EXPECT_EQ(eventsPerPath(), 10);
}


// A material that answers nothing to the BSDF evaluation (a black surface that neither emits nor
// scatters) adds no light through next-event estimation: every sample that sees it is exactly
// zero, also right after samples whose next-event estimates at a diffuse floor left their BSDF
// values behind.
TEST_F(MLTPathTracerTest, SurfaceThatAnswersNothingAddsNoLight)
{
	setUniformBackground(1.f);
	std::vector<Tri> floor, black;
	addQuad(floor, -4, -4, 0, 4, 0);
	addTris(floor, new Diffuse(new ConstantSpectrumMatParameter<UniformSpectrum>(UniformSpectrum(0.8f)), nullptr, nullptr, nullptr, nullptr,
		nullptr, 0, false, MaterialSharedSettings()));
	addQuad(black, 0, -4, 4, 4, 0);
	addTris(black, new EmitTestMaterial(0.f));
	build();
	Reference<MLTPathTracer> tracer = makeTracer();
	const auto img = render(*tracer, 4);
	// Buffer columns 8 to 15 see x in [0, 2]: the black half.
	double lit = 0;
	for(int y = 0; y < BUF; ++y)
		for(int x = 0; x < BUF; ++x)
			for(int s = 0; s < 4; ++s)
			{
				if(x < 8)
					lit += img[(size_t)(y * BUF + x)][(size_t)s][1];
				else
					for(int c = 0; c < 3; ++c)
						ASSERT_EQ(img[(size_t)(y * BUF + x)][(size_t)s][(size_t)c], 0.0) << x << "," << y << " sample " << s << " c " << c;
			}
	EXPECT_GT(lit, 0);
}


// A medium whose scattering varies with wavelength collapses the path to its hero lane, times
// eight: the environment seen through it keeps only that lane.
TEST_F(MLTPathTracerTest, WavelengthDependentMediumCollapsesToTheHeroLane)
{
	setUniformBackground(2.f);
	ChromaticClearMedium medium;
	addTris(boxTris(Vec4f(-1, -1, -1, 1), Vec4f(1, 1, 1, 1)), new InterfaceTestMaterial(&medium));
	build();
	Reference<MLTPathTracer> tracer = makeTracer();
	const auto img = render(*tracer, 3);
	for(int y = 0; y < BUF; ++y)
		for(int x = 0; x < BUF; ++x)
			for(int s = 0; s < 3; ++s)
			{
				const int p = y * BUF + x;
				float u[6];
				firstValues(p, s, u);
				const WavelengthInfo wl(u[1]);
				SpectralVector hero(0.f);
				hero[wl.hero_lane] = 2.f;
				const Vec4f collapsed = toXYZ(hero, SpectralXYZWeights[wl.bin_row]);
				const bool inside = x >= 4 && x <= 11 && y >= 4 && y <= 11;
				const bool outside = x <= 2 || x >= 13 || y <= 2 || y >= 13;
				const double expected = inside ? collapsed.y : seen(2.f, p, s)[1];
				if(inside || outside)
				{
					ASSERT_TRUE(near(img[(size_t)p][(size_t)s][1], expected, 1e-5)) << x << "," << y;
				}
			}
}


// With render regions, free-mode samples land only inside them, with one density over their
// union (overlaps are not sampled twice), and carry the regions' share e of the buffer as
// weight; pixel-mode samples outside every region leave nothing.
TEST_F(MLTPathTracerTest, RenderRegions)
{
	setUniformBackground(1.f);
	world->settings.width = world->settings.height = 24; // buffer 32 x 32
	world->settings.render_regions = { { 0, 0, 12, 8 }, { 8, 4, 16, 16 } };
	build();
	Reference<MLTPathTracer> tracer = makeTracer();
	const std::vector<NormalisedRenderRegion> regions = normaliseRenderRegions(world->settings.render_regions, 24, 24, 4);
	const float e = tracer->region_factor;
	// Union area in buffer pixels: 12 x 8 + 8 x 12 - 4 x 4 overlap.
	EXPECT_NEAR(e * 32 * 32, 12 * 8 + 8 * 12, 1e-3); // the factor is the plain sum of areas
	const double union_pixels = 12 * 8 + 8 * 12 - 4 * 4;

	SplatList splats;
	uint32_t count;
	std::vector<long> hits(32 * 32, 0);
	long total = 0;
	PCG32 g(99, 3);
	const int N = 200000;
	for(int i = 0; i < N; ++i)
	{
		float u[6];
		for(float& v : u)
			v = g.unitRandom();
		tracer->trace(-1, -1, -1, -1, u, 6, nullptr, splats, count);
		if(splats.empty())
			continue;
		const SampleSplat& s = splats[0];
		bool inside = false;
		for(const NormalisedRenderRegion& r : regions)
			inside = inside || (r.left <= s.x && s.x < r.right && r.top <= s.y && s.y < r.bottom);
		ASSERT_TRUE(inside) << s.x << "," << s.y;
		++hits[(size_t)((int)(s.y * 32) * 32 + (int)(s.x * 32))];
		++total;
		// Weighted by e: the environment's value times e.
		const WavelengthInfo wl(u[1]);
		const Vec4f v = toXYZ(SpectralVector(e / 8), SpectralXYZWeights[wl.bin_row]);
		ASSERT_TRUE(near(beauty(splats)[1], v.y, 1e-5));
	}
	// Samples kept: the union's share of the sampled area; each covered pixel gets 1 / union.
	EXPECT_NEAR((double)total / N, union_pixels / (12 * 8 + 8 * 12), 0.01);
	const double expected = (double)total / union_pixels;
	for(int y = 0; y < 32; ++y)
		for(int x = 0; x < 32; ++x)
		{
			const long h = hits[(size_t)(y * 32 + x)];
			if(h == 0)
				continue;
			EXPECT_NEAR(h, expected, 5 * std::sqrt(expected)) << x << "," << y;
		}
	// Pixel (4 + 20, 4 + 20) of the buffer lies in no region.
	const float u[6] = { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f };
	tracer->trace(24, 24, 32, 32, u, 6, nullptr, splats, count);
	EXPECT_TRUE(splats.empty());
	EXPECT_EQ(count, 0u);
	tracer->trace(5, 5, 32, 32, u, 6, nullptr, splats, count);
	EXPECT_FALSE(splats.empty());
}


// After a warm-up the tracer makes no heap allocation: a scene with an area light, the
// environment and a medium, 10000 samples from a lazy sample vector.
TEST_F(MLTPathTracerTest, NoHeapAllocationAfterWarmUp)
{
	if(!allocations_counted)
		GTEST_SKIP() << "allocations are not counted under AddressSanitizer";
	setUniformBackground(0.5f);
	std::vector<Tri> floor;
	addQuad(floor, -4, -4, 4, 4, -1.5f);
	addTris(floor, new LambertTestMaterial(0.6f, true));
	std::vector<Tri> light;
	addQuad(light, -0.5f, -0.5f, 0.5f, 0.5f, 2.f, 0, true);
	addTris(light, new EmitTestMaterial(3.f));
	ChromaticClearMedium medium;
	addTris(boxTris(Vec4f(-1, -1, -1, 1), Vec4f(1, 1, 1, 1)), new InterfaceTestMaterial(&medium));
	world->settings.normals_channel = true;
	world->settings.compute_normals_channel = true;
	build();
	Reference<MLTPathTracer> tracer = makeTracer();
	SplatList splats;
	uint32_t count;
	LazySampleVector lazy;
	PCG32 g(5, 1);
	const auto sample = [&](int i) {
		lazy.values.resize(0);
		lazy.maxIndexUsed = 0;
		tracer->trace(i % BUF, (i / BUF) % BUF, BUF, BUF, nullptr, 0, &lazy, splats, count);
	};
	for(int i = 0; i < 2000; ++i)
		sample(i);
	const long before = thread_allocations;
	for(int i = 0; i < 10000; ++i)
		sample(i);
	EXPECT_EQ(thread_allocations - before, 0);
}


// A white furnace for media: a cube of non-absorbing, isotropically scattering medium behind
// index-matched boundaries vanishes under a uniform environment, with light sampled from the
// scattering points and found by escaping paths under power-heuristic weights.
TEST_F(MLTPathTracerTest, ScatteringMediumWhiteFurnace)
{
	const float L = 1.2f;
	setUniformBackground(L);
	const Reference<BasicMedium> fog = new BasicMedium("fog", 10, 1.f, 0, grey(0.f), new UniformPhaseFunction(), grey(1.5f), 1.5f, false, nullptr);
	addTris(boxTris(Vec4f(-1, -1, -1, 1), Vec4f(1, 1, 1, 1)), new InterfaceTestMaterial(fog.getPointer()));
	world->settings.participating_media_lighting_channel = true;
	build();
	Reference<MLTPathTracer> tracer = makeTracer();
	const int spp = 24;
	const auto img = render(*tracer, spp);
	std::vector<double> d;
	for(int y = 4; y <= 11; ++y)
		for(int x = 4; x <= 11; ++x)
		{
			const int p = y * BUF + x;
			for(int s = 0; s < spp; ++s)
				d.push_back(img[(size_t)p][(size_t)s][1] / seen(L, p, s)[1] - 1);
		}
	const MeanSE m = meanSE(d);
	EXPECT_LE(std::fabs(m.mean), 4 * m.se + 1e-4) << m.mean << " +- " << m.se;
	EXPECT_GT(m.se, 0); // the medium did scatter
}


// The media check runs at every sixteenth event when it is a medium scattering, and not at
// surface events: with the camera's media wrongly holding a medium, paths that reach their
// sixteenth scattering event in it end without result (no alpha), while paths of any length
// bouncing between surfaces under the same wrong media keep theirs.
TEST_F(MLTPathTracerTest, MediaCheckOnlyAtMediumEvents)
{
	const Reference<BasicMedium> fog = new BasicMedium("fog", 10, 1.f, 0, grey(0.f), new UniformPhaseFunction(), grey(200.f), 200.f, false, nullptr);
	const Reference<BasicMedium> clear = new BasicMedium("clear", 10, 1.f, 0, grey(0.f), nullptr, grey(0.f), 0.f, false, nullptr);
	Reference<LambertTestMaterial> walls = new LambertTestMaterial(1.f, false);
	walls->do_russian_roulette = false;
	addTris(boxTris(Vec4f(-3, -3, -1, 1), Vec4f(3, 3, 1, 1)), walls);
	world->settings.render_foreground_alpha = true;
	build(0.5f);

	const auto pathsWithAlpha = [&](const Medium* wrong, int max_depth) {
		world->camera->cameraMedia = { world->getVoidMedium(), wrong };
		world->settings.max_depth = max_depth;
		Reference<MLTPathTracer> tracer = makeTracer();
		SplatList splats;
		uint32_t count;
		int with_alpha = 0;
		for(int i = 0; i < 64; ++i)
		{
			float u[6];
			firstValues(i, 0, u);
			tracer->trace(4 + i % 8, 4 + i / 8, BUF, BUF, u, 6, nullptr, splats, count);
			for(const SampleSplat& s : splats)
				if(s.channel == master.channels.alpha.offset && s.kind == SplatKind_Light1)
					++with_alpha;
		}
		return with_alpha;
	};
	EXPECT_EQ(pathsWithAlpha(fog.getPointer(), 14), 64); // events 0 to 14: no check yet
	EXPECT_EQ(pathsWithAlpha(fog.getPointer(), 15), 0);  // event 15 is checked, and fails
	EXPECT_EQ(pathsWithAlpha(clear.getPointer(), 40), 64);
}


// Receiver mode: paths start on the receiver quad with cosine-distributed directions; under a
// uniform environment of radiance L every lane's estimate of the irradiance is pi L (direct
// light sampled at the receiver and found by the escaping path, under power-heuristic
// weights), written only into the spectral buckets of the lanes' wavelengths.
TEST_F(MLTPathTracerTest, ReceiverQuadEstimatesIrradianceIntoSpectralBuckets)
{
	const float L = 0.8f;
	const int N = 16;
	setUniformBackground(L);
	setReceiverQuad(world->settings, { -1, -1, 0 }, { 2, 0, 0 }, { 0, 2, 0 });
	world->settings.receiver_num_wavelength_buckets = N;
	build();
	RenderChannelInfo info;
	info.spectral = true;
	info.spectralNumBuckets = N;
	master.channels.buildLayout(info, 1, { "default" }, false);
	ASSERT_TRUE(master.channels.spectral.isPresent());
	Reference<MLTPathTracer> tracer = makeTracer();

	SplatList splats;
	uint32_t count;
	PCG32 g(17, 2);
	std::vector<double> lane_sums;
	for(int n = 0; n < 4000; ++n)
	{
		float u[6];
		for(float& v : u)
			v = g.unitRandom();
		tracer->trace(-1, -1, -1, -1, u, 6, nullptr, splats, count);
		const WavelengthInfo wl(u[1]);
		ASSERT_EQ(splats.size(), 8u); // one per lane, no beauty or alpha
		double sum = 0;
		for(int lane = 0; lane < 8; ++lane)
		{
			const SampleSplat& s = splats[(size_t)lane];
			EXPECT_EQ(s.kind, SplatKind_Auxiliary1);
			EXPECT_EQ(s.channel, master.channels.spectral.offset + (int)std::floor((wl.wavelengths[lane] - 390) * N / 310));
			sum += s.value[0] / N;
		}
		lane_sums.push_back(sum / 8);
	}
	const MeanSE m = meanSE(lane_sums);
	EXPECT_NEAR(m.mean, PI * L, 4 * m.se + 1e-4);
}


// Without a white value (no tone mapper, or one that needs image statistics) nothing is
// clamped; setMaxContributionScale sets the limit 2 x scale x max_contribution on the largest
// XYZ component of a splat, keeping its colour.
TEST_F(MLTPathTracerTest, ClampLimitFollowsTheWhiteValue)
{
	setUniformBackground(50.f);
	world->settings.clamp_contributions = true;
	world->settings.max_contribution = 3;
	build();
	Reference<MLTPathTracer> tracer = makeTracer();
	EXPECT_TRUE(std::isinf(tracer->clamp_limit));
	SplatList splats;
	uint32_t count;
	float u[6];
	firstValues(5 * BUF + 5, 0, u);
	tracer->trace(5, 5, BUF, BUF, u, 6, nullptr, splats, count);
	const XYZ free = beauty(splats);
	EXPECT_TRUE(near(free[1], seen(50.f, 5 * BUF + 5, 0)[1], 1e-5));

	tracer->setMaxContributionScale(0.01f);
	EXPECT_FLOAT_EQ(tracer->clamp_limit, 0.06f);
	tracer->trace(5, 5, BUF, BUF, u, 6, nullptr, splats, count);
	const XYZ clamped = beauty(splats);
	const double largest = std::max(free[0], std::max(free[1], free[2]));
	ASSERT_GT(largest, 0.06);
	for(int c = 0; c < 3; ++c)
		EXPECT_NEAR(clamped[(size_t)c], free[(size_t)c] * 0.06 / largest, 1e-6);

	// The set-up takes the tone mapper's white value: 0.5 / scale for a linear mapper; none for
	// one that depends on image statistics.
	world->settings.tone_mapper = new LinearToneMapper(4.f);
	tracer->prepare();
	EXPECT_FLOAT_EQ(tracer->clamp_limit, 2 * (0.5f / 4) * 3);
	world->settings.tone_mapper = new ReinhardToneMapper(1.f, 1.f, 0.5f);
	tracer->prepare();
	EXPECT_TRUE(std::isinf(tracer->clamp_limit));
}


// First-hit channels and the lighting split: a floor under the environment, seen from above.
// The floor's normal goes to the normals channel at the first hit only; the environment
// reaches the floor directly (by light sampling and by the escaping bounce), so the direct
// channel holds the whole beauty value and the indirect and emission channels nothing. The
// normalised depth channel gets the distance times 0.5 / scene extent, or for a camera ray
// that escapes the auxiliary weight.
TEST_F(MLTPathTracerTest, FirstHitAndLightingChannels)
{
	setUniformBackground(1.f);
	std::vector<Tri> floor;
	addQuad(floor, -1, -1, 1, 1, 0);
	addTris(floor, new LambertTestMaterial(0.5f, true));
	RendererSettings& s = world->settings;
	s.normals_channel = s.compute_normals_channel = true;
	s.depth_channel = true;
	s.direct_lighting_channel = s.indirect_lighting_channel = s.emission_lighting_channel = true;
	build();
	RenderChannelInfo info;
	info.normals = info.depth = true;
	info.directLighting = info.indirectLighting = info.emissionLighting = true;
	master.channels.buildLayout(info, 1, { "default" }, false);
	Reference<MLTPathTracer> tracer = makeTracer();
	const RenderChannels& ch = master.channels;

	SplatList splats;
	uint32_t count;
	for(int p = 0; p < 2; ++p)
	{
		const int x = p == 0 ? 8 : 0; // the floor's middle, then beyond its edge
		float u[6];
		firstValues(p, 0, u);
		tracer->trace(x, x, BUF, BUF, u, 6, nullptr, splats, count);
		EXPECT_EQ(count, splats.size());
		Vec4f sum[5] = { Vec4f(0.f), Vec4f(0.f), Vec4f(0.f), Vec4f(0.f), Vec4f(0.f) };
		int normals_splats = 0;
		for(const SampleSplat& sp : splats)
		{
			const Vec4f v(sp.value[0], sp.value[1], sp.value[2], 0);
			if(sp.channel == ch.layers[0].offset)
				sum[0] += v;
			else if(sp.channel == ch.directLighting.offset)
				sum[1] += v;
			else if(sp.channel == ch.indirectLighting.offset)
				sum[2] += v;
			else if(sp.channel == ch.emissionLighting.offset)
				sum[3] += v;
			else if(sp.channel == ch.normals.offset)
			{
				sum[4] += v;
				++normals_splats;
				EXPECT_EQ(sp.kind, SplatKind_Auxiliary3);
			}
			else if(sp.channel == ch.depth.offset)
			{
				// The floor at 5 m over 0.5 / scene extent 10; an escaping ray: the auxiliary weight.
				EXPECT_NEAR(sp.value[0], p == 0 ? 0.25f : 1.f, 1e-5);
			}
		}
		if(p == 0)
		{
			EXPECT_EQ(normals_splats, 1);
			EXPECT_NEAR(sum[4].z, 1.f, 1e-5);
			EXPECT_GT(sum[0].y, 0);
			EXPECT_NEAR(sum[1].y, sum[0].y, 1e-5 * sum[0].y);
			EXPECT_EQ(sum[2].y, 0);
			EXPECT_EQ(sum[3].y, 0);
		}
		else
		{
			EXPECT_EQ(normals_splats, 0);
			EXPECT_NEAR(sum[3].y, sum[0].y, 1e-5 * sum[0].y); // the sky seen directly is emission
			EXPECT_EQ(sum[1].y, 0);
		}
	}
}


// The camera weights with a thin lens: with vignetting off every sample of a uniform
// environment is its radiance (the weight is 1 for a clear circular aperture); with it on the
// weights vary over the lens and average to 1.
TEST_F(MLTPathTracerTest, ThinLensCameraWeights)
{
	setUniformBackground(1.5f);
	build();
	const double up[3] = { 0, 0, 1 }, fwd[3] = { 0, 1, 0 };
	TransformKeyframe k;
	k.translation = Vec4f(0, -5, 0, 0);
	k.rotation = Quatf(0, 0, 0, 1);
	k.stretch = Matrix4f::identity();
	k.time = 0;
	const Reference<Aperture> aperture = new CircularAperture(Reference<Map2D>(), task_manager);
	const Camera::SensorSize size = Camera::sensorSizeForImage(0.036, BUF - 8, BUF - 8);
	world->setCamera(new ThinLensCamera({ k }, up, fwd, 0.02, 3.0, size.base_width, size.base_height, size.width, size.height, 0.05, 0,
		1.0 / 60, &aperture, "", 0, 0, false));
	world->computeCameraMedia(nullptr);

	for(bool vignetting : { false, true })
	{
		world->settings.vignetting = vignetting;
		Reference<MLTPathTracer> tracer = makeTracer();
		const auto img = render(*tracer, 4);
		std::vector<double> ratios;
		for(int p = 0; p < BUF * BUF; ++p)
			for(int s = 0; s < 4; ++s)
			{
				const double r = img[(size_t)p][(size_t)s][1] / seen(1.5f, p, s)[1];
				if(!vignetting)
				{
					ASSERT_NEAR(r, 1, 1e-5) << p << " " << s;
				}
				ratios.push_back(r);
			}
		const MeanSE m = meanSE(ratios);
		EXPECT_NEAR(m.mean, 1, 4 * m.se + 1e-6) << "vignetting " << vignetting;
		if(vignetting)
		{
			EXPECT_GT(m.se, 0);
		}
	}
}


// Spectral output: each lane at or above the start wavelength and inside the bucket range goes
// to its bucket with the value (310 / bucket width) times the lane's sum.
TEST_F(MLTPathTracerTest, SpectralOutputBuckets)
{
	setUniformBackground(2.f);
	world->settings.spectral_output = true;
	world->settings.spectral_output_start_wavelength = 420;
	world->settings.spectral_output_bucket_width = 50;
	world->settings.spectral_output_num_wavelength_buckets = 5; // 420 to 670 nm
	build();
	RenderChannelInfo info;
	info.spectral = true;
	info.spectralNumBuckets = 5;
	master.channels.buildLayout(info, 1, { "default" }, false);
	Reference<MLTPathTracer> tracer = makeTracer();
	SplatList splats;
	uint32_t count;
	for(int n = 0; n < 64; ++n)
	{
		float u[6];
		firstValues(n, 1, u);
		tracer->trace(3, 3, BUF, BUF, u, 6, nullptr, splats, count);
		const WavelengthInfo wl(u[1]);
		std::vector<std::pair<int, float>> expected;
		for(int i = 0; i < 8; ++i)
		{
			const float lambda = wl.wavelengths[i];
			const int b = (int)((lambda - 420) / 50);
			if(lambda >= 420 && b < 5)
				expected.push_back({ master.channels.spectral.offset + b, (310.f / 50) * 2.f / 8 });
		}
		std::vector<std::pair<int, float>> got;
		for(const SampleSplat& s : splats)
			if(s.kind == SplatKind_Light1)
			{
				EXPECT_EQ(s.value[0], s.value[2]);
				got.push_back({ s.channel, s.value[0] });
			}
		ASSERT_EQ(got.size(), expected.size()) << n;
		for(size_t i = 0; i < got.size(); ++i)
		{
			EXPECT_EQ(got[i].first, expected[i].first);
			EXPECT_NEAR(got[i].second, expected[i].second, 1e-6);
		}
	}
}
