/*
 * Evaluates and samples a cloth reflection made of a sheen term over an energy-compensated diffuse
 * base, and supplies the matching shader code and GPU record. evaluateBSDF and scatter each settle
 * which normals apply and then go through lobeValue, so that a sampled weight agrees with the
 * evaluated value times cosine over density. The constructor replaces a null albedo, sheen colour,
 * roughness or sheen weight with a constant, which lets the other methods use those four
 * unchecked. Code key, emitted code, registration and data record describe the same parameters and
 * have to change together.
 */
#include "render/materials/FabricMaterial.h"

#include "render/materials/HashedIdentifier.h"
#include "render/materials/MaterialHelpers.h"
#include "render/materials/MaterialShadingNormal.h"
#include "render/materials/MicrofacetTables.h"
#include "render/materials/SheenLobe.h"
#include "render/shading/ShaderCodeRewriting.h"
#include "render/geometry/DirectionSampling.h"
#include "render/geometry/FullHitInfo.h"
#include "render/geometry/PathSampler.h"
#include "render/spectral/ConstantMatParameters.h"
#include "render/spectral/MaterialDataWriter.h"
#include "render/spectral/Spectrum.h"
#include "render/spectral/SpectrumKinds.h"
#include "sorvel/NameMangling.h"
#include "sorvel/SourceBuffer.h"
#include "core/OutStream.h"

#include <algorithm>
#include <cmath>

namespace
{

using namespace MaterialHelpers;

// Names in the stored shader text that get this material's suffix, as in MATERIAL_START_OFFSET_5.
// Entries such as evalScalarMatParam_roughness end in the parameter name that emitSorvelCode
// passes, so a renamed parameter has to change in both places. The nullptr marks the end and must
// stay last.
const char* const STOCK_CODE_SYMBOLS[] = {
	"RECOMPUTE_SHADING_NORMAL", "MATERIAL_START_OFFSET", "evalSpectrumMatParam_albedo", "evalRGBSpectrumMatParam_albedo",
	"evalSpectrumMatParam_sheen_colour", "evalDisplaceMatParam_bump", "getPartialDerivs_bump", "evalScalarMatParam_roughness",
	"evalScalarMatParam_sheen_weight", "computeShadingNormal", "computeNormalMappedNormal", "evaluateBSDF", "scatter",
	"evalTransmittance", "getMaterialIDColour", "getAlbedoRGB", "getMaterialMaskIndex", "evalSpectrumMatParam_base_emission",
	"evalSpectrumMatParam_emission", "evalEmission", "evalBasicIntData_layer_index", nullptr
};

} // namespace


FabricMaterial::FabricMaterial(const Reference<SpectrumMatParameter>& albedo_, const Reference<SpectrumMatParameter>& sheen_colour_,
	const Reference<ScalarMatParameter>& roughness_, const Reference<ScalarMatParameter>& sheen_weight_,
	const Reference<DisplaceMatParameter>& bump_, const Reference<DisplaceMatParameter>& displacement_,
	const Reference<SpectrumMatParameter>& base_emission_, const Reference<SpectrumMatParameter>& emission_,
	const Reference<Vec3MatParameter>& normal_map_, int32_t layer_index_, const MaterialSharedSettings& settings)
:	SurfaceParamMaterial(FabricMaterialType),
	albedo(albedo_),
	sheen_colour(sheen_colour_),
	roughness(roughness_),
	sheen_weight(sheen_weight_),
	bump(bump_),
	displacement(displacement_),
	base_emission(base_emission_),
	emission(emission_),
	normal_map(normal_map_),
	layer_index(layer_index_)
{
	if(albedo.isNull())
		albedo = new ConstantSpectrumMatParameter<UniformSpectrum>(UniformSpectrum(0.f));
	// The loader always gives these three; neutral values keep a bare construction usable.
	if(sheen_colour.isNull())
		sheen_colour = new ConstantSpectrumMatParameter<UniformSpectrum>(UniformSpectrum(0.f));
	if(roughness.isNull())
		roughness = new ConstantScalarMatParameter(1.f);
	if(sheen_weight.isNull())
		sheen_weight = new ConstantScalarMatParameter(0.f);

	// Null is accepted and means no emission. As a shader is refused here, getSorvelCodeKey can
	// leave the base emission out.
	if(base_emission.nonNull() && base_emission->kind != SpectrumMatParameter::ConstantKind)
		throw MaterialExcep("Base emission parameter must be constant, not shader or texture.");

	applySharedSettings(settings);
	has_bump = bump.nonNull();
	has_normal_map = normal_map.nonNull();
	has_bump_or_normal_map = has_bump || has_normal_map;
	has_displacement = displacement.nonNull();
	// Only a base emission makes an emitter: evalEmissionShared returns zero without one, whatever
	// the emission parameter holds.
	is_emitter = base_emission.nonNull() && !base_emission->isZero();
	do_russian_roulette = true;
	// One parameter that needs object space is enough. The first four were made non-null above;
	// the others are tested before use.
	uses_object_space_functions = albedo->uses_object_space_functions || sheen_colour->uses_object_space_functions ||
		roughness->uses_object_space_functions || sheen_weight->uses_object_space_functions ||
		(bump.nonNull() && bump->uses_object_space_functions) || (displacement.nonNull() && displacement->uses_object_space_functions) ||
		(base_emission.nonNull() && base_emission->uses_object_space_functions) ||
		(emission.nonNull() && emission->uses_object_space_functions) ||
		(normal_map.nonNull() && normal_map->uses_object_space_functions);
}


