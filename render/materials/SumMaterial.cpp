/*
 * Blends several materials into one by weighting their values and sampling them as a mixture. The
 * constructor validates the inputs and merges the sub-materials' flags once. At a hit, weightsAt
 * supplies two arrays that evaluateBSDF and scatter share: signed weights, which scale values, and
 * selection probabilities, which scale densities. Keeping those two roles apart is what lets a
 * negative weight subtract light while the densities stay non-negative.
 */
#include "render/materials/SumMaterial.h"

#include "render/geometry/DisplaceContext.h"
#include "render/geometry/FullHitInfo.h"
#include "render/geometry/Geometry.h"
#include "render/geometry/PathSampler.h"
#include "render/shading/ShaderMatParameters.h"
#include "sorvel/SourceBuffer.h"

#include <algorithm>
#include <cmath>

SumMaterial::SumMaterial(const std::vector<Reference<Material>>& sub_materials_, const std::vector<Reference<DisplaceMatParameter>>& weights_)
:	Material(SumMaterialType),
	sub_materials(sub_materials_),
	weights(weights_),
	num_sub_materials((int32_t)sub_materials_.size()),
	recip_num_sub_materials(0.f),
	max_layer_index(0)
{
	// Must precede the reciprocal and the read of sub_materials[0] below, which both need at least
	// one entry.
	if(sub_materials.empty())
		throw MaterialExcep("Sum material must have at least one sub-material.");
	// This limit also bounds the fixed stack arrays that evaluateBSDF and scatter pass to
	// weightsAt.
	if(sub_materials.size() > MAX_SUB_MATERIALS)
		throw MaterialExcep("Number of sub-materials must be less than or equal to " + std::to_string(MAX_SUB_MATERIALS));
	if(weights.size() != sub_materials.size())
		throw MaterialExcep("Sum material must have the same number of weights as sub-materials.");
	for(size_t i = 0; i < sub_materials.size(); ++i)
	{
		if(sub_materials[i].isNull())
			throw MaterialExcep("sub-material is null");
		if(weights[i].isNull())
			throw MaterialExcep("weight is null");
	}

	recip_num_sub_materials = 1.f / (float)num_sub_materials;
	scatters_nothing = true;
	max_layer_index = sub_materials[0]->getLayerIndex();
	for(const Reference<Material>& m : sub_materials)
	{
		// The one flag joined with "and": a single scattering sub-material makes the whole sum
		// scatter. The others use "or", as one sub-material with the property is enough. They are
		// computed here once, so changing the public sub_materials vector later would not update
		// them.
		scatters_nothing = scatters_nothing && m->scatters_nothing;
		has_bump = has_bump || m->has_bump;
		has_normal_map = has_normal_map || m->has_normal_map;
		has_displacement = has_displacement || m->has_displacement;
		is_dispersive = is_dispersive || m->is_dispersive;
		is_emitter = is_emitter || m->is_emitter;
		transmits_light = transmits_light || m->transmits_light;
		do_russian_roulette = do_russian_roulette || m->do_russian_roulette;
		// Signed: a sub-material on layer -1 must not hide a higher layer.
		max_layer_index = std::max(max_layer_index, m->getLayerIndex());
	}
	has_bump_or_normal_map = has_bump || has_normal_map;
}


SumMaterial::~SumMaterial() {}


int32_t SumMaterial::weightsAt(const FullHitInfo& hitinfo, float* w_out, float* q_out) const
{
	float total = 0.f;
	for(size_t i = 0; i < sub_materials.size(); ++i)
	{
		w_out[i] = weights[i]->eval(displaceContextAtHit(hitinfo, *weights[i]));
		// A single NaN or infinity would spoil the total and with it each probability, so such a
		// weight drops its material from the sum instead.
		if(!std::isfinite(w_out[i]))
			w_out[i] = 0.f;
		total += std::fabs(w_out[i]);
	}
	// q_out is left unwritten on this path, so callers must stop when they get 0.
	if(!(total > 0.f))
		return 0;
	const float recip_total = 1.f / total;
	// Weights 3 and -1 give probabilities 0.75 and 0.25: the sign is dropped here and kept in
	// w_out.
	for(size_t i = 0; i < sub_materials.size(); ++i)
		q_out[i] = std::fabs(w_out[i]) * recip_total;
	return num_sub_materials;
}


