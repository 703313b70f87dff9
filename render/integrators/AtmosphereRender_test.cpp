// A planet under its atmosphere, lit by the sun from outside it, traced by the path tracer: the
// scene the sky-data generator builds.

#include "render/integrators/MLTPathTracer.h"

#include "render/integrators/MasterBuffer.h"
#include "render/integrators/SampleSplat.h"
#include "render/world/EmitterTestUtils.h"
#include "render/camera/OrthographicCamera.h"
#include "render/camera/SkyLight.h"
#include "render/geometry/PathSampler.h"
#include "render/geometry/Ray.h"
#include "render/geometry/RaySphere.h"
#include "render/materials/AtmosphereMedium.h"
#include "render/materials/Diffuse.h"
#include "render/materials/Specular.h"
#include "render/spectral/ConstantMatParameters.h"
#include "render/spectral/SpectrumKinds.h"
#include "render/spectral/WavelengthInfo.h"
#include "core/LookupTable2D.h"
#include "core/PCG32.h"
#include "core/SobolDirectionNumbers.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace EmitterTestUtils;

namespace
{

const double PLANET_RADIUS = 6378135.0;

RenderObjectRef sphereObject(double radius, const Reference<Material>& material)
{
	return makeObject(new RaySphere(Vec4f(0, 0, 0, 1), radius), { material }, 1, Vec4f(0, 0, -(float)PLANET_RADIUS, 0));
}

} // namespace


// Looking straight up from the ground with the sun 17 degrees from the zenith: every path
// estimate is finite, and the sky holds more short- than long-wavelength light (Rayleigh
// scattering grows as the wavelength falls).
TEST(AtmosphereRender, HighSunSkyIsBlue)
{
	SobolDirectionNumbers::loadGlobal("."); // the emitter build draws Sobol points
	Veltra::TaskManager task_manager(3);
	std::unique_ptr<World> world(new World());
	world->settings.width = 8;
	world->settings.height = 8;
	world->scene_radius = (float)(PLANET_RADIUS + 80000);
	world->scene_radius_without_cameras = world->scene_radius;

	const Reference<AtmosphereMedium> atmosphere = new AtmosphereMedium("atmosphere", 2, 2.0, Vec4f(0, 0, -(float)PLANET_RADIUS, 1));
	const MaterialSharedSettings shared;
	const Reference<Material> ground = new Diffuse(createConstantSpectrumMatParameter(new UniformSpectrum(0.2f)), nullptr, nullptr, nullptr,
		nullptr, nullptr, 0, false, shared);
	const Reference<Material> boundary = new Specular(true, atmosphere, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
		nullptr, nullptr, shared);
	// The world's shadow rays pass an index-matched medium boundary only when its material
	// transmits light for light sampling, which the delta-only Specular does not claim; without
	// this the sun's light could not reach a scattering point by light sampling.
	boundary->transmits_light = true;
	world->addObject(sphereObject(PLANET_RADIUS, ground));
	world->addObject(sphereObject(PLANET_RADIUS + 80000, boundary));

	const double theta = 0.3;
	const double sun[3] = { std::sin(theta), 0, std::cos(theta) };
	world->setBackgroundEmitter(new SkyLight(sun, 2.0, /*extra_atmospheric=*/true, /*enable_sky=*/false, 0, 0));

	const double up[3] = { 0, 1, 0 }, fwd[3] = { 0, 0, 1 };
	TransformKeyframe k;
	k.translation = Vec4f(0, 0, 2, 0);
	k.rotation = Quatf(0, 0, 0, 1);
	k.stretch = Matrix4f::identity();
	k.time = 0;
	world->setCamera(new OrthographicCamera({ k }, up, fwd, 1, 1, 1, 1, 1));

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
	const std::vector<const Medium*>& camera_media = world->camera->cameraMedia;
	ASSERT_FALSE(camera_media.empty());
	ASSERT_EQ(camera_media.back(), atmosphere.getPointer());

	MasterBuffer master;
	RenderChannelInfo info;
	master.channels.buildLayout(info, (size_t)world->getNumLightLayers(), { "default" }, false);
	PCG32 rng(77, 3);
	MLTPathTracer tracer(*world, master, rng, world->settings);

	// Per 10 nm bin: the sum of lane estimates and their count. Each lane's value estimates the
	// radiance at its wavelength (a path collapsed to its hero lane carries 8 times the weight
	// there and nothing elsewhere; the hero lane is uniform over the eight).
	const int BINS = 31;
	std::vector<double> sum(BINS, 0.0), count(BINS, 0.0);
	int non_finite = 0, scattered = 0;
	SplatList splats;
	const int N = 20000;
	SobolDirectionNumbers::freeGlobal();
	for(int i = 0; i < N; ++i)
	{
		const WavelengthInfo wl(rng.unitRandom());
		LazySampleVector lazy;
		PathSampler sampler(&lazy, &rng);
		tracer.current_media.size = 0;
		for(const Medium* m : camera_media)
			tracer.current_media.push(m);
		for(size_t l = 0; l < tracer.light_layer_sums.size(); ++l)
			tracer.light_layer_sums[l] = SpectralVector(0.f);

		MLTPathTracer::PathStart start;
		start.origin = Vec4f(0, 0, 2, 1);
		start.dir = Vec4f(0, 0, 1, 0);
		start.offset_scale = 1e-4f;
		start.cos_factor = 1;
		start.path_weight = 1;
		start.throughput = SpectralVector(1.f);
		start.time = 0;
		start.first_delta = true;
		start.prev_pdf = 0;
		start.image_x = start.image_y = 0.5f;
		splats.clear();
		scattered += tracer.bounceLoop(start, wl, sampler, splats) ? 1 : 0;

		const SpectralVector L = tracer.light_layer_sums[0];
		for(int j = 0; j < 8; ++j)
		{
			if(!std::isfinite(L[j]))
			{
				++non_finite;
				continue;
			}
			const int b = std::min(BINS - 1, (int)((wl.wavelengths[j] - 390.f) / 10.f));
			sum[(size_t)b] += L[j];
			count[(size_t)b] += 1;
		}
	}

	EXPECT_EQ(non_finite, 0);
	EXPECT_GT(scattered, N / 20); // the zenith optical depth is some tenths
	const auto band = [&](float lo, float hi) {
		double s = 0, c = 0;
		for(int b = 0; b < BINS; ++b)
			if(390 + 10 * b >= lo && 390 + 10 * (b + 1) <= hi)
			{
				s += sum[(size_t)b];
				c += count[(size_t)b];
			}
		return s / c;
	};
	const double blue = band(410, 480), green = band(500, 570), red = band(620, 700);
	EXPECT_GT(blue, 0.0);
	EXPECT_GT(blue, 1.5 * red) << "blue " << blue << ", green " << green << ", red " << red;
	EXPECT_GT(green, red);
}