FabricMaterial::~FabricMaterial()
{
	// Dropped in reverse order of declaration, as the members' own destructors would do.
	normal_map = nullptr;
	emission = nullptr;
	base_emission = nullptr;
	displacement = nullptr;
	bump = nullptr;
	sheen_weight = nullptr;
	roughness = nullptr;
	sheen_colour = nullptr;
	albedo = nullptr;
}


// Callers must pass an a with dot(a, n) >= 0, because its square root is taken; b is floored here
// instead. evaluateBSDF meets this by returning early when the correction is not positive.
void FabricMaterial::lobeValue(const FullHitInfo& hitinfo, const Vec4f& a, const Vec4f& b, const Vec4f& n, const Vec4f& N_0,
	const Vec4f& M, const WavelengthInfo& wl, SpectralVector& f_out) const
{
	SpectralVector A, C;
	albedo->eval(hitinfo, a, b, wl, A);
	sheen_colour->eval(hitinfo, a, b, wl, C);
	clampUnit(A);
	clampUnit(C);

	const float r = clampSheenRoughness(roughness->eval(hitinfo));
	const float w_raw = sheen_weight->eval(hitinfo);
	// A NaN fails the comparison and gives 0, as does -1; a weight of 2 becomes 1.
	const float w = w_raw >= 0.f ? std::min(w_raw, 1.f) : 0.f;

	const Vec4f h = normalise(a + b);
	const float c_a = dot3(a, n);
	// b can lie below the shading horizon while above the geometric one. The floor keeps its
	// square root real and its table coordinate at 1 - sqrt(1e-4) = 0.99 or less.
	const float c_b = std::max(dot3(b, n), 1e-4f);
	const float c_h = dot3(h, n);

	const SheenShadowing shadowing(r);
	const float S = sheenTerm(shadowing, r, w, c_a, c_b, c_h);
	// The table is addressed by 1 - sqrt(cosine), which spreads out the grazing angles: cosine 1
	// maps to 0, cosine 0.25 to 0.5.
	const float x[2] = { 1.f - std::sqrt(c_a), 1.f - std::sqrt(c_b) };
	float E_s[2];
	MicrofacetTables::lookupSheen(E_s, x, r);
	// The base gets what the sheen leaves over at both directions, and taking both factors keeps K
	// symmetric in them. At w = 0 each factor is 1 and K is the plain diffuse 1/pi.
	const float K = INV_PI / (1.f - w * sheenAverageAlbedo(r)) * (1.f - w * E_s[0]) * (1.f - w * E_s[1]);
	// Shading cosine over geometric cosine for a, capped through the unbumped normal N_0 so that a
	// steep bump cannot raise it at will.
	const float corr = std::max(0.f, std::min(SHADING_NORMAL_LIMIT * dot3(a, N_0), c_a) / std::fabs(dot3(a, M)));
	f_out = (C * S + A * K) * corr;
}


