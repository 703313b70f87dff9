#include "render/integrators/BidirPathTracer.h"

#include "render/integrators/MasterBuffer.h"
#include "render/integrators/TracerSampling.h"
#include "render/integrators/SampleSplat.h"
#include "render/camera/Camera.h"
#include "render/camera/EnvEmitter.h"
#include "render/camera/ToneMapper.h"
#include "render/geometry/Distribution1D.h"
#include "render/geometry/Geometry.h"
#include "render/geometry/PathSampler.h"
#include "render/geometry/Ray.h"
#include "render/materials/Material.h"
#include "render/materials/PhaseFunction.h"
#include "render/spectral/SpectralTables.h"
#include "render/spectral/WavelengthInfo.h"
#include "render/world/EmitterSamples.h"
#include "render/world/RenderObject.h"
#include "render/world/World.h"
#include "core/Exception.h"
#include "core/PCG32.h"

#include <algorithm>
#include <cmath>
#include <limits>


using namespace TracerSampling;

namespace
{

float remap0(float p) { return p > 0 && p < std::numeric_limits<float>::infinity() ? p : 1.f; } // NaN, 0 or less, infinite: 1

// x, y and z all zero (a medium vertex's normal).
inline bool isZeroNormal(const Vec4f& n)
{
	return (_mm_movemask_ps(_mm_cmpeq_ps(_mm_load_ps(&n.x), _mm_setzero_ps())) & 7) == 7;
}

bool isZero(const SpectralVector& v) { return !(v.maxVal() > 0); }

// A light the light walk can start from (exit portals included: they emit what the
// environment sends through them).
bool startableLight(const RenderObject* ob, const Material* mat)
{
	return ob && ob->getEmitterInfo() && mat;
}

// A light point other vertices can be joined to: a startable light that emits over directions
// (delta emission leaves only along the normal; it is reached by light walks alone).
bool connectableLight(const RenderObject* ob, const Material* mat)
{
	return startableLight(ob, mat) && !mat->delta_emission;
}

} // namespace


BidirPathTracer::BidirPathTracer(const World& world_, MasterBuffer& master_buffer_, PCG32& rng_, const RendererSettings& settings_)
:	world(world_),
	master_buffer(master_buffer_),
	rng(rng_),
	settings(settings_),
	region_factor(1),
	inv_region_factor(1),
	max_depth_in_force(settings_.max_depth),
	max_depth(settings_.max_depth),
	white_value(std::numeric_limits<float>::infinity()),
	clamp_limit(std::numeric_limits<float>::infinity()),
	num_camera(0),
	num_light(0)
{
	camera_path.resize(MAX_VERTICES + 1);
	light_path.resize(MAX_VERTICES + 1);
	prepare();
}


BidirPathTracer::~BidirPathTracer() {}


std::string BidirPathTracer::getStatsText(double, double) { return std::string(); }


void BidirPathTracer::resetStats() {}


void BidirPathTracer::prepare()
{
	light_layer_sums.resize((size_t)std::max(1, world.getNumLightLayers()));
	settings = world.settings;
	max_depth = std::min(settings.max_depth, MAX_VERTICES - 3);
	max_depth_in_force = std::min(max_depth_in_force, max_depth);

	region_factor = buildRegionSampling(settings, regions, region_distribution);
	inv_region_factor = 1 / region_factor;

	const ToneMapper* tm = settings.tone_mapper.getPointer();
	if(!tm || tm->needsLuminanceStatistics())
		white_value = std::numeric_limits<float>::infinity();
	else
		white_value = tm->getHalfWhiteLevel(0, 0);
	clamp_limit = 2 * white_value * settings.max_contribution;
	camera_reachable = world.camera != nullptr;
	// Light walks do not start from the environment (receiver renders aside): camera vertices
	// sample it instead, as the unidirectional tracer does. Exit portals stand in for it.
	sample_env = world.env_flag && world.background_emitter.nonNull() && !settings.far_field_receiver;
	prepareChannels();
	prepareReceiver();
}


void BidirPathTracer::setMaxContributionScale(float scale)
{
	white_value = scale;
	clamp_limit = 2 * scale * settings.max_contribution;
}


void BidirPathTracer::setRealtime(bool on)
{
	max_depth_in_force = on ? std::min(REALTIME_MAX_DEPTH, max_depth) : max_depth;
}


float BidirPathTracer::misWeight(const float* p_cam, const float* p_light, const bool* delta, int n, int s, bool end_connectable,
	bool camera_reachable)
{
	const auto valid = [&](int k) {
		if(n - k < 1)
			return false;
		if(n - k == 1 && !(camera_reachable && k >= 2))
			return false; // light tracing needs a camera to reach and a vertex past the light point
		if(k == 0)
			return !delta[n - 1];
		if(!end_connectable)
			return false;
		if(k == 1)
			return !delta[n - 1] && !delta[n - 2];
		return !delta[n - k] && !delta[n - k - 1];
	};
	double sum = 1;
	double r = 1;
	for(int k = s + 1; k <= n - 1; ++k)
	{
		const int i = n - k; // made by the light walk from strategy k on
		r *= (double)remap0(p_light[i]) / remap0(p_cam[i]);
		if(valid(k))
			sum += r * r;
	}
	r = 1;
	for(int k = s - 1; k >= 0; --k)
	{
		const int i = n - 1 - k; // made by the camera walk from strategy k on
		r *= (double)remap0(p_cam[i]) / remap0(p_light[i]);
		if(valid(k))
			sum += r * r;
	}
	const double w = 1 / sum;
	return std::isfinite(w) ? (float)w : 0.f;
}


void BidirPathTracer::prepareWeights(const std::vector<Vertex>& path, int count, bool camera_walk, double* sums)
{
	// sums[m] = sum over i <= m of valid(i) * prod_{j=i..m} (pdf_rev_j / pdf_fwd_j)^2, with valid(i)
	// whether the strategy whose other walk takes vertices i..m of this one (and all later
	// vertices of the path) counts. That term is the same for every connection at a later vertex
	// of this walk: each connection then needs its own two vertices only (weightFor).
	double* const fwd_out = camera_walk ? cam_fwd : light_fwd;
	double* const inner_out = camera_walk ? cam_inner : light_inner;
	const Vertex* const verts = path.data();
	double prev = 0;
	bool prev_delta = false; // of vertex m - 1 (none before vertex 0)
	int m = 0;
	if(camera_walk && count > 0)
	{
		// The camera point starts no strategy and has no ratio of its own.
		fwd_out[0] = remap0(verts[0].pdf_fwd);
		inner_out[0] = 0.0;
		sums[0] = 0.0;
		prev_delta = verts[0].delta;
		m = 1;
	}
	// Strategies that end at camera vertex 1 are light tracing.
	const bool first_valid = !camera_walk || path_camera_reachable;
	for(; m < count; ++m)
	{
		const Vertex& v = verts[m];
		const bool valid = !v.delta && !prev_delta && (m >= 2 || first_valid);
		const double fwd = remap0(v.pdf_fwd);
		fwd_out[m] = fwd;
		const double term = (valid ? 1.0 : 0.0) + prev;
		inner_out[m] = term;
		const double u = (double)remap0(v.pdf_rev) / fwd;
		prev = u * u * term;
		sums[m] = prev;
		prev_delta = v.delta;
	}
}