void SumMaterial::evaluateBSDF(const EvaluateBSDFArgs& args, const FullHitInfo& hitinfo, const Vec4f& dir_a, const Vec4f& dir_b,
	const WavelengthInfo& wl, bool compute_reverse_pdf, EvalBSDFResults& results_out) const
{
	// Cleared first, so that a hit without any weight returns a defined black value with zero
	// densities.
	results_out.bsdfs = SpectralVector(0.f);
	results_out.p_a_given_b = 0.f;
	results_out.p_b_given_a = 0.f;

	float w[MAX_SUB_MATERIALS], q[MAX_SUB_MATERIALS];
	if(weightsAt(hitinfo, w, q) == 0)
		return;
	for(size_t i = 0; i < sub_materials.size(); ++i)
	{
		if(q[i] == 0.f)
			continue;
		EvalBSDFResults R;
		sub_materials[i]->evaluateBSDF(args, hitinfo, dir_a, dir_b, wl, compute_reverse_pdf, R);
		// Values take the signed weight, densities the selection probability. This must stay the
		// same mixture that scatter samples from, or the two would report different densities for
		// one pair of directions.
		results_out.bsdfs += R.bsdfs * w[i];
		results_out.p_a_given_b += R.p_a_given_b * q[i];
		results_out.p_b_given_a += R.p_b_given_a * q[i];
	}
}


bool SumMaterial::scatter(const ScatterArgs& args, PathSampler& sampler, const FullHitInfo& hitinfo, const WavelengthInfo& wl,
	const Vec4f& dir_in, bool adjoint, bool compute_reverse_pdf, ScatterResults& results_out) const
{
	// One sub-material is sampled, chosen in proportion to the size of its weight; a non-delta
	// sample carries the whole sum's value and the mixture density of all of them.
	float w[MAX_SUB_MATERIALS], q[MAX_SUB_MATERIALS];
	if(weightsAt(hitinfo, w, q) == 0)
		return false;

	size_t m = 0;
	// A single sub-material is chosen without a draw, so the sampler's sequence is left as it was.
	if(num_sub_materials > 1)
	{
		// Walks the running sum until it passes u: with probabilities 0.75 and 0.25, u = 0.8
		// passes over the first and picks the second.
		const float u = sampler.next1D();
		float cdf = 0.f;
		m = sub_materials.size();
		for(size_t i = 0; i < sub_materials.size(); ++i)
		{
			cdf += q[i];
			// Skipping zero probabilities matters beyond saving work, since q[m] is a divisor in
			// the delta case.
			if(q[i] > 0.f && u < cdf)
			{
				m = i;
				break;
			}
		}
		if(m == sub_materials.size()) // rounding at the top end: the last one with a weight
			for(size_t i = 0; i < sub_materials.size(); ++i)
				if(q[i] > 0.f)
					m = i;
	}

	ScatterResults R;
	if(!sub_materials[m]->scatter(args, sampler, hitinfo, wl, dir_in, adjoint, compute_reverse_pdf, R))
		return false;
	// A delta direction cannot be matched by evaluating the other materials, so the sample stands
	// for its own material alone. Dividing by q[m] makes up for the chance of choosing it: with
	// weights 3 and -1, the second gets -1 / 0.25 = -4, and picked a quarter of the time that
	// averages to -1.
	if(R.sampled_delta)
	{
		results_out = R;
		results_out.bsdf = R.bsdf * (w[m] / q[m]);
		results_out.p_out_given_in = R.p_out_given_in * q[m];
		results_out.p_in_given_out = R.p_in_given_out * q[m];
		return true;
	}

	const Vec4f d = R.dir;
	const Vec4f v = -dir_in;
	const EvaluateBSDFArgs eargs = mixtureEvalArgs(args, d, adjoint);
	// evaluateBSDF's values lack the cosine that a sample's weight already contains; this factor
	// puts both on the same footing before they are added.
	const float cos_g = std::fabs(dot3(d, hitinfo.geometric_normal));

	// value x |cos| of the chosen one is its weight times its density.
	SpectralVector value_cos = R.bsdf * (R.p_out_given_in * w[m]);
	float pdf = R.p_out_given_in * q[m];
	float reverse_pdf = R.p_in_given_out * q[m];
	for(size_t i = 0; i < sub_materials.size(); ++i)
	{
		// The chosen material's share is already in the starting values, so evaluating it again
		// would count it twice.
		if(i == m || q[i] == 0.f)
			continue;
		EvalBSDFResults E;
		if(adjoint)
			sub_materials[i]->evaluateBSDF(eargs, hitinfo, v, d, wl, compute_reverse_pdf, E);
		else
			sub_materials[i]->evaluateBSDF(eargs, hitinfo, d, v, wl, compute_reverse_pdf, E);
		value_cos += E.bsdfs * (cos_g * w[i]);
		// For the adjoint the directions were passed as (v, d), otherwise as (d, v), so the
		// density of d given v is p_b_given_a in the first case and p_a_given_b in the second. The
		// argument order and this choice must change together.
		pdf += (adjoint ? E.p_b_given_a : E.p_a_given_b) * q[i];
		reverse_pdf += (adjoint ? E.p_a_given_b : E.p_b_given_a) * q[i];
	}
	// Written as a negated comparison so that a NaN density is turned away along with zero before
	// the division.
	if(!(pdf > 0.f))
		return false;

	results_out.bsdf = value_cos * (1.f / pdf);
	results_out.p_out_given_in = pdf;
	// The mixed reverse density is used for the adjoint or on request; otherwise the chosen
	// material's own value is passed on, without its selection probability.
	results_out.p_in_given_out = (adjoint || compute_reverse_pdf) ? reverse_pdf : R.p_in_given_out;
	results_out.dir = d;
	results_out.sampled_delta = false;
	results_out.sampled_specular = R.sampled_specular;
	return true;
}