void FabricMaterial::evaluateBSDF(const EvaluateBSDFArgs& args, const FullHitInfo& hitinfo, const Vec4f& a, const Vec4f& b,
	const WavelengthInfo& wl, bool compute_reverse_pdf, EvalBSDFResults& results_out) const
{
	const Vec4f& N_g = hitinfo.geometric_normal;
	const float B_a = dot3(a, N_g);
	const float B_b = dot3(b, N_g);
	// Opposite sides give zero since nothing is transmitted. The negated comparison also catches a
	// NaN.
	if(!(B_b * B_a >= 0.f))
	{
		results_out.bsdfs = SpectralVector(0.f);
		results_out.p_a_given_b = 0.f;
		results_out.p_b_given_a = 0.f;
		return;
	}

	Vec4f n, N_0;
	if(args.use_shading_normals && has_bump_or_normal_map)
	{
		// b points to the viewer, so -b is what scatter receives as dir_in, and both methods ask
		// for the same normal.
		n = evalMaterialShadingNormal(hitinfo, -b, args.time);
		N_0 = hitinfo.pre_bump_normal;
		// Turns n to the side where a lies. N_0 gets its own test because a bump can tilt n across
		// the surface while N_0 stays put.
		if(!(dot3(n, N_g) * B_a > 0.f))
			n = -n;
		if(!(dot3(N_0, N_g) * B_a > 0.f))
			N_0 = -N_0;
	}
	else
	{
		n = hitinfo.shading_normal;
		N_0 = hitinfo.pre_bump_normal;
		if(!(dot3(n, N_g) * B_a > 0.f))
		{
			n = -n;
			N_0 = -N_0;
		}
	}

	// The factor of lobeValue, computed early so that rejected pairs skip the parameter lookups.
	// With B_a = 0 on flat shading it is 0/0, and std::max(0.f, NaN) returns 0, so the pair is
	// rejected.
	const float corr = std::max(0.f, std::min(SHADING_NORMAL_LIMIT * dot3(a, N_0), dot3(a, n)) / std::fabs(B_a));
	if(!(corr > 0.f))
	{
		results_out.bsdfs = SpectralVector(0.f);
		results_out.p_a_given_b = 0.f;
		results_out.p_b_given_a = 0.f;
		return;
	}

	lobeValue(hitinfo, a, b, n, N_0, N_g, wl, results_out.bsdfs);
	// These densities mirror scatter, which samples about n, or about the geometric normal when
	// adjoint. A change of axis there has to be repeated here.
	results_out.p_a_given_b = std::max(dot3(n, a), 0.f) * INV_PI;
	const Vec4f m = B_a > 0.f ? N_g : -N_g;
	results_out.p_b_given_a = compute_reverse_pdf ? std::max(dot3(m, b), 0.f) * INV_PI : 0.f;
}


// On a false return dir and p_out_given_in are already written, the other results are not. The
// normals are not turned here, so they must already face the viewer.
bool FabricMaterial::scatter(const ScatterArgs& args, PathSampler& sampler, const FullHitInfo& hitinfo, const WavelengthInfo& wl,
	const Vec4f& dir_in, bool adjoint, bool /*compute_reverse_pdf*/, ScatterResults& results_out) const
{
	const Vec4f n = (args.use_shading_normals && has_bump_or_normal_map) ? evalMaterialShadingNormal(hitinfo, dir_in, args.time)
		: hitinfo.shading_normal;
	const Vec4f& N = args.geometric_normal;
	const Vec4f v = -dir_in;
	const Vec4f& N_0 = hitinfo.pre_bump_normal;

	const Vec4f local = sampleCosineHemisphere(sampler.next2D(), results_out.p_out_given_in);
	const Vec4f axis = adjoint ? N : n;
	Vec4f t1;
	// Leaving out the smaller of x and y keeps the sum under the root at 1/2 or more for a unit
	// axis. For (0, 0, 1) the second branch gives t1 = (0, 1, 0) and t2 = (-1, 0, 0).
	if(std::fabs(axis.x) > std::fabs(axis.y))
	{
		const float r = 1.f / std::sqrt(axis.x * axis.x + axis.z * axis.z);
		t1 = Vec4f(-axis.z * r, 0.f, axis.x * r, 0.f);
	}
	else
	{
		const float r = 1.f / std::sqrt(axis.y * axis.y + axis.z * axis.z);
		t1 = Vec4f(0.f, axis.z * r, -axis.y * r, 0.f);
	}
	const Vec4f t2 = crossProduct(axis, t1);
	const Vec4f d = t1 * local.x + t2 * local.y + axis * local.z;
	results_out.dir = d;

	const float c_g = dot3(d, N);
	// A tilted n can send the sample below the geometric surface.
	if(!(c_g > 0.f))
		return false;

	SpectralVector f;
	// The correction belongs to the first argument, so the adjoint case puts v there instead of
	// the sampled d.
	if(adjoint)
		lobeValue(hitinfo, v, d, n, N_0, N, wl, f);
	else
		lobeValue(hitinfo, d, v, n, N_0, N, wl, f);
	// Without sheen on flat shading this is (A / pi) * c / (c / pi) = A.
	results_out.bsdf = f * (c_g / results_out.p_out_given_in);
	results_out.p_in_given_out = std::max(dot3(adjoint ? n : N, v), 0.f) * INV_PI;
	results_out.sampled_delta = false;
	results_out.sampled_specular = false;
	return true;
}