[[gnu::always_inline]] inline double BidirPathTracer::cameraSideFactor(int s, int t, float z_prev_rev) const
{
	double inner = 0;
	if(t >= 3)
	{
		const double b = (double)remap0(z_prev_rev) / cam_fwd[t - 2];
		inner = b * b * cam_inner[t - 2];
	}
	// Light tracing (the light walk reaching vertex 1) needs a vertex past the light point.
	const bool valid = !camera_path[(size_t)t - 2].delta && (t >= 3 || (path_camera_reachable && s >= 1));
	return (valid ? 1.0 : 0.0) + inner;
}


[[gnu::always_inline]] inline double BidirPathTracer::lightSideFactor(int s, float y_prev_rev) const
{
	// The light end is a light point other vertices may be joined to (when it does not emit
	// along one direction only).
	double inner = 0;
	if(s >= 2)
	{
		const double b = (double)remap0(y_prev_rev) / light_fwd[s - 2];
		inner = b * b * light_inner[s - 2];
	}
	const bool valid = s == 1 ? !light_path[0].delta : !light_path[(size_t)s - 2].delta;
	return (valid ? 1.0 : 0.0) + inner;
}


[[gnu::always_inline]] inline float BidirPathTracer::connectionWeight(int s, int t, float z_last_rev, float z_prev_rev, float y_last_rev,
	float y_prev_rev, bool end_connectable) const
{
	// misWeight's sums over the strategies that move the connection towards the camera (the
	// light walk takes camera vertices) and towards the light, split at the two vertices on
	// each side whose densities depend on the connection; the rest is the running sum of each
	// walk (prepareWeights). The joined vertices scatter by a non-delta lobe here.
	double sum = 1;
	if(end_connectable && t >= 2)
	{
		const double a = (double)remap0(z_last_rev) / cam_fwd[t - 1];
		sum += a * a * cameraSideFactor(s, t, z_prev_rev);
	}
	if(s >= 1)
	{
		const double a = (double)remap0(y_last_rev) / light_fwd[s - 1];
		sum += a * a * lightSideFactor(s, y_prev_rev);
	}
	const double w = 1 / sum;
	return std::isfinite(w) ? (float)w : 0.f;
}


[[gnu::always_inline]] inline float BidirPathTracer::factoredConnectionWeight(double cam_factor, int s, int t, float z_last_rev,
	float y_last_rev, float y_prev_rev) const
{
	double sum = 1;
	const double a = (double)remap0(z_last_rev) / cam_fwd[t - 1];
	sum += a * a * cam_factor;
	const double a_y = (double)remap0(y_last_rev) / light_fwd[s - 1];
	sum += a_y * a_y * lightSideFactor(s, y_prev_rev);
	const double w = 1 / sum;
	return std::isfinite(w) ? (float)w : 0.f;
}


float BidirPathTracer::weightFor(int s, int t, float z_last_rev, float z_prev_rev, float y_last_rev, float y_prev_rev, bool end_connectable) const
{
	return connectionWeight(s, t, z_last_rev, z_prev_rev, y_last_rev, y_prev_rev, end_connectable);
}


inline bool BidirPathTracer::leanConnect(const Vertex& v) const
{
	return !v.medium_vertex && v.same_media && world.shadowRaysOpaqueIn(v.media);
}


[[gnu::always_inline]] inline float BidirPathTracer::arrivalGeometry(const Vertex& v, const Vertex& prev, float pdf, PrevGeometry& out)
{
	// The segment's length is shared by its densities both ways (a zero normal: a point in a
	// medium, a density per volume without a cosine).
	Vec4f d = prev.pos - v.pos;
	d.w = 0;
	const float dist2 = dot3(d, d);
	out.ok = dist2 > 0;
	// normalise(d): its length over four lanes is this one (w = 0 adds +0 to a sum of squares).
	const float len = std::sqrt(dist2);
	out.dir = d * (1.f / len);
	if(!out.ok)
		return 0;
	const float cube = dist2 * len;
	if(isZeroNormal(prev.n_g))
	{
		out.num = 1;
		out.den = dist2;
	}
	else
	{
		out.num = std::fabs(dot3(prev.n_g, d));
		out.den = cube;
	}
	if(isZeroNormal(v.n_g))
		return pdf / dist2;
	return pdf * std::fabs(dot3(v.n_g, d)) / cube;
}


