// The GPU path tracer's kernels rendering small worlds on the machine's OpenCL device (PoCL
// here), a tile's chain at a time through the test harness, against what can be worked out by
// hand: the furnaces.

#include "opencl/GPUTileHarness.h"

#include "render/camera/CameraTestUtils.h"
#include "render/camera/IsotropicEnvEmitter.h"
#include "render/camera/OrthographicCamera.h"
#include "render/camera/Splatter.h"
#include "render/integrators/PathTraceRenderer.h"
#include "render/integrators/RenderTestScene.h"
#include "render/materials/BasicMedium.h"
#include "render/materials/Diffuse.h"
#include "render/materials/PhaseFunction.h"
#include "render/materials/Material.h"
#include "render/materials/Specular.h"
#include "render/shading/ShaderMatParameters.h"
#include "render/shading/TextureMatParameters.h"
#include "render/spectral/ConstantMatParameters.h"
#include "render/materials/MaterialTestParams.h"
#include "render/geometry/Distribution1D.h"
#include "render/spectral/SpectralTables.h"
#include "render/spectral/SpectrumKinds.h"
#include "render/spectral/TexCoordGenerator.h"
#include "render/spectral/TextureSampler.h"
#include "graphics/ImageMap.h"
#include "sorvel/NameMangling.h"
#include "core/SobolDirectionNumbers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <cmath>
#include <memory>

namespace
{

std::string programCacheDir() { return VELTRA_TEST_PROGRAM_CACHE_DIR; }

// An axis-aligned box as a closed mesh of 12 flat triangles, all in material slot 0.
Reference<RayMesh> boxMesh(const std::array<float, 3>& lo, const std::array<float, 3>& hi)
{
	std::vector<std::array<float, 3>> c;
	for(int i = 0; i < 8; ++i)
		c.push_back({ (i & 1) ? hi[0] : lo[0], (i & 2) ? hi[1] : lo[1], (i & 4) ? hi[2] : lo[2] });
	const uint32_t faces[6][4] = { { 0, 1, 3, 2 }, { 4, 6, 7, 5 }, { 0, 4, 5, 1 }, { 2, 3, 7, 6 }, { 0, 2, 6, 4 }, { 1, 5, 7, 3 } };
	std::vector<GPUSceneTest::TriSpec> tris;
	for(const auto& f : faces)
	{
		tris.push_back({ { f[0], f[1], f[2] }, 0, false, { 0, 0, 0 } });
		tris.push_back({ { f[0], f[2], f[3] }, 0, false, { 0, 0, 0 } });
	}
	return GPUSceneTest::handMesh("box", c, tris);
}

// A closed box around the camera (at y = -4) and its view of a diffuse material of albedo rho that
// emits Le, its faces facing inwards, as an emitter whose light samples pick its triangles by
// their areas.
RenderObjectRef emittingRoom(float rho, float Le)
{
	const MaterialSharedSettings shared;
	Reference<Material> m = new Diffuse(MaterialTest::uniform(rho), nullptr, nullptr, MaterialTest::uniform(Le), nullptr, nullptr, 0, false, shared);
	m->uid = 60;
	const Reference<RayMesh> mesh = boxMesh({ -2.0f, -5.0f, -2.0f }, { 3.0f, 1.0f, 3.0f });
	RenderObjectRef ob = GPUSceneTest::meshObject(mesh, Matrix3f::identity(), { CameraTestUtils::keyframe(Vec4f(0, 0, 0, 1), Quatf::identity(), 0) },
		{ m }, 6);
	std::vector<float> areas;
	float total = 0;
	for(const RayMeshTriangle& t : mesh->triangles)
	{
		const Vec4f p0 = mesh->vertPos(t.vertex_indices[0]);
		const Vec4f c = crossProduct(mesh->vertPos(t.vertex_indices[1]) - p0, mesh->vertPos(t.vertex_indices[2]) - p0);
		areas.push_back(0.5f * std::sqrt(dot3(c, c)));
		total += areas.back();
	}
	Reference<RenderObject::EmitterInfo> info = new RenderObject::EmitterInfo();
	info->total_sampling_weight = Le * total;
	info->light_distribution.reset(new Distribution1D());
	info->light_distribution->build(areas.data(), areas.size());
	ob->emitter_info = info;
	ob->is_emitter = true;
	ob->emitter_info_built = true;
	return ob;
}

// The mean colour of a spectrum of 1 everywhere: the colour-matching table's mean over its bins
// (each of the eight lanes carries an eighth of the path's weight).
std::array<float, 3> unitSpectrumColour()
{
	std::array<float, 3> sum = { 0, 0, 0 };
	for(int c = 0; c < 64; ++c)
		for(int k = 0; k < 3; ++k)
			sum[k] += XYZColourMatchingTable[c][k] / 64.0f;
	return sum;
}


// A grey image of two texels in a row, 0.2 and 1 (bytes 51 and 255), read linearly: along s it
// repeats with period 1, rising and falling linearly between the texels' values.
const float STRIPE_TEXELS[2] = { 0.2f, 1.0f };

Reference<SpectrumMatParameter> stripeEmission()
{
	Reference<ImageMapUInt8> image = new ImageMapUInt8(2, 1, 3);
	for(int i = 0; i < 2; ++i)
		for(int c = 0; c < 3; ++c)
			image->getData()[3 * i + c] = (uint8_t)std::lround(STRIPE_TEXELS[i] * 255.0f);
	TextureSampler sampler(image, nullptr, 0.0f, 1.0f, 0.0f, 0, 1.0f);
	sampler.buildGammaTable();
	return new TextureSpectrumMatParameter<UVTexCoordGenerator>(UVTexCoordGenerator(1, 0, 0, 1, 0, 0), sampler, Colour4f(1, 1, 1, 1));
}

// A texture parameter over a 1 x 1 RGB image of the three bytes (read linearly: byte / 255),
// with a tint: the same colour wherever it is read.
Reference<SpectrumMatParameter> uniformTexture(const std::array<uint8_t, 3>& bytes, const Colour4f& tint = Colour4f(1, 1, 1, 1))
{
	Reference<ImageMapUInt8> image = new ImageMapUInt8(1, 1, 3);
	for(int c = 0; c < 3; ++c)
		image->getData()[c] = bytes[c];
	TextureSampler sampler(image, nullptr, 0.0f, 1.0f, 0.0f, 0, 1.0f);
	sampler.buildGammaTable();
	return new TextureSpectrumMatParameter<UVTexCoordGenerator>(UVTexCoordGenerator(1, 0, 0, 1, 0, 0), sampler, tint);
}

// The stripe image's value at s, bilinear with wrapping.
double stripeValue(double s)
{
	const double u = 2.0 * (s - std::floor(s));
	const int i = std::min(1, (int)u);
	const double a = u - i;
	return (1.0 - a) * STRIPE_TEXELS[i] + a * STRIPE_TEXELS[(i + 1) % 2];
}

// Its mean over [s0, s1].
double stripeMean(double s0, double s1)
{
	const int n = 1000;
	double sum = 0;
	for(int k = 0; k < n; ++k)
		sum += stripeValue(s0 + (s1 - s0) * (k + 0.5) / n);
	return sum / n;
}

class GPUKernelsTest : public GPUTileTest::TileTestBase
{
protected:
	static constexpr int W = 16, H = 12;

	// The orthographic view of the fixture (rows from z = 0.5 + 1.125 down).
	void newWorld()
	{
		newOrthographicWorld(W, H);
	}

	// A clear glass of the index whose interior absorbs sigma per metre.
	static Reference<Material> glass(float ior, float sigma)
	{
		const Reference<VolumeParameter> absorption = new ConstantVolumeParameter(new UniformSpectrum(sigma));
		const Reference<VolumeParameter> scattering = new ConstantVolumeParameter(new UniformSpectrum(0.0f));
		Reference<Material> m = new Specular(true, new BasicMedium("inside", 1, ior, 0.0f, absorption, nullptr, scattering, 0.0f, false, nullptr),
			nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, MaterialSharedSettings());
		m->uid = 3;
		return m;
	}

	// An index-1 interface around a medium that only scatters, sigma per metre, with the
	// Henyey-Greenstein phase function of asymmetry g.
	static Reference<Material> scatteringMedium(float sigma, float g) { return scatteringMedium(sigma, new UniformSpectrum(g)); }

	// Likewise with an asymmetry that may differ by wavelength.
	static Reference<Material> scatteringMedium(float sigma, const Reference<Spectrum>& g)
	{
		const Reference<VolumeParameter> absorption = new ConstantVolumeParameter(new UniformSpectrum(0.0f));
		const Reference<VolumeParameter> scattering = new ConstantVolumeParameter(new UniformSpectrum(sigma));
		Reference<Material> m = new Specular(true,
			new BasicMedium("fog", 1, 1.0f, 0.0f, absorption, new HenyeyGreensteinPhaseFunction(g), scattering, 0.0f, false, nullptr),
			nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, MaterialSharedSettings());
		m->uid = 5;
		return m;
	}

	// A sphere of flat triangles about the centre, slot 0.
	static Reference<RayMesh> sphereMesh(const std::array<float, 3>& centre, float radius, int rings, int segments)
	{
		std::vector<std::array<float, 3>> c;
		std::vector<GPUSceneTest::TriSpec> tris;
		for(int i = 0; i <= rings; ++i)
			for(int j = 0; j < segments; ++j)
			{
				const float theta = 3.14159265f * (float)i / (float)rings, phi = 6.2831853f * (float)j / (float)segments;
				c.push_back({ centre[0] + radius * std::sin(theta) * std::cos(phi), centre[1] + radius * std::sin(theta) * std::sin(phi),
					centre[2] + radius * std::cos(theta) });
			}
		const auto at = [&](int i, int j) { return (uint32_t)(i * segments + (j % segments)); };
		for(int i = 0; i < rings; ++i)
			for(int j = 0; j < segments; ++j)
			{
				if(i > 0)
					tris.push_back({ { at(i, j), at(i + 1, j), at(i, j + 1) }, 0, false, { 0, 0, 0 } });
				if(i + 1 < rings)
					tris.push_back({ { at(i, j + 1), at(i + 1, j), at(i + 1, j + 1) }, 0, false, { 0, 0, 0 } });
			}
		return GPUSceneTest::handMesh("sphere", c, tris);
	}

	void addMesh(const Reference<RayMesh>& mesh, const Reference<Material>& material, int32_t uid)
	{
		world->addObject(GPUSceneTest::meshObject(mesh, Matrix3f::identity(), { CameraTestUtils::keyframe(Vec4f(0, 0, 0, 1), Quatf::identity(), 0) },
			{ material }, uid));
	}

	// The world x and z of image pixel (i, r)'s centre.
	static float pixelX(int i) { return -1.0f + 3.0f * ((float)i + 0.5f) / W; }
	static float pixelZ(int r) { return 0.5f + 1.5f * H / W - 3.0f * ((float)r + 0.5f) / W; }

	void addBox(const std::array<float, 3>& lo, const std::array<float, 3>& hi, const Reference<Material>& material, int32_t uid)
	{
		world->addObject(GPUSceneTest::meshObject(boxMesh(lo, hi), Matrix3f::identity(), { CameraTestUtils::keyframe(Vec4f(0, 0, 0, 1), Quatf::identity(), 0) },
			{ material }, uid));
	}

	// A square in the plane y = y0 over [x0, x1] x [z0, z1] whose triangles face +y.
	static Reference<RayMesh> squareFacingPlusY(float y0, float x0, float x1, float z0, float z1)
	{
		return GPUSceneTest::handMesh("square", { { x0, y0, z0 }, { x1, y0, z0 }, { x1, y0, z1 }, { x0, y0, z1 } },
			{ { { 0, 2, 1 }, 0, false, { 0, 0, 0 } }, { { 0, 3, 2 }, 0, false, { 0, 0, 0 } } });
	}

	// A diffuse emitter of radiance E (modulated by emission where given), with the emitter data
	// of its two equal triangles.
	void addEmitterSquare(const Reference<RayMesh>& mesh, float E, int32_t uid, int32_t layer = 0, float albedo = 0.0f,
		const Reference<SpectrumMatParameter>& emission = nullptr)
	{
		const MaterialSharedSettings shared;
		Reference<Material> m = new Diffuse(MaterialTest::uniform(albedo), nullptr, nullptr, MaterialTest::uniform(E), emission, nullptr, layer, false, shared);
		m->uid = 50 + uid; // a material of its own
		RenderObjectRef ob = GPUSceneTest::meshObject(mesh, Matrix3f::identity(), { CameraTestUtils::keyframe(Vec4f(0, 0, 0, 1), Quatf::identity(), 0) },
			{ m }, uid);
		Reference<RenderObject::EmitterInfo> info = new RenderObject::EmitterInfo();
		info->total_sampling_weight = E;
		info->light_distribution.reset(new Distribution1D());
		const float weights[2] = { 1.0f, 1.0f };
		info->light_distribution->build(weights, 2);
		ob->emitter_info = info;
		ob->is_emitter = true;
		ob->emitter_info_built = true;
		world->addObject(ob);
	}

	// The image's mean of channel k over the passes and its standard error, from the spread of
	// the passes' own means.
	static std::pair<double, double> passMeanAndError(GPUTileTest::TileHarness& h, size_t k, int passes, uint32_t samples_per_pass)
	{
		std::vector<double> means;
		double before = 0;
		for(int pass = 0; pass < passes; ++pass)
		{
			h.renderPass(pass, samples_per_pass);
			double sum = 0;
			for(int r = 0; r < H; ++r)
				for(int i = 0; i < W; ++i)
					sum += (double)h.pixel(i, r, k) * h.samplesPerPixel;
			means.push_back((sum - before) / ((double)W * H * samples_per_pass));
			before = sum;
		}
		double m = 0, v = 0;
		for(double x : means)
			m += x / passes;
		for(double x : means)
			v += (x - m) * (x - m) / (passes - 1);
		return { m, std::sqrt(v / passes) };
	}

