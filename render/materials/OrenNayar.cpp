/*
 * Evaluates and samples rough diffuse reflection, and describes it to the GPU side. orenNayarValue
 * holds the formula in a local frame; evaluateBSDF and scatter both bring their directions into
 * that frame, fetch albedo and sigma, and scale the result for a tilted shading normal. The two
 * must agree: a scatter weight equals the evaluated value times the geometric cosine of the
 * sampled direction, divided by its density. The remaining methods add sigma to the key, code,
 * record and parameter names that the diffuse family already provides.
 */
#include "render/materials/OrenNayar.h"

#include "render/materials/MaterialHelpers.h"
#include "render/materials/MaterialFrame.h"
#include "render/geometry/DirectionSampling.h"
#include "render/geometry/FullHitInfo.h"
#include "render/geometry/PathSampler.h"
#include "sorvel/SourceBuffer.h"
#include "render/spectral/MaterialDataWriter.h"

#include <algorithm>
#include <cmath>

using namespace MaterialHelpers;

namespace
{

// The nullptr marks the end of the list, as emitSorvelCode passes it on without a count.
const char* const STOCK_CODE_SYMBOLS[] = {
	"RECOMPUTE_SHADING_NORMAL", "MATERIAL_START_OFFSET", "evalSpectrumMatParam_albedo", "evalRGBSpectrumMatParam_albedo",
	"evalDisplaceMatParam_bump", "getPartialDerivs_bump", "evalScalarMatParam_sigma", "computeShadingNormal", "computeNormalMappedNormal",
	"evaluateBSDF", "scatter", "evalTransmittance", "getMaterialIDColour", "getAlbedoRGB", "getMaterialMaskIndex",
	"evalSpectrumMatParam_base_emission", "evalSpectrumMatParam_emission", "evalEmission", "evalBasicIntData_layer_index", nullptr
};

} // namespace


void orenNayarValue(const Vec4f& V, const Vec4f& L, const SpectralVector& rho, float sigma, SpectralVector& out)
{
	const float s_ = std::max(sigma, 0.f); // NaN goes to 0 too
	const float s = s_ * s_;

	const float sinV = std::sqrt(V.x * V.x + V.y * V.y);
	const float sinL = std::sqrt(L.x * L.x + L.y * L.y);
	const float sin_prod = sinV * sinL;
	// A direction along the normal has no azimuth; choosing 0 avoids 0 / 0 and drops the terms
	// that depend on it.
	const float cos_phi = sin_prod == 0.f ? 0.f : (V.x * L.x + V.y * L.y) / sin_prod;

	// Rounding can push z slightly past 1, where acos would return NaN.
	const float theta_V = std::acos(std::min(1.f, std::max(-1.f, V.z)));
	const float theta_L = std::acos(std::min(1.f, std::max(-1.f, L.z)));
	const float alpha = std::max(theta_V, theta_L);
	const float beta = std::min(theta_V, theta_L);
	const float sin_alpha = std::max(sinV, sinL);
	// The smaller sine and the larger cosine both belong to the direction nearer the normal, so
	// their ratio is tan(beta) without a call to tan.
	const float tan_beta = std::min(sinV, sinL) / std::max(V.z, std::fabs(L.z));

	// With s = 0 the fractions here and below all vanish and the value is rho / pi. With s = 1, A1
	// is 0.3183 - 0.7519 x 0.1592, about 0.199.
	const float A1 = INV_PI - (s / (s + 0.33f)) * (0.5f * INV_PI);
	const float two_beta_over_pi = 2.f * beta * INV_PI;
	// The cubic term counts just when the directions lie in opposite azimuth halves; at beta = pi
	// / 4 it takes 0.5^3 = 0.125 off sin_alpha.
	const float C2_prime = cos_phi >= 0.f ? sin_alpha : sin_alpha - two_beta_over_pi * two_beta_over_pi * two_beta_over_pi;
	const float s9 = s / (s + 0.09f);
	// The two correction terms trade places: the first vanishes at perpendicular azimuths, where
	// the second has its full weight.
	const float B = A1 + cos_phi * tan_beta * 0.14323944f * s9 * C2_prime +
		(1.f - std::fabs(cos_phi)) * std::tan(0.5f * (alpha + beta)) * s9 * alpha * alpha * beta * beta * 0.0065355268f;
	const float I = (0.05411268f - cos_phi * (4.f * beta * beta) * 0.0054827603f) * (s / (s + 0.13f));

	for(int i = 0; i < 8; ++i)
		out[i] = std::max(0.f, rho[i] * rho[i] * I + rho[i] * B);
}