int BidirPathTracer::walk(std::vector<Vertex>& path, int start_index, const Vec4f& origin, const Vec4f& dir, const SpectralVector& beta_in,
	float pdf_dir, float start_offset, bool adjoint, int max_vertices, const WavelengthInfo& wl, float time, PathSampler& sampler,
	Vec4f& escaped_dir)
{
	escaped_dir = Vec4f(0, 0, 0, 0);
	Vec4f o = origin;
	Vec4f d = dir;
	float start = start_offset;
	SpectralVector beta = beta_in;
	int n = start_index;
	int bounces = 0;
	max_vertices = std::min(max_vertices, (int)path.size());
	Vertex* const verts = path.data();
	const VoidMedium* void_medium = world.getVoidMedium();
	MediumStack media = verts[n - 1].media; // the walk's current media; the last is the innermost
	if(media.size == 0)
		media.push(void_medium);
	bool hero_only = verts[n - 1].hero_only;
	bool from_medium = verts[n - 1].medium_vertex; // the current segment starts at a medium vertex
	float seg_fwd = 1, seg_rev = 1; // distance densities of the media crossed since the last vertex
	// The surface the current ray leaves (none from the camera, the environment or a medium
	// event): hitting its primitive again right there is a self-intersection, which ends the walk.
	const FullHitInfo* start_hit = &verts[n - 1].hit;
	bool prev_on_surface = adjoint && !from_medium && start_hit->hitobject;
	const RenderObject* prev_object = start_hit->hitobject;
	uint32_t prev_prim = start_hit->hitinfo.sub_elem_index;
	float prev_coords[2] = { start_hit->hitinfo.sub_elem_coords[0], start_hit->hitinfo.sub_elem_coords[1] };
	const auto leaveSurface = [&](const FullHitInfo& h) {
		prev_on_surface = true;
		prev_object = h.hitobject;
		prev_prim = h.hitinfo.sub_elem_index;
		prev_coords[0] = h.hitinfo.sub_elem_coords[0];
		prev_coords[1] = h.hitinfo.sub_elem_coords[1];
	};
	// Fills the vertex the walk arrives at (its position and normal set) from the walk's state.
	// The way back to the previous vertex, which all of its connections share, goes to back (the
	// walk's camera_prev or light_prev), and the material's evaluation against it to v.fixed.
	PrevGeometry* const way_back = adjoint ? light_prev : camera_prev;
	// The camera walk's scattering events feed the channels, alpha and the walk's end when only
	// the first-hit channels are wanted; a beauty render without them needs none.
	const bool camera_events = !adjoint && (any_aux_channel || any_lighting_channel || want_alpha || !want_light_transport);
	const auto arrive = [&](Vertex& v, const Vertex& prev, const SpectralVector& beta_at, const Medium* medium_at, bool connectable)
		__attribute__((always_inline)) {
		PrevGeometry& back = way_back[n];
		v.beta = beta_at;
		v.pdf_fwd = arrivalGeometry(v, prev, pdf_dir, back) * seg_fwd;
		v.pdf_rev = 0;
		v.delta = false;
		v.connectable = connectable;
		v.media = media;
		v.medium = medium_at;
		v.wi = -d;
		v.seg_fwd = seg_fwd;
		v.seg_rev = seg_rev;
		v.medium_vertex = medium_at != nullptr;
		v.hero_only = hero_only;
		prepareFixed(v, back.ok, back.dir, wl, time);
		v.lean_connect = leanConnect(v);
	};
	const int max_segments = 100001; // passes without a vertex count too
	for(int segment = 0; n < max_vertices && segment < max_segments; ++segment)
	{
		Vertex& v = verts[n];
		FullHitInfo& hit = v.hit;
		// World::traceRay reads the origin, direction and range alone: no reciprocal direction.
		Ray ray;
		ray.origin = o;
		ray.dir = d;
		ray.recip_dir = Vec4f(0, 0, 0, 0);
		ray.min_t = start;
		ray.max_t = MAX_FLOAT;
		const double hit_dist = world.traceRay(ray, time, !adjoint && n == 1, hit);
		if(hit_dist == World::UNTRACEABLE_RAY) // a broken origin or direction: the walk ends, nothing escapes
			break;
		if(hit_dist < 0)
		{
			escaped_dir = d;
			escaped_beta = beta;
			escaped_pdf = pdf_dir * seg_fwd; // with the media's densities of letting it through
			break;
		}
		if(prev_on_surface && hit.hitobject == prev_object && hit.hitinfo.sub_elem_index == prev_prim)
		{
			// Curved primitives may be met again elsewhere on them.
			const float du = hit.hitinfo.sub_elem_coords[0] - prev_coords[0], dv = hit.hitinfo.sub_elem_coords[1] - prev_coords[1];
			if(!(hit.geometry && hit.geometry->sub_elements_curved && du * du + dv * dv >= 1e-4f))
				break;
		}
		const Vertex& prev = verts[n - 1];

		// The segment through the innermost medium: a scattering event in it, or its transmittance.
		SpectralVector seg_weight;
		const Medium* M = media.current();
		float scatter_dist = std::numeric_limits<float>::max();
		const bool in_medium = M && M != void_medium; // the void lets everything through
		if(in_medium)
			scatter_dist = crossMedium(M, o, d, (float)hit_dist, from_medium, wl, sampler, beta, hero_only, seg_weight, seg_fwd, seg_rev);
		else
			seg_weight = SpectralVector(1.f);
		if(scatter_dist < (float)hit_dist)
		{
			const PhaseFunction& phase = *M->phase_function;
			if(phase.wavelength_dependent)
				collapseToHero(beta, hero_only, wl.hero_lane);
			v.pos = withW(o + d * scatter_dist, 1);
			v.n_g = Vec4f(0, 0, 0, 0);
			hit.hitpos = v.pos;
			hit.geometric_normal = v.n_g;
			hit.material = nullptr;
			hit.hitobject = nullptr;
			hit.emitting = false;
			hit.ray_offset = 0;
			arrive(v, prev, beta * seg_weight, M, true);
			++n;
			if(!adjoint && bounces == 0)
				lighting_class = Sum_ParticipatingMedia; // the camera's first event is in a medium
			else if(!adjoint && bounces == 1 && (lighting_class == Sum_Refraction || lighting_class == Sum_Transmission))
				lighting_class = Sum_SubsurfaceScattering;

			Vec4f new_dir;
			SpectralVector value;
			float phase_pdf;
			phase.sampleDirection(new_dir, sampler, v.pos, d, wl, value, phase_pdf);
			if(!(phase_pdf > 0))
				break;
			// Phase functions depend on the angle alone: the way back is as likely.
			verts[n - 2].pdf_rev = way_back[n - 1].areaOf(phase_pdf) * seg_rev;

			SpectralVector weights = seg_weight * value * (1 / phase_pdf);
			if(bounces >= 2)
			{
				const float m = std::max(0.5f, hero_only ? weights[wl.hero_lane] : weights.maxVal());
				if(m <= 0.99f)
				{
					if(sampler.next1D() >= m)
						break;
					weights *= 1 / m;
				}
			}
			// Now and then: media that do not lead back to the vacuum went astray (an unclosed
			// or overlapping volume).
			if(bounces % 16 == 15)
			{
				shadow_media = media;
				if(!world.mediumStackEscapesToVacuum(v.pos, sampler.next2D(), shadow_media, time))
					break;
			}
			beta *= weights;
			if(isZero(beta))
				break;
			pdf_dir = phase_pdf;
			o = v.pos;
			d = new_dir;
			start = 0;
			from_medium = true;
			prev_on_surface = false;
			seg_fwd = seg_rev = 1;
			++bounces;
			continue;
		}
		if(in_medium)
			beta *= seg_weight;
		from_medium = false;
		// Light reaching the receiver quad through the media before it.
		if(receiver_splats && hit.hitobject == world.receiver_object)
			recordReceiverHit(hit, d, beta, wl);

		const Material* mat = hit.material;
		const Medium* mat_medium = mat->internal_medium;
		const float dir_dot_ng = dot3(d, hit.geometric_normal);
		const bool entering = mat_medium ? !media.contains(mat_medium) : dir_dot_ng < 0;

		// An interface of a medium of lower precedence than the current one is not there.
		if(M && M != void_medium && mat_medium && mat_medium->precedence < M->precedence)
		{
			if(!(entering ? media.push(mat_medium) : media.remove(mat_medium)))
				break;
			o = offsetRayOrigin(hit.hitpos, hit.geometric_normal, hit.ray_offset, d);
			start = 0;
			leaveSurface(hit);
			continue;
		}

		v.pos = hit.hitpos;
		v.n_g = hit.geometric_normal;
		arrive(v, prev, beta, nullptr, !mat->scatters_nothing && mat->hasNonDeltaComponent(hit));
		++n;
		if(mat->scatters_nothing)
			break;

		ScatterArgs sargs;
		sargs.geometric_normal = dir_dot_ng < 0 ? v.n_g : -v.n_g;
		sargs.time = time;
		sargs.use_shading_normals = true;
		sargs.entering_medium = entering;
		sargs.fixed = v.has_fixed ? &v.fixed : nullptr;
		ScatterResults sr;
		const bool sampled = mat->scatter(sargs, sampler, hit, wl, d, adjoint, true, sr);
		if(camera_events && !cameraScatterEvent(n - 1, d, sampled, sr))
			break;
		if(!sampled)
			break;
		if(dot3(sr.dir, v.n_g) * dir_dot_ng > 0)
		{
			// Through the surface: into or out of its medium.
			if(mat_medium && !(entering ? media.push(mat_medium) : media.remove(mat_medium)))
				break;
			if(mat->is_dispersive)
				collapseToHero(beta, hero_only, wl.hero_lane);
		}
		if(sr.dir.x == d.x && sr.dir.y == d.y && sr.dir.z == d.z)
		{
			// Passed straight through: no vertex; the density keeps measuring from the last one.
			--n;
			beta *= sr.bsdf;
			o = offsetRayOrigin(hit.hitpos, hit.geometric_normal, hit.ray_offset, d);
			start = 0;
			leaveSurface(hit);
			if(isZero(beta))
				break;
			continue;
		}
		v.delta = sr.sampled_delta;
		// A delta lobe's densities only ever meet the other walk's through the same lobe, and
		// materials give them in units that depend on the walk's direction (refraction's
		// Jacobian): both walks count them as 1, so that every strategy reads the same numbers.
		const float p_out = sr.sampled_delta ? 1.f : sr.p_out_given_in, p_in = sr.sampled_delta ? 1.f : sr.p_in_given_out;
		verts[n - 2].pdf_rev = way_back[n - 1].areaOf(p_in) * seg_rev;

		SpectralVector weights = sr.bsdf;
		if(bounces >= 2 && mat->do_russian_roulette)
		{
			const float m = std::max(0.5f, hero_only ? weights[wl.hero_lane] : weights.maxVal());
			if(m <= 0.99f)
			{
				if(sampler.next1D() >= m)
					break;
				weights *= 1 / m;
			}
		}
		beta *= weights;
		if(isZero(beta))
			break;
		pdf_dir = p_out;
		o = offsetRayOrigin(v.pos, v.n_g, hit.ray_offset, sr.dir);
		d = sr.dir;
		start = 0;
		leaveSurface(hit);
		seg_fwd = seg_rev = 1;
		++bounces;
	}
	return n;
}


