/*
 * Models window glass as a perfect mirror plus a straight pass-through, with the split between the
 * two drawn from the Fresnel reflectance. The scatter method takes its reflectance and slanted
 * path length from paneTerms; paneTransmittance uses the same terms, so both agree on what crosses
 * a pane. The single_face flag, fixed at construction, decides whether one hit stands for one
 * interface or for a whole pane, and whether an internal medium exists. The remaining methods
 * describe the material to the GPU: the code pieces, the data record and the registered parameters
 * have to match each other in names and layout.
 */
#include "render/materials/ArchGlass.h"

#include "render/materials/DielectricHelpers.h"
#include "render/materials/MaterialHelpers.h"
#include "render/geometry/Fresnel.h"
#include "render/geometry/FullHitInfo.h"
#include "render/geometry/Medium.h"
#include "render/geometry/PathSampler.h"
#include "render/spectral/MaterialDataWriter.h"
#include "render/spectral/WavelengthInfo.h"
#include "sorvel/SourceBuffer.h"
#include "core/OutStream.h"

#include <algorithm>
#include <cmath>

using namespace DielectricHelpers;

namespace
{

// Names in arch_glass.svl that storedMaterialCode receives together with the material's suffix, so
// that MATERIAL_START_OFFSET with suffix 5 is emitted as the hashed form of
// MATERIAL_START_OFFSET_5. The list ends in nullptr.
const char* const STOCK_CODE_SYMBOLS[] = {
	"MATERIAL_START_OFFSET", "RECOMPUTE_SHADING_NORMAL", "evalBasicFloatData_ior", "evalBasicBoolData_single_face",
	"evalSpectrumMatParam_absorption", "getPartialDerivs_bump", "evalSpectrumMatParam_absorption_layer_transmittance",
	"evalSpectrumMatParam_base_emission", "evalSpectrumMatParam_emission", "evalEmission", "evalBasicIntData_layer_index",
	"computeShadingNormal", "computeNormalMappedNormal", "evaluateBSDF", "scatter", "evalTransmittance", "getMaterialIDColour",
	"getAlbedoRGB", "getMaterialMaskIndex", nullptr
};

// Reflectance of a non-absorbing pane: R + t^2 R / (1 - R^2), t = 1 - R.
inline float paneReflectance(float R)
{
	const float t = 1.f - R;
	// The second term sums the light that enters, reflects inside an odd number of times and
	// leaves on the side it came from. For R = 0.04: t = 0.96, and 0.04 + 0.9216 * 0.04 / 0.9984 =
	// 0.0769.
	return R + t * t * R / (1.f - R * R);
}

} // namespace


ArchGlass::ArchGlass(const Reference<Medium>& glass_medium_, const Reference<SpectrumMatParameter>& absorption_layer_transmittance_,
	const Reference<DisplaceMatParameter>& bump_, const Reference<DisplaceMatParameter>& displacement_,
	const Reference<SpectrumMatParameter>& base_emission_, const Reference<SpectrumMatParameter>& emission_,
	const Reference<Vec3MatParameter>& normal_map_, int32_t layer_index_, bool single_face_, const MaterialSharedSettings& settings)
:	DielectricSurfaceMaterial(ArchGlassType, absorption_layer_transmittance_, bump_, displacement_, base_emission_, emission_, normal_map_,
		layer_index_, true, settings),
	glass_medium(glass_medium_),
	thickness(0.f),
	single_face(single_face_)
{
	// A single face already has its absorption in the scatter weight. With the medium set here as
	// well, interiorTransmittance would apply it again instead of returning one.
	internal_medium = single_face ? nullptr : glass_medium.getPointer();
	edge_transmittance = true;
	absorption = absorptionSpectrumParam(glass_medium.getPointer());
	thickness = PANE_THICKNESS;
}


ArchGlass::~ArchGlass() {}


// The cosine inside the glass follows from Snell's law, and the path is the thickness divided by
// it. For c = 0.6 and n = 1.5 it is sqrt(1 - 0.64 / 2.25) = 0.846, giving s = 0.00709 for a pane
// of 0.006. An index of at least 1 keeps the root real. The hero wavelength's index serves the
// whole spectral vector.
void ArchGlass::paneTerms(float c, const WavelengthInfo& wl, float& R, float& s) const
{
	const float n = glass_medium.nonNull() ? glass_medium->iorAtWavelength(wl.hero_wavelength) : 1.f;
	R = fresnelDielectric(1.f, n, c);
	s = thickness / std::sqrt(1.f - (1.f - c * c) / (n * n));
}