OrenNayar::OrenNayar(const Reference<SpectrumMatParameter>& albedo_, const Reference<ScalarMatParameter>& sigma_,
	const Reference<DisplaceMatParameter>& bump_, const Reference<DisplaceMatParameter>& displacement_,
	const Reference<SpectrumMatParameter>& base_emission_, const Reference<SpectrumMatParameter>& emission_,
	const Reference<Vec3MatParameter>& normal_map_, int32_t layer_index_, const MaterialSharedSettings& settings)
:	DiffuseFamilyMaterial(OrenNayarType, albedo_, bump_, displacement_, base_emission_, emission_, normal_map_, layer_index_, settings),
	sigma(sigma_)
{
	// Combined with or, so that a flag already set by the base constructor survives.
	uses_object_space_functions = uses_object_space_functions || (sigma.nonNull() && sigma->uses_object_space_functions);
}


OrenNayar::~OrenNayar() {}


// a is the direction whose cosine the caller integrates over, b the other one. p_a_given_b matches
// non-adjoint sampling in scatter, p_b_given_a the adjoint kind.
void OrenNayar::evaluateBSDF(const EvaluateBSDFArgs& args, const FullHitInfo& hitinfo, const Vec4f& a, const Vec4f& b,
	const WavelengthInfo& wl, bool compute_reverse_pdf, EvalBSDFResults& results_out) const
{
	const Vec4f& N_g = hitinfo.geometric_normal;
	const float a_dot_ng = dot3(a, N_g);
	const float b_dot_ng = dot3(b, N_g);
	// Cleared first, so that each early return below leaves a complete zero result.
	results_out.bsdfs = SpectralVector(0.f);
	results_out.p_a_given_b = 0.f;
	results_out.p_b_given_a = 0.f;
	if(a_dot_ng * b_dot_ng < 0.f)
		return;

	Vec4f n, m;
	MaterialFrame::orientedNormals(*this, args, hitinfo, b, a_dot_ng, n, m);

	const float n_dot_a = dot3(n, a);
	// The caller multiplies by the geometric cosine of a, and this ratio swaps it for the shading
	// cosine: 0.6 over 0.8 gives 0.75. The term with m bounds it where bump tilts n far from the
	// pre-bump normal.
	const float factor = std::max(0.f, std::min(SHADING_NORMAL_LIMIT * dot3(a, m), n_dot_a) / std::fabs(a_dot_ng));
	if(!(factor > 0.f) || dot3(n, b) < 0.f)
		return;

	SpectralVector rho;
	evalAlbedo(hitinfo, a, b, wl, rho);
	SpectralVector value;
	orenNayarValue(MaterialFrame::toLocal(n, a), MaterialFrame::toLocal(n, b), rho, sigma->eval(hitinfo), value);
	results_out.bsdfs = value * factor;
	results_out.p_a_given_b = std::max(n_dot_a, 0.f) * INV_PI;
	if(compute_reverse_pdf)
	{
		// Adjoint sampling is about the geometric normal, not n, so the reverse density uses N_g
		// turned to the side of a.
		const float ng_side = a_dot_ng >= 0.f ? 1.f : -1.f;
		results_out.p_b_given_a = std::max(b_dot_ng * ng_side, 0.f) * INV_PI;
	}
}