	// The diffuse wall (albedo 0.8) in the plane y = 1 facing the camera, beyond the view's edges.
	void addWall()
	{
		world->addObject(GPUSceneTest::meshObject(squareFacingPlusY(1.0f, -2.0f, 3.0f, -2.0f, 3.0f), Matrix3f::identity(),
			{ CameraTestUtils::keyframe(Vec4f(0, 0, 0, 1), Quatf::identity(), 0) }, { GPUSceneTest::gpuMaterial(1, false, 0.8f) }, 1));
	}

	// The image mean of channel 1 and its standard error (eight passes of 64 samples per pixel),
	// with the material program built after the prefix.
	std::pair<double, double> wallMean(const char* prefix)
	{
		GPUTileTest::TileHarness::Options options;
		options.materialProgramPrefix = prefix;
		GPUTileTest::TileHarness h(*world, W, H, context, device, programCacheDir(), options);
		return passMeanAndError(h, 1, 8, 64);
	}

	// wallMean of a new world of the wall and the lights that add_lights puts in; the mean must
	// show some light.
	std::pair<double, double> litWallMean(const char* prefix, const std::function<void()>& add_lights)
	{
		newWorld();
		addWall();
		add_lights();
		const std::pair<double, double> r = wallMean(prefix);
		EXPECT_GT(r.first, 0.01);
		return r;
	}

	// The box of albedo 0.5 under an environment of 1 (with a small second box out of view when
	// asked), its scene's arrays changed by edit before the tracer copies them.
	std::unique_ptr<GPUTileTest::TileHarness> editedBoxScene(const std::function<void(OpenCLPTSceneBuilder&)>& edit, bool second_box = false)
	{
		newWorld();
		world->background_emitter = new IsotropicEnvEmitter(new UniformSpectrum(1.0f), 0);
		addBox({ -0.25f, 0.0f, -0.25f }, { 1.25f, 1.5f, 1.25f }, GPUSceneTest::gpuMaterial(1, false, 0.5f), 1);
		if(second_box)
			addBox({ 3.0f, 0.0f, 3.0f }, { 3.5f, 0.5f, 3.5f }, GPUSceneTest::gpuMaterial(1, false, 0.5f), 2);
		GPUTileTest::TileHarness::Options options;
		options.editScene = edit;
		return std::make_unique<GPUTileTest::TileHarness>(*world, W, H, context, device, programCacheDir(), options);
	}

	// The first three means agree pairwise within four standard errors.
	static void expectAgreeWithin4StandardErrors(const std::pair<double, double>* results)
	{
		for(int a = 0; a < 3; ++a)
			for(int b = a + 1; b < 3; ++b)
				EXPECT_NEAR(results[a].first, results[b].first, 4 * std::hypot(results[a].second, results[b].second)) << a << " and " << b;
	}

	void expectLightSamplesAndHitsAgree(bool sheet);

	// Checks every image pixel that has an expectation at its centre's world x and z: channels 0-2
	// within the fraction tol of the radiance times the unit spectrum's colour, and the alpha
	// (within 0.01, or exactly none) where the expectation sets one. A negative radiance skips the pixel. Returns
	// how many pixels were checked at each radiance.
	std::map<float, int> expectPixels(const GPUTileTest::TileHarness& h, const std::function<float(float x, float z, float& alpha)>& expected,
		float tol) const
	{
		const std::array<float, 3> unit = unitSpectrumColour();
		std::map<float, int> counts;
		for(int r = 0; r < H; ++r)
			for(int i = 0; i < W; ++i)
			{
				float alpha = NAN;
				const float e = expected(pixelX(i), pixelZ(r), alpha);
				if(e < 0)
					continue;
				++counts[e];
				for(int k = 0; k < 3; ++k)
					EXPECT_NEAR(e * unit[k], h.pixel(i, r, k), tol * e * unit[k]) << i << ", " << r << " channel " << k;
				if(!std::isnan(alpha))
				{
					EXPECT_NEAR(alpha, h.pixel(i, r, 3), alpha == 0.0f ? 1e-5f : 0.01f) << i << ", " << r;
				}
			}
		return counts;
	}

};

} // namespace


// A diffuse box of albedo rho under a uniform environment L reflects rho L towards the camera
// wherever it is seen (a convex object: every scattered ray leaves the scene), and the
// environment itself shows L; four passes of 256 samples per pixel (the box filter's share of
// samples per pixel varies by a few in 256 in one pass).
TEST_F(GPUKernelsTest, DiffuseFurnaceGivesAlbedoTimesTheEnvironment)
{
	const float rho = 0.6f, L = 1.5f;
	newWorld();
	world->background_emitter = new IsotropicEnvEmitter(new UniformSpectrum(L), 0);
	const std::array<float, 3> lo = { -0.25f, 0.0f, -0.25f }, hi = { 1.25f, 1.5f, 1.25f };
	addBox(lo, hi, GPUSceneTest::gpuMaterial(1, false, rho), 1);
	GPUTileTest::TileHarness h(*world, W, H, context, device, programCacheDir());
	ASSERT_EQ(4u, h.channelCount);
	for(int pass = 0; pass < 4; ++pass)
		h.renderPass(pass, 256);

	const float pixel = 3.0f / W;
	// Pixels whose samples all see the box (with the alpha of a hit: its samples' share of the
	// pixel), or all miss it (one and a half pixels clear).
	std::map<float, int> counts = expectPixels(h,
		[&](float x, float z, float& alpha) {
			const float d = std::max(std::max(lo[0] - x, x - hi[0]), std::max(lo[2] - z, z - hi[2]));
			alpha = d < -pixel ? 1.0f : 0.0f;
			return d < -pixel ? rho * L : d > 1.5f * pixel ? L : -1.0f;
		},
		0.01f);
	EXPECT_GT(counts[rho * L], 20);
	EXPECT_GT(counts[L], 20);
}


// A CPU device's launches run the queue kernels over the ray-trace queue's count of two bounces
// before and end a launch's bounces once no ray waits: they must trace the very paths that
// launches over every slot trace. Paths that pass null surfaces, then scatter off a diffuse box or
// escape, wait for rays at many loop steps in counts that stay or shrink from step to step; the
// pictures agree to rounding.
TEST_F(GPUKernelsTest, QueueSizedLaunchesRenderWhatFullLaunchesRender)
{
	std::vector<float> reference;
	for(const bool sized : { false, true })
	{
		SCOPED_TRACE(sized);
		newWorld();
		world->background_emitter = new IsotropicEnvEmitter(new UniformSpectrum(1.0f), 0);
		// Two null boxes (four loop steps to pass) in front of the left half of a diffuse one.
		addBox({ -1.0f, -1.0f, -0.5f }, { 0.5f, -0.6f, 1.5f }, GPUSceneTest::gpuMaterial(1, true), 1);
		addBox({ -1.0f, -0.4f, -0.5f }, { 0.5f, -0.2f, 1.5f }, GPUSceneTest::gpuMaterial(2, true), 2);
		addBox({ -0.25f, 0.0f, -0.25f }, { 1.25f, 1.5f, 1.25f }, GPUSceneTest::gpuMaterial(3, false, 0.8f), 3);
		// Few loop steps: a path left untraced at a step would miss the light of its last ones.
		world->settings.gpu_max_depth = 3;
		GPUTileTest::TileHarness h(*world, W, H, context, device, programCacheDir());
		ASSERT_FALSE(getOpenCLPTSceneBuilder(*world)->mediumScatteringSupport); // which takes launches over every slot
		h.tracer->launchSizes.queueSizedLaunches = sized;
		for(int pass = 0; pass < 2; ++pass)
			h.renderPass(pass, 4);
		if(!sized)
		{
			reference = h.image;
			double total = 0;
			for(float v : reference)
				total += v;
			EXPECT_GT(total, 0);
			continue;
		}
		ASSERT_EQ(h.image.size(), reference.size());
		for(size_t i = 0; i < reference.size(); ++i)
			ASSERT_NEAR(h.image[i], reference[i], 1e-5f * std::max(1.0f, std::fabs(reference[i]))) << i;
	}
}


// Fused bounces (the material kernels trace the next rays of the paths they scatter and scatter
// them again at surfaces of their own type) take each path through the very steps of bounces run
// one kernel at a time, so the pictures are the same bit for bit: in a closed emitting diffuse box
// (one material type: a path's whole life in the first bounce's launch, Russian roulette and the
// bounce count ending it), and with two null boxes in front of a diffuse one under an environment
// (paths go from one type's kernel to the other's, shadow rays wait at the null surfaces for their
// transmittance kernel, the bounce count ends paths among the null surfaces).
TEST_F(GPUKernelsTest, FusedBouncesRenderWhatPlainBouncesRender)
{
	for(const bool closed_box : { true, false })
	{
		SCOPED_TRACE(closed_box);
		newWorld();
		if(closed_box)
		{
			world->settings.gpu_max_depth = 10;
			world->addObject(emittingRoom(0.8f, 1.0f));
		}
		else
		{
			world->settings.gpu_max_depth = 3;
			world->background_emitter = new IsotropicEnvEmitter(new UniformSpectrum(1.0f), 0);
			addBox({ -1.0f, -1.0f, -0.5f }, { 0.5f, -0.6f, 1.5f }, GPUSceneTest::gpuMaterial(1, true), 1);
			addBox({ -1.0f, -0.4f, -0.5f }, { 0.5f, -0.2f, 1.5f }, GPUSceneTest::gpuMaterial(2, true), 2);
			addBox({ -0.25f, 0.0f, -0.25f }, { 1.25f, 1.5f, 1.25f }, GPUSceneTest::gpuMaterial(3, false, 0.8f), 3);
		}
		std::vector<float> images[2];
		std::vector<uint32_t> trace_counts[2];
		for(const bool fused : { false, true })
		{
			GPUTileTest::TileHarness h(*world, W, H, context, device, programCacheDir());
			ASSERT_FALSE(getOpenCLPTSceneBuilder(*world)->mediumScatteringSupport);
			h.tracer->launchSizes.fusedBounces = fused;
			h.tracer->launchSizes.queueSizedLaunches = true;
			for(int pass = 0; pass < 2; ++pass)
				h.renderPass(pass, 4);
			images[fused] = h.image;
			trace_counts[fused] = h.tracer->rayTraceCounts();
			EXPECT_EQ(h.tracer->renderInfo[RenderInfo::FusedBounces], fused ? 2u * world->settings.gpu_max_depth : 0u);
		}
		double total = 0;
		for(float v : images[0])
			total += v;
		EXPECT_GT(total, 0);
		ASSERT_EQ(images[1].size(), images[0].size());
		EXPECT_EQ(std::memcmp(images[1].data(), images[0].data(), images[0].size() * sizeof(float)), 0);
		// In the closed box no path waits for the ray-tracing kernel after the first bounce's launch.
		ASSERT_GE(trace_counts[1].size(), 2u);
		EXPECT_GT(trace_counts[0][1], 0u);
		if(closed_box)
		{
			EXPECT_EQ(trace_counts[1][1], 0u);
		}
	}
}


// A diffuse cube of albedo rho that moves and turns during the exposure (its centre from x = 0.5
// to 0.7, a turn of 45 degrees about the vertical) under a uniform environment L: it stays convex
// at every time, so wherever it is seen at all times it reflects rho L, as a still one does; that
// needs each hit rebuilt at its path's time (normals and positions of the pose then). Far from
// where it passes the environment shows L.
TEST_F(GPUKernelsTest, MovingObjectFurnaceGivesAlbedoTimesTheEnvironment)
{
	const float rho = 0.6f, L = 1.5f;
	newWorld();
	world->background_emitter = new IsotropicEnvEmitter(new UniformSpectrum(L), 0);
	const float s = std::sin(0.39269908f), c = std::cos(0.39269908f);
	world->addObject(GPUSceneTest::meshObject(boxMesh({ -0.5f, -0.5f, -0.5f }, { 0.5f, 0.5f, 0.5f }), Matrix3f::identity(),
		{ CameraTestUtils::keyframe(Vec4f(0.5f, 0.75f, 0.5f, 0), Quatf::identity(), 0),
			CameraTestUtils::keyframe(Vec4f(0.7f, 0.75f, 0.5f, 0), Quatf(0, 0, s, c), 1) },
		{ GPUSceneTest::gpuMaterial(1, false, rho) }, 1));
	GPUTileTest::TileHarness h(*world, W, H, context, device, programCacheDir());
	// Twelve passes of 256 samples per pixel: a pixel's spread is then about a quarter of the 1 %.
	for(int pass = 0; pass < 12; ++pass)
		h.renderPass(pass, 256);
	const float pixel = 3.0f / W;
	std::map<float, int> counts = expectPixels(h,
		[&](float x, float z, float&) {
			if(x > 0.2f + pixel && x < 1.0f - pixel && z > pixel && z < 1.0f - pixel)
				return rho * L;
			return (x < -0.2f - pixel || x > 1.6f + pixel || z < -0.5f || z > 1.5f) ? L : -1.0f;
		},
		0.01f);
	EXPECT_GT(counts[rho * L], 8);
	EXPECT_GT(counts[L], 20);
}