const RenderObject* BidirPathTracer::buildLightSubpath(const WavelengthInfo& wl, float time, PathSampler& light_sampler, int max_vertices)
{
	num_light = 0;
	light_escaped_dir = Vec4f(0, 0, 0, 0);
	const RenderObject* light = nullptr;
	if(!world.light_list.empty())
	{
		float q = 1;
		int index = 0;
		if(world.light_list.size() > 1)
			index = world.light_distribution.sample(light_sampler.next1D(), q);
		light = world.light_list[(size_t)index];
		if(light)
		{
			Vertex& y0 = light_path[0];
			EmissionSample es;
			light->sampleEmission(world, light_sampler, wl, time, y0.hit, es);
			if(startableLight(light, y0.hit.material) && es.area_pdf > 0)
			{
				const float p0 = q * es.area_pdf;
				y0.pos = y0.hit.hitpos;
				y0.n_g = y0.hit.geometric_normal;
				y0.beta = SpectralVector(1 / p0);
				y0.pdf_fwd = p0;
				y0.pdf_rev = 0;
				y0.delta = y0.hit.material->delta_emission; // leaves along its normal only
				y0.connectable = !y0.delta;
				const RenderObject::EmitterInfo* info = light->getEmitterInfo().getPointer();
				initMedia(y0, info ? &info->containing_media : nullptr);
				num_light = 1;
				light_path_layer = es.light_layer;
				if(!isZero(es.weight) && es.dir_pdf > 0 && (want_light_transport || settings.receiver_quad || settings.far_field_receiver))
				{
					num_light = walk(light_path, 1, offsetRayOrigin(y0.pos, y0.n_g, y0.hit.ray_offset, es.dir), es.dir, es.weight * (1 / p0), es.dir_pdf,
						0.f, true, max_vertices - 1, wl, time, light_sampler, light_escaped_dir);
				}
			}
		}
		else if(settings.receiver_quad || settings.far_field_receiver)
			walkFromEnvironment(q, wl, time, light_sampler, max_vertices);
	}
	if(light_escaped_dir.x != 0 || light_escaped_dir.y != 0 || light_escaped_dir.z != 0)
		light_escaped_beta = escaped_beta;
	return light;
}


