/*
 * Follows one light path per sample from the camera, or from a receiver quad, and turns what it
 * gathers into splats for the master buffer. trace does a sample in one call; beginSample,
 * prefetchBegunSample and traceBegunSample split a camera sample so that the first hit's data can
 * be fetched ahead. Either way the sums are cleared, current_media is set, bounceLoop adds light
 * to the sums, and makeSplats writes them out. The sums, media stacks and lighting class are
 * members reused from sample to sample, so one tracer can serve only one thread at a time.
 */
#include "render/integrators/MLTPathTracer.h"

#include "render/integrators/MasterBuffer.h"
#include "render/integrators/TracerSampling.h"
#include "render/integrators/SampleSplat.h"
#include "render/camera/Camera.h"
#include "render/camera/EnvEmitter.h"
#include "render/camera/ToneMapper.h"
#include "render/geometry/DirectionSampling.h"
#include "render/geometry/FullHitInfo.h"
#include "render/geometry/Geometry.h"
#include "render/geometry/PathSampler.h"
#include "render/geometry/Ray.h"
#include "render/materials/Material.h"
#include "render/materials/PhaseFunction.h"
#include "render/spectral/SpectralTables.h"
#include "render/spectral/WavelengthInfo.h"
#include "render/world/RenderObject.h"
#include "render/world/World.h"
#include "core/PCG32.h"

#include <algorithm>
#include <cmath>
#include <limits>


using namespace TracerSampling;

namespace
{

bool isFiniteFloat(float x) { return std::isfinite(x); }

} // namespace


// Most values set here are only placeholders until prepare runs; settings_ itself is replaced
// there by world.settings and lasts only in max_depth_in_force, until setRealtime is called. The
// world's light layers and scene radius and the buffer's channel layout are read at once, so they
// must be set up first. The generator is held by reference and must outlive the tracer.
MLTPathTracer::MLTPathTracer(const World& world_, MasterBuffer& master_buffer_, PCG32& rng_, const RendererSettings& settings_)
:	world(world_),
	master_buffer(master_buffer_),
	rng(rng_),
	region_factor(1),
	inv_region_factor(1),
	alpha_value(1),
	aux_weight(1),
	settings(settings_),
	lighting_class(0),
	max_depth_in_force(settings_.max_depth),
	max_depth(settings_.max_depth),
	white_value(std::numeric_limits<float>::infinity()),
	clamp_limit(std::numeric_limits<float>::infinity()),
	want_first_hit(false),
	want_alpha(false),
	any_aux_channel(false),
	any_lighting_channel(false),
	want_light_transport(true)
{
	prepare();
}


MLTPathTracer::~MLTPathTracer() {}


std::string MLTPathTracer::getStatsText(double, double) { return std::string(); }


void MLTPathTracer::resetStats() {}


// Derives everything that depends on the world's settings, so it has to run again after those
// settings, the number of light layers or the buffer's channels change.
void MLTPathTracer::prepare()
{
	// At least one entry, so that the layer clamp in routeTo and addLightSample has a valid last
	// index even when the world reports no layers.
	light_layer_sums.resize((size_t)std::max(1, world.getNumLightLayers()));
	settings = world.settings;
	max_depth = settings.max_depth;

	// cameraStart multiplies the path's throughput by the factor and hands its inverse to the
	// camera, so the two must be updated together.
	region_factor = buildRegionSampling(settings, regions, region_distribution);
	inv_region_factor = 1 / region_factor;

	any_aux_channel = settings.anyAuxChannelEnabled();
	any_lighting_channel = settings.anyLightingChannelEnabled();
	want_first_hit = settings.render_foreground_alpha || settings.foreground_channel || any_aux_channel || any_lighting_channel;
	want_alpha = settings.render_foreground_alpha || settings.foreground_channel;
	want_light_transport = settings.main_beauty_channel || any_lighting_channel;

	// With no tone mapper, or one that needs image statistics, there is no white level to measure
	// against: the infinite white value then gives an infinite limit for any positive
	// max_contribution, which clamps nothing.
	const ToneMapper* tm = settings.tone_mapper.getPointer();
	if(!tm || tm->needsLuminanceStatistics())
		white_value = std::numeric_limits<float>::infinity();
	else
		white_value = tm->getHalfWhiteLevel(0, 0); // the white value for the clamp (no image statistics)
	clamp_limit = 2 * white_value * settings.max_contribution;

	first_hit_channels.reset(new FirstHitChannels(settings, master_buffer.channels, world.scene_radius));
}


// Overrides the white value taken from the tone mapper; the next prepare puts the tone mapper's
// value back.
void MLTPathTracer::setMaxContributionScale(float scale)
{
	white_value = scale;
	clamp_limit = 2 * scale * settings.max_contribution;
}


// Turning it off returns to max_depth as prepare last read it, so after a change of depth prepare
// has to come first.
void MLTPathTracer::setRealtime(bool on)
{
	max_depth_in_force = on ? REALTIME_MAX_DEPTH : max_depth;
}


// Once the first scattering event has given the path a lighting class, that class wins over the
// caller's sum; 0 means no class yet. A path that was first reflected specularly thus puts all its
// later light in Sum_SpecularReflection, whatever the depth.
void MLTPathTracer::route(const SpectralVector& x, int32_t layer, int kind_sum)
{
	routeTo(x, layer, lighting_class != 0 ? lighting_class : kind_sum);
}


void MLTPathTracer::routeTo(const SpectralVector& x, int32_t layer, int sum)
{
	// A layer out of range is clamped instead of dropped: with two layers, 5 goes to layer 1 and
	// -1 to layer 0, so no light is lost and no index leaves the array.
	const int32_t last = (int32_t)light_layer_sums.size() - 1;
	light_layer_sums[(size_t)std::max(0, std::min(layer, last))] += x;
	if(any_lighting_channel)
		channel_sums[sum] += x;
}


