/*
 * Answers the questions surface materials have in common when a bump, displacement, normal map or
 * emission may be absent, with null standing for absence. The first group evaluates on the CPU;
 * the rest prepares the GPU side by writing the record, registering parameter names, feeding the
 * code key and assembling the shader text. The functions keep no state of their own and work only
 * on their arguments. The ::bump and ::normal_map names used for registration are also the ones
 * looked up when the shader text is built.
 */
#include "render/materials/MaterialHelpers.h"

#include "render/materials/HashedIdentifier.h"
#include "render/materials/Material.h"
#include "render/shading/ShaderCodeRewriting.h"
#include "render/geometry/FullHitInfo.h"
#include "render/spectral/MaterialDataWriter.h"
#include "sorvel/NameMangling.h"
#include "sorvel/SourceBuffer.h"
#include "core/OutStream.h"

#include <algorithm>

namespace MaterialHelpers
{

void evalBumpPartialDerivs(const DisplaceMatParameter* bump, const DisplaceEvalContext& context, float& d_dalpha_out, float& d_dbeta_out)
{
	if(bump)
		bump->evalPartialDerivs(context, d_dalpha_out, d_dbeta_out);
	else
	{
		// Both outputs are written here as well, so callers may pass uninitialised floats.
		d_dalpha_out = 0.f;
		d_dbeta_out = 0.f;
	}
}


float evaluateDisplacement(const DisplaceMatParameter* displacement, const DisplaceEvalContext& context)
{
	return displacement ? displacement->eval(context) : 0.f;
}


bool displacementVariesOverPolygon(const DisplaceMatParameter* displacement, const PolygonDisplaceContext& context)
{
	// The null test comes first, so a missing displacement gives false without a call.
	return displacement && displacement->variesOverPolygon(context);
}


Colour4f clampedAlbedoRGB(const SpectrumMatParameter& albedo, const FullHitInfo& hitinfo)
{
	const Colour4f c = albedo.evalRGB(hitinfo, hitinfo.shading_normal, hitinfo.shading_normal);
	Colour4f out;
	// All four lanes are clamped, the last included: (-0.5, 0.25, 1.5, 0) becomes (0, 0.25, 1, 0).
	for(int i = 0; i < 4; ++i)
		out[i] = std::min(std::max(c[i], 0.f), 1.f);
	return out;
}


void writeSurfaceRecordPrefix(MaterialDataWriter& writer, const DisplaceMatParameter* bump, const Vec3MatParameter* normal_map,
	const SpectrumMatParameter* base_emission, const Reference<SpectrumMatParameter>& emission, int32_t layer_index, uint32_t uid,
	int32_t material_mask_index)
{
	// The write order is the record layout. A null parameter still writes a record, which keeps
	// the later fields at the same offsets.
	writer.writeRecord(bump ? bump->getBasicMaterialData(writer) : EMPTY_SCALAR_RECORD);
	writer.writeRecord(normal_map ? normal_map->getBasicMaterialData(writer) : EMPTY_SPECTRUM_RECORD);
	writer.writeRecord(base_emission ? base_emission->getBasicMaterialData(writer) : EMPTY_SPECTRUM_RECORD);
	appendBasicMaterialDataParam(writer, emission);
	writer.stream->writeInt32(layer_index);
	writer.stream->writeUInt32(uid);
	writer.stream->writeInt32(material_mask_index);
}


void registerSurfaceParams(SorvelParamInfos& param_infos, const std::string& code_key, const Reference<DisplaceMatParameter>& bump,
	const Reference<Vec3MatParameter>& normal_map, const Reference<SpectrumMatParameter>& base_emission,
	const Reference<SpectrumMatParameter>& emission, int32_t layer_index)
{
	// A code_key of "m" registers "m::bump". storedMaterialCode tests the ::bump and ::normal_map
	// suffixes, so a rename has to be made in both places.
	registerDisplaceParam(code_key + "::bump", bump, param_infos);
	registerVec3Param(code_key + "::normal_map", normal_map, param_infos);
	registerSpectrumParam(code_key + "::base_emission", base_emission, param_infos);
	registerSpectrumParam(code_key + "::emission", emission, param_infos);
	registerIntParam(code_key + "::layer_index", layer_index, param_infos);
}


void addSurfaceParamsToKey(MaterialCodeKey& key, const DisplaceMatParameter* bump, const Vec3MatParameter* normal_map,
	const SpectrumMatParameter* emission)
{
	// The pointer test guards the read of kind, so null parameters arrive with a false flag.
	key.add(bump, bump && bump->kind == DisplaceMatParameter::ShaderKind);
	key.add(normal_map, normal_map && normal_map->kind == Vec3MatParameter::ShaderKind);
	key.add(emission, emission && emission->kind == SpectrumMatParameter::ShaderKind);
}


Reference<Sorvel::SourceBuffer> storedMaterialCode(const SorvelEmitContext& ctx, const std::string& model_file, const char* const* symbols,
	const std::string& suffix, const std::string& buffer_name)
{
	const std::string stock = NameMangling::loadStoredShaderCode(ctx.data_dir, "compute_shading_normal.svl") +
		NameMangling::loadStoredShaderCode(ctx.data_dir, "eval_emission.svl") + NameMangling::loadStoredShaderCode(ctx.data_dir, model_file);
	// False only if the context asks for recomputation but a specialised build finds both
	// parameters null; one of them being present is enough to keep it.
	const bool recompute = ctx.recompute_shading_normal &&
		!(ctx.specialise && ctx.isParamNull(ctx.param_key_prefix + "::bump") && ctx.isParamNull(ctx.param_key_prefix + "::normal_map"));
	// These two definitions already carry the suffix, so only the stock code goes through the
	// renaming.
	const std::string text = makeHashedIdentifier("MATERIAL_START_OFFSET_" + suffix) + " = " + std::to_string(ctx.material_start_offset) + "\n" +
		makeHashedIdentifier("RECOMPUTE_SHADING_NORMAL_" + suffix) + " = " + (recompute ? "true" : "false") + "\n" +
		renameStoredMaterialCode(stock, symbols, suffix);
	return new Sorvel::SourceBuffer(buffer_name, text);
}

} // namespace MaterialHelpers