// The stored material kernels with the scatter kernel's last parameter (its queue index) taken
// out of its list: the program builds, and set-up fails binding that argument, naming the
// kernel's identifier and the index.
TEST_F(GPUKernelsTest, ScatterKernelMissingAnArgumentFailsSetUp)
{
	newWorld();
	world->background_emitter = new IsotropicEnvEmitter(new UniformSpectrum(1.0f), 0);
	addBox({ -0.25f, 0.0f, -0.25f }, { 1.25f, 1.5f, 1.25f }, GPUSceneTest::gpuMaterial(1, false, 0.5f), 1);
	GPUTileTest::TileHarness::Options options;
	bool edited = false;
	options.editMaterialSource = [&](std::string& source) {
		// The scatter kernel is the first kernel of the template taking the tree's root before the queue index.
		const std::string params = "uint object_root, int queue_index)\n{";
		const size_t at = source.find(params);
		if(at == std::string::npos)
			return;
		source.replace(at, params.size(), "uint object_root)\n{\n\tconst int queue_index = 0;");
		edited = true;
	};
	try
	{
		GPUTileTest::TileHarness h(*world, W, H, context, device, programCacheDir(), options);
		ADD_FAILURE() << "no exception";
	}
	catch(Veltra::Exception& e)
	{
		EXPECT_EQ(e.what().rfind("Failed to set kernel arg for kernel '" + NameMangling::mangledFunctionName("materialScatterKernel_0") + "', index 26: ", 0),
			0u) << e.what();
	}
	EXPECT_TRUE(edited);
}


// The records the kernels keep per path: 288 bytes, 84 more with auxiliary channels, 12 more with
// lighting channels; the scatter samples end the main record.
TEST_F(GPUKernelsTest, PathStateRecordsHaveTheirSizes)
{
	const std::string base = GPUSceneTest::storedCodeBaseDir();
	const Reference<OpenCLProgram> program = build(NameMangling::loadStoredShaderCode(base, "gpu_render_info.cl") +
		NameMangling::loadStoredShaderCode(base, "gpu_scene_traversal.cl") + NameMangling::loadStoredShaderCode(base, "gpu_scene_lights.cl") +
		NameMangling::loadStoredShaderCode(base, "gpu_scene_materials.cl") + NameMangling::loadStoredShaderCode(base, "gpu_path_state.cl") +
		"__kernel void sizes(__global uint* out) { out[0] = sizeof(PathState); out[1] = sizeof(AuxPathState); "
		"out[2] = sizeof(LightingPathState); PathState s; out[3] = (uint)((uchar*)&s.samples[0] - (uchar*)&s); }\n");
	ASSERT_TRUE(program.nonNull());
	OpenCLBuffer out;
	out.alloc(context, 16, CL_MEM_READ_WRITE);
	const Reference<OpenCLKernel> k = kernel(program, "sizes");
	k->setKernelArgBuffer(0, out.mem);
	k->use_local_work_size = false;
	k->launchKernel1D(queue->opencl_command_queue, 1);
	uint32_t sizes[4] = {};
	out.copyFromDevice(*queue, sizes, 16);
	EXPECT_EQ(OpenCLMicroKernelPathTracer::PATH_STATE_BYTES, sizes[0]);
	EXPECT_EQ(OpenCLMicroKernelPathTracer::AUX_PATH_STATE_BYTES, sizes[1]);
	EXPECT_EQ(OpenCLMicroKernelPathTracer::LIGHTING_PATH_STATE_BYTES, sizes[2]);
	EXPECT_EQ(288u - 28 * 4, sizes[3]);
}


// A path ends where the scene's tables say no kernel shades the hit (a lens) and where a table
// names a material kernel beyond the queues (a corrupt table): nothing is written past the
// queues, the hit pixels stay black with their alpha, and the environment is untouched.
TEST_F(GPUKernelsTest, LensSlotsAndCorruptMaterialTablesEndThePath)
{
	for(const int32_t type_index : { -1, 5, 1 << 20, 0x7FFFFFFF })
	{
		SCOPED_TRACE(type_index);
		newWorld();
		world->background_emitter = new IsotropicEnvEmitter(new UniformSpectrum(1.0f), 0);
		addBox({ -0.25f, 0.0f, -0.25f }, { 1.25f, 1.5f, 1.25f }, GPUSceneTest::gpuMaterial(1, false, 0.5f), 1);
		GPUTileTest::TileHarness::Options options;
		options.editScene = [&](OpenCLPTSceneBuilder& b) {
			for(GPUMaterialRef& ref : b.materialRefs)
				ref.typeIndex = type_index;
		};
		GPUTileTest::TileHarness h(*world, W, H, context, device, programCacheDir(), options);
		h.renderPass(0, 16);
		const std::array<float, 3> unit = unitSpectrumColour();
		// Inside the box's silhouette, and well outside it.
		EXPECT_EQ(0.0f, h.pixel(8, 6, 1));
		EXPECT_GT(h.pixel(8, 6, 3), 0.5f); // the alpha of a hit (its share of the pixel's 16 samples)
		EXPECT_NEAR(unit[1], h.pixel(0, 0, 1), 0.1f * unit[1]);
	}
}


// The block's lengths of the scene tables, written before each tile, are those of the arrays
// the tracer copied (records, the material data in bytes).
TEST_F(GPUKernelsTest, SceneTableWordsHoldTheTablesLengths)
{
	newWorld();
	world->background_emitter = new IsotropicEnvEmitter(new UniformSpectrum(1.0f), 0);
	addBox({ -0.25f, 0.0f, -0.25f }, { 1.25f, 1.5f, 1.25f }, glass(1.5f, 0.5f), 1);
	addEmitterSquare(squareFacingPlusY(-0.5f, 0.5f, 1.0f, -0.5f, 0.0f), 5.0f, 3, 0, 0.0f, stripeEmission());
	GPUTileTest::TileHarness h(*world, W, H, context, device, programCacheDir());
	h.renderPass(0, 1);
	const OpenCLPTSceneBuilder& b = *getOpenCLPTSceneBuilder(*world);
	const uint32_t* ri = h.tracer->renderInfo;
	using namespace RenderInfo;
	EXPECT_EQ(b.bvhNodes.size(), ri[NumBVHNodes]);
	EXPECT_EQ(b.meshObjects.size(), ri[NumMeshObjects]);
	EXPECT_EQ(b.triangles.size(), ri[NumTriangles]);
	EXPECT_EQ(b.shadingTriangles.size(), ri[NumShadingTriangles]);
	EXPECT_EQ(b.materialRefs.size(), ri[NumMaterialRefs]);
	// The material data buffer: the builder's bytes, then zeros as long as the largest record
	// (rounded up to 16 bytes).
	uint32_t largest = 0;
	for(const auto& [uid, slot] : b.materialSlots)
		largest = std::max(largest, slot.dataSize);
	EXPECT_GE(ri[MaxMaterialRecordBytes], largest);
	EXPECT_LT(ri[MaxMaterialRecordBytes], largest + 16);
	EXPECT_EQ(b.materialData.buf.size() + ri[MaxMaterialRecordBytes], ri[MaterialDataBytes]);
	EXPECT_EQ(b.media.size(), ri[NumMedia]);
	EXPECT_EQ(2u, ri[NumMedia]); // the vacuum and the glass's interior
	EXPECT_EQ(b.numUVs, ri[NumUVs]);
	EXPECT_EQ(b.numVertexNormals, ri[NumVertexNormals]);
	EXPECT_EQ(b.emitterTriangleCDF.size(), ri[NumEmitterTriangleCDF]);
	EXPECT_EQ(b.lightRefs.size(), ri[NumLightTableEntries]);
	EXPECT_EQ(b.transformKeyframes.size(), ri[NumTransformKeyframes]);
	EXPECT_EQ(b.textureUnits.size(), ri[NumTextureUnits]);
	EXPECT_EQ(2u, ri[NumTextureUnits]); // the emitter's header's and its emission record's
	// The texture readers' copies in the hit constants' table.
	EXPECT_EQ(b.textureUnits.size(), ri[ShaderNumTextureUnits]);
	EXPECT_EQ(b.textureDataSize, ri[ShaderTextureDataBytes]);
	EXPECT_EQ(6u, ri[ShaderTextureDataBytes]); // the stripe's two RGB texels
	EXPECT_EQ(0u, ri[NumLightMapTexels]);
	EXPECT_EQ(0u, ri[NumLightMapPositions]);
}


// Scene tables that name records beyond their buffers (an object's material slots, a
// material's record, a triangle's shading record, an object's UVs, a material's interior
// medium): the paths that need them end at the hit (its pixels stay black but for their alpha),
// nothing is read past the buffers, and the environment is untouched.
TEST_F(GPUKernelsTest, CorruptSceneIndicesEndThePath)
{
	const std::vector<std::pair<const char*, std::function<void(OpenCLPTSceneBuilder&)>>> cases = {
		{ "material slots beyond the references", [](OpenCLPTSceneBuilder& b) { b.meshObjects[0].firstMaterialRef = 1u << 30; } },
		{ "material record beyond the data",
			[](OpenCLPTSceneBuilder& b) {
				for(GPUMaterialRef& ref : b.materialRefs)
					ref.dataOffset = (uint32_t)b.materialData.buf.size() - 8;
			} },
		{ "shading record beyond the table",
			[](OpenCLPTSceneBuilder& b) {
				for(GPUTriangle& tri : b.triangles)
					tri.shadingIndex = 0x7FFFFFF0u;
			} },
		{ "UVs beyond the table",
			[](OpenCLPTSceneBuilder& b) {
				b.meshObjects[0].numUVSets = 1;
				b.meshObjects[0].firstUV = 0xFFFFFFF0u;
			} },
		{ "interior medium beyond the media",
			[](OpenCLPTSceneBuilder& b) {
				for(const GPUMaterialRef& ref : b.materialRefs)
				{
					const int32_t index = 1 << 28;
					std::memcpy(&b.materialData.buf[ref.dataOffset + offsetof(GPUMaterialHeader, mediumIndex)], &index, 4);
				}
			} },
	};
	const std::array<float, 3> unit = unitSpectrumColour();
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.first);
		const std::unique_ptr<GPUTileTest::TileHarness> harness = editedBoxScene(c.second);
		GPUTileTest::TileHarness& h = *harness;
		h.renderPass(0, 16);
		EXPECT_EQ(0.0f, h.pixel(8, 6, 1));
		EXPECT_GT(h.pixel(8, 6, 3), 0.5f);
		EXPECT_NEAR(unit[1], h.pixel(0, 0, 1), 0.1f * unit[1]);
	}
}


// A material whose albedo is a texture (a uniform 0.6) under an environment of 1, with its
// scene's texture tables or its record made corrupt: a texture unit beyond the units, an image
// beyond the texture data or larger than it, a unit of no texels. The texture then reads as
// zero (the box is black but for its alpha) where the sound tables give 0.6 L; nothing is read
// past the buffers, and the environment is untouched. A record that starts inside the builder's
// data but whose code would read past it reads the buffer's zero tail (finite pixels); one whose
// scene-wide record length does not fit the buffer from its start ends the path.
TEST_F(GPUKernelsTest, CorruptTextureTablesAndRecordsReadAsZeroOrEndThePath)
{
	const float t = 153.0f / 255.0f;
	const auto textured = [] {
		Reference<Material> m = new Diffuse(uniformTexture({ 153, 153, 153 }), nullptr, nullptr, nullptr, nullptr, nullptr, 0, false,
			MaterialSharedSettings());
		m->uid = 7;
		return m;
	};
	// The albedo record ends the diffuse material's record: its first word is the texture unit.
	const auto albedoUnitWord = [](OpenCLPTSceneBuilder& b) -> uint8_t* {
		const MaterialSlot& slot = b.materialSlots.at(7);
		return &b.materialData.buf[slot.dataOffset + slot.dataSize - 20];
	};
	struct Case
	{
		const char* name;
		std::function<void(OpenCLPTSceneBuilder&)> edit;
		float expected; // box pixel over the environment's unit colour; negative: any finite value
	};
	const std::vector<Case> cases = {
		{ "sound tables", [](OpenCLPTSceneBuilder&) {}, t },
		{ "texture unit beyond the units",
			[&](OpenCLPTSceneBuilder& b) {
				const int32_t unit = 1 << 30;
				std::memcpy(albedoUnitWord(b), &unit, 4);
			},
			0.0f },
		{ "image beyond the texture data",
			[](OpenCLPTSceneBuilder& b) {
				for(GPUTextureUnit& u : b.textureUnits)
					u.dataOffset = 0xFFFFFF00u;
			},
			0.0f },
		{ "image larger than the texture data",
			[](OpenCLPTSceneBuilder& b) {
				for(GPUTextureUnit& u : b.textureUnits)
					u.width = u.height = 1u << 15;
			},
			0.0f },
		{ "unit of no texels",
			[](OpenCLPTSceneBuilder& b) {
				for(GPUTextureUnit& u : b.textureUnits)
					u.width = 0;
			},
			0.0f },
		{ "record whose code reads past the builder's data",
			[](OpenCLPTSceneBuilder& b) {
				for(GPUMaterialRef& ref : b.materialRefs)
					ref.dataOffset = (uint32_t)b.materialData.buf.size() - 72;
			},
			-1.0f },
		{ "record at the end of the builder's data",
			[](OpenCLPTSceneBuilder& b) {
				for(GPUMaterialRef& ref : b.materialRefs)
					ref.dataOffset = (uint32_t)b.materialData.buf.size();
			},
			-1.0f },
		{ "record past the end of the builder's data",
			[](OpenCLPTSceneBuilder& b) {
				for(GPUMaterialRef& ref : b.materialRefs)
					ref.dataOffset = (uint32_t)b.materialData.buf.size() + 1;
			},
			0.0f },
	};
	const std::array<float, 3> unit = unitSpectrumColour();
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		newWorld();
		world->background_emitter = new IsotropicEnvEmitter(new UniformSpectrum(1.0f), 0);
		addBox({ -0.25f, 0.0f, -0.25f }, { 1.25f, 1.5f, 1.25f }, textured(), 1);
		GPUTileTest::TileHarness::Options options;
		options.editScene = c.edit;
		GPUTileTest::TileHarness h(*world, W, H, context, device, programCacheDir(), options);
		h.renderPass(0, 64);
		for(int r = 0; r < H; ++r)
			for(int i = 0; i < W; ++i)
				for(size_t k = 0; k < 4; ++k)
				{
					ASSERT_TRUE(std::isfinite(h.pixel(i, r, k))) << i << ", " << r << " channel " << k;
					ASSERT_GE(h.pixel(i, r, k), 0.0f) << i << ", " << r << " channel " << k;
				}
		if(c.expected == 0.0f)
		{
			EXPECT_EQ(0.0f, h.pixel(8, 6, 1));
		}
		else if(c.expected > 0.0f)
		{
			for(int k = 0; k < 3; ++k)
				EXPECT_NEAR(c.expected * unit[k], h.pixel(8, 6, k), 0.05f * c.expected * unit[k]) << k;
		}
		EXPECT_GT(h.pixel(8, 6, 3), 0.5f);
		EXPECT_NEAR(unit[1], h.pixel(0, 0, 1), 0.1f * unit[1]);
	}
}