void BidirPathTracer::trace(int32_t x, int32_t y, int32_t width, int32_t height, const float* given_samples, uint32_t given_count,
	LazySampleVector* sample_vector, SplatList& splats, uint32_t& splat_count)
{
	splats.clear();
	splat_count = 0;
	for(size_t i = 0; i < light_layer_sums.size(); ++i)
		light_layer_sums[i] = SpectralVector(0.f);

	PathSampler sampler = given_samples ? PathSampler(given_samples, given_count, &rng) : PathSampler(sample_vector, &rng);
	float u[6];
	for(int i = 0; i < 6; ++i)
		u[i] = sampler.next1D();
	const float time = u[0];
	const WavelengthInfo wl(u[1]);

	// Image position (as the unidirectional tracer).
	float img_u, img_v;
	if(!sampleImagePosition(regions, region_distribution, settings.decorrelatedPixelSampling(), x, y, width, height, u[2], u[3], img_u, img_v))
		return;
	if(settings.receiver_quad)
	{
		// Only the light subpath: what crosses the quad is all a receiver render records. Those
		// splats land anywhere on the quad, none where this sample was taken.
		PathSampler light_sampler = given_samples ? PathSampler(given_samples, given_count, &rng, 7, 2) : PathSampler(sample_vector, &rng, 7, 2);
		receiver_splats = &splats;
		buildLightSubpath(wl, time, light_sampler, max_depth_in_force + 3);
		receiver_splats = nullptr;
		return;
	}

	const Camera& camera = *world.camera;
	CameraRaySample cs;
	camera.sampleRay(cs, Vec2f(img_u, img_v), Vec2f(u[4], u[5]), time, true, inv_region_factor, settings.vignetting);
	const float cam_weight = settings.vignetting ? cs.vignettingWeight : cs.apertureTransmission * cs.transmissionNorm;
	if(!(isFiniteDir(cs.rayDir) && std::isfinite(cam_weight) && cam_weight > 0))
		return;

	const bool given = given_samples != nullptr;
	// Aperture diffraction reads dimensions 6 and 8; the camera walk then starts at 10.
	SpectralVector aperture_weights(1.f);
	Vec4f first_dir = cs.rayDir;
	if(diffraction)
	{
		PathSampler d = given ? PathSampler(given_samples, given_count, &rng, 6, 2) : PathSampler(sample_vector, &rng, 6, 2);
		const Vec2f du = d.next2D();
		diffraction_u[0] = du.x;
		diffraction_u[1] = du.y;
		camera.applyDiffraction(first_dir, du, cs.rayDir, wl, 1, time, aperture_weights);
	}
	const uint32_t cam_start = diffraction ? 10 : 6;
	PathSampler cam_sampler = given ? PathSampler(given_samples, given_count, &rng, cam_start, 2) : PathSampler(sample_vector, &rng, cam_start, 2);
	const Vec4f first_origin = applySectionPlanes(world, cs.rayOrigin, first_dir);
	beginChannelSample(img_u, img_v, first_origin, wl.hero_lane, splats);
	PathSampler light_sampler = given ? PathSampler(given_samples, given_count, &rng, 7, 2) : PathSampler(sample_vector, &rng, 7, 2);

	// Camera subpath.
	Vertex& z0 = camera_path[0];
	z0.pos = withW(cs.rayOrigin, 1);
	z0.n_g = cs.rayDir;
	z0.beta = SpectralVector(cam_weight * region_factor / 8) * aperture_weights;
	z0.pdf_fwd = 1;
	z0.pdf_rev = 0;
	z0.delta = false;
	z0.connectable = false;
	initMedia(z0, cs.cameraMedia);
	Vec4f escaped_dir;
	const int max_vertices = max_depth_in_force + 3;
	num_camera = walk(camera_path, 1, first_origin, first_dir, z0.beta, 1.f, 0.f, false, max_vertices, wl, time, cam_sampler, escaped_dir);
	if(num_camera >= 2)
	{
		// The camera's own density of its first vertex (sensor samples 1 / region_factor as dense
		// as uniform), which light tracing competes with.
		Vertex& z1 = camera_path[1];
		z1.pdf_fwd = camera.getPointPdf(z0.pos, z1.pos, time) * cosAt(z1, cs.rayDir) * inv_region_factor * z1.seg_fwd;
	}
	// The spherical camera's buffer margin repeats directions of the image: light tracing lands
	// only inside the image, so a camera ray from the margin has no light-traced rival.
	// Per-pixel sampling over render regions starts light walks only from the regions' pixels,
	// so light tracing could not cover the regions evenly: it is left out there.
	path_camera_reachable = camera_reachable && !(x >= 0 && !regions.empty());
	if(path_camera_reachable && num_camera >= 2 && camera.cameraType == Camera::CameraType_Spherical)
	{
		CameraPointSample cp;
		path_camera_reachable = camera.sampleRayToPoint(camera_path[1].pos, Vec2f(u[4], u[5]), time, cp) &&
			std::fabs(cp.uv.x - img_u) < 1e-3f && std::fabs(cp.uv.y - img_v) < 1e-3f;
	}
	prepareWeights(camera_path, num_camera, true, cam_weight_sums);
	const bool escaped = escaped_dir.x != 0 || escaped_dir.y != 0 || escaped_dir.z != 0;
	if(escaped)
	{
		// Background seen before any surface is left out of a foreground-alpha render.
		const EnvEmitter* env = world.background_emitter.getPointer();
		if(env && !(settings.render_foreground_alpha && !surface_seen))
		{
			// Weighed against sampling the environment from the last vertex, when that could
			// have made the same path (it left by a non-delta lobe, from media of index 1).
			const Vertex& z = camera_path[(size_t)num_camera - 1];
			const bool rival = sample_env && num_camera >= 2 && z.connectable && !z.delta && num_camera - 1 <= max_depth_in_force + 1 &&
				mediaToward(z, escaped_dir, shadow_media) && innermostIOR(shadow_media) == 1.f;
			EnvEmitterEvalResult r;
			env->evaluate(escaped_dir, wl, num_camera >= 2 ? envNormal(z) : nullptr, num_camera >= 2 && envTwoSided(z), rival, r);
			float w = 1;
			if(rival)
			{
				const float ratio = r.pdf / escaped_pdf;
				w = std::isfinite(ratio) ? 1 / (1 + ratio * ratio) : 0.f;
			}
			addCameraLight(r.radiance * escaped_beta * (world.env_scale * w), r.layer, num_camera, 0, nullptr);
		}
		if(num_camera == 1 && any_aux_channel)
			splatEscapedDepth(*first_hit_channels, img_u, img_v, aux_weight, splats);
	}

	// Light subpath.
	const RenderObject* light = buildLightSubpath(wl, time, light_sampler, max_vertices);
	prepareWeights(light_path, num_light, false, light_weight_sums);
	RenderObject::LightPointEmission light_point{};
	// With light_point.same_every_direction, what its s = 1 connections on the emitting side(s)
	// share: the emitted radiance, from the first of them.
	SpectralVector light_point_radiance(0.f); // read only once light_point_ready; zero for the compiler, which cannot see that
	int32_t light_point_layer = 0;
	bool light_point_ready = false;
	if(num_light >= 1)
	{
		Vertex& y0 = light_path[0];
		prepareFixed(y0, false, Vec4f(0, 0, 0, 0), wl, time); // the light point: its media only
		y0.lean_connect = leanConnect(y0);
		if(light)
			light->prepareLightPointEmission(y0.hit, light_point); // what its s = 1 connections share
	}

	// Connections.
	const Vertex* const light_vertices = light_path.data();
	for(int t = 2; t <= num_camera; ++t)
	{
		Vertex& z = camera_path[(size_t)t - 1];
		const PrevGeometry& z_back = camera_prev[t - 1];
		const Vec4f& to_prev = z_back.dir;

		// s = 0: the camera walk reached an emitter.
		if(z.hit.emitting)
		{
			EmissionEval ev;
			z.hit.hitobject->evalLightSample(world, z.hit, to_prev, wl, time, ev);
			if(!isZero(ev.emitted_radiance))
			{
				const RenderObject::EmitterInfo* info = z.hit.hitobject->getEmitterInfo().getPointer();
				const bool end_ok = connectableLight(z.hit.hitobject, z.hit.material);
				const float sel = info ? info->selection_probability : 0.f;
				const float w = connectionWeight(0, t, sel * ev.area_pdf, z_back.areaOf(ev.dir_pdf) * z.seg_rev, 0, 0, end_ok);
				addCameraLight(ev.emitted_radiance * z.beta * w, ev.light_layer, t - 1, 0, nullptr);
			}
		}

		if(!z.connectable)
			continue;

		if(sample_env && t - 1 <= max_depth_in_force + 1)
			connectToEnvironment(t, to_prev, wl, time, cam_sampler);

		// What all of z's connections share: the product of the way back with its normal (the side
		// tests and the fixed evaluation read it), and with a fixed evaluation the density of the
		// way back and the camera side's weight factor.
		const int s_end = std::min(num_light, max_depth_in_force + 3 - t);
		const float z_back_dot = dot3(to_prev, z.n_g);
		const bool z_fixed = z.has_fixed;
		const float z_fixed_prev_rev = z_fixed ? z_back.areaOf(z.fixed.p_b_given_a) * z.seg_rev : 0.f;
		const double z_fixed_factor = z_fixed ? cameraSideFactor(1, t, z_fixed_prev_rev) : 0.0;
		const bool z_any_side = z.medium_vertex || z.hit.material->transmits_light;
		for(int s = 1; s <= s_end; ++s)
		{
			const Vertex& yv = light_vertices[s - 1];
			if(!yv.connectable)
				continue;
			Vec4f to_y = yv.pos - z.pos;
			to_y.w = 0;
			const float dist2 = dot3(to_y, to_y);
			if(!(dist2 > 0))
				continue;
			const float dist = std::sqrt(dist2);
			const Vec4f L = to_y / dist;
			// sidesAllowed(z, L, to_prev) and cosAt of both ends, on shared normal products.
			const float L_dot_nz = dot3(L, z.n_g);
			const bool z_same_side = L_dot_nz * z_back_dot > 0;
			if(!(z_same_side || z_any_side))
				continue;
			const float cos_z = z.medium_vertex ? 1.f : std::fabs(L_dot_nz);
			const float L_dot_ny = dot3(L, yv.n_g);
			const float cos_y = yv.medium_vertex ? 1.f : std::fabs(L_dot_ny);
			// A straight connection only joins points of the same index (refraction would bend it).
			const bool lean = z.lean_connect && yv.lean_connect;
			if(lean ? z.media_ior != yv.media_ior : !connectionMedia(z, yv, L, shadow_media, end_media))
				continue;

			// The light vertex's side test first: it is cheap and spares both scattering evaluations
			// (dot3(-L, n) is -dot3(L, n) exactly).
			bool y_same_side = false;
			if(s >= 2 && !sidesAllowedOn(yv, -L_dot_ny, light_prev[s - 1].dir, y_same_side))
				continue;

			SpectralVector fz;
			float z_fwd, z_rev;
			if(!evalVertexTowards(z, L, L_dot_nz, z_same_side, to_prev, wl, time, fz, z_fwd, z_rev) || isZero(fz))
				continue;

			SpectralVector value;
			float z_last_rev, y_last_rev, y_prev_rev = 0;
			int32_t layer = 0;
			if(s == 1)
			{
				// evalLightEmission's side test reads dot3(n, -L), which is -L_dot_ny exactly.
				float dir_pdf;
				if(light_point.same_every_direction && (light_point.material->backface_emit || -L_dot_ny > 0))
				{
					if(!light_point_ready)
					{
						EmissionEval ev;
						light->evalLightEmission(world, light_point, yv.hit, -L, wl, ev);
						light_point_radiance = ev.emitted_radiance;
						light_point_layer = ev.light_layer;
						light_point_ready = true;
					}
					if(isZero(light_point_radiance))
						continue;
					value = light_point_radiance * yv.beta;
					layer = light_point_layer;
					dir_pdf = std::fabs(L_dot_ny) * light_point.dir_pdf_per_cos; // |c| is c on a front-only side
				}
				else
				{
					EmissionEval ev;
					light->evalLightEmission(world, light_point, yv.hit, -L, wl, ev);
					if(isZero(ev.emitted_radiance))
						continue;
					value = ev.emitted_radiance * yv.beta;
					layer = ev.light_layer;
					dir_pdf = ev.dir_pdf;
				}
				z_last_rev = dir_pdf * cos_z / dist2;
			}
			else
			{
				const Vec4f& y_to_prev = light_prev[s - 1].dir;
				const Vec4f to_z = -L;
				SpectralVector fy;
				float y_fwd, y_rev;
				if(!evalVertexTowards(yv, to_z, -L_dot_ny, y_same_side, y_to_prev, wl, time, fy, y_fwd, y_rev) || isZero(fy))
					continue;
				value = fy * yv.beta;
				layer = light_path_layer;
				z_last_rev = y_fwd * cos_z / dist2;
				y_prev_rev = light_prev[s - 1].areaOf(y_rev) * yv.seg_rev;
			}
			y_last_rev = z_fwd * cos_y / dist2;

			// Both walks carry eight times their hero lane once collapsed: once is enough.
			const float hero_scale = z.hero_only && yv.hero_only ? 0.125f : 1.f;
			const SpectralVector c = z.beta * fz * value * (cos_z * cos_y / dist2 * hero_scale);
			if(isZero(c))
				continue;

			// The weight with the two walks' densities of their last vertices (the camera side's
			// factor shared at z when it has a fixed evaluation).
			const auto weight = [&](float z_last, float y_last) __attribute__((always_inline)) {
				return z_fixed ? factoredConnectionWeight(z_fixed_factor, s, t, z_last, y_last, y_prev_rev)
							   : connectionWeight(s, t, z_last, z_back.areaOf(z_rev) * z.seg_rev, y_last, y_prev_rev, true);
			};
			if(lean)
			{
				// Nothing but visibility: transmittance and the media's densities are 1.
				if(!leanConnectionPasses(z.pos, z.n_g, z.hit.ray_offset, yv.pos, yv.n_g, yv.hit.ray_offset, time))
					continue;
				addCameraLight(c * weight(z_last_rev, y_last_rev), layer, t - 1, s == 1 ? 1 : 2, &L);
				continue;
			}
			SpectralVector T;
			float g, g_rev;
			if(!connectionPasses(z.pos, z.n_g, z.hit.ray_offset, z.medium_vertex, yv.pos, yv.n_g, yv.hit.ray_offset, yv.medium_vertex,
				z.hero_only || yv.hero_only, time, wl, cam_sampler, T, g, g_rev))
				continue;
			// The media's distance densities: the camera walk's towards y, the light walk's towards z.
			addCameraLight(c * T * weight(z_last_rev * g_rev, y_last_rev * g), layer, t - 1, s == 1 ? 1 : 2, &L);
		}
	}

	// Splats: spectral output, the beauty layers, the lighting channels and alpha; a
	// foreground-alpha render leaves out samples that saw no foreground, a far-field render all
	// of them (it records only the light leaving the scene).
	const RenderChannels& ch = master_buffer.channels;
	const bool foreground = cameraForeground(escaped);
	if(!(settings.render_foreground_alpha && !foreground) && !settings.far_field_receiver)
	{
		splatSampleSums(settings, ch, img_u, img_v, wl, light_layer_sums.data(), light_layer_sums.size(),
			any_lighting_channel ? channel_sums : nullptr, clamp_limit, splats);
		if(want_alpha && foreground && ch.alpha.isPresent())
			appendSplat(splats, img_u, img_v, alpha_value, (uint16_t)ch.alpha.offset, SplatKind_Light1);
	}
	splat_count = (uint32_t)splats.size();
	if(settings.far_field_receiver)
		recordFarField(wl, splats); // lands anywhere in the map: after the sample's own splats

	if(camera_reachable && !(x >= 0 && !regions.empty()) && num_light >= 2 && want_light_transport)
		traceToCamera(cs, Vec2f(u[4], u[5]), cam_weight, time, wl, light_sampler, splats);
}