// The weights are not consulted, so a sub-material whose weight is 0 at this hit still counts.
bool SumMaterial::hasNonDeltaComponent(const FullHitInfo& hitinfo) const
{
	for(const Reference<Material>& m : sub_materials)
		if(m->hasNonDeltaComponent(hitinfo))
			return true;
	return false;
}


void SumMaterial::evalBumpPartialDerivs(const DisplaceEvalContext&, float& d_dalpha_out, float& d_dbeta_out) const
{
	d_dalpha_out = 0.f;
	d_dbeta_out = 0.f;
}


void SumMaterial::evalEmission(const FullHitInfo& hitinfo, const Vec4f& dir, const WavelengthInfo& wl, SpectralVector& emission_out,
	int32_t& layer_index_out) const
{
	DisplaceEvalContext context;
	context.hitinfo = &hitinfo.hitinfo;
	context.uvcoord_evaluator = hitinfo.geometry;
	context.N_ws = hitinfo.shading_normal;
	context.N_os = Vec4f(0.f);
	context.mean_curvature = 0.f;
	context.time = 0.f;

	SpectralVector sum(0.f);
	for(size_t i = 0; i < sub_materials.size(); ++i)
	{
		const float w = weights[i]->eval(context);
		SpectralVector e;
		int32_t sub_layer;
		sub_materials[i]->evalEmission(hitinfo, dir, wl, e, sub_layer);
		// Emission is summed over each sub-material, not sampled, so the signed weight applies
		// directly and no probability enters. The sub-material's own layer is dropped because the
		// sum reports a single layer.
		sum += e * w;
	}
	emission_out = sum;
	layer_index_out = max_layer_index;
}


SorvelCodePieces SumMaterial::emitSorvelCode(const SorvelEmitContext&, const std::string&) const
{
	// There is no code to return, so control must not come back from this call.
	throwNoGPUSupport();
}
