#pragma once

#include "render/materials/SurfaceParamMaterial.h"

// Cloth: a diffuse base under a retro-reflective sheen lobe (the Charlie distribution with its
// fitted shadowing), the base scaled by what the sheen does not reflect so that the two lobes
// create no energy. Reflects only. Sampled cosine-weighted.
class FabricMaterial final : public SurfaceParamMaterial<FabricMaterial>
{
public:
	// A null albedo becomes the constant 0 (sheen only). Throws MaterialExcep for a base
	// emission of a kind other than constant.
	FabricMaterial(const Reference<SpectrumMatParameter>& albedo, const Reference<SpectrumMatParameter>& sheen_colour,
		const Reference<ScalarMatParameter>& roughness, const Reference<ScalarMatParameter>& sheen_weight,
		const Reference<DisplaceMatParameter>& bump, const Reference<DisplaceMatParameter>& displacement,
		const Reference<SpectrumMatParameter>& base_emission, const Reference<SpectrumMatParameter>& emission,
		const Reference<Vec3MatParameter>& normal_map, int32_t layer_index, const MaterialSharedSettings& settings);
	~FabricMaterial() override;

	void evaluateBSDF(const EvaluateBSDFArgs& args, const FullHitInfo& hitinfo, const Vec4f& dir_a, const Vec4f& dir_b,
		const WavelengthInfo& wl, bool compute_reverse_pdf, EvalBSDFResults& results_out) const override;
	bool scatter(const ScatterArgs& args, PathSampler& sampler, const FullHitInfo& hitinfo, const WavelengthInfo& wl,
		const Vec4f& dir_in, bool adjoint, bool compute_reverse_pdf, ScatterResults& results_out) const override;
	std::string getName() const override { return "Fabric"; }
	bool hasNonDeltaComponent(const FullHitInfo&) const override { return true; }
	float nullProbability(const FullHitInfo&) const override { return 0.f; }
	float nullProbabilityAtUV(const Vec2f&) const override { return 0.f; }
	Reference<SpectrumMatParameter> getAlbedoParam() const override { return albedo; }
	Colour4f getAlbedoRGB(const FullHitInfo& hitinfo) const override;
	std::string getSorvelCodeKey() const override;
	SorvelCodePieces emitSorvelCode(const SorvelEmitContext& ctx, const std::string& suffix) const override;
	int32_t getMaterialDataSize() const override { return MATERIAL_DATA_SIZE; }
	void writeMaterialData(MaterialDataWriter& writer) const override;
	void registerSorvelParams(SorvelParamInfos& param_infos, const std::string& code_key) override;
	bool needsEmissionKernel() const override;

	// The 88-byte header (bump, normal map, base emission, emission, layer, uid, mask), then
	// albedo 20, sheen colour 20, roughness 16, sheen weight 16.
	static constexpr int32_t MATERIAL_DATA_SIZE = 160;

	Reference<SpectrumMatParameter> albedo; // never null
	Reference<SpectrumMatParameter> sheen_colour;
	Reference<ScalarMatParameter> roughness;
	Reference<ScalarMatParameter> sheen_weight;
	Reference<DisplaceMatParameter> bump;
	Reference<DisplaceMatParameter> displacement;
	Reference<SpectrumMatParameter> base_emission; // constant
	Reference<SpectrumMatParameter> emission;
	Reference<Vec3MatParameter> normal_map;
	int32_t layer_index;

private:
	// (C S + A K) corr for the pair (a, b) around n, with the correction's normal M.
	void lobeValue(const FullHitInfo& hitinfo, const Vec4f& a, const Vec4f& b, const Vec4f& n, const Vec4f& N_0, const Vec4f& M,
		const WavelengthInfo& wl, SpectralVector& f_out) const;
};