[[gnu::always_inline]] inline bool BidirPathTracer::connectionPasses(const Vec4f& p, const Vec4f& n_p, float a_p, bool start_in_medium,
	const Vec4f& q, const Vec4f& n_q, float a_q, bool end_in_medium, bool hero_only, float time, const WavelengthInfo& wl, PathSampler& sampler,
	SpectralVector& T, float& g, float& g_rev)
{
	if(!start_in_medium && !end_in_medium && world.shadowRaysOpaqueIn(shadow_media))
	{
		T = SpectralVector(1.f);
		g = g_rev = 1;
		return leanConnectionPasses(p, n_p, a_p, q, n_q, a_q, time);
	}
	const Ray ray = makeConnectionRay(p, n_p, a_p, q, n_q, a_q);
	return ray.max_t > 0 && world.traceShadowRay(ray, time, wl, hero_only, shadow_media, start_in_medium, end_in_medium, sampler, false, T, g,
		g_rev);
}


[[gnu::always_inline]] inline bool BidirPathTracer::leanConnectionPasses(const Vec4f& p, const Vec4f& n_p, float a_p, const Vec4f& q,
	const Vec4f& n_q, float a_q, float time) const
{
	Vec4f from, dir;
	const float len = connectionSegment(p, n_p, a_p, q, n_q, a_q, from, dir);
	return len > 0 && world.traceShadowRayOpaque(from, dir, len, time);
}