// Trees whose words name records beyond their tables (a mesh root beyond the nodes, a leaf
// beyond the triangles, nodes beyond the nodes) or that never end (nodes whose children are
// themselves): the walk passes what lies outside and stops in time, so rays miss the box and
// the camera sees the environment.
TEST_F(GPUKernelsTest, CorruptTreesAreWalkedSafely)
{
	const std::vector<std::pair<const char*, std::function<void(OpenCLPTSceneBuilder&)>>> cases = {
		{ "mesh root beyond the nodes", [](OpenCLPTSceneBuilder& b) { b.meshObjects[0].meshRoot = 0x7FFFFFF0u; } },
		{ "leaf beyond the triangles", [](OpenCLPTSceneBuilder& b) { b.meshObjects[0].meshRoot = 0x80000000u | (0x03FFFFF0u << 5) | 4u; } },
		{ "nodes beyond the nodes",
			[](OpenCLPTSceneBuilder& b) {
				b.meshObjects[0].meshRoot = 0;
				for(GPUBVHNode& n : b.bvhNodes)
					n.left = n.right = 0x7FFFFFF0u;
			} },
		{ "nodes that are their own children",
			[](OpenCLPTSceneBuilder& b) {
				b.meshObjects[0].meshRoot = 0;
				for(size_t k = 0; k < b.bvhNodes.size(); ++k)
					b.bvhNodes[k].left = b.bvhNodes[k].right = (uint32_t)k;
			} },
	};
	const std::array<float, 3> unit = unitSpectrumColour();
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.first);
		// A second object, so that the object tree has nodes to corrupt too.
		const std::unique_ptr<GPUTileTest::TileHarness> harness = editedBoxScene(c.second, true);
		GPUTileTest::TileHarness& h = *harness;
		h.renderPass(0, 64);
		for(const int i : { 6, 8, 10 })
		{
			EXPECT_NEAR(unit[1], h.pixel(i, 6, 1), 0.1f * unit[1]) << i;
			EXPECT_EQ(0.0f, h.pixel(i, 6, 3)) << i;
		}
	}
}


// Light tables that name records beyond their buffers: next-event estimation finds no light
// there, and the emitter still lights the wall through hits. With the emitter's range beyond the
// emitter table its hits count whole (no light sample could have found it): the image is the
// sound one. A light reference beyond the objects leaves the emitter's own record sound, so its
// hits keep their weights against light samples that never come: a darker image, but a finite
// one.
TEST_F(GPUKernelsTest, CorruptLightTablesLeaveTheLightToHits)
{
	struct Case
	{
		const char* name;
		std::function<void(OpenCLPTSceneBuilder&)> edit;
		bool hitsCountWhole;
	};
	const Case cases[] = {
		{ "light reference beyond the objects",
			[](OpenCLPTSceneBuilder& b) {
				for(uint32_t& r : b.lightRefs)
					r = 0x7FFFFFF0u;
			},
			false },
		{ "emitter range beyond the table",
			[](OpenCLPTSceneBuilder& b) {
				for(GPUMeshObject& ob : b.meshObjects)
					if(ob.endEmitterTriangle > ob.firstEmitterTriangle)
						ob.endEmitterTriangle = 0x7FFFFFF0u;
			},
			true },
	};
	newWorld();
	addWall();
	addEmitterSquare(squareFacingPlusY(0.5f, 0.0f, 1.0f, 1.8f, 2.8f), 10.0f, 2);
	const std::pair<double, double> sound = wallMean("");
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		newWorld();
		addWall();
		addEmitterSquare(squareFacingPlusY(0.5f, 0.0f, 1.0f, 1.8f, 2.8f), 10.0f, 2);
		GPUTileTest::TileHarness::Options options;
		options.editScene = c.edit;
		GPUTileTest::TileHarness h(*world, W, H, context, device, programCacheDir(), options);
		const std::pair<double, double> corrupt = passMeanAndError(h, 1, 8, 64);
		ASSERT_TRUE(std::isfinite(corrupt.first));
		if(c.hitsCountWhole)
			EXPECT_NEAR(sound.first, corrupt.first, 4 * std::hypot(sound.second, corrupt.second));
		else
		{
			EXPECT_GT(corrupt.first, 0.0);
			EXPECT_LT(corrupt.first, sound.first);
		}
	}
}


// Section planes that do not cull move the start of camera rays (and of no other ray): with the
// camera on a plane's cut side looking across it, a black square before the plane (in front of
// the camera) is not seen and the diffuse box behind it shows rho L as in the furnace (the square
// hides about 1 % of the box's view of the environment), the environment L; looking away from the
// plane, the camera sees past the scene: the environment everywhere, no alpha.
TEST_F(GPUKernelsTest, SectionPlanesMoveTheStartOfCameraRays)
{
	const float rho = 0.6f, L = 1.5f;
	const std::array<float, 3> lo = { -0.25f, 0.0f, -0.25f }, hi = { 1.25f, 1.5f, 1.25f };
	const float slo = 0.125f, shi = 0.875f; // the square's x and z
	for(const bool across : { true, false })
	{
		SCOPED_TRACE(across ? "across the plane" : "away from the plane");
		newWorld();
		world->background_emitter = new IsotropicEnvEmitter(new UniformSpectrum(L), 0);
		addBox(lo, hi, GPUSceneTest::gpuMaterial(1, false, rho), 1);
		addMesh(squareFacingPlusY(-3.9f, slo, shi, slo, shi), GPUSceneTest::gpuMaterial(2, false, 0.0f), 2);
		// The camera is at y = -4: across, the plane y = -3.5 cuts y <= -3.5; away, -y = 5 cuts y >= -5.
		world->camera_section_planes.push_back(
			across ? SectionPlane{ Vec4f(0, 1, 0, 0), -3.5f, 1, {} } : SectionPlane{ Vec4f(0, -1, 0, 0), 5.0f, 1, {} });
		GPUTileTest::TileHarness h(*world, W, H, context, device, programCacheDir());
		for(int pass = 0; pass < 2; ++pass)
			h.renderPass(pass, 256);
		const float pixel = 3.0f / W;
		int behind_square = 0;
		expectPixels(h,
			[&](float x, float z, float& alpha) {
				if(!across)
				{
					alpha = 0.0f;
					return L;
				}
				const float d = std::max(std::max(lo[0] - x, x - hi[0]), std::max(lo[2] - z, z - hi[2]));
				if(d >= -pixel)
					return d > 1.5f * pixel ? L : -1.0f;
				behind_square += (x > slo + pixel && x < shi - pixel && z > slo + pixel && z < shi - pixel) ? 1 : 0;
				return rho * L;
			},
			0.03f);
		if(across)
		{
			EXPECT_GE(behind_square, 4);
		}
	}
}


// A diffuse wall lit by a square emitter out of view (no environment): the light found by
// next-event estimation alone, by hits alone (test switches of the material kernels) and by both
// weighed together gives the same image: the image means agree within four standard errors
// (from eight passes each).
// A shadow ray that meets a surface of a material that passes light (a null material's sheet
// between the wall and the emitter) goes on through the material's transmittance kernel.
TEST_F(GPUKernelsTest, EmitterThroughLightSamplesAndThroughHitsAgree)
{
	for(const bool sheet : { false, true })
		expectLightSamplesAndHitsAgree(sheet);
}

void GPUKernelsTest::expectLightSamplesAndHitsAgree(bool sheet)
{
	SCOPED_TRACE(sheet ? "behind a null sheet" : "in the open");
	const char* const prefixes[] = { "#define GPU_TEST_LIGHT_SAMPLES_ONLY 1\n", "#define GPU_TEST_HITS_ONLY 1\n", "" };
	std::pair<double, double> results[3];
	for(int m = 0; m < 3; ++m)
	{
		SCOPED_TRACE(prefixes[m]);
		results[m] = litWallMean(prefixes[m], [&] {
			// Facing the wall (+y from y = 0.5 is towards it), above the camera's view.
			addEmitterSquare(squareFacingPlusY(0.5f, 0.0f, 1.0f, 1.8f, 2.8f), 10.0f, 2);
			if(sheet)
				addMesh(squareFacingPlusY(0.75f, -2.0f, 3.0f, 1.0f, 3.0f), GPUSceneTest::gpuMaterial(4, true), 4);
		});
	}
	expectAgreeWithin4StandardErrors(results);
	// Next-event estimation sees the light with much less noise than hits do.
	EXPECT_LT(results[0].second, results[1].second);
}


// A square whose emission is modulated by the stripe image (s = u = x + 1, three periods over
// the view), filling the view and facing the camera: seen by hits, each column shows the
// emission times the image's mean over the column (the colour of a grey spectrum is its value
// times that of the unit spectrum). Through next-event estimation alone, hits alone and both, a
// wall lit by such a square (eight periods across it) shows the same light, within four
// standard errors, and that of a constant square of the image's mean within a few percent more
// (the stripes are fine against the distances).
TEST_F(GPUKernelsTest, TexturedEmitterSeenByHitsAndByLightSamples)
{
	const float E = 4.0f;
	const std::array<float, 3> unit = unitSpectrumColour();
	// Corners of a square in the plane y = y0 over [x0, x1] x [z0, z1] with u = periods * (x - x0)
	// / (x1 - x0) (+ u0), facing -y or +y.
	const auto texturedSquare = [](float y0, float x0, float x1, float z0, float z1, float u0, float periods, bool facing_plus_y) {
		Reference<RayMesh> mesh = GPUSceneTest::handMesh("textured", { { x0, y0, z0 }, { x1, y0, z0 }, { x1, y0, z1 }, { x0, y0, z1 } },
			facing_plus_y ? std::vector<GPUSceneTest::TriSpec>{ { { 0, 2, 1 }, 0, false, { 0, 2, 1 } }, { { 0, 3, 2 }, 0, false, { 0, 3, 2 } } }
						  : std::vector<GPUSceneTest::TriSpec>{ { { 0, 1, 2 }, 0, false, { 0, 1, 2 } }, { { 0, 2, 3 }, 0, false, { 0, 2, 3 } } },
			1);
		const Vec2f uvs[4] = { Vec2f(u0, 0), Vec2f(u0 + periods, 0), Vec2f(u0 + periods, 1), Vec2f(u0, 1) };
		for(int k = 0; k < 4; ++k)
			mesh->uvs[k] = uvs[k];
		return mesh;
	};

	{
		SCOPED_TRACE("seen directly");
		newWorld();
		addEmitterSquare(texturedSquare(0.0f, -1.0f, 2.0f, -1.0f, 2.0f, 0.0f, 3.0f, false), E, 2, 0, 0.0f, stripeEmission());
		GPUTileTest::TileHarness::Options options;
		options.materialProgramPrefix = "#define GPU_TEST_HITS_ONLY 1\n";
		GPUTileTest::TileHarness h(*world, W, H, context, device, programCacheDir(), options);
		for(int pass = 0; pass < 2; ++pass)
			h.renderPass(pass, 128);
		double image_sum = 0;
		for(int i = 0; i < W; ++i)
		{
			double column = 0;
			for(int r = 0; r < H; ++r)
				column += h.pixel(i, r, 1) / H;
			image_sum += column / W;
			const double x = pixelX(i), half = 1.5 / W;
			const double expected = E * unit[1] * stripeMean(x - half + 1.0, x + half + 1.0);
			EXPECT_NEAR(expected, column, 0.02 * expected) << "column " << i;
		}
		EXPECT_NEAR(E * unit[1] * 0.6, image_sum, 0.01 * E * unit[1] * 0.6);
	}

	const char* const prefixes[] = { "#define GPU_TEST_LIGHT_SAMPLES_ONLY 1\n", "#define GPU_TEST_HITS_ONLY 1\n", "", "" };
	std::pair<double, double> results[4];
	for(int m = 0; m < 4; ++m)
	{
		const bool textured = m < 3;
		SCOPED_TRACE(std::string(prefixes[m]) + (textured ? "textured" : "constant at the image's mean"));
		results[m] = litWallMean(prefixes[m], [&] {
			if(textured)
				addEmitterSquare(texturedSquare(0.5f, 0.0f, 1.0f, 1.8f, 2.8f, 0.25f, 8.0f, true), 10.0f, 2, 0, 0.0f, stripeEmission());
			else
				addEmitterSquare(squareFacingPlusY(0.5f, 0.0f, 1.0f, 1.8f, 2.8f), 10.0f * 0.6f, 2);
		});
	}
	expectAgreeWithin4StandardErrors(results);
	for(int a = 0; a < 3; ++a)
		EXPECT_NEAR(results[a].first, results[3].first, 4 * std::hypot(results[a].second, results[3].second) + 0.03 * results[3].first) << a;
}


