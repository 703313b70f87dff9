// The path tracer's estimates without a camera: radiance back along a ray and irradiance at a
// surface point (light-map baking).
#include "render/integrators/MLTPathTracer.h"

#include "render/integrators/SampleSplat.h"
#include "render/integrators/TracerSampling.h"
#include "render/camera/EnvEmitter.h"
#include "render/geometry/PathSampler.h"
#include "render/spectral/SpectralTables.h"
#include "render/spectral/WavelengthInfo.h"
#include "render/world/World.h"

#include <cmath>


using namespace TracerSampling;


void MLTPathTracer::estimateRadiance(const Medium* const* media, size_t num_media, const WavelengthInfo& wl, const Vec4f& origin,
	const Vec4f& dir, PathSampler& sampler, SpectralVector& out)
{
	// The stack holds four media; callers pass at most that many (further ones are dropped).
	current_media.size = 0;
	for(size_t i = 0; i < num_media; ++i)
		if(!current_media.push(media[i]))
			break;
	for(size_t i = 0; i < light_layer_sums.size(); ++i)
		light_layer_sums[i] = SpectralVector(0.f);

	PathStart start;
	start.origin = withW(origin, 1);
	start.dir = dir;
	start.offset_scale = 1e-4f;
	start.cos_factor = 1;
	start.path_weight = 1;
	start.throughput = SpectralVector(0.125f);
	start.time = 0;
	start.first_delta = true;
	start.prev_pdf = 1;
	start.image_x = start.image_y = 0;
	estimate_splats.clear();
	bounceLoop(start, wl, sampler, estimate_splats);

	out = SpectralVector(0.f);
	for(size_t i = 0; i < light_layer_sums.size(); ++i)
		out += light_layer_sums[i];
}


void MLTPathTracer::estimateIrradiance(const Vec4f& pos, float offset_scale, const Vec4f& n, const float* values, uint32_t value_count,
	SplatList& splats, Vec4f* out)
{
	splats.clear();
	lighting_class = 0;
	for(size_t i = 0; i < light_layer_sums.size(); ++i)
	{
		out[i] = Vec4f(0, 0, 0, 0);
		light_layer_sums[i] = SpectralVector(0.f);
	}
	if(any_lighting_channel) // the only case that adds to or reads them
		for(int i = 0; i < 8; ++i)
			channel_sums[i] = SpectralVector(0.f);

	const float time = values[0];
	const WavelengthInfo wl(values[1]);
	float pdf;
	const Vec4f dir = cosineDirectionAbout(n, values[2], values[3], pdf);

	current_media.size = 0;
	current_media.push(world.getVoidMedium());
	PathSampler sampler(values, value_count, &rng, 4);

	// One light sample. The environment's share of the choice follows its illuminance for this
	// normal against the area lights' weight at the point (World::sampleLights).
	const RenderObject* light;
	float q;
	if(world.sampleLights(pos, &n, false, sampler, light, q) && (light || world.background_emitter))
		addLightSample(pos, n, offset_scale, light, q, &n, !settings.capture_direct_sun_illum, wl, time, sampler);

	PathStart start;
	start.origin = applySectionPlanes(world, pos, dir);
	start.dir = dir;
	start.offset_scale = offset_scale;
	start.cos_factor = std::fabs(dot3(n, dir));
	start.path_weight = 1;
	start.throughput = SpectralVector(3.14159265f);
	start.time = time;
	start.first_delta = false;
	start.prev_pdf = pdf;
	start.image_x = start.image_y = 0;
	start.normal = &n;
	alpha_value = region_factor;
	aux_weight = region_factor;
	bounceLoop(start, wl, sampler, splats);

	const float (*xyz_rows)[4] = SpectralXYZWeights[wl.bin_row];
	for(size_t i = 0; i < light_layer_sums.size(); ++i)
		lightValueXYZ(light_layer_sums[i], xyz_rows, settings.clamp_contributions, clamp_limit, out[i]);
}
