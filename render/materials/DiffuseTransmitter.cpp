/*
 * Evaluates, samples and emits GPU code for a surface whose light leaves on the side opposite to
 * where it came in. evaluateBSDF gives the value and both densities for a pair of directions,
 * while scatter draws a direction and returns the value already multiplied by the cosine and
 * divided by the density. The two must stay in step: a change to the normal correction or to a
 * density in one needs the same change in the other.
 */
#include "render/materials/DiffuseTransmitter.h"

#include "render/materials/MaterialHelpers.h"
#include "render/materials/MaterialFrame.h"
#include "render/geometry/DirectionSampling.h"
#include "render/geometry/FullHitInfo.h"
#include "render/geometry/PathSampler.h"
#include "sorvel/SourceBuffer.h"

#include <algorithm>
#include <cmath>

using namespace MaterialHelpers;

namespace
{

// The table is handed on as a bare pointer without a length, so the nullptr must stay last.
const char* const STOCK_CODE_SYMBOLS[] = {
	"RECOMPUTE_SHADING_NORMAL", "MATERIAL_START_OFFSET", "evalSpectrumMatParam_albedo", "evalRGBSpectrumMatParam_albedo",
	"evalDisplaceMatParam_bump", "getPartialDerivs_bump", "computeShadingNormal", "computeNormalMappedNormal",
	"evaluateBSDF", "scatter", "evalTransmittance", "getMaterialIDColour", "getAlbedoRGB", "getMaterialMaskIndex",
	"evalSpectrumMatParam_base_emission", "evalSpectrumMatParam_emission", "evalEmission", "evalBasicIntData_layer_index", nullptr
};

} // namespace


DiffuseTransmitter::DiffuseTransmitter(const Reference<SpectrumMatParameter>& albedo_, const Reference<DisplaceMatParameter>& bump_,
	const Reference<DisplaceMatParameter>& displacement_, const Reference<SpectrumMatParameter>& base_emission_,
	const Reference<SpectrumMatParameter>& emission_, const Reference<Vec3MatParameter>& normal_map_, int32_t layer_index_,
	const Medium* medium, const MaterialSharedSettings& settings)
:	DiffuseFamilyMaterial(DiffuseTransmitterType, albedo_, bump_, displacement_, base_emission_, emission_, normal_map_, layer_index_, settings)
{
	internal_medium = medium;
	transmits_light = true;
}


DiffuseTransmitter::~DiffuseTransmitter() {}


void DiffuseTransmitter::evaluateBSDF(const EvaluateBSDFArgs& args, const FullHitInfo& hitinfo, const Vec4f& a, const Vec4f& b,
	const WavelengthInfo& wl, bool /*compute_reverse_pdf*/, EvalBSDFResults& results_out) const
{
	const Vec4f& N_g = hitinfo.geometric_normal;
	const float a_dot_ng = dot3(a, N_g);
	const float b_dot_ng = dot3(b, N_g);
	// Written as a negation so that a NaN product also ends here. Past this point a_dot_ng is not
	// zero and can be divided by.
	if(!(a_dot_ng * b_dot_ng < 0.f)) // same side, or in the surface
	{
		results_out.bsdfs = SpectralVector(0.f);
		results_out.p_a_given_b = 0.f;
		results_out.p_b_given_a = 0.f;
		return;
	}

	Vec4f n, m;
	// Passing a_dot_ng turns the normals to a's side, since b lies on the other.
	MaterialFrame::orientedNormals(*this, args, hitinfo, b, a_dot_ng, n, m);
	SpectralVector rho;
	evalAlbedo(hitinfo, a, b, wl, rho);
	const float n_dot_a = dot3(n, a);
	// Under flat shading the factor is 1, which leaves rho / pi. With a limit of 5, a.N_g = a.m =
	// 0.1 and n.a = 0.8 it is min(0.5, 0.8) / 0.1 = 5 instead of 8.
	results_out.bsdfs = rho * (std::max(0.f, std::min(SHADING_NORMAL_LIMIT * dot3(a, m), n_dot_a) / std::fabs(a_dot_ng)) * INV_PI);
	results_out.p_a_given_b = std::max(n_dot_a, 0.f) * INV_PI;
	results_out.p_b_given_a = std::fabs(b_dot_ng) * INV_PI;
}


bool DiffuseTransmitter::scatter(const ScatterArgs& args, PathSampler& sampler, const FullHitInfo& hitinfo, const WavelengthInfo& wl,
	const Vec4f& dir_in, bool adjoint, bool /*compute_reverse_pdf*/, ScatterResults& results_out) const
{
	const Vec4f w = -dir_in;
	const Vec4f n = MaterialFrame::scatterShadingNormal(*this, args, hitinfo, dir_in);
	const Vec4f& m = hitinfo.pre_bump_normal;
	const Vec4f& N_g = args.geometric_normal;

	const Vec4f l = sampleCosineHemisphere(sampler.next2D(), results_out.p_out_given_in);
	results_out.sampled_delta = false;
	results_out.sampled_specular = false;

	SpectralVector rho;
	if(!adjoint)
	{
		const Vec4f d = -MaterialFrame::toWorld(n, l); // the far side
		// The lobe is centred on the shading normal, so part of it can fall on the incoming side
		// of the geometric surface.
		if(dot3(d, N_g) >= 0.f)
			return false;
		evalAlbedo(hitinfo, d, w, wl, rho);
		const float c = SHADING_NORMAL_LIMIT * std::max(-dot3(d, m), 0.f);
		// c is never negative, so l.z = 0 takes the first branch and is not divided by. For l.z =
		// 0.8 and c = 0.5 the weight is 0.625 rho.
		results_out.bsdf = l.z <= c ? rho : rho * (c / l.z);
		results_out.dir = d;
		results_out.p_in_given_out = dot3(N_g, w) * INV_PI;
	}
	else
	{
		// This lobe is centred on the geometric normal, so the sample needs no side test. The
		// correction belongs to w, which plays a's part here.
		const Vec4f d = -MaterialFrame::toWorld(N_g, l);
		const float n_dot_w = dot3(n, w);
		results_out.p_in_given_out = std::max(n_dot_w, 0.f) * INV_PI;
		evalAlbedo(hitinfo, w, d, wl, rho);
		results_out.dir = d;
		results_out.bsdf = rho * std::max(0.f, std::min(SHADING_NORMAL_LIMIT * dot3(w, m), n_dot_w) / std::fabs(dot3(w, N_g)));
	}
	return true;
}


std::string DiffuseTransmitter::getSorvelCodeKey() const
{
	MaterialCodeKey key;
	// Only shader code makes the albedo count as non-basic; a constant or a texture leaves the key
	// as it is.
	key.add(albedo.getPointer(), albedo->kind == SpectrumMatParameter::ShaderKind);
	MaterialHelpers::addSurfaceParamsToKey(key, bump.getPointer(), normal_map.getPointer(), emission.getPointer());
	return key.key("diffuse_transmitter");
}


SorvelCodePieces DiffuseTransmitter::emitSorvelCode(const SorvelEmitContext& ctx, const std::string& suffix) const
{
	return emitFamilySorvelCode(ctx, suffix, SorvelCodePieces(), "diffuse_transmitter.svl", STOCK_CODE_SYMBOLS,
		"DiffuseTransmitter::emitSorvelCode");
}