void MLTPathTracer::clearSums()
{
	// Without this reset a path would inherit the class of the sample before it, and route would
	// file its light in the wrong channel.
	lighting_class = 0;
	for(size_t i = 0; i < light_layer_sums.size(); ++i)
		light_layer_sums[i] = SpectralVector(0.f);
	if(any_lighting_channel) // the only case that adds to or reads them
		for(int i = 0; i < 8; ++i)
			channel_sums[i] = SpectralVector(0.f);
}


// Inline: trace and beginSample share it.
[[gnu::always_inline]] inline bool MLTPathTracer::cameraStart(const float* u, const WavelengthInfo* wl, PathSampler& sampler, MediumStack& media, PathStart& start) const
{
	// The six numbers in u have fixed roles that trace and beginSample share: 0 time, 1
	// wavelengths, 2 and 3 image position, 4 and 5 lens position.
	const float time = u[0];
	const Camera& camera = *world.camera;
	CameraRaySample cs;
	camera.sampleRay(cs, Vec2f(start.image_x, start.image_y), Vec2f(u[4], u[5]), time, true, inv_region_factor, settings.vignetting);
	const float cam_weight = settings.vignetting ? cs.vignettingWeight : cs.apertureTransmission * cs.transmissionNorm;
	// A direction or weight that is not finite, or a weight of zero or less, ends the sample here,
	// before it can spread into the sums.
	const float validity = isFiniteDir(cs.rayDir) && isFiniteFloat(cam_weight) && cam_weight > 0 ? 1.f : 0.f;
	if(validity == 0)
		return false;

	// The stack is filled in the order of the camera's list; at the first medium that does not
	// fit, the rest are left out.
	media.size = 0;
	if(cs.cameraMedia)
		for(const Medium* m : *cs.cameraMedia)
			if(!media.push(m))
				break;

	start.dir = cs.rayDir;
	start.origin = applySectionPlanes(world, cs.rayOrigin, cs.rayDir);
	// The eighth shares the sample's weight among the eight wavelength lanes. The collapse step in
	// bounceLoop relies on it when it multiplies the hero lane by 8.
	start.throughput = SpectralVector(cam_weight * region_factor / 8);
	if(settings.aperture_diffraction && !settings.post_process_diffraction)
	{
		// This branch reads wl, which beginSample passes as null. The split calls therefore
		// require that aperture diffraction is off or left to post-processing.
		const Vec2f d = sampler.next2D();
		SpectralVector ap_weights;
		Vec4f new_dir;
		camera.applyDiffraction(new_dir, d, start.dir, *wl, 1, time, ap_weights);
		start.dir = new_dir;
		start.throughput *= ap_weights;
	}
	start.first_delta = true;
	start.prev_pdf = 0;
	start.cos_factor = 1;
	return true;
}


void MLTPathTracer::trace(int32_t x, int32_t y, int32_t width, int32_t height, const float* given_samples, uint32_t given_count,
	LazySampleVector* sample_vector, SplatList& splats, uint32_t& splat_count)
{
	// The outputs are emptied before any early return, so a rejected sample leaves an empty list
	// and a count of 0, not the results of the last one.
	splats.clear();
	splat_count = 0;
	clearSums();

	PathSampler sampler = given_samples ? PathSampler(given_samples, given_count, &rng) : PathSampler(sample_vector, &rng);
	float u[6];
	for(int i = 0; i < 6; ++i)
		u[i] = sampler.next1D();

	const float time = u[0];
	const WavelengthInfo wl(u[1]);

	// Image position.
	float img_u, img_v;
	if(!sampleImagePosition(regions, region_distribution, settings.decorrelatedPixelSampling(), x, y, width, height, u[2], u[3], img_u, img_v))
		return;

	PathStart start;
	start.offset_scale = 1e-4f;
	start.path_weight = 1;
	start.time = time;
	start.image_x = img_u;
	start.image_y = img_v;

	if(!settings.receiver_quad)
	{
		if(!cameraStart(u, &wl, sampler, current_media, start))
			return;
		alpha_value = region_factor;
		aux_weight = region_factor;
	}
	else
	{
		const Vec4f P((float)settings.receiver_quad_pos[0], (float)settings.receiver_quad_pos[1], (float)settings.receiver_quad_pos[2], 1);
		const Vec4f I((float)settings.receiver_quad_i[0], (float)settings.receiver_quad_i[1], (float)settings.receiver_quad_i[2], 0);
		const Vec4f J((float)settings.receiver_quad_j[0], (float)settings.receiver_quad_j[1], (float)settings.receiver_quad_j[2], 0);
		const Vec4f origin = P + I * img_u + J * img_v;
		const Vec4f n = normalise(crossProduct(I, J));

		float pdf;
		const Vec4f dir = cosineDirectionAbout(n, u[4], u[5], pdf);

		// The media have to be in place before receiverDirectLight, whose shadow rays start from a
		// copy of this stack. An empty list falls back to the void medium.
		current_media.size = 0;
		for(const Medium* m : world.receiver_media)
			if(!current_media.push(m))
				break;
		if(current_media.size == 0)
			current_media.push(world.getVoidMedium());

		start.origin = applySectionPlanes(world, origin, dir);
		start.dir = dir;
		// Directions are drawn with density cos / pi, so the weight cos / pdf is pi for each of
		// them. There is no division by 8, since makeSplats files each wavelength lane in its own
		// bucket in this mode.
		start.throughput = SpectralVector(3.14159265f);
		// Marking the start as non-delta, with its density, makes the loop weigh light found by
		// the first ray against receiverDirectLight. Treated as delta, that light would be counted
		// in full twice.
		start.first_delta = false;
		start.prev_pdf = pdf;
		start.cos_factor = std::fabs(dot3(n, dir));
		alpha_value = region_factor;
		aux_weight = region_factor;

		sampler.index = 6;
		receiverDirectLight(origin, n, wl, time, sampler);
	}

	const bool scattered = bounceLoop(start, wl, sampler, splats);
	makeSplats(img_u, img_v, wl, scattered, splats);
	splat_count = (uint32_t)splats.size();
}


