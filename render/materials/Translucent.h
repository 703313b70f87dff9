#pragma once

#include "render/materials/DielectricHelpers.h"

// A rough dielectric boundary: a GGX microfacet surface (alpha = r^3, normalised through the
// microfacet tables) that reflects and refracts between the hit's outside medium and its own
// internal medium, the choice made per sample by the Fresnel term of a microfacet normal drawn
// from the normals visible from the incoming direction. An optional thin absorbing layer tints
// refracted light.
class Translucent final : public DielectricSurfaceMaterial
{
public:
	// Null roughness -> constant 0.07. Throws MaterialExcep for a non-constant base emission.
	Translucent(const Reference<ScalarMatParameter>& roughness, const Reference<Medium>& medium,
		const Reference<SpectrumMatParameter>& absorption_layer_transmittance, const Reference<DisplaceMatParameter>& bump,
		const Reference<DisplaceMatParameter>& displacement, const Reference<SpectrumMatParameter>& base_emission,
		const Reference<SpectrumMatParameter>& emission, const Reference<Vec3MatParameter>& normal_map, int32_t layer_index,
		const MaterialSharedSettings& settings);
	~Translucent() override;

	void evaluateBSDF(const EvaluateBSDFArgs& args, const FullHitInfo& hitinfo, const Vec4f& dir_a, const Vec4f& dir_b,
		const WavelengthInfo& wl, bool compute_reverse_pdf, EvalBSDFResults& results_out) const override;
	bool scatter(const ScatterArgs& args, PathSampler& sampler, const FullHitInfo& hitinfo, const WavelengthInfo& wl,
		const Vec4f& dir_in, bool adjoint, bool compute_reverse_pdf, ScatterResults& results_out) const override;
	std::string getName() const override { return "Translucent"; }
	bool hasNonDeltaComponent(const FullHitInfo&) const override { return true; }
	std::string getSorvelCodeKey() const override;
	SorvelCodePieces emitSorvelCode(const SorvelEmitContext& ctx, const std::string& suffix) const override;
	int32_t getMaterialDataSize() const override { return MATERIAL_DATA_SIZE; }
	void writeMaterialData(MaterialDataWriter& writer) const override;
	void registerSorvelParams(SorvelParamInfos& param_infos, const std::string& code_key) override;

	// Surface prefix 88, absorption layer 20, index, roughness 16.
	static constexpr int32_t MATERIAL_DATA_SIZE = 128;

	Reference<ScalarMatParameter> roughness; // never null
	Reference<Medium> medium;                // the internal medium
	bool roughness_is_constant;
	float alpha;              // r^3 of the constant roughness
	float constant_roughness; // clamped to [0.07, 1]
	float albedo_norm;        // the table's normalisation at cosine 1

private:
	Reference<SpectrumMatParameter> gpu_absorption_layer; // the layer, or the unit one
};
