#include "render/materials/MaterialHelpers.h"

#include "render/materials/Material.h"
#include "render/geometry/FullHitInfo.h"
#include "render/spectral/MaterialDataWriter.h"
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
	return displacement && displacement->variesOverPolygon(context);
}


Colour4f clampedAlbedoRGB(const SpectrumMatParameter& albedo, const FullHitInfo& hitinfo)
{
	const Colour4f c = albedo.evalRGB(hitinfo, hitinfo.shading_normal, hitinfo.shading_normal);
	Colour4f out;
	for(int i = 0; i < 4; ++i)
		out[i] = std::min(std::max(c[i], 0.f), 1.f);
	return out;
}


void writeSurfaceRecordPrefix(MaterialDataWriter& writer, const DisplaceMatParameter* bump, const Vec3MatParameter* normal_map,
	const SpectrumMatParameter* base_emission, const Reference<SpectrumMatParameter>& emission, int32_t layer_index, uint32_t uid,
	int32_t material_mask_index)
{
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
	registerDisplaceParam(code_key + "::bump", bump, param_infos);
	registerVec3Param(code_key + "::normal_map", normal_map, param_infos);
	registerSpectrumParam(code_key + "::base_emission", base_emission, param_infos);
	registerSpectrumParam(code_key + "::emission", emission, param_infos);
	registerIntParam(code_key + "::layer_index", layer_index, param_infos);
}


void addSurfaceParamsToKey(MaterialCodeKey& key, const DisplaceMatParameter* bump, const Vec3MatParameter* normal_map,
	const SpectrumMatParameter* emission)
{
	key.add(bump, bump && bump->kind == DisplaceMatParameter::ShaderKind);
	key.add(normal_map, normal_map && normal_map->kind == Vec3MatParameter::ShaderKind);
	key.add(emission, emission && emission->kind == SpectrumMatParameter::ShaderKind);
}

} // namespace MaterialHelpers