const Vec4f* BidirPathTracer::envNormal(const Vertex& v)
{
	return v.medium_vertex || !v.hit.material ? nullptr : &v.hit.shading_normal;
}


bool BidirPathTracer::envTwoSided(const Vertex& v)
{
	return !v.medium_vertex && v.hit.material && v.hit.material->transmits_light;
}


void BidirPathTracer::connectToEnvironment(int t, const Vec4f& to_prev, const WavelengthInfo& wl, float time, PathSampler& sampler)
{
	// As the unidirectional tracer samples it (with the vertex's normal), so that a small bright
	// sun is found by sampling rather than only by camera rays that happen to meet it.
	const Vertex& z = camera_path[(size_t)t - 1];
	const EnvEmitter& env = *world.background_emitter;
	EnvEmitterSample es;
	if(!env.sampleDirection(sampler, wl, envNormal(z), envTwoSided(z), es) || !(es.pdf > 0) || isZero(es.radiance))
		return;
	const Vec4f L = es.dir;
	if(!sidesAllowed(z, L, to_prev))
		return;
	// The environment lies in the vacuum: a straight ray reaches it from media of index 1 only.
	if(!mediaToward(z, L, shadow_media) || innermostIOR(shadow_media) != 1.f)
		return;
	SpectralVector fz;
	float z_fwd, z_rev;
	evalVertex(z, L, to_prev, wl, time, fz, z_fwd, z_rev);
	if(isZero(fz))
		return;
	const float cos_z = cosAt(z, L);
	const SpectralVector c = z.beta * fz * es.radiance * (cos_z * world.env_scale / es.pdf);
	if(isZero(c))
		return;
	SpectralVector T(1.f);
	float g = 1, g_rev = 1;
	if(!z.medium_vertex && world.shadowRaysOpaqueIn(shadow_media))
	{
		if(!world.traceShadowRayOpaque(offsetRayOrigin(z.pos, z.n_g, z.hit.ray_offset, L), L, MAX_FLOAT, time))
			return;
	}
	else if(!world.traceShadowRay(makeSurfaceRay(z.pos, z.n_g, z.hit.ray_offset, L), time, wl, z.hero_only, shadow_media, z.medium_vertex,
		false, sampler, false, T, g, g_rev))
		return;
	// The camera walk leaving z along L and escaping makes the same path (weighed alike there).
	const float ratio = z_fwd * g / es.pdf;
	const float w = std::isfinite(ratio) ? 1 / (1 + ratio * ratio) : 0.f;
	addCameraLight(c * T * w, es.layer, t - 1, 1, &L);
}


