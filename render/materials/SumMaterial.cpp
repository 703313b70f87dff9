#include "render/materials/SumMaterial.h"

#include "render/geometry/DisplaceContext.h"
#include "render/geometry/FullHitInfo.h"
#include "render/geometry/Geometry.h"
#include "sorvel/SourceBuffer.h"

#include <algorithm>

SumMaterial::SumMaterial(const std::vector<Reference<Material>>& sub_materials_, const std::vector<Reference<DisplaceMatParameter>>& weights_)
:	Material(SumMaterialType),
	sub_materials(sub_materials_),
	weights(weights_),
	num_sub_materials((int32_t)sub_materials_.size()),
	recip_num_sub_materials(0.f),
	max_layer_index(0)
{
	if(sub_materials.empty())
		throw MaterialExcep("Sum material must have at least one sub-material.");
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
		scatters_nothing = scatters_nothing && m->scatters_nothing;
		has_bump = has_bump || m->has_bump;
		has_normal_map = has_normal_map || m->has_normal_map;
		has_displacement = has_displacement || m->has_displacement;
		is_dispersive = is_dispersive || m->is_dispersive;
		is_emitter = is_emitter || m->is_emitter;
		transmits_light = transmits_light || m->transmits_light;
		// Signed: a sub-material on layer -1 must not hide a higher layer.
		max_layer_index = std::max(max_layer_index, m->getLayerIndex());
	}
	has_bump_or_normal_map = has_bump || has_normal_map;
}


SumMaterial::~SumMaterial() {}


void SumMaterial::evaluateBSDF(const EvaluateBSDFArgs&, const FullHitInfo&, const Vec4f&, const Vec4f&, const WavelengthInfo&, bool,
	EvalBSDFResults& results_out) const
{
	results_out.bsdfs = SpectralVector(0.f);
	results_out.p_a_given_b = 0.f;
	results_out.p_b_given_a = 0.f;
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
		sum += e * w;
	}
	emission_out = sum;
	layer_index_out = max_layer_index;
}


SorvelCodePieces SumMaterial::emitSorvelCode(const SorvelEmitContext&, const std::string&) const
{
	throwNoGPUSupport();
}
