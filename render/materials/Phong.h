#pragma once

#include "render/materials/SurfaceParamMaterial.h"

class NKData;
class SharedDataCache;

// The general glossy material: a GGX lobe (alpha = r^3) normalised through the microfacet
// tables over an optional Lambertian base that receives only what the lobe does not reflect.
// Three reflection modes: a dielectric coat of index ior over the albedo (default), a Schlick
// reflector of the given specular reflectivity, or a conductor from an nk data file. Reflects
// only.
class Phong final : public SurfaceParamMaterial<Phong>
{
public:
	// Null albedo -> constant 0, null fresnel_scale -> constant 1. Throws MaterialExcep for a
	// non-constant base emission, ior < 1, or an nk file the cache cannot read (its text).
	Phong(const Reference<SpectrumMatParameter>& albedo, const Reference<SpectrumMatParameter>& specular_reflectivity,
		const Reference<DisplaceMatParameter>& bump, const Reference<DisplaceMatParameter>& displacement,
		const Reference<ScalarMatParameter>& roughness, const Reference<SpectrumMatParameter>& base_emission,
		const Reference<SpectrumMatParameter>& emission, const Reference<Vec3MatParameter>& normal_map, int32_t layer_index,
		const std::string& nk_data_path, const Reference<ScalarMatParameter>& fresnel_scale, float ior, SharedDataCache& cache,
		const MaterialSharedSettings& settings);
	~Phong() override;

	void evaluateBSDF(const EvaluateBSDFArgs& args, const FullHitInfo& hitinfo, const Vec4f& dir_a, const Vec4f& dir_b,
		const WavelengthInfo& wl, bool compute_reverse_pdf, EvalBSDFResults& results_out) const override;
	bool scatter(const ScatterArgs& args, PathSampler& sampler, const FullHitInfo& hitinfo, const WavelengthInfo& wl,
		const Vec4f& dir_in, bool adjoint, bool compute_reverse_pdf, ScatterResults& results_out) const override;
	std::string getName() const override { return "Phong"; }
	bool hasNonDeltaComponent(const FullHitInfo&) const override { return true; }
	float nullProbability(const FullHitInfo&) const override { return 0.f; }
	float nullProbabilityAtUV(const Vec2f&) const override { return 0.f; }
	Reference<SpectrumMatParameter> getAlbedoParam() const override { return albedo; }
	Reference<DisplaceMatParameter> getBumpParam() const override { return bump; }
	Colour4f getAlbedoRGB(const FullHitInfo& hitinfo) const override;
	std::string getSorvelCodeKey() const override;
	SorvelCodePieces emitSorvelCode(const SorvelEmitContext& ctx, const std::string& suffix) const override;
	int32_t getMaterialDataSize() const override { return MATERIAL_DATA_SIZE; }
	void writeMaterialData(MaterialDataWriter& writer) const override;
	void registerSorvelParams(SorvelParamInfos& param_infos, const std::string& code_key) override;
	bool needsEmissionKernel() const override;

	// Bump 16, normal map 20, base emission 20, emission 20, layer index, uid, mask index 4
	// each, roughness 16, fresnel scale 16, specular reflectivity 20, albedo 20, 9 words of
	// constants, 64 (n, k) float pairs.
	static constexpr int32_t MATERIAL_DATA_SIZE = 704;

	Reference<SpectrumMatParameter> albedo; // never null
	Reference<SpectrumMatParameter> specular_reflectivity;
	Reference<ScalarMatParameter> roughness; // never null
	Reference<ScalarMatParameter> fresnel_scale; // never null
	Reference<DisplaceMatParameter> bump;
	Reference<DisplaceMatParameter> displacement;
	Reference<SpectrumMatParameter> base_emission; // constant
	Reference<SpectrumMatParameter> emission;
	Reference<Vec3MatParameter> normal_map;
	int32_t layer_index;
	float ior;
	float recip_ior;
	float ior_z; // the tables' IOR coordinate
	bool is_roughness_constant;
	float alpha; // r^3 of the constant roughness, else 0
	float constant_R;
	float constant_h_n_average;
	float constant_av_spec_albedo;
	bool no_diffuse_lobe;
	bool albedo_uses_ab_vectors;
	std::string nk_data_path;
	const NKData* nk_data; // owned by the shared data cache

	static constexpr float MIN_ROUGHNESS = 0.07f;
};

// The slopes of the unit-roughness GGX microfacet normals visible from a direction of cosine
// cos_theta (visible-normal sampling); callers scale them by alpha.
void sampleVisibleSlopes(float cos_theta, const float u[2], float& slope_x, float& slope_y);

// GGX density of a half vector of cosine c, a2 = alpha^2: a2 c / (pi (c^2 (a2 - 1) + 1)^2), 0 for c < 0.
inline float ggxHalfVectorDensity(float c, float a2)
{
	if(!(c >= 0.f))
		return 0.f;
	const float d = c * c * (a2 - 1.f) + 1.f;
	return 0.31830987f / (d * d) * c * a2;
}