// An emitter of base radiance E whose emission is a texture of the uniform colour c with a
// tint k shows E (c k) per colour channel, as the CPU's texture parameter gives it (the tint
// multiplies the texture's colour before it becomes a spectrum). Seen directly: a grey c = 0.6
// tinted by 0.5 gives 0.3 E over the view; a white texture tinted (1, 0.6, 0.2) gives the image of
// an untinted texture of that colour, which differs from the white one's. Lighting a wall
// through light samples, the grey one gives what a constant emitter of 0.3 E gives.
TEST_F(GPUKernelsTest, EmissionTextureTintsTheEmitterAsOnTheCPU)
{
	const float E = 4.0f;
	const std::array<float, 3> unit = unitSpectrumColour();
	// The emitter filling the view, facing the camera.
	const auto viewFillingEmitter = [&](const Reference<SpectrumMatParameter>& emission) {
		Reference<RayMesh> mesh = GPUSceneTest::handMesh("emitter", { { -1.0f, 0.0f, -1.0f }, { 2.0f, 0.0f, -1.0f }, { 2.0f, 0.0f, 2.0f }, { -1.0f, 0.0f, 2.0f } },
			{ { { 0, 1, 2 }, 0, false, { 0, 1, 2 } }, { { 0, 2, 3 }, 0, false, { 0, 2, 3 } } }, 1);
		const Vec2f uvs[4] = { Vec2f(0, 0), Vec2f(1, 0), Vec2f(1, 1), Vec2f(0, 1) };
		for(int k = 0; k < 4; ++k)
			mesh->uvs[k] = uvs[k];
		addEmitterSquare(mesh, E, 2, 0, 0.0f, emission);
	};
	// The image's mean colour (channels 0-2).
	const auto imageMean = [&](const Reference<SpectrumMatParameter>& emission) {
		newWorld();
		viewFillingEmitter(emission);
		GPUTileTest::TileHarness h(*world, W, H, context, device, programCacheDir());
		h.renderPass(0, 64);
		std::array<double, 3> mean = { 0, 0, 0 };
		for(int r = 0; r < H; ++r)
			for(int i = 0; i < W; ++i)
				for(int k = 0; k < 3; ++k)
					mean[k] += h.pixel(i, r, k) / (double)(W * H);
		return mean;
	};

	{
		SCOPED_TRACE("grey");
		const std::array<double, 3> m = imageMean(uniformTexture({ 153, 153, 153 }, Colour4f(0.5f, 0.5f, 0.5f, 1)));
		for(int k = 0; k < 3; ++k)
			EXPECT_NEAR(0.3 * E * unit[k], m[k], 0.01 * 0.3 * E * unit[k]) << k;
	}
	{
		SCOPED_TRACE("coloured");
		const std::array<double, 3> tinted = imageMean(uniformTexture({ 255, 255, 255 }, Colour4f(1.0f, 0.6f, 0.2f, 1)));
		const std::array<double, 3> coloured = imageMean(uniformTexture({ 255, 153, 51 }));
		const std::array<double, 3> white = imageMean(uniformTexture({ 255, 255, 255 }));
		for(int k = 0; k < 3; ++k)
			EXPECT_NEAR(coloured[k], tinted[k], 1e-3 * coloured[k]) << k;
		// Blue light is cut most: the tint is no common factor.
		EXPECT_LT(tinted[2] / white[2], 0.8 * tinted[0] / white[0]);
	}

	std::pair<double, double> results[2];
	results[0] = litWallMean("#define GPU_TEST_LIGHT_SAMPLES_ONLY 1\n",
		[&] { addEmitterSquare(squareFacingPlusY(0.5f, 0.0f, 1.0f, 1.8f, 2.8f), 10.0f, 2, 0, 0.0f, uniformTexture({ 153, 153, 153 }, Colour4f(0.5f, 0.5f, 0.5f, 1))); });
	results[1] = litWallMean("", [&] { addEmitterSquare(squareFacingPlusY(0.5f, 0.0f, 1.0f, 1.8f, 2.8f), 10.0f * 0.3f, 2); });
	EXPECT_NEAR(results[0].first, results[1].first, 4 * std::hypot(results[0].second, results[1].second));
}


// An emitter whose emission is shader code, 0.5 + 0.25 x (per wavelength) times its base E, filling
// the view and facing the camera: each column shows E times the shader's value at its centre
// (linear in x). Lighting a wall from out of view, through hits alone and through both ways
// together (light samples leave it to hits, which then count whole), it shows the same light,
// within four standard errors, and that of a constant emitter of its mean over the square, 0.625,
// within a few percent more. Emission code that asks for the camera and the sun gets them.
TEST_F(GPUKernelsTest, ShaderEmissionSeenDirectlyAndLightingAWall)
{
	const float E = 4.0f;
	const std::array<float, 3> unit = unitSpectrumColour();
	MaterialProgramTest::initShaderCompilation();
	const auto shaderEmission = []() -> Reference<SpectrumMatParameter> {
		return new ShaderSpectrumMatParameter(nullptr, "def eval(real wavelen, vec3 pos) real : 0.5 + 0.25 * x(pos)",
			std::string(VELTRA_SOURCE_DIR) + "/data", {}, "", "");
	};
	{
		SCOPED_TRACE("seen directly");
		newWorld();
		addEmitterSquare(GPUSceneTest::handMesh("emitter", { { -1.0f, 0.0f, -1.0f }, { 2.0f, 0.0f, -1.0f }, { 2.0f, 0.0f, 2.0f }, { -1.0f, 0.0f, 2.0f } },
							 { { { 0, 1, 2 }, 0, false, { 0, 0, 0 } }, { { 0, 2, 3 }, 0, false, { 0, 0, 0 } } }),
			E, 2, 0, 0.0f, shaderEmission());
		GPUTileTest::TileHarness h(*world, W, H, context, device, programCacheDir());
		h.renderPass(0, 64);
		for(int i = 0; i < W; ++i)
		{
			double column = 0;
			for(int r = 0; r < H; ++r)
				column += h.pixel(i, r, 1) / H;
			const double expected = E * unit[1] * (0.5 + 0.25 * pixelX(i));
			EXPECT_NEAR(expected, column, 0.01 * expected) << "column " << i;
		}
	}

	{
		// Shader code's hit queries read the block's table: the camera at x = 0.5 looking along +y,
		// the sun straight up without an environment.
		SCOPED_TRACE("camera and sun queries");
		newWorld();
		addEmitterSquare(GPUSceneTest::handMesh("emitter", { { -1.0f, 0.0f, -1.0f }, { 2.0f, 0.0f, -1.0f }, { 2.0f, 0.0f, 2.0f }, { -1.0f, 0.0f, 2.0f } },
							 { { { 0, 1, 2 }, 0, false, { 0, 0, 0 } }, { { 0, 2, 3 }, 0, false, { 0, 0, 0 } } }),
			E, 2, 0, 0.0f,
			new ShaderSpectrumMatParameter(nullptr, "def eval(real wavelen, vec3 pos) real : x(camPos()) * y(camForwardsDir()) * z(sunDir())",
				std::string(VELTRA_SOURCE_DIR) + "/data", {}, "", ""));
		GPUTileTest::TileHarness h(*world, W, H, context, device, programCacheDir());
		h.renderPass(0, 16);
		// Per sample of the pixel (its alpha: the box filter's share of them).
		EXPECT_NEAR(E * unit[1] * 0.5f, h.pixel(8, 6, 1) / h.pixel(8, 6, 3), 0.01f * E * unit[1] * 0.5f);
	}

	const char* const prefixes[] = { "#define GPU_TEST_HITS_ONLY 1\n", "", "" };
	std::pair<double, double> results[3];
	for(int m = 0; m < 3; ++m)
	{
		const bool shader = m < 2;
		SCOPED_TRACE(std::string(prefixes[m]) + (shader ? "shader emission" : "constant at the shader's mean"));
		results[m] = litWallMean(prefixes[m], [&] {
			if(shader)
				addEmitterSquare(squareFacingPlusY(0.5f, 0.0f, 1.0f, 1.8f, 2.8f), 10.0f, 2, 0, 0.0f, shaderEmission());
			else
				addEmitterSquare(squareFacingPlusY(0.5f, 0.0f, 1.0f, 1.8f, 2.8f), 10.0f * 0.625f, 2);
		});
	}
	EXPECT_NEAR(results[0].first, results[1].first, 4 * std::hypot(results[0].second, results[1].second));
	for(int a = 0; a < 2; ++a)
		EXPECT_NEAR(results[a].first, results[2].first, 4 * std::hypot(results[a].second, results[2].second) + 0.03 * results[2].first) << a;
}


// Clear glass (index 1.5, a sphere), an index-matched interface (a box of index 1) and a medium
// that only scatters inside such a box pass the uniform environment on unchanged, light samples
// from inside the fog included: every pixel shows L (but near the rim of the faceted sphere), the
// objects only their alpha.
TEST_F(GPUKernelsTest, ClearGlassAndIndexMatchedObjectsVanishUnderTheEnvironment)
{
	const float L = 1.2f;
	for(const int kind : { 0, 1, 2 })
	{
		const bool sphere = kind == 0;
		SCOPED_TRACE(kind == 0 ? "glass sphere" : kind == 1 ? "index-1 box" : "scattering medium in an index-1 box");
		newWorld();
		world->background_emitter = new IsotropicEnvEmitter(new UniformSpectrum(L), 0);
		if(sphere)
			addMesh(sphereMesh({ 0.5f, 1.0f, 0.5f }, 0.8f, 24, 48), glass(1.5f, 0.0f), 1);
		else
			addBox({ -0.25f, 0.0f, -0.25f }, { 1.25f, 1.5f, 1.25f },
				kind == 1 ? glass(1.0f, 0.0f) : scatteringMedium(0.5f, 0.3f), 1);
		// In the fog a light sample that leaves the box takes a loop step of its own at the
		// boundary: longer paths, so that cutting them changes nothing visible. Light samples there
		// vary with their lengths through the fog: more samples.
		if(kind == 2)
			world->settings.gpu_max_depth = 16;
		GPUTileTest::TileHarness h(*world, W, H, context, device, programCacheDir());
		for(int pass = 0; pass < (kind == 2 ? 8 : 4); ++pass)
			h.renderPass(pass, 256);
		const std::array<float, 3> unit = unitSpectrumColour();
		for(int r = 0; r < H; ++r)
			for(int i = 0; i < W; ++i)
			{
				// Near the faceted sphere's rim, light caught between facets needs more bounces than
				// the path depth allows.
				const float radius = std::hypot(pixelX(i) - 0.5f, pixelZ(r) - 0.5f);
				if(sphere && radius > 0.5f && radius < 0.8f + 0.3f)
					continue;
				for(int k = 0; k < 3; ++k)
					ASSERT_NEAR(L * unit[k], h.pixel(i, r, k), 0.01f * L * unit[k]) << i << ", " << r << " channel " << k;
			}
		EXPECT_NEAR(1.0f, h.pixel(8, 6, 3), 0.01f); // seen through, but hit
	}
}


// An index-matched slab of depth d whose interior absorbs sigma in front of the uniform
// environment: L exp(-sigma d) where the camera looks through it.
TEST_F(GPUKernelsTest, AbsorbingSlabGivesExponentialOfDepth)
{
	const float L = 2.0f, sigma = 0.8f, d = 1.5f;
	newWorld();
	world->background_emitter = new IsotropicEnvEmitter(new UniformSpectrum(L), 0);
	addBox({ -0.25f, 0.0f, -0.25f }, { 1.25f, d, 1.25f }, glass(1.0f, sigma), 1);
	GPUTileTest::TileHarness h(*world, W, H, context, device, programCacheDir());
	for(int pass = 0; pass < 4; ++pass)
		h.renderPass(pass, 256);
	const std::array<float, 3> unit = unitSpectrumColour();
	const float expected = L * std::exp(-sigma * d);
	for(int r = 3; r <= 8; ++r)
		for(int i = 5; i <= 10; ++i)
			for(int k = 0; k < 3; ++k)
				ASSERT_NEAR(expected * unit[k], h.pixel(i, r, k), 0.01f * expected * unit[k]) << i << ", " << r << " channel " << k;
	EXPECT_NEAR(L * unit[1], h.pixel(0, 0, 1), 0.01f * L * unit[1]);
}


