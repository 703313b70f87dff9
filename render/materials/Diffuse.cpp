/*
 * Implements a Lambertian reflector with bump and normal mapping, on the CPU and as generated
 * shader code. evaluateBSDF gives the value and densities for two known directions, while scatter
 * draws a direction and returns a weight already divided by its density; the densities of the two
 * have to agree. The constructor replaces a null albedo, so the other methods use it without a
 * test. For the shader side, the key, the emitted code, the data record and the registered names
 * describe the same parameters and have to change together.
 */
#include "render/materials/Diffuse.h"

#include "render/materials/MaterialFrame.h"
#include "render/materials/MaterialHelpers.h"
#include "render/materials/HashedIdentifier.h"
#include "render/materials/MaterialShadingNormal.h"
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
#include <immintrin.h>

using namespace MaterialHelpers;
using MaterialFrame::toWorld;

namespace
{

// The per-material names of the stock code, null-terminated for renameVSLSymbols.
const char* const STOCK_CODE_SYMBOLS[] = {
	"RECOMPUTE_SHADING_NORMAL", "MATERIAL_START_OFFSET", "evalSpectrumMatParam_albedo", "evalRGBSpectrumMatParam_albedo",
	"evalDisplaceMatParam_bump", "getPartialDerivs_bump", "computeShadingNormal", "computeNormalMappedNormal", "evaluateBSDF",
	"scatter", "evalTransmittance", "evalSpectrumMatParam_base_emission", "evalSpectrumMatParam_emission", "evalEmission",
	"evalBasicIntData_layer_index", "getMaterialIDColour", "getAlbedoRGB", "getMaterialMaskIndex", nullptr
};

} // namespace


// A repeatable colour from the index alone. Triangle 10 gives 70 % 5 = 0 and 90 % 13 = 12, so the
// colour is (0, 0.646, 0.7).
Colour3f randomTriangleColour(uint32_t triangle_index)
{
	// The products wrap like signed 32-bit integers; the remainder keeps the dividend's sign.
	const int32_t r = (int32_t)(triangle_index * 7u) % 5;
	// The scales are 0.7 / 5 for red and 0.7 / 13 for green, so neither channel reaches the fixed
	// blue of 0.7.
	const int32_t g = (int32_t)(triangle_index * 9u) % 13;
	return Colour3f((float)r * 0.14f, (float)g * 0.053846154f, 0.7f);
}


Diffuse::Diffuse(const Reference<SpectrumMatParameter>& albedo_, const Reference<DisplaceMatParameter>& bump_,
	const Reference<DisplaceMatParameter>& displacement_, const Reference<SpectrumMatParameter>& base_emission_,
	const Reference<SpectrumMatParameter>& emission_, const Reference<Vec3MatParameter>& normal_map_, int32_t layer_index_,
	bool random_triangle_colours_, const MaterialSharedSettings& settings)
:	SurfaceParamMaterial(DiffuseType),
	albedo(albedo_),
	bump(bump_),
	displacement(displacement_),
	base_emission(base_emission_),
	emission(emission_),
	normal_map(normal_map_),
	layer_index(layer_index_),
	random_triangle_colours(random_triangle_colours_)
{
	// Checked before the flags are derived, so is_emitter below is decided from a constant.
	if(base_emission.nonNull() && base_emission->kind != SpectrumMatParameter::ConstantKind)
		throw MaterialExcep("Base emission parameter must be constant, not shader or texture.");

	// Has to be read before the next step, which replaces a null albedo; null and zero count
	// alike.
	scatters_nothing = albedo.isNull() || albedo->isZero();
	if(albedo.isNull())
		albedo = new ConstantSpectrumMatParameter<UniformSpectrum>(UniformSpectrum(0.f));

	applySharedSettings(settings);
	has_bump = bump.nonNull();
	has_normal_map = normal_map.nonNull();
	has_bump_or_normal_map = has_bump || has_normal_map;
	has_displacement = displacement.nonNull();
	is_emitter = base_emission.nonNull() && !base_emission->isZero();
	do_russian_roulette = true;
	// The albedo needs no null test here, unlike the optional parameters, because it was filled in
	// above.
	uses_object_space_functions = albedo->uses_object_space_functions || (bump.nonNull() && bump->uses_object_space_functions) ||
		(displacement.nonNull() && displacement->uses_object_space_functions) ||
		(base_emission.nonNull() && base_emission->uses_object_space_functions) ||
		(emission.nonNull() && emission->uses_object_space_functions) ||
		(normal_map.nonNull() && normal_map->uses_object_space_functions);
}


Diffuse::~Diffuse()
{
	normal_map = nullptr;
	emission = nullptr;
	base_emission = nullptr;
	displacement = nullptr;
	bump = nullptr;
	albedo = nullptr;
}


