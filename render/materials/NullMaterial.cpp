/*
 * Implements three materials without a finite scattering lobe, which therefore answer many queries
 * with constants that small shared helpers fill in. NullMaterial lets rays pass, may emit light
 * and is the one that generates shader code; the other two end in throwNoGPUSupport.
 * ExitPortalMaterial takes its emission from the PortalEnvironment it points to. The constructors
 * set flags that describe this behaviour, so a change to scatter or evaluateBSDF may need a
 * matching change there.
 */
#include "render/materials/NullMaterial.h"

#include "render/materials/MaterialHelpers.h"
#include "render/materials/HashedIdentifier.h"
#include "render/shading/ShaderCodeRewriting.h"
#include "render/geometry/FullHitInfo.h"
#include "render/spectral/MaterialDataWriter.h"
#include "sorvel/NameMangling.h"
#include "sorvel/SourceBuffer.h"
#include "core/OutStream.h"

#include <cmath>

using namespace MaterialHelpers;

namespace
{

// The list is passed on without a count, so the nullptr must stay last.
const char* const NULL_CODE_SYMBOLS[] = {
	"MATERIAL_START_OFFSET", "getPartialDerivs_bump", "computeShadingNormal", "computeNormalMappedNormal", "evaluateBSDF", "scatter",
	"evalTransmittance", "getMaterialIDColour", "getAlbedoRGB", "getMaterialMaskIndex", "evalSpectrumMatParam_base_emission",
	"evalSpectrumMatParam_emission", "evalEmission", "evalBasicIntData_layer_index", nullptr
};

// A ray that goes straight on has no finite density for a given pair of directions, so value and
// densities are all 0. Each field is written, leaving nothing stale in results_out.
void zeroBSDF(EvalBSDFResults& results_out)
{
	results_out.bsdfs = SpectralVector(0.f);
	results_out.p_a_given_b = 0.f;
	results_out.p_b_given_a = 0.f;
}

// The ray goes on unchanged with weight 1.
void passThrough(const Vec4f& dir_in, bool specular, ScatterResults& results_out)
{
	results_out.bsdf = SpectralVector(1.f);
	results_out.dir = dir_in;
	// This is the probability of the single possible direction, not a density over solid angle;
	// sampled_delta marks the difference.
	results_out.p_out_given_in = 1.f;
	results_out.p_in_given_out = 1.f;
	results_out.sampled_delta = true;
	results_out.sampled_specular = specular;
}

void zeroPartials(float& d_dalpha_out, float& d_dbeta_out)
{
	d_dalpha_out = 0.f;
	d_dbeta_out = 0.f;
}

} // namespace


NullMaterial::NullMaterial(const Reference<SpectrumMatParameter>& base_emission_, const Reference<SpectrumMatParameter>& emission_,
	int32_t layer_index_, const MaterialSharedSettings& settings)
:	Material(NullMaterialType),
	base_emission(base_emission_),
	emission(emission_),
	layer_index(layer_index_)
{
	// A null base emission is allowed and means no emission; one that is present must be constant.
	if(base_emission.nonNull() && base_emission->kind != SpectrumMatParameter::ConstantKind)
		throw MaterialExcep("Base emission parameter must be constant, not shader or texture.");
	// Runs before the flags are set, so the values assigned below stand whatever the shared
	// settings contain.
	applySharedSettings(settings);
	delta_bsdf_only = true;
	edge_transmittance = true;
	// Depends on base_emission alone: with a null or zero base the material is no emitter, even if
	// emission is set.
	is_emitter = base_emission.nonNull() && !base_emission->isZero();
}


NullMaterial::~NullMaterial() {}


void NullMaterial::evaluateBSDF(const EvaluateBSDFArgs&, const FullHitInfo&, const Vec4f&, const Vec4f&, const WavelengthInfo&, bool,
	EvalBSDFResults& results_out) const
{
	zeroBSDF(results_out);
}


