// Participating media along the bidirectional tracer's walks and connections.

#include "render/integrators/BidirPathTracer.h"

#include "render/materials/Material.h"
#include "render/materials/PhaseFunction.h"
#include "render/spectral/WavelengthInfo.h"
#include "render/world/World.h"

#include <cmath>
#include <limits>


void BidirPathTracer::initMedia(Vertex& v, const std::vector<const Medium*>* media) const
{
	v.media.size = 0;
	if(media)
		for(const Medium* m : *media)
			if(!v.media.push(m))
				break;
	if(v.media.size == 0)
		v.media.push(world.getVoidMedium());
	v.medium = nullptr;
	// There is no arriving ray yet; the normal takes the place of wi, so n_g must be set before
	// the call.
	v.wi = v.n_g;
	v.seg_fwd = v.seg_rev = 1;
	v.medium_vertex = false;
	v.hero_only = false;
}


void BidirPathTracer::collapseToHero(SpectralVector& beta, bool& hero_only, int hero_lane)
{
	// Scaling twice would count the hero lane 64 times instead of 8: 0.2 becomes 1.6 once and must
	// stay there.
	if(hero_only)
		return;
	// The hero lane stands for all eight wavelengths from here on.
	const float h = beta[hero_lane] * 8;
	beta = SpectralVector(0.f);
	beta[hero_lane] = h;
	hero_only = true;
}


float BidirPathTracer::crossMedium(const Medium* medium, const Vec4f& origin, const Vec4f& dir, float dist, bool start_in_medium,
	const WavelengthInfo& wl, PathSampler& sampler, SpectralVector& beta, bool& hero_only, SpectralVector& weight, float& fwd, float& rev) const
{
	// weight is set afresh and left for the caller to apply, whereas fwd and rev are multiplied
	// into, so they must hold values on entry.
	weight = SpectralVector(1.f);
	if(!medium || medium == world.getVoidMedium())
		return std::numeric_limits<float>::max();
	float f = 1, r = 1;
	// Stays beyond any dist when the medium has no phase function: it only attenuates.
	float scatter_dist = std::numeric_limits<float>::max();
	if(medium->phase_function)
	{
		scatter_dist = medium->sampleScatterDistance(origin, dir, wl, sampler, dist, weight, start_in_medium, f, r);
		if(medium->scattering_varies)
			collapseToHero(beta, hero_only, wl.hero_lane);
	}
	else
		medium->evalTransmittance(origin, dir, dist, wl, hero_only, sampler, weight, start_in_medium, false, f, r);
	fwd *= f;
	rev *= r;
	return scatter_dist;
}


bool BidirPathTracer::mediaToward(const Vertex& v, const Vec4f& dir, MediumStack& out)
{
	out = v.media;
	if(v.medium_vertex || !v.hit.material)
		return true;
	const Medium* q = v.hit.material->internal_medium;
	if(!q || dot3(dir, v.n_g) * dot3(v.wi, v.n_g) >= 0)
		return true; // no medium behind the surface, or leaving on the side the walk came from
	// Crossing the surface: a medium already in the stack is being left, one not in it is being
	// entered. False, when the stack refuses the change, makes connectionMedia reject the
	// connection.
	return out.contains(q) ? out.remove(q) : out.push(q);
}


void BidirPathTracer::evalVertexFully(const Vertex& v, const Vec4f& a, const Vec4f& b, const WavelengthInfo& wl, float time, SpectralVector& f,
	float& p_a_given_b, float& p_b_given_a) const
{
	if(v.medium_vertex)
	{
		// Phase functions depend on the angle alone: the way back is as likely as the way on.
		float pdf = 0;
		// b points back along the path, so -b is the direction of travel the phase function is
		// given.
		v.medium->phase_function->evaluate(v.pos, -b, a, wl, false, f, pdf);
		p_a_given_b = p_b_given_a = pdf;
		return;
	}
	EvaluateBSDFArgs args;
	args.time = time;
	args.use_shading_normals = true;
	// The side the geometric normal points to counts as the outside.
	args.a_is_in_external_medium = dot3(a, v.n_g) > 0;
	EvalBSDFResults r;
	r.bsdfs = SpectralVector(0.f); // a model that answers nothing leaves it as is
	r.p_a_given_b = r.p_b_given_a = 0;
	v.hit.material->evaluateBSDF(args, v.hit, a, b, wl, true, r);
	f = r.bsdfs;
	p_a_given_b = r.p_a_given_b;
	p_b_given_a = r.p_b_given_a;
}


void BidirPathTracer::prepareFixed(Vertex& v, bool ok, const Vec4f& b, const WavelengthInfo& wl, float time)
{
	// Path vertices are scratch that is reused; a stale evaluation would otherwise answer
	// evalVertex.
	v.has_fixed = false;
	// Set before the early return, since connectionMedia reads these for vertices without a fixed
	// evaluation as well.
	v.same_media = v.medium_vertex || !v.hit.material || !v.hit.material->internal_medium;
	v.media_ior = innermostIOR(v.media);
	if(!ok || v.medium_vertex || !v.connectable || !v.hit.material)
		return;
	EvaluateBSDFArgs args;
	args.time = time;
	args.use_shading_normals = true;
	args.a_is_in_external_medium = true; // not read
	// A material may decline; evalVertex then evaluates it fully for each connection.
	v.has_fixed = v.hit.material->prepareFixedB(args, v.hit, b, wl, v.fixed);
}