void Diffuse::evalAlbedo(const FullHitInfo& hitinfo, const Vec4f& dir_a, const Vec4f& dir_b, const WavelengthInfo& wl, SpectralVector& out) const
{
	// Random colours bypass the albedo parameter, and the clamp below with it.
	if(random_triangle_colours)
	{
		rgbToSpectral(randomTriangleColour(hitinfo.hitinfo.sub_elem_index), wl, out);
		return;
	}
	albedo->eval(hitinfo, dir_a, dir_b, wl, out);
	// A parameter may yield values beyond the unit range; without the clamp the surface could
	// return more light than it receives.
	clampUnit(out);
}


void Diffuse::evaluateBSDF(const EvaluateBSDFArgs& args, const FullHitInfo& hitinfo, const Vec4f& a, const Vec4f& b,
	const WavelengthInfo& wl, bool /*compute_reverse_pdf*/, EvalBSDFResults& results_out) const
{
	const Vec4f& N_g = hitinfo.geometric_normal;
	const float a_dot_ng = dot3(a, N_g);
	const float b_dot_ng = dot3(b, N_g);
	// Written as a negated test so that NaN is rejected as well. Cosines 0.5 and -0.2 give -0.1
	// and thus zero: nothing passes through.
	if(!(a_dot_ng * b_dot_ng > 0.f)) // opposite sides, or in the surface
		return results_out.setZero();

	// Both normals on a's side of the surface.
	Vec4f N_s, N_p;
	MaterialFrame::orientedNormals(*this, args, hitinfo, b, a_dot_ng, N_s, N_p);

	SpectralVector A;
	evalAlbedo(hitinfo, a, b, wl, A);

	float c;
	// Fills both the geometric factor c and the density of a given b, which belongs to sampling
	// about the shading normal.
	lambertian(a, a_dot_ng, N_s, N_p, c, results_out.p_a_given_b);
	results_out.bsdfs = A * c;
	// This density uses the geometric normal because the adjoint branch of scatter samples about
	// it; the two have to match.
	results_out.p_b_given_a = std::fabs(b_dot_ng) * INV_PI;
}


bool Diffuse::scatter(const ScatterArgs& args, PathSampler& sampler, const FullHitInfo& hitinfo, const WavelengthInfo& wl,
	const Vec4f& dir_in, bool adjoint, bool /*compute_reverse_pdf*/, ScatterResults& results_out) const
{
	const Vec4f v = -dir_in;
	const Vec4f N_s = MaterialFrame::scatterShadingNormal(*this, args, hitinfo, dir_in);
	const Vec4f& N_p = hitinfo.pre_bump_normal;

	// The density, local.z / pi, goes straight into results_out. It stays valid after toWorld,
	// since a rotation keeps the cosine.
	const Vec4f local = sampleCosineHemisphere(sampler.next2D(), results_out.p_out_given_in);

	Vec4f d;
	SpectralVector A;
	if(!adjoint)
	{
		// In this branch d takes the place of a in evaluateBSDF and v that of b.
		d = toWorld(N_s, local);
		// A tilted shading normal can send the sample below the real surface. It is dropped rather
		// than redrawn, which would change the density.
		if(dot3(d, args.geometric_normal) <= 0.f)
			return false;

		evalAlbedo(args, hitinfo, d, v, wl, A);
		// Limits how far a bumped normal may raise the cosine above the one at the unbumped
		// normal; a direction below that normal gets weight 0.
		const float k = SHADING_NORMAL_LIMIT * std::max(dot3(d, N_p), 0.f);
		// The weight is min(local.z, k) / local.z: for local.z = 0.8 and k = 0.6 it is 0.75. With
		// local.z = 0 the test fails, as k is not negative, so nothing is divided by zero.
		if(k < local.z)
			A *= k / local.z;
		results_out.p_in_given_out = dot3(v, args.geometric_normal) * INV_PI;
	}
	else
	{
		// Sampling about the geometric normal keeps d on its side, so no rejection is needed here.
		d = toWorld(args.geometric_normal, local);
		evalAlbedo(args, hitinfo, v, d, wl, A);
		const float v_dot_ns = dot3(v, N_s);
		results_out.p_in_given_out = std::max(v_dot_ns, 0.f) * INV_PI;
		// The sampling cosine belongs to the geometric normal, so the shading normal enters
		// through v instead. With v at 0.6 to N_s and 0.8 to the geometric normal, and the limit
		// not reached, the factor is 0.75; a v behind N_s gives 0.
		A *= std::max(0.f, std::min(SHADING_NORMAL_LIMIT * dot3(v, N_p), v_dot_ns) / std::fabs(dot3(v, args.geometric_normal)));
	}

	// Cosine and pi cancel against the density, so what remains is the albedo with its
	// shading-normal factor, ready to multiply the path's weight.
	results_out.bsdf = A;
	results_out.dir = d;
	results_out.sampled_delta = false;
	results_out.sampled_specular = false;
	return true;
}