// The outcome is fixed, so the sampler is left untouched and no random numbers are consumed.
bool NullMaterial::scatter(const ScatterArgs&, PathSampler&, const FullHitInfo&, const WavelengthInfo&, const Vec4f& dir_in, bool, bool,
	ScatterResults& results_out) const
{
	passThrough(dir_in, true, results_out);
	return true;
}


void NullMaterial::evalBumpPartialDerivs(const DisplaceEvalContext&, float& d_dalpha_out, float& d_dbeta_out) const
{
	zeroPartials(d_dalpha_out, d_dbeta_out);
}


void NullMaterial::evalEmission(const FullHitInfo& hitinfo, const Vec4f& dir, const WavelengthInfo& wl, SpectralVector& emission_out,
	int32_t& layer_index_out) const
{
	evalEmissionShared(base_emission.getPointer(), emission.getPointer(), hitinfo, dir, wl, emission_out);
	layer_index_out = layer_index;
}


bool NullMaterial::getConstantEmittedPower(float& power_out) const
{
	return constantEmittedPowerShared(*this, base_emission.getPointer(), emission.getPointer(), power_out);
}


// Collects the code for the parameters first and the stock code that uses them last. The same
// suffix must go into each piece, since it ties the generated names to the renamed stock symbols.
SorvelCodePieces NullMaterial::emitSorvelCode(const SorvelEmitContext& ctx, const std::string& suffix) const
{
	SorvelCodePieces pieces;
	const SorvelParamEmitContext param_ctx(ctx);
	// Null references stand for the bump and normal maps this material lacks. They still go
	// through the shared emitters, and registerSorvelParams passes the same nulls.
	appendBumpParamSorvelCode(param_ctx, Reference<DisplaceMatParameter>(), suffix, pieces);
	appendNormalMapParamSorvelCode(param_ctx, Reference<Vec3MatParameter>(), suffix, pieces);
	appendEmissionParamSorvelCode(param_ctx, base_emission, emission, suffix, pieces);
	const SorvelCodePieces layer_code = emitEvalBasicIntDataCode(ctx, "layer_index", suffix);
	pieces.insert(pieces.end(), layer_code.begin(), layer_code.end());

	// The null code comes first: it defines the shading-normal flag (always false, so no header line
	// for it) that the shared shading-normal code reads, and constants must precede their users.
	const std::string stock = NameMangling::loadStoredShaderCode(ctx.data_dir, "null_material.svl") +
		NameMangling::loadStoredShaderCode(ctx.data_dir, "compute_shading_normal.svl") +
		NameMangling::loadStoredShaderCode(ctx.data_dir, "eval_emission.svl");
	// The offset line is generated rather than stored, so its name is hashed here by hand. For
	// suffix 7 and offset 128 it is the hashed form of MATERIAL_START_OFFSET_7 followed by " =
	// 128".
	const std::string text = makeHashedIdentifier("MATERIAL_START_OFFSET_" + suffix) + " = " + std::to_string(ctx.material_start_offset) + "\n" +
		renameStoredMaterialCode(stock, NULL_CODE_SYMBOLS, suffix);
	pieces.push_back(new Sorvel::SourceBuffer("NullMaterial::emitSorvelCode", text));
	return pieces;
}


void NullMaterial::writeMaterialData(MaterialDataWriter& writer) const
{
	MaterialHelpers::writeSurfaceRecordPrefix(writer, nullptr, nullptr, base_emission.getPointer(), emission, layer_index, uid, material_mask_index);
}


// Registers the parameters that emitSorvelCode generates code for, so the two lists must be kept
// in step.
void NullMaterial::registerSorvelParams(SorvelParamInfos& param_infos, const std::string& code_key)
{
	MaterialHelpers::registerSurfaceParams(param_infos, code_key, Reference<DisplaceMatParameter>(), Reference<Vec3MatParameter>(), base_emission,
		emission, layer_index);
}