Colour4f FabricMaterial::getAlbedoRGB(const FullHitInfo& hitinfo) const
{
	return MaterialHelpers::clampedAlbedoRGB(*albedo, hitinfo);
}


std::string FabricMaterial::getSorvelCodeKey() const
{
	MaterialCodeKey key;
	// Constants and textures leave the key at "fabric"; a shader parameter makes it a hash, which
	// depends on the order of these calls.
	key.add(albedo.getPointer(), albedo->kind == SpectrumMatParameter::ShaderKind);
	key.add(sheen_colour.getPointer(), sheen_colour->kind == SpectrumMatParameter::ShaderKind);
	key.add(roughness.getPointer(), roughness->kind == ScalarMatParameter::ShaderKind);
	key.add(sheen_weight.getPointer(), sheen_weight->kind == ScalarMatParameter::ShaderKind);
	MaterialHelpers::addSurfaceParamsToKey(key, bump.getPointer(), normal_map.getPointer(), emission.getPointer());
	return key.key("fabric");
}


SorvelCodePieces FabricMaterial::emitSorvelCode(const SorvelEmitContext& ctx, const std::string& suffix) const
{
	SorvelCodePieces pieces;
	const SorvelParamEmitContext param_ctx(ctx);
	auto append = [&pieces](const SorvelCodePieces& more) { pieces.insert(pieces.end(), more.begin(), more.end()); };
	append(albedo->emitSorvelCode(param_ctx, "albedo", suffix));
	append(sheen_colour->emitSorvelCode(param_ctx, "sheen_colour", suffix));
	append(roughness->emitSorvelCode(param_ctx, "roughness", suffix));
	append(sheen_weight->emitSorvelCode(param_ctx, "sheen_weight", suffix));
	appendBumpParamSorvelCode(param_ctx, bump, suffix, pieces);
	appendNormalMapParamSorvelCode(param_ctx, normal_map, suffix, pieces);
	appendEmissionParamSorvelCode(param_ctx, base_emission, emission, suffix, pieces);
	append(emitEvalBasicIntDataCode(ctx, "layer_index", suffix));

	// The material's own piece goes last, after the parameter functions it calls.
	pieces.push_back(MaterialHelpers::storedMaterialCode(ctx, "fabric.svl", STOCK_CODE_SYMBOLS, suffix, "FabricMaterial::emitSorvelCode"));
	return pieces;
}


void FabricMaterial::writeMaterialData(MaterialDataWriter& writer) const
{
	// The prefix fills bytes 0 to 87; the records then start at 88, 108, 128 and 144 and end at
	// 160. uid is written as it stands, so it must be assigned before.
	MaterialHelpers::writeSurfaceRecordPrefix(writer, bump.getPointer(), normal_map.getPointer(), base_emission.getPointer(), emission, layer_index,
		uid, material_mask_index);
	writer.writeRecord(albedo->getBasicMaterialData(writer));
	writer.writeRecord(sheen_colour->getBasicMaterialData(writer));
	writer.writeRecord(roughness->getBasicMaterialData(writer));
	writer.writeRecord(sheen_weight->getBasicMaterialData(writer));
}


void FabricMaterial::registerSorvelParams(SorvelParamInfos& param_infos, const std::string& code_key)
{
	registerSpectrumParam(code_key + "::albedo", albedo, param_infos);
	registerSpectrumParam(code_key + "::sheen_colour", sheen_colour, param_infos);
	registerScalarParam(code_key + "::roughness", roughness, param_infos);
	registerScalarParam(code_key + "::sheen_weight", sheen_weight, param_infos);
	MaterialHelpers::registerSurfaceParams(param_infos, code_key, bump, normal_map, base_emission, emission, layer_index);
}


bool FabricMaterial::needsEmissionKernel() const
{
	return emission.nonNull() && emission->kind == SpectrumMatParameter::ShaderKind;
}