// Nested index-1 boxes whose interiors absorb: a path is in the medium of highest precedence
// around it (the surface of a medium of lower precedence than the one it is in is not there),
// and it keeps up to four media, the vacuum's among them. Through the boxes' middle the camera
// sees L exp(-optical depth) of the media it is in along the way; a path that would enter a
// fifth medium ends (the middle stays black).
TEST_F(GPUKernelsTest, NestedMediaTakeTheMediumOfHighestPrecedence)
{
	struct Box
	{
		float lo, hi; // x and z
		float y0, y1;
		float sigma;
		int32_t precedence;
	};
	const float L = 2.0f;
	// A path along +y through the middle: the medium of each stretch between the boxes' faces is
	// that of the highest precedence (the innermost among equal ones) of the boxes around it.
	const auto opticalDepth = [](const std::vector<Box>& boxes) {
		std::vector<float> ys;
		for(const Box& b : boxes)
			ys.insert(ys.end(), { b.y0, b.y1 });
		std::sort(ys.begin(), ys.end());
		double tau = 0;
		for(size_t k = 0; k + 1 < ys.size(); ++k)
		{
			const float mid = 0.5f * (ys[k] + ys[k + 1]);
			const Box* in = nullptr;
			for(const Box& b : boxes)
				if(b.y0 < mid && mid < b.y1 && (!in || b.precedence >= in->precedence))
					in = &b;
			if(in)
				tau += (double)in->sigma * (ys[k + 1] - ys[k]);
		}
		return tau;
	};
	const Box A = { -0.25f, 1.25f, 0.0f, 3.0f, 0.3f, 1 }, B = { 0.0f, 1.0f, 0.5f, 2.5f, 0.6f, 2 }, C = { 0.2f, 0.8f, 1.0f, 2.0f, 0.9f, 3 },
		D = { 0.3f, 0.7f, 1.25f, 1.75f, 1.2f, 4 };
	const auto with = [](Box b, int32_t precedence) {
		b.precedence = precedence;
		return b;
	};
	struct Case
	{
		const char* name;
		std::vector<Box> boxes;
		bool ends;
	};
	const Case cases[] = {
		{ "inner of higher precedence", { A, B }, false },
		{ "inner of lower precedence", { with(A, 2), with(B, 1) }, false },
		{ "three deep", { A, B, C }, false },
		{ "three deep, the middle lowest", { with(A, 2), with(B, 1), C }, false },
		{ "four deep: the stack is full", { A, B, C, D }, true },
	};
	const std::array<float, 3> unit = unitSpectrumColour();
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		newWorld();
		world->background_emitter = new IsotropicEnvEmitter(new UniformSpectrum(L), 0);
		uint32_t uid = 10;
		for(const Box& b : c.boxes)
		{
			const Reference<VolumeParameter> absorption = new ConstantVolumeParameter(new UniformSpectrum(b.sigma));
			const Reference<VolumeParameter> scattering = new ConstantVolumeParameter(new UniformSpectrum(0.0f));
			Reference<Material> m = new Specular(true,
				new BasicMedium("box " + std::to_string(uid), b.precedence, 1.0f, 0.0f, absorption, nullptr, scattering, 0.0f, false, nullptr), nullptr,
				nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, MaterialSharedSettings());
			m->uid = uid;
			addBox({ b.lo, b.y0, b.lo }, { b.hi, b.y1, b.hi }, m, (int32_t)uid);
			++uid;
		}
		GPUTileTest::TileHarness h(*world, W, H, context, device, programCacheDir());
		for(int pass = 0; pass < 4; ++pass)
			h.renderPass(pass, 256);
		const float expected = c.ends ? 0.0f : L * (float)std::exp(-opticalDepth(c.boxes));
		// The pixels whose centres lie inside the innermost box's cross-section.
		for(int r = 5; r <= 6; ++r)
			for(int i = 7; i <= 8; ++i)
				for(int k = 0; k < 3; ++k)
					EXPECT_NEAR(expected * unit[k], h.pixel(i, r, k), 0.01f * expected * unit[k] + 1e-6f) << i << ", " << r << " channel " << k;
		EXPECT_NEAR(L * unit[1], h.pixel(0, 0, 1), 0.01f * L * unit[1]);
	}
}


// A wall lit by an emitter inside an absorbing index-1 box that the camera looks through, with a
// slab of a strongly absorbing medium between them inside the box: of lower precedence the slab
// is not there for paths nor for shadow rays, so light samples and hits each give the image of
// the world without it; of higher precedence it darkens the wall.
TEST_F(GPUKernelsTest, ShadowRaysPassMediaOfLowerPrecedenceToo)
{
	const auto absorber = [](float sigma, int32_t precedence, uint32_t uid) {
		const Reference<VolumeParameter> absorption = new ConstantVolumeParameter(new UniformSpectrum(sigma));
		const Reference<VolumeParameter> scattering = new ConstantVolumeParameter(new UniformSpectrum(0.0f));
		Reference<Material> m = new Specular(true, new BasicMedium("box " + std::to_string(uid), precedence, 1.0f, 0.0f, absorption, nullptr,
			scattering, 0.0f, false, nullptr), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, MaterialSharedSettings());
		m->uid = uid;
		return m;
	};
	// slab_precedence 0: no slab.
	const auto mean = [&](const char* prefix, int32_t slab_precedence) {
		return litWallMean(prefix, [&] {
			addEmitterSquare(squareFacingPlusY(0.5f, 0.0f, 1.0f, 1.8f, 2.8f), 10.0f, 2);
			addBox({ -2.0f, 0.2f, -2.0f }, { 3.0f, 0.9f, 3.5f }, absorber(0.2f, 2, 20), 20);
			if(slab_precedence > 0)
				addBox({ -1.0f, 0.6f, -1.0f }, { 2.0f, 0.8f, 3.2f }, absorber(2.0f, slab_precedence, 21), 21);
		});
	};
	const char* const prefixes[] = { "#define GPU_TEST_LIGHT_SAMPLES_ONLY 1\n", "#define GPU_TEST_HITS_ONLY 1\n" };
	for(const char* prefix : prefixes)
	{
		SCOPED_TRACE(prefix);
		const std::pair<double, double> without = mean(prefix, 0), lower = mean(prefix, 1), higher = mean(prefix, 3);
		EXPECT_NEAR(without.first, lower.first, 4 * std::hypot(without.second, lower.second));
		EXPECT_LT(higher.first, 0.5 * without.first) << without.first;
	}
}


// Two emitters in two light layers: each layer of the render holds the light of its own emitter
// alone (the image of a world with only that emitter, within four standard errors of the means).
TEST_F(GPUKernelsTest, LightLayersHoldTheLightOfTheirOwnEmitters)
{
	const auto makeWorld = [&](bool left, bool right) {
		newWorld();
		addWall();
		if(left)
			addEmitterSquare(squareFacingPlusY(0.5f, -1.0f, 0.0f, 1.8f, 2.8f), 10.0f, 2, 0);
		if(right)
			addEmitterSquare(squareFacingPlusY(0.5f, 1.0f, 2.0f, 1.8f, 2.8f), 4.0f, 3, 1);
	};
	GPUTileTest::TileHarness::Options two_layers;
	two_layers.lightLayers = 2;

	makeWorld(true, true);
	GPUTileTest::TileHarness both(*world, W, H, context, device, programCacheDir(), two_layers);
	ASSERT_EQ(8u, both.channelCount);
	// Layer 0's mean and layer 1's, from one render.
	std::vector<double> sums[2];
	double before[2] = { 0, 0 };
	for(int pass = 0; pass < 8; ++pass)
	{
		both.renderPass(pass, 64);
		for(int layer = 0; layer < 2; ++layer)
		{
			double sum = 0;
			for(int r = 0; r < H; ++r)
				for(int i = 0; i < W; ++i)
					sum += (double)both.pixel(i, r, 4 * layer + 1) * both.samplesPerPixel;
			sums[layer].push_back((sum - before[layer]) / ((double)W * H * 64));
			before[layer] = sum;
		}
	}
	for(int layer = 0; layer < 2; ++layer)
	{
		SCOPED_TRACE(layer);
		double m = 0, v = 0;
		for(double x : sums[layer])
			m += x / 8;
		for(double x : sums[layer])
			v += (x - m) * (x - m) / 7;
		const double error = std::sqrt(v / 8);

		makeWorld(layer == 0, layer == 1);
		GPUTileTest::TileHarness alone(*world, W, H, context, device, programCacheDir(), two_layers);
		const std::pair<double, double> expected = passMeanAndError(alone, 4 * layer + 1, 8, 64);
		EXPECT_GT(expected.first, 0.005);
		EXPECT_NEAR(expected.first, m, 4 * std::hypot(expected.second, error));
		// and the other layer of the world with one emitter stays black
		EXPECT_EQ(0.0f, alone.pixel(8, 2, 4 * (1 - layer) + 1));
	}
}


// The auxiliary channels of a diffuse box's face seen head on (pixel means over the samples that
// hit it, through the alpha): the face's own normal (as its triangles turn it) before and after
// bump, the hit positions on the face, the distance from the camera, the albedo and the id
// colours of the material's and the object's uids, as the renderer hashes them.
TEST_F(GPUKernelsTest, AuxiliaryChannelsHoldTheFirstHit)
{
	newWorld();
	RendererSettings& s = world->settings;
	s.compute_normals_channel = s.normals_pre_bump_channel = s.position_channel = s.depth_channel = s.material_id_channel = s.object_id_channel =
		s.compute_albedo_channel = true;
	s.normalise_depth_channel = false;
	s.map_normals_to_zero_one = false;
	world->background_emitter = new IsotropicEnvEmitter(new UniformSpectrum(1.0f), 0);
	addBox({ -0.25f, 0.0f, -0.25f }, { 1.25f, 1.5f, 1.25f }, GPUSceneTest::gpuMaterial(11, false, 0.6f), 7);
	GPUTileTest::TileHarness::Options options;
	RenderChannelInfo& c = options.channels;
	c.normals = c.normalsPreBump = c.position = c.depth = c.materialId = c.objectId = c.albedo = true;
	GPUTileTest::TileHarness h(*world, W, H, context, device, programCacheDir(), options);
	ASSERT_EQ(4u + 6 * 3 + 1, h.channelCount);
	for(int pass = 0; pass < 2; ++pass)
		h.renderPass(pass, 64);

	const uint32_t* ri = h.tracer->renderInfo;
	const auto offset = [&](RenderInfo::Word w) { return (size_t)(int32_t)ri[w]; };
	const Colour4f material_id = hashedIDColour(11), object_id = hashedIDColour(7);
	for(int r = 3; r <= 8; ++r)
		for(int i = 5; i <= 10; ++i)
		{
			SCOPED_TRACE(testing::Message() << i << ", " << r);
			const float alpha = h.pixel(i, r, 3);
			ASSERT_GT(alpha, 0.5f);
			const auto mean = [&](size_t k) { return h.pixel(i, r, k) / alpha; };
			for(const RenderInfo::Word w : { RenderInfo::NormalsOffset, RenderInfo::PreBumpNormalsOffset })
			{
				EXPECT_NEAR(0.0f, mean(offset(w)), 1e-5f);
				EXPECT_NEAR(1.0f, mean(offset(w) + 1), 1e-5f);
				EXPECT_NEAR(0.0f, mean(offset(w) + 2), 1e-5f);
			}
			EXPECT_NEAR(pixelX(i), mean(offset(RenderInfo::PositionOffset)), 0.1f);
			EXPECT_NEAR(0.0f, mean(offset(RenderInfo::PositionOffset) + 1), 1e-4f);
			EXPECT_NEAR(pixelZ(r), mean(offset(RenderInfo::PositionOffset) + 2), 0.1f);
			EXPECT_NEAR(4.0f, mean(offset(RenderInfo::DepthOffset)), 1e-4f);
			for(int k = 0; k < 3; ++k)
			{
				EXPECT_NEAR(0.6f, mean(offset(RenderInfo::AlbedoOffset) + k), 1e-4f);
				EXPECT_NEAR(material_id.x[k], mean(offset(RenderInfo::MaterialIdOffset) + k), 2e-3f);
				EXPECT_NEAR(object_id.x[k], mean(offset(RenderInfo::ObjectIdOffset) + k), 2e-3f);
			}
		}
	// The environment seen straight on leaves every channel empty.
	for(size_t k = 4; k < h.channelCount; ++k)
		EXPECT_EQ(0.0f, h.pixel(0, 0, k)) << k;
}


// With all eight lighting channels on, every path's light goes to exactly one of them: their sum
// is the beauty image in every pixel. The scene has light of every kind the kernels make: seen
// directly, direct and indirect on a diffuse box (by way of the reflecting emitter), reflected
// and refracted by a glass sphere.
TEST_F(GPUKernelsTest, LightingChannelsSumToTheBeautyImage)
{
	newWorld();
	RendererSettings& s = world->settings;
	s.direct_lighting_channel = s.indirect_lighting_channel = s.specular_reflection_lighting_channel = s.refraction_lighting_channel =
		s.transmission_lighting_channel = s.emission_lighting_channel = s.participating_media_lighting_channel = s.sss_lighting_channel = true;
	world->background_emitter = new IsotropicEnvEmitter(new UniformSpectrum(0.5f), 0);
	addBox({ -1.0f, 0.5f, -1.0f }, { 0.4f, 1.5f, 0.4f }, GPUSceneTest::gpuMaterial(1, false, 0.7f), 1);
	addMesh(sphereMesh({ 1.3f, 1.0f, 1.0f }, 0.5f, 12, 24), glass(1.5f, 0.0f), 2);
	addEmitterSquare(squareFacingPlusY(-0.5f, 0.5f, 1.0f, -0.5f, 0.0f), 5.0f, 3, 0, 0.5f); // it reflects too
	GPUTileTest::TileHarness::Options options;
	RenderChannelInfo& c = options.channels;
	c.directLighting = c.indirectLighting = c.specularReflectionLighting = c.refractionLighting = c.transmissionLighting = c.emissionLighting =
		c.participatingMediaLighting = c.sssLighting = true;
	GPUTileTest::TileHarness h(*world, W, H, context, device, programCacheDir(), options);
	ASSERT_EQ(4u * 9, h.channelCount);
	h.renderPass(0, 64);

	std::vector<double> channel_totals(8, 0.0);
	for(int r = 0; r < H; ++r)
		for(int i = 0; i < W; ++i)
			for(int k = 0; k < 3; ++k)
			{
				double sum = 0;
				for(int ch = 0; ch < 8; ++ch)
				{
					const int32_t slot = (int32_t)h.tracer->renderInfo[RenderInfo::LightingChannelSlots + ch];
					ASSERT_EQ(1 + ch, slot);
					const float v = h.pixel(i, r, 4 * (size_t)slot + k);
					sum += v;
					channel_totals[(size_t)ch] += v;
				}
				const float beauty = h.pixel(i, r, (size_t)k);
				EXPECT_NEAR(beauty, sum, 1e-4 * beauty + 1e-7) << i << ", " << r << " channel " << k;
			}
	// Light of the kinds the scene has reached their channels (direct, indirect, specular
	// reflection, refraction, emission).
	for(const int ch : { 0, 1, 2, 3, 5 })
		EXPECT_GT(channel_totals[(size_t)ch], 0.0) << ch;
}