// Zero for any pair of directions, because a delta lobe has no finite density; its energy is
// carried by scatter alone.
void ArchGlass::evaluateBSDF(const EvaluateBSDFArgs&, const FullHitInfo&, const Vec4f&, const Vec4f&, const WavelengthInfo&, bool,
	EvalBSDFResults& results_out) const
{
	results_out.bsdfs = SpectralVector(0.f);
	results_out.p_a_given_b = 0.f;
	results_out.p_b_given_a = 0.f;
}


bool ArchGlass::scatter(const ScatterArgs&, PathSampler& sampler, const FullHitInfo& hitinfo, const WavelengthInfo& wl,
	const Vec4f& dir_in, bool, bool, ScatterResults& results_out) const
{
	results_out.sampled_delta = true;
	results_out.sampled_specular = true;
	const Vec4f v = -dir_in;
	const Vec4f& N_s = hitinfo.shading_normal;
	const float c = dot3(v, N_s);
	const float c_g = dot3(v, hitinfo.geometric_normal);
	// Light from behind the shading normal ends the path. The negated comparison also rejects a
	// NaN cosine.
	if(!(c > 0.f))
		return false;

	float R, s;
	paneTerms(c, wl, R, s);
	if(!single_face)
	{
		if(sampler.next1D() >= R)
		{
			// The direction is copied, not recomputed, so it stays bit for bit equal. The weight
			// is one because the share 1 - R is divided by the equal probability of choosing it.
			results_out.dir = dir_in;
			results_out.bsdf = SpectralVector(1.f);
			results_out.p_out_given_in = results_out.p_in_given_out = 1.f - R;
			return true;
		}
		const Vec4f L = mirror(dir_in, N_s, c);
		// A shading normal that differs from the geometric one can mirror the ray to the wrong
		// side of the surface. Such a reflection is dropped, since it would go through the glass.
		if(!(dot3(L, hitinfo.geometric_normal) * c_g >= 0.f))
			return false;
		results_out.dir = L;
		results_out.bsdf = SpectralVector(1.f);
		results_out.p_out_given_in = results_out.p_in_given_out = R;
		return true;
	}

	const float t = 1.f - R;
	const SpectralVector T = glass_medium.nonNull() ? mediumTransmittance(*glass_medium, hitinfo.hitpos, dir_in, s, wl, sampler)
		: SpectralVector(1.f);
	// The choice probability ignores absorption, so one draw serves the whole spectrum and T
	// enters only through the weights. At T = 1 both weights reduce to one.
	const float P = paneReflectance(R);
	const SpectralVector TR = T * R;
	const SpectralVector bounce = SpectralVector(1.f) - TR * TR; // 1 - (T R)^2
	if(sampler.next1D() >= P)
	{
		results_out.dir = dir_in;
		results_out.p_out_given_in = results_out.p_in_given_out = 1.f - P;
		// For R = 0.04 and T = 0.8 the pane passes 0.9216 * 0.8 / 0.998976 = 0.738, and division
		// by 1 - P = 0.923 gives a weight of 0.80.
		results_out.bsdf = T * (t * t) / (bounce * (1.f - P));
		return true;
	}
	const Vec4f L = mirror(dir_in, N_s, c);
	if(!(dot3(L, hitinfo.geometric_normal) * c_g >= 0.f))
		return false;
	results_out.dir = L;
	results_out.p_out_given_in = results_out.p_in_given_out = P;
	results_out.bsdf = (SpectralVector(R) + T * T * (t * t * R) / bounce) * (1.f / P);
	return true;
}


// Takes the absolute cosine, so n may point to either side of the pane, whereas scatter needs it
// on the incoming side.
void ArchGlass::paneTransmittance(const Vec4f& p, const Vec4f& n, const Vec4f& d, const WavelengthInfo& wl, PathSampler& sampler,
	SpectralVector& transmittance_out, float& pass_probability_out) const
{
	const float c = std::fabs(dot3(n, d));
	float R, s;
	paneTerms(c, wl, R, s);
	const float t = 1.f - R;
	const SpectralVector T = glass_medium.nonNull() ? mediumTransmittance(*glass_medium, p, d, s, wl, sampler) : SpectralVector(1.f);
	const SpectralVector RT = T * R;
	transmittance_out = T * (t * t) / (SpectralVector(1.f) - RT * RT);
	pass_probability_out = 1.f - paneReflectance(R);
}


