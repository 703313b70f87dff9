/*
 * Holds what the diffuse-like materials have in common: parameter checks and flags at
 * construction, the clamped albedo, the GPU record and the assembly of the GPU source. Derived
 * classes call emitFamilySorvelCode with their own stock file and symbol table, and evalAlbedo
 * when they evaluate or sample. The constructor puts a constant in place of a missing albedo, and
 * the other methods rely on that when they dereference albedo without a test.
 */
#include "render/materials/DiffuseFamily.h"

#include "render/materials/MaterialHelpers.h"
#include "render/materials/HashedIdentifier.h"
#include "render/materials/MaterialFrame.h"
#include "render/shading/ShaderCodeRewriting.h"
#include "render/geometry/FullHitInfo.h"
#include "render/spectral/ConstantMatParameters.h"
#include "render/spectral/MaterialDataWriter.h"
#include "render/spectral/Spectrum.h"
#include "render/spectral/SpectrumKinds.h"
#include "sorvel/NameMangling.h"
#include "sorvel/SourceBuffer.h"
#include "core/OutStream.h"

#include <algorithm>

using namespace MaterialHelpers;


DiffuseFamilyMaterial::DiffuseFamilyMaterial(uint32_t type_id_, const Reference<SpectrumMatParameter>& albedo_,
	const Reference<DisplaceMatParameter>& bump_, const Reference<DisplaceMatParameter>& displacement_,
	const Reference<SpectrumMatParameter>& base_emission_, const Reference<SpectrumMatParameter>& emission_,
	const Reference<Vec3MatParameter>& normal_map_, int32_t layer_index_, const MaterialSharedSettings& settings)
:	SurfaceParamMaterial(type_id_),
	albedo(albedo_),
	bump(bump_),
	displacement(displacement_),
	base_emission(base_emission_),
	emission(emission_),
	normal_map(normal_map_),
	layer_index(layer_index_)
{
	if(base_emission.nonNull() && base_emission->kind != SpectrumMatParameter::ConstantKind)
		throw MaterialExcep("Base emission parameter must be constant, not shader or texture.");

	// The null test comes first so that isZero is not called through a null reference. The
	// constant 0 must then be in place before the flags below, which read
	// albedo->uses_object_space_functions unguarded.
	scatters_nothing = albedo.isNull() || albedo->isZero();
	if(albedo.isNull())
		albedo = new ConstantSpectrumMatParameter<UniformSpectrum>(UniformSpectrum(0.f));

	applySharedSettings(settings);
	has_bump = bump.nonNull();
	has_normal_map = normal_map.nonNull();
	has_bump_or_normal_map = has_bump || has_normal_map;
	has_displacement = displacement.nonNull();
	// Only the base emission decides this: a material with an emission but a null or zero base
	// emission does not count as an emitter.
	is_emitter = base_emission.nonNull() && !base_emission->isZero();
	do_russian_roulette = true;
	uses_object_space_functions = albedo->uses_object_space_functions || (bump.nonNull() && bump->uses_object_space_functions) ||
		(displacement.nonNull() && displacement->uses_object_space_functions) ||
		(base_emission.nonNull() && base_emission->uses_object_space_functions) ||
		(emission.nonNull() && emission->uses_object_space_functions) ||
		(normal_map.nonNull() && normal_map->uses_object_space_functions);
}


DiffuseFamilyMaterial::~DiffuseFamilyMaterial() {}


void DiffuseFamilyMaterial::evalAlbedo(const FullHitInfo& hitinfo, const Vec4f& dir_a, const Vec4f& dir_b, const WavelengthInfo& wl,
	SpectralVector& out) const
{
	albedo->eval(hitinfo, dir_a, dir_b, wl, out);
	// A lane of 3 becomes 1, so the surface cannot return more light than arrives.
	MaterialFrame::clampUnit(out);
}


Colour4f DiffuseFamilyMaterial::getAlbedoRGB(const FullHitInfo& hitinfo) const
{
	return MaterialHelpers::clampedAlbedoRGB(*albedo, hitinfo);
}


void DiffuseFamilyMaterial::writeMaterialData(MaterialDataWriter& writer) const
{
	// The prefix takes 16 + 20 + 20 + 20 + 3 * 4 = 88 bytes and the albedo's 20 bring the record
	// to COMMON_DATA_SIZE, so a change of order or size here must be matched there and in the GPU
	// code.
	MaterialHelpers::writeSurfaceRecordPrefix(writer, bump.getPointer(), normal_map.getPointer(), base_emission.getPointer(), emission, layer_index,
		uid, material_mask_index);
	writer.writeRecord(albedo->getBasicMaterialData(writer));
}


void DiffuseFamilyMaterial::registerSorvelParams(SorvelParamInfos& param_infos, const std::string& code_key)
{
	registerSpectrumParam(code_key + "::albedo", albedo, param_infos);
	MaterialHelpers::registerSurfaceParams(param_infos, code_key, bump, normal_map, base_emission, emission, layer_index);
}


bool DiffuseFamilyMaterial::needsEmissionKernel() const
{
	// A constant or textured emission needs no kernel of its own.
	return emission.nonNull() && emission->kind == SpectrumMatParameter::ShaderKind;
}


SorvelCodePieces DiffuseFamilyMaterial::emitFamilySorvelCode(const SorvelEmitContext& ctx, const std::string& suffix,
	const SorvelCodePieces& extra, const std::string& stock_file, const char* const* symbols, const std::string& buffer_name) const
{
	SorvelCodePieces pieces;
	const SorvelParamEmitContext param_ctx(ctx);
	const SorvelCodePieces albedo_code = albedo->emitSorvelCode(param_ctx, "albedo", suffix);
	pieces.insert(pieces.end(), albedo_code.begin(), albedo_code.end());
	pieces.insert(pieces.end(), extra.begin(), extra.end());
	appendBumpParamSorvelCode(param_ctx, bump, suffix, pieces);
	appendNormalMapParamSorvelCode(param_ctx, normal_map, suffix, pieces);
	appendEmissionParamSorvelCode(param_ctx, base_emission, emission, suffix, pieces);
	const SorvelCodePieces layer_code = emitEvalBasicIntDataCode(ctx, "layer_index", suffix);
	pieces.insert(pieces.end(), layer_code.begin(), layer_code.end());

	// Specialised code drops the recomputation when both bump and normal map are null. Without
	// specialise the context's flag stands, even if both are null.
	const bool recompute = ctx.recompute_shading_normal &&
		!(ctx.specialise && ctx.isParamNull(ctx.param_key_prefix + "::bump") && ctx.isParamNull(ctx.param_key_prefix + "::normal_map"));

	const std::string stock = NameMangling::loadStoredShaderCode(ctx.data_dir, "compute_shading_normal.svl") +
		NameMangling::loadStoredShaderCode(ctx.data_dir, "eval_emission.svl") +
		NameMangling::loadStoredShaderCode(ctx.data_dir, stock_file);

	// Both names are hashed with the suffix, like the symbols of the stock code, so that the
	// renamed code finds them. With offset 12 and suffix 5 the first line sets the hashed
	// MATERIAL_START_OFFSET_5 to 12.
	const std::string text = makeHashedIdentifier("MATERIAL_START_OFFSET_" + suffix) + " = " + std::to_string(ctx.material_start_offset) + "\n" +
		makeHashedIdentifier("RECOMPUTE_SHADING_NORMAL_" + suffix) + " = " + (recompute ? "true" : "false") + "\n" +
		renameStoredMaterialCode(stock, symbols, suffix);
	pieces.push_back(new Sorvel::SourceBuffer(buffer_name, text));
	return pieces;
}