// A light-map bake of a square under the uniform environment L: every covered texel gets the
// irradiance pi L (per covered sample, through its alpha); texels no triangle touches start no
// paths.
TEST_F(GPUKernelsTest, LightMapBakeGetsPiTimesTheEnvironment)
{
	const float L = 0.8f;
	const uint32_t N = 8;
	newWorld();
	world->background_emitter = new IsotropicEnvEmitter(new UniformSpectrum(L), 0);
	Reference<RayMesh> mesh = GPUSceneTest::handMesh("target", { { 0, 0, 0 }, { 1, 0, 0 }, { 1, 1, 0 }, { 0, 1, 0 } },
		{ { { 0, 1, 2 }, 0, false, { 0, 1, 2 } }, { { 0, 2, 3 }, 0, false, { 0, 2, 3 } } }, 1);
	const Vec2f corner_uvs[4] = { Vec2f(0, 0), Vec2f(1, 0), Vec2f(1, 1), Vec2f(0, 1) };
	for(size_t i = 0; i < 4; ++i)
		mesh->uvs[i] = corner_uvs[i];
	RenderObjectRef ob = GPUSceneTest::meshObject(mesh, Matrix3f::identity(), { CameraTestUtils::keyframe(Vec4f(0, 0, 0, 1), Quatf::identity(), 0) },
		{ GPUSceneTest::gpuMaterial(1, false, 0.5f) }, 1);
	world->addObject(ob);
	Reference<BakeTarget> target = new BakeTarget();
	target->object = ob;
	target->mesh = mesh.getPointer();
	target->width = N;
	target->height = N;
	// The first half of the first row is left out.
	for(uint32_t y = 0; y < N; ++y)
		for(uint32_t x = 0; x < N; ++x)
		{
			const uint32_t first = (uint32_t)target->pixel_tri_indices.size();
			if(!(y == 0 && x < N / 2))
			{
				target->pixel_tri_indices.push_back(0);
				target->pixel_tri_indices.push_back(1);
			}
			target->pixel_tri_index_ranges.push_back({ first, (uint32_t)target->pixel_tri_indices.size() });
		}
	world->bake_target = target;

	GPUTileTest::TileHarness::Options options;
	options.margin = 0;
	GPUTileTest::TileHarness h(*world, N, N, context, device, programCacheDir(), options);
	ASSERT_TRUE(h.tracer->estimateIrradianceKernel.nonNull());
	for(int pass = 0; pass < 2; ++pass)
		h.renderPass(pass, 256);

	const std::array<float, 3> unit = unitSpectrumColour();
	const float pi = 3.14159265f;
	for(uint32_t y = 0; y < N; ++y)
		for(uint32_t x = 0; x < N; ++x)
		{
			SCOPED_TRACE(testing::Message() << x << ", " << y);
			if(y <= 1 && x <= N / 2)
				continue; // next to the left-out texels, which the filter's footprint reaches
			const float alpha = h.pixel(x, y, 3);
			ASSERT_GT(alpha, 0.2f); // a quarter at the far corner, whose neighbours lie outside the map
			for(int k = 0; k < 3; ++k)
				EXPECT_NEAR(pi * L * unit[k], h.pixel(x, y, (size_t)k) / alpha, 0.01f * pi * L * unit[k]) << k;
		}
	// The left-out texels start no paths: only the box filter's share of their neighbours' samples
	// reaches them (half of those of the row below).
	for(uint32_t x = 0; x + 1 < N / 2; ++x)
		EXPECT_LT(h.pixel(x, 0, 3), 0.6f) << x;
}


// Material and object masks: each path of the box marks its material's mask and its object's
// mask (all its samples, so the pixel's share through the alpha is 1), the other masks stay 0.
TEST_F(GPUKernelsTest, MaskChannelsMarkTheHitMaterialAndObject)
{
	newWorld();
	world->settings.material_masks = world->settings.object_masks = true;
	world->background_emitter = new IsotropicEnvEmitter(new UniformSpectrum(1.0f), 0);
	Reference<Material> material = GPUSceneTest::gpuMaterial(11, false, 0.6f);
	material->material_mask_index = 1;
	addBox({ -0.25f, 0.0f, -0.25f }, { 1.25f, 1.5f, 1.25f }, material, 7);
	world->objects.back()->mask_index = 0;
	GPUTileTest::TileHarness::Options options;
	options.channels.materialMaskNames = { "m0", "m1" };
	options.channels.objectMaskNames = { "o0", "o1", "o2" };
	GPUTileTest::TileHarness h(*world, W, H, context, device, programCacheDir(), options);
	ASSERT_EQ(4u + 2 + 3, h.channelCount);
	h.renderPass(0, 64);
	const size_t first = (size_t)(int32_t)h.tracer->renderInfo[RenderInfo::MaskOffset];
	ASSERT_EQ(4u, first);
	const float alpha = h.pixel(8, 6, 3);
	ASSERT_GT(alpha, 0.5f);
	const float expected[5] = { 0, 1, 1, 0, 0 }; // material mask 1, object mask 0
	for(size_t m = 0; m < 5; ++m)
	{
		EXPECT_NEAR(expected[m], h.pixel(8, 6, first + m) / alpha, 1e-5f) << m;
		EXPECT_EQ(0.0f, h.pixel(0, 0, first + m)) << m; // the environment marks none
	}
}


// Fog (a medium that only scatters, in an index-1 box of depth d) in front of a black wall under
// the uniform environment: the wall is seen through the fog's unscattered part, exp(-sigma d),
// which lets no light through; what the pixel shows is the environment's light scattered into
// the ray, at most the scattered share 1 - exp(-sigma d) of L (all of it when every scattered
// path leaves the scene) and, with half the directions still open, well over a fifth of it.
TEST_F(GPUKernelsTest, FogInFrontOfABlackWallScattersTheEnvironmentIn)
{
	const float L = 1.0f, sigma = 1.0f, d = 1.5f;
	newWorld();
	world->background_emitter = new IsotropicEnvEmitter(new UniformSpectrum(L), 0);
	addBox({ -0.25f, 0.0f, -0.25f }, { 1.25f, d, 1.25f }, scatteringMedium(sigma, 0.0f), 1);
	addMesh(squareFacingPlusY(2.0f, -3.0f, 4.0f, -3.0f, 4.0f), GPUSceneTest::gpuMaterial(2, false, 0.0f), 2);
	GPUTileTest::TileHarness h(*world, W, H, context, device, programCacheDir());
	h.renderPass(0, 256);
	// The medium's kernel runs between a ray's trace and its scatter: no fused bounces.
	EXPECT_EQ(h.tracer->renderInfo[RenderInfo::FusedBounces], 0u);
	const std::array<float, 3> unit = unitSpectrumColour();
	const float scattered = L * (1.0f - std::exp(-sigma * d)) * unit[1];
	for(int r = 4; r <= 7; ++r)
		for(int i = 6; i <= 9; ++i)
		{
			EXPECT_LT(h.pixel(i, r, 1) / h.pixel(i, r, 3), scattered) << i << ", " << r;
			EXPECT_GT(h.pixel(i, r, 1) / h.pixel(i, r, 3), 0.2f * scattered) << i << ", " << r;
		}
	EXPECT_EQ(0.0f, h.pixel(0, 0, 1)); // the bare wall
}


// Fog (a medium that only scatters, asymmetry 0.5, in an index-1 box) lit by a square emitter
// above it and out of view (no environment): the light the fog scatters towards the camera, found
// by light samples from the scattering points alone, by hits alone (test switches of the main and
// the material programs) and by both weighed together, gives the same image: the means agree
// within four standard errors (from eight passes each), and light samples show less noise.
TEST_F(GPUKernelsTest, FogLitThroughLightSamplesAndThroughHitsAgrees)
{
	const char* const prefixes[] = { "#define GPU_TEST_LIGHT_SAMPLES_ONLY 1\n", "#define GPU_TEST_HITS_ONLY 1\n", "" };
	std::pair<double, double> results[3];
	for(int m = 0; m < 3; ++m)
	{
		SCOPED_TRACE(prefixes[m]);
		newWorld();
		addBox({ -0.25f, 0.0f, -0.25f }, { 1.25f, 1.5f, 1.25f }, scatteringMedium(1.0f, 0.5f), 1);
		// In the plane z = 2, over the box, facing down into it.
		addEmitterSquare(GPUSceneTest::handMesh("emitter", { { 0.0f, 0.25f, 2.0f }, { 1.0f, 0.25f, 2.0f }, { 1.0f, 1.25f, 2.0f }, { 0.0f, 1.25f, 2.0f } },
							 { { { 0, 2, 1 }, 0, false, { 0, 0, 0 } }, { { 0, 3, 2 }, 0, false, { 0, 0, 0 } } }),
			10.0f, 2);
		GPUTileTest::TileHarness::Options options;
		options.materialProgramPrefix = options.mainProgramPrefix = prefixes[m];
		GPUTileTest::TileHarness h(*world, W, H, context, device, programCacheDir(), options);
		results[m] = passMeanAndError(h, 1, 8, 64);
		EXPECT_GT(results[m].first, 0.01);
	}
	expectAgreeWithin4StandardErrors(results);
	EXPECT_LT(results[0].second, results[1].second);
}


// Each lane scatters by its own phase function: fog (in an index-1 box) in front of a square
// emitter that faces the camera, with an asymmetry of 0.8 below 545 nm and -0.3 above. The blue
// colour-matching function (Z) sees only the lanes below 545 nm (the lanes above hold a few
// thousandths of it), so the image's Z equals that of fog of asymmetry 0.8 throughout, within
// four standard errors and 1 %, and differs clearly from that of fog of -0.3 (light from behind
// the fog scatters towards the camera much more forwards than backwards).
TEST_F(GPUKernelsTest, FogScattersEachLaneByItsOwnPhaseFunction)
{
	const Reference<Spectrum> by_lane = new PeakSpectrum(390.0f, 545.0f, 0.8f, -0.3f);
	const Reference<Spectrum> forwards = new UniformSpectrum(0.8f), backwards = new UniformSpectrum(-0.3f);
	const Reference<Spectrum> phases[3] = { by_lane, forwards, backwards };
	std::pair<double, double> z[3];
	for(int m = 0; m < 3; ++m)
	{
		SCOPED_TRACE(m);
		newWorld();
		addBox({ -0.25f, 0.0f, -0.25f }, { 1.25f, 1.5f, 1.25f }, scatteringMedium(1.5f, phases[m]), 1);
		// In the plane y = 2, behind the box, facing the camera.
		addEmitterSquare(GPUSceneTest::handMesh("emitter", { { 0.0f, 2.0f, 0.0f }, { 1.0f, 2.0f, 0.0f }, { 1.0f, 2.0f, 1.0f }, { 0.0f, 2.0f, 1.0f } },
							 { { { 0, 1, 2 }, 0, false, { 0, 0, 0 } }, { { 0, 2, 3 }, 0, false, { 0, 0, 0 } } }),
			5.0f, 2);
		GPUTileTest::TileHarness h(*world, W, H, context, device, programCacheDir());
		z[m] = passMeanAndError(h, 2, 8, 64);
		EXPECT_GT(z[m].first, 0.0);
	}
	EXPECT_NEAR(z[0].first, z[1].first, 4 * std::hypot(z[0].second, z[1].second) + 0.01 * z[1].first);
	EXPECT_GT(std::fabs(z[1].first - z[2].first), 8 * std::hypot(z[1].second, z[2].second));
}


