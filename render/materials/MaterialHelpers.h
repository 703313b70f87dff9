#pragma once

// Pieces the surface materials share: constants, the albedo clamp, and the parameter-only
// operations, GPU record prefix and parameter registration of materials with bump, displacement,
// normal map, emission and light layer.

#include "render/spectral/MatParameter.h"
#include "render/spectral/SorvelParamCode.h"
#include "core/Reference.h"
#include "core/SpectralVector.h"
#include "core/Vec4f.h"
#include "graphics/Colour4f.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <immintrin.h>
#include <string>

class DisplaceEvalContext;
class FullHitInfo;
class MaterialCodeKey;
class MaterialDataWriter;
class PolygonDisplaceContext;
namespace Sorvel { class SourceBuffer; }

namespace MaterialHelpers
{

// Largest ratio of the shading-normal corrected to the uncorrected cosine factor: the correction
// min(5 (a.N_p), a.N_s) keeps grazing light on bumped surfaces from being amplified without bound.
constexpr float SHADING_NORMAL_LIMIT = 5.f;
constexpr float PI = 3.14159265f;
constexpr float INV_PI = 0.31830987f;

// The Lambertian lobe's BSDF factor (times the albedo: the value, without a cosine, with the
// shading-normal correction) and density of a, for a = dir_a, a_dot_ng = a.N_g and normals on
// a's side (MaterialFrame::orientedNormals).
inline void lambertian(const Vec4f& a, float a_dot_ng, const Vec4f& N_s, const Vec4f& N_p, float& factor, float& p_a)
{
	const float a_dot_ns = dot3(a, N_s);
	factor = std::max(0.f, std::min(SHADING_NORMAL_LIMIT * dot3(a, N_p), a_dot_ns) / std::fabs(a_dot_ng)) * INV_PI;
	p_a = std::max(a_dot_ns, 0.f) * INV_PI;
}

// The records written for absent optional parameters.
constexpr BasicScalarParamData EMPTY_SCALAR_RECORD = { -1, 0, 0, 0.f };
constexpr BasicSpectrumParamData EMPTY_SPECTRUM_RECORD = { -1, 0, 0.f, 0.f, 0.f };

// Glossy roughness clamped to [0.07, 1]; NaN gives the floor.
inline float clampRoughness(float r)
{
	return r >= 0.07f ? (r < 1.f ? r : 1.f) : 0.07f;
}

// Each lane clamped to [0, 1]; max with the value second sends NaN lanes to 0.
inline void clampUnit(SpectralVector& v)
{
	const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.f);
	v.v[0] = _mm_min_ps(_mm_max_ps(v.v[0], zero), one);
	v.v[1] = _mm_min_ps(_mm_max_ps(v.v[1], zero), one);
}

// The bump's partial derivatives, (0, 0) without a bump.
void evalBumpPartialDerivs(const DisplaceMatParameter* bump, const DisplaceEvalContext& context, float& d_dalpha_out, float& d_dbeta_out);
// The displacement, 0 without one.
float evaluateDisplacement(const DisplaceMatParameter* displacement, const DisplaceEvalContext& context);
bool displacementVariesOverPolygon(const DisplaceMatParameter* displacement, const PolygonDisplaceContext& context);

// The albedo's RGB at the hit (both directions the shading normal), each channel clamped to [0, 1].
Colour4f clampedAlbedoRGB(const SpectrumMatParameter& albedo, const FullHitInfo& hitinfo);

// The common start of the GPU record: bump 16, normal map 20, base emission 20, emission 20,
// layer index, uid and mask index 4 each (92 bytes). Null parameters write the empty records.
void writeSurfaceRecordPrefix(MaterialDataWriter& writer, const DisplaceMatParameter* bump, const Vec3MatParameter* normal_map,
	const SpectrumMatParameter* base_emission, const Reference<SpectrumMatParameter>& emission, int32_t layer_index, uint32_t uid,
	int32_t material_mask_index);

// Registers code_key::bump, ::normal_map, ::base_emission, ::emission and ::layer_index, in that order.
void registerSurfaceParams(SorvelParamInfos& param_infos, const std::string& code_key, const Reference<DisplaceMatParameter>& bump,
	const Reference<Vec3MatParameter>& normal_map, const Reference<SpectrumMatParameter>& base_emission,
	const Reference<SpectrumMatParameter>& emission, int32_t layer_index);

// Feeds the bump, normal map and emission, in that order, to key when they are of shader kind.
void addSurfaceParamsToKey(MaterialCodeKey& key, const DisplaceMatParameter* bump, const Vec3MatParameter* normal_map,
	const SpectrumMatParameter* emission);

// The material's own GPU code buffer: the stored shading-normal and emission code and the
// model's file, renamed for the suffix (symbols: null-terminated, naming MATERIAL_START_OFFSET and
// RECOMPUTE_SHADING_NORMAL), after the lines MATERIAL_START_OFFSET_<suffix> = the record offset
// and RECOMPUTE_SHADING_NORMAL_<suffix> = whether the shading normal is recomputed (not when a
// specialised build knows that neither bump nor normal map exists).
Reference<Sorvel::SourceBuffer> storedMaterialCode(const SorvelEmitContext& ctx, const std::string& model_file, const char* const* symbols,
	const std::string& suffix, const std::string& buffer_name);

} // namespace MaterialHelpers