void ArchGlass::interiorTransmittance(const Vec4f& p, const Vec4f& n, const Vec4f& d, float b, const WavelengthInfo& wl,
	PathSampler& sampler, SpectralVector& transmittance_out) const
{
	if(!internal_medium)
	{
		transmittance_out = SpectralVector(1.f);
		return;
	}
	const float c = std::fabs(dot3(n, d));
	const float n_c = internal_medium->ior;
	// c * b is the thickness of the slab that the straight path crosses. For c = 0.6, b = 0.5 and
	// index 1.5 that is 0.3, which becomes 0.3 / 0.846 = 0.355 along the refracted path.
	const float s = c * b / std::sqrt(1.f - (1.f - c * c) / (n_c * n_c));
	transmittance_out = mediumTransmittance(*internal_medium, p, d, s, wl, sampler);
}








// Shader parameters make a code set of their own, as for every other model, so that glass
// with different shader code never shares GPU code.
std::string ArchGlass::getSorvelCodeKey() const
{
	MaterialCodeKey key;
	addParamsToKey(key);
	return key.key("arch_glass");
}


SorvelCodePieces ArchGlass::emitSorvelCode(const SorvelEmitContext& ctx, const std::string& suffix) const
{
	SorvelCodePieces pieces;
	const SorvelParamEmitContext param_ctx(ctx);
	auto append = [&pieces](const SorvelCodePieces& more) { pieces.insert(pieces.end(), more.begin(), more.end()); };
	append(absorption->emitSorvelCode(param_ctx, "absorption", suffix));
	append(emitEvalBasicFloatDataCode(ctx, "ior", suffix));
	append(emitEvalBasicBoolDataCode(ctx, "single_face", suffix));
	appendBumpParamSorvelCode(param_ctx, bump, suffix, pieces);
	appendNormalMapParamSorvelCode(param_ctx, normal_map, suffix, pieces);
	appendEmissionParamSorvelCode(param_ctx, base_emission, emission, suffix, pieces);
	append(emitEvalBasicIntDataCode(ctx, "layer_index", suffix));
	// The stock code goes last, after the evaluators for parameters that it names.
	pieces.push_back(MaterialHelpers::storedMaterialCode(ctx, "arch_glass.svl", STOCK_CODE_SYMBOLS, suffix, "ArchGlass::emitSorvelCode"));
	return pieces;
}


// The field order is the layout of the GPU record: 88 bytes of prefix, 4 for the flag, 4 for the
// index and 20 for absorption make MATERIAL_DATA_SIZE = 116. Changing a field means changing that
// constant and the stock code too.
void ArchGlass::writeMaterialData(MaterialDataWriter& writer) const
{
	OutStream& out = *writer.stream;
	MaterialHelpers::writeSurfaceRecordPrefix(writer, bump.getPointer(), normal_map.getPointer(), base_emission.getPointer(), emission,
		layer_index, uid, material_mask_index);
	out.writeInt32(single_face ? 1 : 0);
	const float n_c = mediumIOR(glass_medium.getPointer());
	out.writeData(&n_c, sizeof(float));
	writer.writeRecord(absorption->getBasicMaterialData(writer));
}


// Names are prefixed with code_key, which has to be the key the code is emitted under for the two
// to meet.
void ArchGlass::registerSorvelParams(SorvelParamInfos& param_infos, const std::string& code_key)
{
	registerSpectrumParam(code_key + "::absorption_layer_transmittance", absorption_layer_transmittance, param_infos);
	MaterialHelpers::registerSurfaceParams(param_infos, code_key, bump, normal_map, base_emission, emission, layer_index);
	registerSpectrumParam(code_key + "::absorption", absorption, param_infos);
	registerIntParam(code_key + "::single_face", single_face ? 1 : 0, param_infos);
	registerFloatParam(code_key + "::ior", mediumIOR(glass_medium.getPointer()), param_infos);
}