// An open box (floor, ceiling, back and side walls of [0, 1]^3, open towards the camera) of
// albedo 0.5 under a uniform environment, through the kernels and through the CPU path tracer
// over the same 16 x 16 view: the means of 4 x 4 pixel blocks agree within four standard errors
// (each image in units of what a sample seeing radiance 1 gives; the spread of eight passes'
// means). Paths are long enough on both sides that cutting them changes nothing visible. The
// kernels run each tile in launches of the device's size, and of a few thousand paths (several
// launches per tile, the last one short).
TEST_F(GPUKernelsTest, OpenBoxAgreesWithTheCPUPathTracer)
{
	for(const uint32_t paths_per_launch : { 0u, 5000u })
	{
		SCOPED_TRACE(paths_per_launch);
		const int N = 16, BLOCK = 4, PASSES = 8;
		const uint32_t SPP = 64;
		const float rho = 0.5f, view = 1.5f;
		// The five walls as quads of corners (x, y, z).
		const std::vector<std::array<std::array<float, 3>, 4>> quads = {
			{ { { 0, 0, 0 }, { 1, 0, 0 }, { 1, 1, 0 }, { 0, 1, 0 } } }, // floor
			{ { { 0, 0, 1 }, { 0, 1, 1 }, { 1, 1, 1 }, { 1, 0, 1 } } }, // ceiling
			{ { { 0, 1, 0 }, { 1, 1, 0 }, { 1, 1, 1 }, { 0, 1, 1 } } }, // back
			{ { { 0, 0, 0 }, { 0, 1, 0 }, { 0, 1, 1 }, { 0, 0, 1 } } }, // left
			{ { { 1, 0, 0 }, { 1, 0, 1 }, { 1, 1, 1 }, { 1, 1, 0 } } }, // right
		};
		const int blocks = N / BLOCK;
		// Per block: the passes' means.
		using BlockPasses = std::vector<std::vector<double>>;
		const auto meanAndError = [](const std::vector<double>& x) {
			double m = 0, v = 0;
			for(double a : x)
				m += a / (double)x.size();
			for(double a : x)
				v += (a - m) * (a - m) / (double)(x.size() - 1);
			return std::make_pair(m, std::sqrt(v / (double)x.size()));
		};

		// Through the kernels.
		BlockPasses gpu((size_t)(blocks * blocks));
		{
			world.reset(new World());
			const double up[3] = { 0, 0, 1 }, fwd[3] = { 0, 1, 0 };
			const Camera::SensorSize s = Camera::sensorSizeForImage(view, N, N);
			world->setCamera(new OrthographicCamera(CameraTestUtils::staticKeyframes(Vec4f(0.5f, -4, 0.5f, 1)), up, fwd, s.base_width, s.base_height,
				s.width, s.height, 0.5));
			world->settings.splatter = new NaiveSplatter();
			world->settings.gpu_max_depth = 16;
			world->background_emitter = new IsotropicEnvEmitter(new UniformSpectrum(1.0f), 0);
			std::vector<std::array<float, 3>> corners;
			std::vector<GPUSceneTest::TriSpec> tris;
			for(const auto& q : quads)
			{
				const uint32_t b = (uint32_t)corners.size();
				corners.insert(corners.end(), q.begin(), q.end());
				tris.push_back({ { b, b + 1, b + 2 }, 0, false, { 0, 0, 0 } });
				tris.push_back({ { b, b + 2, b + 3 }, 0, false, { 0, 0, 0 } });
			}
			addMesh(GPUSceneTest::handMesh("open box", corners, tris), GPUSceneTest::gpuMaterial(1, false, rho), 1);
			GPUTileTest::TileOptions options;
			options.pathsPerLaunch = paths_per_launch;
			GPUTileTest::TileHarness h(*world, N, N, context, device, programCacheDir(), options);
			const double unit = unitSpectrumColour()[1];
			std::vector<double> before((size_t)(blocks * blocks), 0.0);
			for(int pass = 0; pass < PASSES; ++pass)
			{
				h.renderPass(pass, SPP);
				for(int b = 0; b < blocks * blocks; ++b)
				{
					double sum = 0;
					for(int r = 0; r < BLOCK; ++r)
						for(int i = 0; i < BLOCK; ++i)
							sum += (double)h.pixel((b % blocks) * BLOCK + i, (b / blocks) * BLOCK + r, 1) * h.samplesPerPixel;
					gpu[(size_t)b].push_back((sum - before[(size_t)b]) / (BLOCK * BLOCK * SPP) / unit);
					before[(size_t)b] = sum;
				}
			}
		}

		// Through the CPU path tracer: its buffer holds the margin, the view the whole buffer.
		BlockPasses cpu((size_t)(blocks * blocks));
		{
			Veltra::TaskManager tasks(1);
			World w;
			RenderTestScene::initWorld(w, N);
			w.setBackgroundEmitter(new IsotropicEnvEmitter(new UniformSpectrum(1.0f), 0));
			std::vector<EmitterTestUtils::Tri> tris;
			const auto v = [](const std::array<float, 3>& c) { return Vec4f(c[0], c[1], c[2], 1); };
			for(const auto& q : quads)
			{
				tris.push_back({ v(q[0]), v(q[1]), v(q[2]), 0 });
				tris.push_back({ v(q[0]), v(q[2]), v(q[3]), 0 });
			}
			RenderTestScene::addObject(w, tris, RenderTestScene::diffuse(rho), tasks);
			const int M = RenderTestScene::MARGIN, layer = N + 2 * M;
			RenderTestScene::build(w, tasks, view * (float)layer / (float)N, Vec4f(0.5f, -4, 0.5f, 0), { 0, 1, 0 }, { 0, 0, 1 });
			w.settings.cpu_bucketed_rendering = true;
			MasterBuffer master;
			RenderTestScene::initMasterBuffer(master, w, false);
			ASSERT_EQ(master.getLayerWidth(), (uint64_t)layer);
			RenderTestScene::CountingSink sink;
			BufferedPrintOutput print_output;
			PathTraceRenderer r(w, 5, w.settings, master, nullptr, &sink);
			const NaiveSplatter box;
			master.samplesPerPixelPerPass = SPP;
			const size_t stride = master.channels.stride, y_offset = master.channels.layers[0].offset + 1;
			const double unit = RenderTestScene::seenY(1.0f);
			std::vector<double> before((size_t)(blocks * blocks), 0.0);
			for(int pass = 0; pass < PASSES; ++pass)
			{
				master.fillBucketQueue();
				const uint64_t buckets = master.numBuckets;
				for(uint64_t i = 0; i < buckets; ++i)
					r.renderPass(box, 0, false, print_output);
				master.sampleIndexBase += (int32_t)SPP;
				for(int b = 0; b < blocks * blocks; ++b)
				{
					double sum = 0;
					for(int row = 0; row < BLOCK; ++row)
						for(int i = 0; i < BLOCK; ++i)
						{
							const size_t x = (size_t)(M + (b % blocks) * BLOCK + i), y = (size_t)(M + (b / blocks) * BLOCK + row);
							sum += master.channels.frontData[stride * (x + (size_t)layer * y) + y_offset];
						}
					cpu[(size_t)b].push_back((sum - before[(size_t)b]) / (BLOCK * BLOCK * SPP) / unit);
					before[(size_t)b] = sum;
				}
			}
		}

		// The scene is symmetric left to right and top to bottom, so the two images' row orders
		// need not agree.
		for(int b = 0; b < blocks * blocks; ++b)
		{
			const auto g = meanAndError(gpu[(size_t)b]), c = meanAndError(cpu[(size_t)b]);
			EXPECT_LT(std::fabs(g.first - c.first), 4 * std::sqrt(g.second * g.second + c.second * c.second) + 1e-4)
				<< "block " << b % blocks << ", " << b / blocks << ": " << g.first << " +- " << g.second << " and " << c.first << " +- " << c.second;
		}
	}
}


// A closed diffuse box of albedo rho that emits Le everywhere from its inner faces, the camera
// inside it: every path bounces until Russian roulette (from the fourth scatter on) or the depth
// ends it, and every pixel sees L = Le (1 + rho + rho^2 + ...). The loop runs two steps per unit
// of depth and a path scatters once a step, so the light of its first 2 x depth hits (light
// samples of the last one not traced) adds up to Le (1 - rho^(2 depth)) / (1 - rho). Over many
// passes of one sample per pixel, each pixel's mean (its sum of light over its sum of alpha: the
// box filter's share of samples per pixel varies from pass to pass) must lie within a few of its
// standard errors (from the spread of its passes) of that: the roulette's draws must change from
// pass to pass and from pixel to pixel, or each pixel converges to a value set by its own
// fixed pattern of surviving paths.
TEST_F(GPUKernelsTest, RouletteInAFurnaceLeavesEveryPixelUnbiased)
{
	const float rho = 0.8f, Le = 1.0f;
	const int depth = 10, PASSES = 64;
	newWorld();
	world->settings.gpu_max_depth = depth;
	world->addObject(emittingRoom(rho, Le));
	GPUTileTest::TileHarness h(*world, W, H, context, device, programCacheDir());
	ASSERT_EQ(4u, h.channelCount);

	// Per pixel and pass: the light (Y, in units of the unit spectrum's) and the alpha it got.
	const double unit = unitSpectrumColour()[1];
	std::vector<std::vector<double>> light(W * H), alpha(W * H);
	std::vector<double> light_before(W * H, 0.0), alpha_before(W * H, 0.0);
	for(int pass = 0; pass < PASSES; ++pass)
	{
		h.renderPass(pass, 1);
		for(int i = 0; i < W * H; ++i)
		{
			const double l = (double)h.pixel(i % W, i / W, 1) * h.samplesPerPixel / unit, a = (double)h.pixel(i % W, i / W, 3) * h.samplesPerPixel;
			light[i].push_back(l - light_before[i]);
			alpha[i].push_back(a - alpha_before[i]);
			light_before[i] = l;
			alpha_before[i] = a;
		}
	}

	// The mean of light over alpha and its standard error from the passes' residuals.
	const auto ratioMeanAndError = [&](const std::vector<double>& l, const std::vector<double>& a) {
		double sl = 0, sa = 0;
		for(int p = 0; p < PASSES; ++p)
		{
			sl += l[p];
			sa += a[p];
		}
		const double mean = sl / sa;
		double r2 = 0;
		for(int p = 0; p < PASSES; ++p)
			r2 += (l[p] - mean * a[p]) * (l[p] - mean * a[p]);
		return std::make_pair(mean, std::sqrt(r2 / ((double)PASSES * (PASSES - 1))) / (sa / PASSES));
	};

	const double expected = Le * (1.0 - std::pow(rho, 2 * depth)) / (1.0 - rho);
	std::vector<double> image_light(PASSES, 0.0), image_alpha(PASSES, 0.0);
	double sum_z2 = 0, worst = 0;
	for(int i = 0; i < W * H; ++i)
	{
		double a = 0;
		for(int p = 0; p < PASSES; ++p)
		{
			a += alpha[i][p];
			image_light[p] += light[i][p];
			image_alpha[p] += alpha[i][p];
		}
		ASSERT_GT(a, PASSES / 4) << "pixel " << i % W << ", " << i / W;
		const auto [mean, error] = ratioMeanAndError(light[i], alpha[i]);
		ASSERT_GT(error, 0.0) << "pixel " << i % W << ", " << i / W;
		const double z = (mean - expected) / error;
		sum_z2 += z * z;
		worst = std::max(worst, std::fabs(z));
		EXPECT_LT(std::fabs(z), 5.0) << "pixel " << i % W << ", " << i / W << ": " << mean << " +- " << error << " against " << expected;
	}
	// Over the pixels the squared deviations in standard errors average about 1, and so does the
	// image's mean deviate.
	const double mean_z2 = sum_z2 / (W * H);
	EXPECT_LT(mean_z2, 1.5) << "the largest deviation " << worst << " standard errors";
	EXPECT_GT(mean_z2, 0.5);
	const auto image = ratioMeanAndError(image_light, image_alpha);
	EXPECT_NEAR(expected, image.first, 4 * image.second);
}


// Light cannot enter a closed box. A camera inside one under a bright environment sees nothing
// where it looks at the floor right beside a wall, far from the origin (100 m down, where a
// ray's start is 1 cm off a surface): rays leaving the floor there must not slip through the
// wall, nor shadow rays going on past a null sheet that spans the box 2 cm above the floor (a
// pane fitted to the walls) and meets the wall 1 cm further on. With a lamp inside, the mean
// is the same under the bright environment as with none (light samples of the environment find
// the walls, and no path escapes).
TEST_F(GPUKernelsTest, ClosedBoxKeepsTheEnvironmentOut)
{
	const auto quad = [](const std::array<std::array<float, 3>, 4>& v) {
		return GPUSceneTest::handMesh("quad", { v[0], v[1], v[2], v[3] },
			{ { { 0, 1, 2 }, 0, false, { 0, 0, 0 } }, { { 0, 2, 3 }, 0, false, { 0, 0, 0 } } });
	};
	// The box x in [-2.5, 0], y in [-2.5, 2.5], z in [-100, 6]; the camera at z = 5 looks down
	// at the floor over x in [-view, 0].
	const auto darkBox = [&](float view, bool sheet) {
		world.reset(new World());
		const double up[3] = { 0, 1, 0 }, fwd[3] = { 0, 0, -1 };
		const Camera::SensorSize s = Camera::sensorSizeForImage(view, W, H);
		world->setCamera(new OrthographicCamera(CameraTestUtils::staticKeyframes(Vec4f(-0.5f * view, 0, 5, 1)), up, fwd, s.base_width, s.base_height,
			s.width, s.height, 0.5));
		world->settings.splatter = new NaiveSplatter();
		world->background_emitter = new IsotropicEnvEmitter(new UniformSpectrum(1e6f), 0);
		addBox({ -2.5f, -2.5f, -100.0f }, { 0.0f, 2.5f, 6.0f }, GPUSceneTest::gpuMaterial(1, false, 0.9f), 1);
		if(sheet)
			addMesh(quad({ { { -2.5f, -2.5f, -99.98f }, { 0.0f, -2.5f, -99.98f }, { 0.0f, 2.5f, -99.98f }, { -2.5f, 2.5f, -99.98f } } }),
				GPUSceneTest::gpuMaterial(4, true), 4);
		GPUTileTest::TileHarness h(*world, W, H, context, device, programCacheDir());
		for(int pass = 0; pass < 2; ++pass)
			h.renderPass(pass, 64);
		int lit = 0, seen = 0;
		for(int r = 0; r < H; ++r)
			for(int i = 0; i < W; ++i)
			{
				seen += h.pixel(i, r, 3) > 0.5f;
				for(int k = 0; k < 3; ++k)
					lit += h.pixel(i, r, k) != 0.0f;
			}
		EXPECT_EQ(seen, W * H);
		return lit;
	};
	EXPECT_EQ(darkBox(2e-5f, false), 0) << "beside the wall";
	EXPECT_EQ(darkBox(0.02f, false), 0) << "within a start offset of the wall";
	EXPECT_EQ(darkBox(0.02f, true), 0) << "under the sheet";

	// Around the default camera (at y = -4, looking along +y) with a lamp behind it facing the
	// far wall.
	const auto lampBox = [&](float background) {
		newWorld();
		if(background > 0)
			world->background_emitter = new IsotropicEnvEmitter(new UniformSpectrum(background), 0);
		addBox({ -2.0f, -5.0f, -2.0f }, { 3.0f, 1.0f, 3.0f }, GPUSceneTest::gpuMaterial(1, false, 0.8f), 1);
		addEmitterSquare(squareFacingPlusY(-4.8f, 0.0f, 1.0f, 2.0f, 2.9f), 10.0f, 2);
		GPUTileTest::TileHarness h(*world, W, H, context, device, programCacheDir());
		return passMeanAndError(h, 1, 8, 32);
	};
	const std::pair<double, double> unlit = lampBox(0), bright = lampBox(1e6f);
	EXPECT_GT(unlit.first, 0.01);
	EXPECT_NEAR(unlit.first, bright.first, 5 * std::hypot(unlit.second, bright.second));
}