// Draws the camera numbers and finds the first hit without touching the sums or current_media;
// everything goes into b, so several samples can be begun before the first is traced. It always
// starts at the camera and ignores the receiver quad. The ray must be built just as bounceLoop
// builds its first one, since the loop completes the stored hit with its own ray direction.
void MLTPathTracer::beginSample(const float* given_samples, uint32_t given_count, BegunSample& b)
{
	b.sampler = PathSampler(given_samples, given_count, &rng);
	float u[6];
	for(int i = 0; i < 6; ++i)
		u[i] = b.sampler.next1D();
	// Only the number is kept; traceBegunSample builds the wavelengths from it.
	b.wavelength_value = u[1];
	b.first.object = nullptr;
	b.first.dist = -1;
	PathStart& start = b.start;
	start.offset_scale = 1e-4f;
	start.path_weight = 1;
	start.time = u[0];
	b.valid = sampleImagePosition(regions, region_distribution, settings.decorrelatedPixelSampling(), -1, -1, -1, -1, u[2], u[3],
		start.image_x, start.image_y) && cameraStart(u, nullptr, b.sampler, b.media, start);
	if(!b.valid)
		return;
	// The bounce loop's first ray.
	world.intersectRay(makeRay(start.origin, start.dir, startOffset(start.offset_scale, start.cos_factor), MAX_FLOAT), start.time, true,
		b.first);
	world.prefetchHitRecord(b.first, 0);
}


void MLTPathTracer::prefetchBegunSample(const BegunSample& b) const
{
	if(b.valid)
		world.prefetchHitRecord(b.first, 1);
}


// Finishes a begun sample. The loop goes on drawing from b.sampler after the numbers already used,
// so a sample can be traced only once per beginSample.
void MLTPathTracer::traceBegunSample(BegunSample& b, SplatList& splats, uint32_t& splat_count)
{
	splats.clear();
	splat_count = 0;
	clearSums();
	if(!b.valid)
		return;
	const WavelengthInfo wl(b.wavelength_value);
	current_media = b.media;
	alpha_value = region_factor;
	aux_weight = region_factor;
	const bool scattered = bounceLoop(b.start, wl, b.sampler, splats, &b.first);
	makeSplats(b.start.image_x, b.start.image_y, wl, scattered, splats);
	splat_count = (uint32_t)splats.size();
}


void MLTPathTracer::receiverDirectLight(const Vec4f& pos, const Vec4f& n, const WavelengthInfo& wl, float time, PathSampler& sampler)
{
	if(world.light_list.empty())
		return;
	const RenderObject* light;
	// With a single entry no random number is spent and the selection probability stays 1. A null
	// entry in the list stands for the environment.
	float q = 1;
	if(world.light_list.size() == 1)
		light = world.light_list[0];
	else
	{
		const int i = world.light_distribution.sample(sampler.next1D(), q);
		light = world.light_list[(size_t)i];
	}
	if(!light && !world.background_emitter)
		return;
	addLightSample(pos, n, 1e-4f, light, q, nullptr, false, wl, time, sampler);
}


// Adds one light sample for a receiver point straight to the layer sums, without route, so the
// lighting channels get nothing from it. A null light means the environment, which the caller must
// have checked to exist; q is the probability with which the light was picked.
void MLTPathTracer::addLightSample(const Vec4f& pos, const Vec4f& n, float a, const RenderObject* light, float q, const Vec4f* env_normal,
	bool skip_sun, const WavelengthInfo& wl, float time, PathSampler& sampler)
{
	const int32_t last_layer = (int32_t)light_layer_sums.size() - 1;
	SpectralVector T;
	float g, g_rev;
	if(!light)
	{
		EnvEmitterSample es;
		if(!world.background_emitter->sampleDirection(sampler, wl, env_normal, false, es))
			return;
		if(skip_sun && es.sampled_sun)
			return;
		const float pdf = es.pdf * q;
		const float dn = dot3(es.dir, n);
		if(dn <= 0)
			return;
		shadow_media = current_media;
		const Ray ray = makeRay(pos, es.dir, startOffset(a, std::fabs(dn)), MAX_FLOAT);
		if(!world.traceShadowRay(ray, time, wl, false, shadow_media, false, false, sampler, false, T, g, g_rev))
			return;
		const float c = std::max(dn, 0.f) / 3.14159265f * g;
		// The power heuristic with the division by the light's density folded in: pdf / (pdf^2 +
		// c^2) equals pdf^2 / (pdf^2 + c^2) / pdf. With pdf 0.3 and c 0.1 this is 0.3 / 0.1 = 3,
		// which is the share 0.9 times 1 / 0.3. c is the density with which the cosine sampling in
		// trace would have found the same direction.
		const float w = pdf / (pdf * pdf + c * c) * std::fabs(dn) * world.env_scale;
		if(isFiniteFloat(w))
			light_layer_sums[(size_t)std::max(0, std::min(es.layer, last_layer))] += es.radiance * T * w;
		return;
	}

	LightSample ls;
	if(!light->sampleLightPoint(world.background_emitter.getPointer(), sampler, wl, time, pos, ls))
		return;
	Vec4f to = ls.pos - pos;
	to.w = 0;
	const float dist2 = dot3(to, to);
	const float dist = std::sqrt(dist2);
	const Vec4f d = to / dist;
	const float dn = dot3(d, n);
	if(dn <= 0)
		return;
	shadow_media = current_media;
	const Ray ray = makeRay(pos, d, startOffset(a, std::fabs(dn)), dist);
	if(!world.traceShadowRay(ray, time, wl, false, shadow_media, false, false, sampler, false, T, g, g_rev))
		return;
	// Turns the density per area into one per solid angle, so that it can be compared with c. A
	// light seen exactly edge-on divides by zero; the finiteness test below then drops the sample.
	const float p = ls.area_pdf * q * dist2 / std::fabs(dot3(ls.normal, d));
	const float c = std::max(dn, 0.f) / 3.14159265f * g;
	const float w = p / (p * p + c * c) * std::fabs(dn);
	if(isFiniteFloat(w))
		light_layer_sums[(size_t)std::max(0, std::min(ls.light_layer, last_layer))] += ls.emitted_radiance * T * w;
}


