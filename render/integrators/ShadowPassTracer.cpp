/*
 * Turns the surface where a camera walk stops into one contribution to light layer 0. evaluateHit
 * separates shadow catchers from other surfaces and, for a catcher, calls sampleDirectLight, which
 * picks one light, samples it, traces a shadow ray and evaluates the BSDF. The unshadowed and
 * shadowed results share the same light sample, so their ratio reflects occlusion alone.
 */
#include "render/integrators/ShadowPassTracer.h"

#include "render/integrators/TracerSampling.h"
#include "render/camera/EnvEmitter.h"
#include "render/geometry/FullHitInfo.h"
#include "render/geometry/PathSampler.h"
#include "render/geometry/Ray.h"
#include "render/materials/Material.h"
#include "render/spectral/WavelengthInfo.h"
#include "render/world/EmitterSamples.h"
#include "render/world/RenderObject.h"
#include "render/world/World.h"
#include "core/SpectralVector.h"

#include <cmath>


using namespace TracerSampling;


ShadowPassTracer::ShadowPassTracer(const World& world_, MasterBuffer& master_buffer_, PCG32& rng_, const RendererSettings& settings_)
:	SimpleCompositingPassTracer(world_, master_buffer_, rng_, settings_)
{}


ShadowPassTracer::~ShadowPassTracer() {}


// The unnamed path length and transmission do not affect the result: a surface that stops the walk
// counts in full.
void ShadowPassTracer::evaluateHit(const FullHitInfo& hit, const Vec4f& ray_dir, PathSampler& sampler, const WavelengthInfo& wl,
	const MediumStack& media, float time, float, float)
{
	if(!hit.material)
		return;
	const float A = region_area;
	Vec4f& v = layer_values[0];
	if(hit.material->shadow_catcher)
	{
		float U, S;
		sampleDirectLight(hit, ray_dir, sampler, wl, media, time, U, S);
		// With A = 0.25, S = 0.1 and U = 0.4 this adds 0.025 and 0.1; the ratio stays 0.25
		// whatever A is.
		v.x += A * S;
		v.y += A * U;
	}
	else
	{
		v.x += A;
		v.y += A;
		v.z += A;
	}
}


void ShadowPassTracer::sampleDirectLight(const FullHitInfo& hit, const Vec4f& ray_dir, PathSampler& sampler, const WavelengthInfo& wl,
	const MediumStack& media, float time, float& U, float& S)
{
	// Set first so that every early return below reports no light.
	U = S = 0;
	// Render start refuses scenes without lights; an empty list must still not be sampled.
	if(world.light_list.empty())
		return;

	// Stays 1 for a single light, which also draws no random number. Otherwise sample() supplies
	// the selection probability that the weight is divided by.
	float q = 1;
	size_t index = 0;
	if(world.light_list.size() > 1)
		index = (size_t)world.light_distribution.sample(sampler.next1D(), q);
	// A null entry stands for the environment, handled in the else branch.
	const RenderObject* light = world.light_list[index];

	const Vec4f& N = hit.geometric_normal;
	const Vec4f viewer = -ray_dir;
	const float viewer_side = dot3(viewer, N);
	const bool transmissive = hit.material->transmits_light;

	Vec4f w;
	float max_t;
	Vec4f light_point(0, 0, 0, 1), light_normal(0, 0, 0, 0);
	SpectralVector radiance;
	float weight; // the sample's factor besides BSDF, radiance and the cosine at the surface
	if(light)
	{
		LightSample ls;
		if(!light->sampleLightPoint(world.background_emitter.getPointer(), sampler, wl, time, hit.hitpos, ls))
			return;
		Vec4f to = ls.pos - hit.hitpos;
		to.w = 0;
		const float dist2 = dot3(to, to);
		max_t = std::sqrt(dist2);
		w = to / max_t;
		light_point = ls.pos;
		light_normal = ls.normal;
		radiance = ls.emitted_radiance;
		// Converts the density per area to one per solid angle. A facing light at distance 2 with
		// area_pdf 4 and q 1 gives 1 / (4 * 4) = 0.0625.
		weight = std::fabs(dot3(ls.normal, w)) / (dist2 * ls.area_pdf * q);
	}
	else
	{
		const EnvEmitter* env = world.background_emitter.getPointer();
		if(!env)
			return;
		EnvEmitterSample es;
		if(!env->sampleDirection(sampler, wl, nullptr, false, es))
			return;
		w = es.dir;
		max_t = MAX_FLOAT;
		radiance = es.radiance;
		weight = world.env_scale / (es.pdf * q);
	}

	const float cos_surf = dot3(w, N);
	// The product is positive when viewer and light are on the same side, whichever way N points.
	// The negated form also rejects NaN.
	if(!(viewer_side * cos_surf > 0) && !transmissive)
		return;

	shadow_media = media;
	const Ray shadow_ray = light ? makeConnectionRay(hit.hitpos, hit.geometric_normal, hit.ray_offset, light_point, light_normal, lightPointRayOffset(light_point))
								 : makeSurfaceRay(hit.hitpos, hit.geometric_normal, hit.ray_offset, w);
	SpectralVector T;
	float g, g_rev;
	// A blocked ray zeroes only S; U is still computed below.
	if(!world.traceShadowRay(shadow_ray, time, wl, false, shadow_media, false, false, sampler, false, T, g, g_rev))
		T = SpectralVector(0.f);

	EvaluateBSDFArgs args;
	args.time = time;
	args.use_shading_normals = true;
	args.a_is_in_external_medium = cos_surf > 0;
	EvalBSDFResults br;
	br.bsdfs = SpectralVector(0.f); // a model that answers nothing leaves them as they are
	br.p_a_given_b = br.p_b_given_a = 0;
	hit.material->evaluateBSDF(args, hit, w, viewer, wl, false, br);
	if(br.bsdfs.maxVal() < 1e-36f)
		return;

	const float G = std::fabs(cos_surf) * weight;
	// A zero pdf or distance can make the weight infinite or NaN, which would spoil the
	// accumulated layer value.
	if(!std::isfinite(G))
		return;
	const SpectralVector L = br.bsdfs * radiance * G;
	// The factor 0.125 averages the eight wavelengths.
	U = L.sum() * 0.125f;
	S = (L * T).sum() * 0.125f;
}