// True just for an emission given by a shader; a null, constant or texture emission gives false.
// The null test must come first, as kind is read through the reference.
bool NullMaterial::needsEmissionKernel() const
{
	return emission.nonNull() && emission->kind == SpectrumMatParameter::ShaderKind;
}


// Keeps a plain pointer without owning it: world must be non-null and alive whenever evalEmission
// runs.
ExitPortalMaterial::ExitPortalMaterial(const PortalEnvironment* world_)
:	Material(ExitPortalMaterialType),
	world(world_)
{
	scatters_nothing = true;
	is_emitter = true;
}


ExitPortalMaterial::~ExitPortalMaterial() {}


void ExitPortalMaterial::evaluateBSDF(const EvaluateBSDFArgs&, const FullHitInfo&, const Vec4f&, const Vec4f&, const WavelengthInfo&, bool,
	EvalBSDFResults& results_out) const
{
	zeroBSDF(results_out);
}


bool ExitPortalMaterial::scatter(const ScatterArgs&, PathSampler&, const FullHitInfo&, const WavelengthInfo&, const Vec4f& dir_in, bool,
	bool, ScatterResults& results_out) const
{
	passThrough(dir_in, false, results_out);
	return true;
}


void ExitPortalMaterial::evalBumpPartialDerivs(const DisplaceEvalContext&, float& d_dalpha_out, float& d_dbeta_out) const
{
	zeroPartials(d_dalpha_out, d_dbeta_out);
}


void ExitPortalMaterial::evalEmission(const FullHitInfo& hitinfo, const Vec4f& dir, const WavelengthInfo& wl, SpectralVector& emission_out,
	int32_t& layer_index_out) const
{
	// Direction and normal are reversed together, which keeps the cosine between them: a dot
	// product of 0.8 stays 0.8. The normal needs a named local because its address is passed, and
	// it lives only until this method returns.
	const Vec4f reversed_normal = -hitinfo.geometric_normal;
	world->evalEnvEmission(-dir, wl, &reversed_normal, emission_out, layer_index_out);
}


SorvelCodePieces ExitPortalMaterial::emitSorvelCode(const SorvelEmitContext&, const std::string&) const
{
	// No return statement follows, so this call must not return.
	throwNoGPUSupport();
}


LensMaterial::LensMaterial()
:	Material(LensMaterialType)
{
	delta_bsdf_only = true;
	transmits_light = true;
}


LensMaterial::~LensMaterial() {}


// The value cancels the cosine factor that is later applied to a BSDF: at a cosine of 0.5 it is 2,
// and 2 * 0.5 = 1. The absolute value makes both sides of the surface behave alike. a must not lie
// in the surface plane, where the divisor is 0.
void LensMaterial::evaluateBSDF(const EvaluateBSDFArgs&, const FullHitInfo& hitinfo, const Vec4f& a, const Vec4f&, const WavelengthInfo&,
	bool, EvalBSDFResults& results_out) const
{
	results_out.bsdfs = SpectralVector(1.f / std::fabs(dot3(a, hitinfo.geometric_normal)));
	results_out.p_a_given_b = 1.f;
	results_out.p_b_given_a = 1.f;
}


void LensMaterial::evalBumpPartialDerivs(const DisplaceEvalContext&, float& d_dalpha_out, float& d_dbeta_out) const
{
	zeroPartials(d_dalpha_out, d_dbeta_out);
}


void LensMaterial::evalEmission(const FullHitInfo&, const Vec4f&, const WavelengthInfo&, SpectralVector& emission_out,
	int32_t& layer_index_out) const
{
	// Both outputs are written even though the lens emits nothing, so callers never read old
	// contents.
	emission_out = SpectralVector(0.f);
	layer_index_out = 0;
}


SorvelCodePieces LensMaterial::emitSorvelCode(const SorvelEmitContext&, const std::string&) const
{
	throwNoGPUSupport();
}