void MLTPathTracer::makeSplats(float u, float v, const WavelengthInfo& wl, bool scattered, SplatList& splats) const
{
	// With foreground alpha on, a path that met nothing writes no splats at all, so environment
	// light already in the sums does not reach the image.
	if(settings.render_foreground_alpha && !scattered)
		return;
	const RenderChannels& ch = master_buffer.channels;
	if(settings.receiver_quad)
	{
		if(!ch.spectral.isPresent())
			return;
		const int N = settings.receiver_num_wavelength_buckets;
		for(size_t l = 0; l < light_layer_sums.size(); ++l)
			for(int i = 0; i < 8; ++i)
			{
				// Splits 390 to 700 nm into N equal buckets. With N = 31 a bucket is 10 nm wide,
				// and 555 nm gives floor(165 * 31 / 310) = 16. Wavelengths outside the range are
				// skipped, and all light layers add to the same buckets.
				const int b = (int)std::floor((wl.wavelengths[i] - 390) * N / 310);
				if(b < 0 || b >= N)
					continue;
				appendSplat(splats, u, v, N * light_layer_sums[l][i], (uint16_t)(ch.spectral.offset + b), SplatKind_Auxiliary1);
			}
		return;
	}

	// The channel sums are passed only when a lighting channel is on; otherwise clearSums and
	// routeTo never touch them.
	splatSampleSums(settings, ch, u, v, wl, light_layer_sums.data(), light_layer_sums.size(), any_lighting_channel ? channel_sums : nullptr,
		clamp_limit, splats);

	if(want_alpha && scattered && ch.alpha.isPresent())
		appendSplat(splats, u, v, alpha_value, (uint16_t)ch.alpha.offset, SplatKind_Light1);
}