bool OrenNayar::scatter(const ScatterArgs& args, PathSampler& sampler, const FullHitInfo& hitinfo, const WavelengthInfo& wl,
	const Vec4f& dir_in, bool adjoint, bool /*compute_reverse_pdf*/, ScatterResults& results_out) const
{
	const Vec4f w = -dir_in;
	const Vec4f n = MaterialFrame::scatterShadingNormal(*this, args, hitinfo, dir_in);
	const Vec4f& m = hitinfo.pre_bump_normal;
	const Vec4f& N_g = args.geometric_normal;

	float pdf;
	// The density is l.z / pi about whichever normal the branch below picks as its axis.
	const Vec4f l = sampleCosineHemisphere(sampler.next2D(), pdf);
	results_out.p_out_given_in = pdf;
	results_out.sampled_delta = false;
	results_out.sampled_specular = false;

	SpectralVector rho, value;
	if(!adjoint)
	{
		const Vec4f d = MaterialFrame::toWorld(n, l);
		// A tilted n can send the sample under the real surface. The path ends there, with dir and
		// bsdf not written.
		if(dot3(d, N_g) <= 0.f)
			return false;
		results_out.dir = d;
		results_out.p_in_given_out = dot3(N_g, w) * INV_PI;
		evalAlbedo(hitinfo, d, w, wl, rho);
		orenNayarValue(l, MaterialFrame::toLocal(n, w), rho, sigma->eval(hitinfo), value);
		// Unless the limit cuts in, l.z / pdf is pi, so with sigma 0 the weight is just the
		// albedo.
		results_out.bsdf = value * (std::min(SHADING_NORMAL_LIMIT * std::max(dot3(d, m), 0.f), l.z) / pdf);
	}
	else
	{
		const Vec4f d = MaterialFrame::toWorld(N_g, l);
		results_out.dir = d;
		const float n_dot_w = dot3(n, w);
		results_out.p_in_given_out = std::max(n_dot_w, 0.f) * INV_PI;
		if(dot3(n, d) < 0.f)
			return false;
		// The arguments swap places compared with the other branch, because w now plays the part
		// of a in evaluateBSDF.
		evalAlbedo(hitinfo, w, d, wl, rho);
		orenNayarValue(MaterialFrame::toLocal(n, w), MaterialFrame::toLocal(n, d), rho, sigma->eval(hitinfo), value);
		// The geometric cosine of d over its density is exactly pi; the rest is the factor of
		// evaluateBSDF applied to w.
		results_out.bsdf = value * (std::max(0.f, std::min(SHADING_NORMAL_LIMIT * dot3(w, m), n_dot_w) / std::fabs(dot3(w, N_g))) * PI);
	}
	return true;
}


std::string OrenNayar::getSorvelCodeKey() const
{
	MaterialCodeKey key;
	key.add(albedo.getPointer(), albedo->kind == SpectrumMatParameter::ShaderKind);
	key.add(sigma.getPointer(), sigma->kind == ScalarMatParameter::ShaderKind);
	// Base emission is left out of the key: it must be constant, so it brings no code of its own.
	MaterialHelpers::addSurfaceParamsToKey(key, bump.getPointer(), normal_map.getPointer(), emission.getPointer());
	return key.key("oren_nayar");
}


SorvelCodePieces OrenNayar::emitSorvelCode(const SorvelEmitContext& ctx, const std::string& suffix) const
{
	const SorvelCodePieces sigma_code = sigma->emitSorvelCode(SorvelParamEmitContext(ctx), "sigma", suffix);
	return emitFamilySorvelCode(ctx, suffix, sigma_code, "oren_nayar.svl", STOCK_CODE_SYMBOLS, "OrenNayar::emitSorvelCode");
}


void OrenNayar::writeMaterialData(MaterialDataWriter& writer) const
{
	DiffuseFamilyMaterial::writeMaterialData(writer);
	// Sigma has to follow the family's 108 bytes, which puts its record at word 27.
	writer.writeRecord(sigma->getBasicMaterialData(writer));
}


void OrenNayar::registerSorvelParams(SorvelParamInfos& param_infos, const std::string& code_key)
{
	registerSpectrumParam(code_key + "::albedo", albedo, param_infos);
	registerScalarParam(code_key + "::sigma", sigma, param_infos);
	MaterialHelpers::registerSurfaceParams(param_infos, code_key, bump, normal_map, base_emission, emission, layer_index);
}