Colour4f Diffuse::getAlbedoRGB(const FullHitInfo& hitinfo) const
{
	return MaterialHelpers::clampedAlbedoRGB(*albedo, hitinfo);
}


std::string Diffuse::getSorvelCodeKey() const
{
	// Two materials with equal keys can share shader code, so only parameters that are shader code
	// count. base_emission is left out because the constructor accepts nothing but constants.
	MaterialCodeKey key;
	key.add(albedo.getPointer(), albedo->kind == SpectrumMatParameter::ShaderKind);
	MaterialHelpers::addSurfaceParamsToKey(key, bump.getPointer(), normal_map.getPointer(), emission.getPointer());
	return key.key("diffuse");
}


// The parameters' functions are emitted first and the material's own code last, since that code
// calls them under the same suffix.
SorvelCodePieces Diffuse::emitSorvelCode(const SorvelEmitContext& ctx, const std::string& suffix) const
{
	SorvelCodePieces pieces;
	const SorvelParamEmitContext param_ctx(ctx);
	const SorvelCodePieces albedo_code = albedo->emitSorvelCode(param_ctx, "albedo", suffix);
	pieces.insert(pieces.end(), albedo_code.begin(), albedo_code.end());
	appendBumpParamSorvelCode(param_ctx, bump, suffix, pieces);
	appendNormalMapParamSorvelCode(param_ctx, normal_map, suffix, pieces);
	appendEmissionParamSorvelCode(param_ctx, base_emission, emission, suffix, pieces);
	const SorvelCodePieces layer_code = emitEvalBasicIntDataCode(ctx, "layer_index", suffix);
	pieces.insert(pieces.end(), layer_code.begin(), layer_code.end());

	// False only if the context asks for none, or if specialised code knows that both bump and
	// normal map are null. Code that is not specialised may serve materials that have them, so it
	// keeps the step.
	const bool recompute = ctx.recompute_shading_normal &&
		!(ctx.specialise && ctx.isParamNull(ctx.param_key_prefix + "::bump") && ctx.isParamNull(ctx.param_key_prefix + "::normal_map"));

	const std::string stock = NameMangling::loadStoredShaderCode(ctx.data_dir, "compute_shading_normal.svl") +
		NameMangling::loadStoredShaderCode(ctx.data_dir, "eval_emission.svl") +
		NameMangling::loadStoredShaderCode(ctx.data_dir, "diffuse.svl");

	// Both definitions stand ahead of the stock code that reads them, and both names are in
	// STOCK_CODE_SYMBOLS, so the renaming gives the uses the same suffix.
	const std::string text = makeHashedIdentifier("MATERIAL_START_OFFSET_" + suffix) + " = " + std::to_string(ctx.material_start_offset) + "\n" +
		makeHashedIdentifier("RECOMPUTE_SHADING_NORMAL_" + suffix) + " = " + (recompute ? "true" : "false") + "\n" +
		renameStoredMaterialCode(stock, STOCK_CODE_SYMBOLS, suffix);
	pieces.push_back(new Sorvel::SourceBuffer("Diffuse code", text));
	return pieces;
}


void Diffuse::writeMaterialData(MaterialDataWriter& writer) const
{
	// The prefix takes 88 bytes and the albedo record 20, 108 in all; a material stacked on this
	// one starts its own record after them, so the size and order must match the shader's reads.
	MaterialHelpers::writeSurfaceRecordPrefix(writer, bump.getPointer(), normal_map.getPointer(), base_emission.getPointer(), emission, layer_index,
		uid, material_mask_index);
	writer.writeRecord(albedo->getBasicMaterialData(writer));
}


void Diffuse::registerSorvelParams(SorvelParamInfos& param_infos, const std::string& code_key)
{
	// The name has to match the one under which emitSorvelCode emits the albedo, or the two sides
	// would no longer refer to the same parameter.
	registerSpectrumParam(code_key + "::albedo", albedo, param_infos);
	MaterialHelpers::registerSurfaceParams(param_infos, code_key, bump, normal_map, base_emission, emission, layer_index);
}


// Only emission given as shader code asks for the kernel; a null, constant or texture emission
// does not.
bool Diffuse::needsEmissionKernel() const
{
	return emission.nonNull() && emission->kind == SpectrumMatParameter::ShaderKind;
}