// splatLightTraced, with the beauty channel alone (the usual case) splatted here.
[[gnu::always_inline]] inline void BidirPathTracer::splatTraced(float x, float y, const SpectralVector& value, int l,
	const LightTracedTargets& targets, const WavelengthInfo& wl, SplatList& splats)
{
	if(targets.beauty_only)
		splatLightValue(x, y, value, targets.xyz_rows, (uint16_t)targets.beauty_offset, settings.clamp_contributions, clamp_limit, splats);
	else
		splatLightTraced(x, y, value, l, targets, wl, splats);
}


void BidirPathTracer::traceToCamera(const CameraRaySample& ray, const Vec2f& lens_sample, float lens_weight, float time,
	const WavelengthInfo& wl, PathSampler& sampler, SplatList& splats)
{
	const Camera& camera = *world.camera;
	const bool bend = diffraction && camera.cameraType == Camera::CameraType_ThinLensPerspective;
	Vertex& z0 = camera_path[0];
	CameraLensPoint lens;
	camera.lensPointOfRay(ray, lens_sample, time, lens);
	lens.vignetting = settings.vignetting; // the weight is read only then
	const float camera_ior = innermostIOR(z0.media);
	const LightTracedTargets targets = lightTracedTargets(wl);
	z0.pdf_fwd = 1;
	z0.pdf_rev = 0;
	z0.delta = false;
	for(int s = 2; s <= num_light && s - 1 <= max_depth_in_force + 1; ++s)
	{
		const Vertex& yv = light_path[(size_t)s - 1];
		if(!yv.connectable)
			continue;
		CameraPointSample cp;
		if(!camera.sampleRayToPointFrom(yv.pos, lens, time, cp))
			continue;
		SpectralVector aperture_weights(1.f);
		if(bend)
		{
			// The image position the diffracted direction towards the vertex lands on.
			Vec4f to_y = yv.pos - cp.lensPos;
			to_y.w = 0;
			const float len = std::sqrt(dot3(to_y, to_y));
			Vec4f bent;
			camera.applyDiffraction(bent, Vec2f(diffraction_u[0], diffraction_u[1]), to_y / len, wl, -1, time, aperture_weights);
			const Vec4f lens_pos = cp.lensPos;
			if(!camera.sampleRayToPointFrom(withW(lens_pos + bent * len, 1), lens, time, cp))
				continue;
		}
		if(!regions.empty())
		{
			bool inside = false;
			for(const NormalisedRenderRegion& R : regions)
				inside = inside || (R.left <= cp.uv.x && cp.uv.x < R.right && R.top <= cp.uv.y && cp.uv.y < R.bottom);
			if(!inside)
				continue; // the camera renders nothing there
		}
		Vec4f to_cam = cp.lensPos - yv.pos;
		to_cam.w = 0;
		const float dist2 = dot3(to_cam, to_cam);
		if(!(dist2 > 0))
			continue;
		const float dist = std::sqrt(dist2);
		to_cam = to_cam / dist;
		// cosAt, the side test and a fixed evaluation on one normal product.
		const float to_cam_dot_ny = dot3(to_cam, yv.n_g);
		const float cos_y = yv.medium_vertex ? 1.f : std::fabs(to_cam_dot_ny);
		// A straight ray only reaches the camera through media of the camera's index.
		if(yv.same_media)
		{
			if(yv.media_ior != camera_ior)
				continue;
			if(!yv.lean_connect)
				shadow_media = yv.media;
		}
		else if(!mediaToward(yv, to_cam, shadow_media) || innermostIOR(shadow_media) != camera_ior)
			continue;

		const Vec4f& y_to_prev = light_prev[s - 1].dir;
		bool y_same_side;
		if(!sidesAllowedOn(yv, to_cam_dot_ny, y_to_prev, y_same_side))
			continue;
		SpectralVector fy;
		float y_fwd, y_rev;
		if(!evalVertexTowards(yv, to_cam, to_cam_dot_ny, y_same_side, y_to_prev, wl, time, fy, y_fwd, y_rev) || isZero(fy))
			continue;
		// The camera's weight for the ray it would have traced through this point: without
		// vignetting it depends on the lens point alone, which this sample's camera ray shares.
		const float cam_weight = settings.vignetting ? cp.vignettingWeight : lens_weight;
		if(!(std::isfinite(cam_weight) && cam_weight > 0))
			continue;

		// Sensor samples uniform over the buffer put density pointPdf |cos_y| on this point, and
		// the camera weighs its ray by cam_weight / 8: the light walk's estimate of the same
		// measurement.
		const float point_pdf = cp.pointPdf * cos_y;
		const float scale = point_pdf * cam_weight / 8;
		const SpectralVector c = bend ? yv.beta * fy * aperture_weights * scale : yv.beta * fy * scale;
		if(isZero(c))
			continue;
		// The camera sees past its section planes: the connection starts on the last one.
		Vec4f cam_end = withW(cp.lensPos, 1);
		if(!world.camera_section_planes.empty() && !sectionPlanesOnConnection(cam_end, yv.pos))
			continue;
		if(yv.lean_connect)
		{
			// Nothing but visibility: transmittance and the media's densities are 1.
			Vec4f from, dir;
			const float len = connectionSegmentToPoint(yv.pos, yv.n_g, yv.hit.ray_offset, cam_end, from, dir);
			if(!(len > 0 && world.traceShadowRayOpaque(from, dir, len, time)))
				continue;
			const float w = connectionWeight(s, 1, 0, 0, point_pdf * inv_region_factor, light_prev[s - 1].areaOf(y_rev) * yv.seg_rev, true);
			splatTraced(cp.uv.x, cp.uv.y, c * w, s - 1, targets, wl, splats);
			continue;
		}
		SpectralVector T;
		float g, g_rev;
		if(!connectionPasses(yv.pos, yv.n_g, yv.hit.ray_offset, yv.medium_vertex, cam_end, Vec4f(0, 0, 0, 0), 0, false, yv.hero_only, time, wl,
			sampler, T, g, g_rev))
			continue;
		// The camera walk's density of y includes the media's distance density from the camera.
		const float w = connectionWeight(s, 1, 0, 0, point_pdf * inv_region_factor * g_rev, light_prev[s - 1].areaOf(y_rev) * yv.seg_rev, true);
		splatTraced(cp.uv.x, cp.uv.y, c * T * w, s - 1, targets, wl, splats);
	}
}