// The random walk. Result: false when the walk leaves the scene or reaches an exit portal
// before any scattering event, and after a failed change of the current media at an inactive
// interface or a failed media check; otherwise true.
bool MLTPathTracer::bounceLoop(const PathStart& start, const WavelengthInfo& wl, PathSampler& sampler, SplatList& splats,
	const RayIntersection* first)
{
	// The prev_ values describe the last real scattering event, not the last surface met: inactive
	// interfaces and pass-through surfaces move origin but leave prev_pos, prev_normal and
	// prev_delta alone. The weights for light hit by chance depend on this, since they must be
	// compared with the light sampling done at that event. Only the prev_object, prev_prim and
	// prev_coords group follows each surface crossed.
	const int k = wl.hero_lane;
	Vec4f origin = start.origin;
	Vec4f dir = start.dir;
	float a = start.offset_scale;
	float c = start.cos_factor;
	Vec4f origin_n(0, 0, 0, 0); // the geometric normal of the surface the ray leaves, 0 off surfaces
	float path_weight = start.path_weight;
	SpectralVector throughput = start.throughput;
	const float time = start.time;

	int n = 0; // scattering events so far
	int non_delta_count = 0;
	Vec4f prev_pos = origin;
	Vec4f prev_normal = start.normal ? *start.normal : Vec4f(0, 0, 0, 0);
	bool has_prev_normal = start.normal != nullptr;
	bool prev_transmits = false;
	bool prev_delta = start.first_delta;
	float prev_pdf = start.prev_pdf;
	bool from_medium = false;
	bool prev_on_surface = false;
	const RenderObject* prev_object = nullptr;
	uint32_t prev_prim = 0;
	float prev_coords[2] = { 0, 0 };
	bool scattered = false;
	bool collapsed = false;
	bool first_aux_written = false;

	// Drops to the hero wavelength when the path's course holds for that one alone. Eight lanes of
	// 0.125 become one lane of 1, so the sum over the lanes keeps its expected value. It may
	// happen only once per path, as a second call would multiply by 8 again.
	const auto collapse = [&]() {
		if(collapsed)
			return;
		const float h = throughput[k] * 8;
		throughput = SpectralVector(0.f);
		throughput[k] = h;
		collapsed = true;
	};
	const auto bySum = [&](int index) { return index == 0 ? (int)Sum_Emission : index == 1 ? (int)Sum_Direct : (int)Sum_Indirect; };
	const VoidMedium* void_medium = world.getVoidMedium();
	const EnvEmitter* env = world.background_emitter.getPointer();

	FullHitInfo hit;
	while(true)
	{
		// A zero normal marks a start at the camera, the receiver or a point inside a medium,
		// where the offset is taken along the ray; otherwise the surface normal decides it.
		const bool off_surface = origin_n.x == 0 && origin_n.y == 0 && origin_n.z == 0;
		const Ray ray = off_surface ? makeRay(origin, dir, startOffset(a, c), MAX_FLOAT) : makeSurfaceRay(origin, origin_n, a, dir);
		double hit_dist;
		if(first) // the first ray's hit, found beforehand
		{
			hit_dist = world.completeHit(*first, time, ray.dir, hit);
			first = nullptr;
		}
		else
			hit_dist = world.traceRay(ray, time, n == 0, hit);

		// Tested before the miss case, so that a broken ray does not pick up environment light as
		// an escaping one would.
		if(hit_dist == World::UNTRACEABLE_RAY) // a broken origin or direction: nothing more is seen
			return scattered;
		if(hit_dist < 0)
		{
			if(env)
			{
				// The normal is withheld after a medium event, since light sampling there used
				// none either.
				const Vec4f* N = (from_medium || !has_prev_normal) ? nullptr : &prev_normal;
				EnvEmitterEvalResult r;
				env->evaluate(dir, wl, N, prev_transmits, !prev_delta, r);
				float w = 1;
				if(!prev_delta)
				{
					// P has to be the probability with which the last event would have picked the
					// environment: fixed for medium events, 1 where there are no area lights,
					// dependent on position otherwise.
					float P;
					if(from_medium)
						P = world.env_selection_probability;
					else if(world.area_lights.empty())
						P = 1;
					else
						P = world.lightSelectionWeight(prev_pos, N, prev_transmits);
					// Power heuristic seen from the scattering side. With r.pdf * P = 0.5 and
					// prev_pdf = 1 the ratio is 0.5 and w is 0.8; the light sample at the last
					// event carries the other 0.2. After a delta event w stays 1, because no light
					// sample could have found this direction.
					const float ratio = r.pdf * P / prev_pdf;
					w = 1 / (ratio * ratio + 1);
				}
				route(r.radiance * throughput * (w * world.env_scale), r.layer, bySum(n));
			}
			if(n == 0 && settings.depth_channel && settings.normalise_depth_channel)
				splatEscapedDepth(*first_hit_channels, start.image_x, start.image_y, aux_weight, splats);
			return scattered;
		}

		const float t = (float)hit_dist;

		// A primitive hit again right where the last event was: a self-intersection, unless
		// the geometry's primitives are curved and the hit lies elsewhere on it.
		if(prev_on_surface && hit.hitobject == prev_object && hit.hitinfo.sub_elem_index == prev_prim)
		{
			// On curved primitives a second hit counts as real when it lies at least 0.01 away in
			// surface coordinates: du = 0.03, dv = 0 gives 0.0009 and goes on, while du = 0.005
			// gives 0.000025 and ends the walk. On flat primitives every repeat ends it.
			const float du = hit.hitinfo.sub_elem_coords[0] - prev_coords[0];
			const float dv = hit.hitinfo.sub_elem_coords[1] - prev_coords[1];
			if(!(hit.geometry && hit.geometry->sub_elements_curved && du * du + dv * dv >= 1e-4f))
				return true;
		}

		// The segment through the innermost medium.
		const Medium* M = current_media.current();
		SpectralVector seg_weight(1.f);
		float seg_pdf = 1;
		bool medium_event = false;
		float scatter_dist = MAX_FLOAT;
		if(M && M != void_medium)
		{
			float rev_pdf;
			if(M->phase_function)
			{
				// A distance shorter than t means the path scatters before it reaches the surface.
				// Otherwise the surface event below takes over, with seg_weight and seg_pdf
				// accounting for the passage.
				scatter_dist = M->sampleScatterDistance(origin, dir, wl, sampler, t, seg_weight, from_medium, seg_pdf, rev_pdf);
				if(M->scattering_varies)
					collapse();
				medium_event = scatter_dist < t;
			}
			else
				M->evalTransmittance(origin, dir, t, wl, collapsed, sampler, seg_weight, from_medium, false, seg_pdf, rev_pdf);
		}

		if(medium_event)
		{
			const PhaseFunction& phase = *M->phase_function;
			const Vec4f pos = withW(origin + dir * scatter_dist, 1);
			scattered = true;
			if(phase.wavelength_dependent)
				collapse();

			// Next-event estimation from the scattering point.
			if(!world.light_list.empty())
			{
				float q = 1;
				int index = 0;
				if(world.light_list.size() > 1)
					index = world.light_distribution.sample(sampler.next1D(), q);
				// Light is sampled before throughput takes in this segment, which is why the
				// contributions below multiply by seg_weight themselves.
				const RenderObject* light = world.light_list[(size_t)index];
				SpectralVector contribution(0.f);
				int32_t layer = 0;
				bool lit = false;
				SpectralVector T, value;
				float g, g_rev, phase_pdf;
				if(light)
				{
					LightSample ls;
					const Reference<RenderObject::EmitterInfo>& info = light->getEmitterInfo();
					// A shadow ray runs straight, so a light is tried only where the medium around
					// it has the same refractive index as M. A light with no medium recorded, and
					// the environment, count as index 1.
					const float light_ior = (info && !info->containing_media.empty()) ? info->containing_media.back()->ior : 1.f;
					if(light_ior == M->ior && light->sampleLightPoint(env, sampler, wl, time, pos, ls))
					{
						Vec4f to = ls.pos - pos;
						to.w = 0;
						const float dist2 = dot3(to, to);
						const float dist = std::sqrt(dist2);
						const Vec4f L = to / dist;
						shadow_media = current_media;
						const Ray shadow_ray = makeRay(pos, L, 4 * a, dist);
						if(world.traceShadowRay(shadow_ray, time, wl, collapsed, shadow_media, true, false, sampler, false, T, g, g_rev))
						{
							phase.evaluate(pos, dir, L, wl, false, value, phase_pdf);
							const float cos_light = std::fabs(dot3(ls.normal, L));
							const float D = dist2 * ls.area_pdf * q;
							// r is the phase function's density over the light's, both per solid
							// angle, and w combines the heuristic with the division by the light's
							// density. With D = 2, cos_light = 1 and phase_pdf * g = 1, r is 0.5
							// and w is 1 / (1.25 * 2) = 0.4, that is 0.8 times 1 / 2.
							const float r = phase_pdf * g * cos_light / D;
							const float w = cos_light / ((r * r + 1) * D);
							if(isFiniteFloat(w))
							{
								contribution = T * ls.emitted_radiance * throughput * seg_weight * value * w;
								layer = ls.light_layer;
								lit = true;
							}
						}
					}
				}
				else if(env && M->ior == 1)
				{
					EnvEmitterSample es;
					if(env->sampleDirection(sampler, wl, nullptr, false, es))
					{
						shadow_media = current_media;
						const Ray shadow_ray = makeRay(pos, es.dir, 4 * a, MAX_FLOAT);
						if(world.traceShadowRay(shadow_ray, time, wl, collapsed, shadow_media, true, false, sampler, false, T, g, g_rev))
						{
							phase.evaluate(pos, dir, es.dir, wl, false, value, phase_pdf);
							const float P = es.pdf * q;
							const float r = phase_pdf * g / P;
							const float w = world.env_scale / ((r * r + 1) * P);
							if(isFiniteFloat(w))
							{
								contribution = T * es.radiance * throughput * seg_weight * value * w;
								layer = es.layer;
								lit = true;
							}
						}
					}
				}
				if(lit)
				{
					// lighting_class is updated for this event only further down, so the sum is
					// chosen here by the same rules and given to routeTo; route would still use
					// the old class.
					const int target = n == 0 ? (int)Sum_ParticipatingMedia
						: (n == 1 && (lighting_class == Sum_Refraction || lighting_class == Sum_Transmission)) ? (int)Sum_SubsurfaceScattering
						: lighting_class != 0 ? lighting_class : (int)Sum_Indirect;
					routeTo(contribution, layer, target);
				}
			}

			// The new direction.
			Vec4f new_dir;
			SpectralVector value;
			float phase_pdf;
			phase.sampleDirection(new_dir, sampler, pos, dir, wl, value, phase_pdf);
			// Written as a negation so that a NaN density ends the walk too.
			if(!(phase_pdf > 0))
				return true;
			SpectralVector weights = value * seg_weight * (1 / phase_pdf);

			if(n == 0)
				lighting_class = Sum_ParticipatingMedia;
			else if(n == 1 && (lighting_class == Sum_Refraction || lighting_class == Sum_Transmission))
				lighting_class = Sum_SubsurfaceScattering;

			if(n >= 3)
			{
				// Russian roulette from the fourth event on. A weight of 0.25 gives m = 0.5: half
				// the walks end and the others continue with 0.5, so the mean stays 0.25. After a
				// collapse only the hero lane counts, since the other lanes carry nothing.
				const float m = std::max(collapsed ? weights[k] : weights.maxVal(), 0.5f);
				if(m < 0.99f)
				{
					if(sampler.next1D() >= m)
						return true;
					weights *= 1 / m;
				}
			}

			// Every sixteenth event: a point whose media do not lead back to the vacuum means
			// the current media went astray (an unclosed or overlapping volume).
			if(n % 16 == 15)
			{
				// The test works on a copy, because current_media must still describe this point
				// if the walk goes on.
				shadow_media = current_media;
				if(!world.mediumStackEscapesToVacuum(pos, sampler.next2D(), shadow_media, time))
					return false;
			}

			throughput *= weights;
			path_weight *= weights[k];
			++n;
			from_medium = true;
			origin = pos;
			dir = new_dir;
			c = 1;
			origin_n = Vec4f(0, 0, 0, 0);
			prev_pos = pos;
			has_prev_normal = false;
			prev_transmits = false;
			prev_pdf = phase_pdf;
			prev_delta = false;
			prev_on_surface = false;
			// Rounding errors build up in the direction over many events, so long walks bring it
			// back to unit length.
			if(n > 20)
				dir = normalise(dir);
			// The check follows the increment: with a depth of 2 the third event still takes its
			// light sample, but no further ray leaves it.
			if(n > max_depth_in_force)
				return true;
			continue;
		}

		// Surface event.
		throughput *= seg_weight;
		// The chance of crossing the medium unscattered is part of the density with which this
		// surface was reached, so it must be in prev_pdf before the emission weight is worked out.
		prev_pdf *= seg_pdf;

		const Material* mat = hit.material;
		const Medium* mat_medium = mat->internal_medium;
		const Vec4f& N_g = hit.geometric_normal;
		const float dir_dot_ng = dot3(dir, N_g);
		const Vec4f N_g_in = dir_dot_ng < 0 ? N_g : -N_g; // towards the side the ray came from
		const Vec4f& N_s = hit.shading_normal;
		const Vec4f pos = hit.hitpos;
		// With an internal medium the stack decides whether the ray enters, not the normal, so the
		// bookkeeping does not depend on how the mesh is oriented.
		const bool entering = mat_medium ? !current_media.contains(mat_medium) : dir_dot_ng < 0;
		const bool two_sided = mat->transmits_light;

		if(hit.emitting)
		{
			EmissionEval ev;
			hit.hitobject->evalLightSample(world, hit, -dir, wl, time, ev);
			float w = 1;
			if(!prev_delta)
			{
				float light_prob = 0;
				if(from_medium)
				{
					const Reference<RenderObject::EmitterInfo>& info = hit.hitobject->getEmitterInfo();
					light_prob = info ? info->selection_probability : 0;
				}
				else
					light_prob = world.evalLightPdf(prev_pos, has_prev_normal ? &prev_normal : nullptr, prev_transmits, hit.hitobject);
				Vec4f d = pos - prev_pos;
				d.w = 0;
				// The light sampling's density, converted from area to solid angle, over the
				// scattering's. With light_prob 1, area_pdf 0.25, a distance of 2, a head-on hit
				// and prev_pdf 1, p is 1 and w is 0.5. The distance runs from prev_pos, so it
				// spans any interfaces crossed on the way. An infinite p gives w = 0; only NaN
				// falls back to 1.
				const float p = light_prob * ev.area_pdf * dot3(d, d) / (std::fabs(dir_dot_ng) * prev_pdf);
				w = 1 / (p * p + 1);
				if(!isFiniteFloat(w))
					w = 1;
			}
			route(ev.emitted_radiance * throughput * w, ev.light_layer, bySum(n));
		}

		// Emission has been added by now, so a surface that only emits still gives its light. It
		// counts as foreground, while an exit portal met first does not.
		if(mat->scatters_nothing)
			return scattered || mat->type_id != Material::ExitPortalMaterialType;

		// An interface of a medium of lower precedence than the current one is inactive.
		if(M && M != void_medium && mat_medium && mat_medium->precedence < M->precedence)
		{
			// Only the stack changes here: the ray keeps its direction, the crossing is not
			// counted in n, and no material is evaluated.
			const bool ok = entering ? current_media.push(mat_medium) : current_media.remove(mat_medium);
			if(!ok)
				return false;
			origin = pos;
			a = hit.ray_offset;
			c = std::fabs(dir_dot_ng);
			origin_n = N_g;
			prev_on_surface = true;
			prev_object = hit.hitobject;
			prev_prim = hit.hitinfo.sub_elem_index;
			prev_coords[0] = hit.hitinfo.sub_elem_coords[0];
			prev_coords[1] = hit.hitinfo.sub_elem_coords[1];
			continue;
		}

		// Next-event estimation. A light sample that gets through evaluates the material against
		// the way back (prepareFixedB where the model has that form): the scattering below then
		// reads the direction-free part (the Lambertian albedo) from it instead of working it out again.
		FixedBSDFEval fixed;
		bool has_fixed = false;
		// A purely delta material has no density for a sampled light direction. Its light is found
		// by the scattered ray instead, which then carries full weight because prev_delta is set.
		if(mat->hasNonDeltaComponent(hit))
		{
			const RenderObject* light;
			float q;
			if(world.sampleLights(pos, &N_s, two_sided, sampler, light, q))
			{
				Vec4f L;
				bool have_dir = false;
				SpectralVector radiance;
				int32_t layer = 0;
				float light_pdf = 0; // solid angle (area lights: converted below)
				float dist = MAX_FLOAT;
				float cos_light = 1;
				Vec4f light_point(0, 0, 0, 1), light_normal(0, 0, 0, 0);
				if(light)
				{
					LightSample ls;
					if(light->sampleLightPoint(env, sampler, wl, time, pos, ls))
					{
						light_point = ls.pos;
						light_normal = ls.normal;
						Vec4f to = ls.pos - pos;
						to.w = 0;
						const float dist2 = dot3(to, to);
						dist = std::sqrt(dist2);
						L = to / dist;
						cos_light = std::fabs(dot3(ls.normal, L));
						// From area to solid angle: area_pdf 0.5, q 0.5, a distance of 2 and
						// cos_light 0.5 give 0.25 * 4 / 0.5 = 2. At cos_light = 0 the density is
						// infinite and the weight below is not finite, so the sample is dropped.
						light_pdf = ls.area_pdf * q * dist2 / cos_light;
						radiance = ls.emitted_radiance;
						layer = ls.light_layer;
						have_dir = true;
					}
				}
				else if(env)
				{
					EnvEmitterSample es;
					if(env->sampleDirection(sampler, wl, &N_s, two_sided, es))
					{
						L = es.dir;
						light_pdf = es.pdf * q;
						radiance = es.radiance * world.env_scale;
						layer = es.layer;
						have_dir = true;
					}
				}

				// Positive on the side the ray came from. Light from behind is used only if the
				// material transmits, and the shadow ray then has to cross the surface's medium
				// boundary first, in a copy of the stack.
				const float cos_surf = have_dir ? dot3(L, N_g_in) : 0.f;
				if(have_dir && (cos_surf > 0 || two_sided))
				{
					shadow_media = current_media;
					bool ok = true;
					if(cos_surf < 0 && mat_medium)
						ok = entering ? shadow_media.push(mat_medium) : shadow_media.remove(mat_medium);
					if(!ok)
						return true;
					const Ray shadow_ray = light ? makeConnectionRay(pos, N_g, hit.ray_offset, light_point, light_normal, lightPointRayOffset(light_point))
												 : makeSurfaceRay(pos, N_g, hit.ray_offset, L);
					SpectralVector T;
					float g, g_rev;
					// Where no surface passes a ray and the ray crosses no medium, what traceShadowRay
					// would find is visibility alone.
					bool visible;
					if(world.shadowRaysOpaqueIn(shadow_media))
					{
						visible = world.traceShadowRayOpaque(shadow_ray.origin, shadow_ray.dir, shadow_ray.max_t, time);
						T = SpectralVector(1.f);
						g = g_rev = 1;
					}
					else
						visible = world.traceShadowRay(shadow_ray, time, wl, collapsed, shadow_media, false, false, sampler, false, T, g, g_rev);
					if(visible)
					{
						EvaluateBSDFArgs args;
						args.time = time;
						args.use_shading_normals = true;
						args.a_is_in_external_medium = dot3(L, N_g) > 0;
						EvalBSDFResults br;
						br.bsdfs = SpectralVector(0.f); // a model that answers nothing leaves them as they are
						br.p_a_given_b = br.p_b_given_a = 0;
						has_fixed = mat->prepareFixedB(args, hit, -dir, wl, fixed);
						if(has_fixed)
							fixed.eval(L, br);
						else
							mat->evaluateBSDF(args, hit, L, -dir, wl, false, br);
						// g extends the material's density over the shadow ray's passage, as
						// seg_pdf does for prev_pdf when a scattered ray reaches a light.
						const float pm = br.p_a_given_b * g;
						const float w = light_pdf / (light_pdf * light_pdf + pm * pm) * std::fabs(cos_surf);
						if(isFiniteFloat(w))
							route(radiance * T * br.bsdfs * throughput * w, layer, n == 0 ? (int)Sum_Direct : (int)Sum_Indirect);
					}
				}
			}
		}

		// Scattering.
		ScatterArgs sargs;
		sargs.geometric_normal = N_g_in;
		sargs.time = time;
		sargs.use_shading_normals = true;
		sargs.entering_medium = entering;
		// fixed is filled only when a light sample got through and the material supports that
		// form; in all other cases scatter must not read it.
		sargs.fixed = has_fixed ? &fixed : nullptr;
		ScatterResults sr;
		const bool sampled = mat->scatter(sargs, sampler, hit, wl, dir, false, false, sr);
		// Exact comparison is intended: only a direction handed back unchanged counts as passing
		// through.
		const bool pass_through = sampled && sr.dir.x == dir.x && sr.dir.y == dir.y && sr.dir.z == dir.z;
		const bool arch_glass = mat->type_id == Material::ArchGlassType;

		if(any_aux_channel)
		{
			// This block comes before the walk can end for lack of a scattered direction, so
			// absorbing surfaces still reach the auxiliary channels. path_weight does not yet
			// include this event's own weight.
			const bool first_hit = n == 0 && !(pass_through && !arch_glass);
			FirstHitRecord rec;
			rec.hit = &hit;
			rec.shading_normal = N_s;
			rec.pre_bump_normal = hit.pre_bump_normal;
			rec.position = pos;
			rec.object_mask_index = hit.hitobject->mask_index;
			const float w = path_weight * aux_weight;
			Vec4f d = pos - prev_pos;
			d.w = 0;
			splatFirstHitEvent(*first_hit_channels, settings.trace_through_trans_mats_for_channels, start.image_x, start.image_y, rec,
				std::sqrt(dot3(d, d)), w, first_hit, sampled && !sr.sampled_delta && non_delta_count == 0, first_aux_written, splats);
		}

		if(!sampled)
			return true;

		// Both directions on the same side of the normal's plane mean the path crosses the
		// surface: -0.8 going in and -0.5 going out give 0.4, a transmission, while -0.8 and 0.5
		// give a reflection.
		const bool transmission = dot3(sr.dir, N_g) * dir_dot_ng > 0;
		SpectralVector weights = sr.bsdf;

		if(transmission)
		{
			if(mat_medium)
			{
				// Done before the pass-through case, so that surfaces which do not bend the ray
				// still switch the medium.
				const bool ok = entering ? current_media.push(mat_medium) : current_media.remove(mat_medium);
				if(!ok)
					return true;
			}
			// The new direction holds for the hero wavelength alone. The light sample above was
			// taken earlier and could still use all lanes.
			if(mat->is_dispersive)
				collapse();
		}

		if(pass_through)
		{
			// The event is folded into the one before it: prev_pdf is multiplied, not replaced, so
			// the next light hit is still weighed against sampling at the last real event. Only
			// arch glass counts towards the depth, which bounds a walk through many panes.
			prev_pdf *= sr.p_out_given_in;
			throughput *= weights;
			path_weight *= weights[k];
			origin = pos;
			a = hit.ray_offset;
			c = std::fabs(dir_dot_ng);
			origin_n = N_g;
			prev_on_surface = true;
			prev_object = hit.hitobject;
			prev_prim = hit.hitinfo.sub_elem_index;
			prev_coords[0] = hit.hitinfo.sub_elem_coords[0];
			prev_coords[1] = hit.hitinfo.sub_elem_coords[1];
			if(arch_glass)
			{
				++n;
				if(n > max_depth_in_force)
					return true;
			}
			continue;
		}

		if(n == 0)
		{
			// A non-specular reflection leaves the class at 0, so route keeps sorting such paths
			// into emission, direct and indirect light by depth.
			if(!transmission)
			{
				if(sr.sampled_specular)
					lighting_class = Sum_SpecularReflection;
			}
			else
				lighting_class = sr.sampled_specular ? Sum_Refraction : Sum_Transmission;
		}
		// Delta transmission does not count as scattering, so empty background seen through clear
		// glass stays transparent in the alpha.
		if(!transmission || !sr.sampled_delta)
			scattered = true;

		if(n > 2 && mat->do_russian_roulette)
		{
			const float m = std::max(0.5f, weights.maxVal());
			if(m <= 0.99f)
			{
				if(sampler.next1D() >= m)
					return true;
				weights *= 1 / m;
			}
		}

		if(!sr.sampled_delta)
		{
			++non_delta_count;
			// With only first-hit channels wanted, the walk is needed just as far as the first
			// non-delta surface, whose channels were written above.
			if(!want_light_transport)
				return true;
		}

		throughput *= weights;
		path_weight *= weights[k];
		origin = pos;
		dir = sr.dir;
		a = hit.ray_offset;
		c = std::fabs(dot3(dir, N_g));
		origin_n = N_g;
		prev_pos = pos;
		// The shading normal is kept because sampleLights was given the same one; evalLightPdf
		// must see the same inputs to return the matching probability.
		prev_normal = N_s;
		has_prev_normal = true;
		prev_transmits = two_sided;
		prev_delta = sr.sampled_delta;
		// A real scattering event starts a new density, unlike the pass-through case, which goes
		// on multiplying the old one.
		prev_pdf = sr.p_out_given_in;
		from_medium = false;
		prev_on_surface = true;
		prev_object = hit.hitobject;
		prev_prim = hit.hitinfo.sub_elem_index;
		prev_coords[0] = hit.hitinfo.sub_elem_coords[0];
		prev_coords[1] = hit.hitinfo.sub_elem_coords[1];
		++n;

		if(n > 20)
			dir = normalise(dir);
		if(n > max_depth_in_force)
			return true;
	}
}
