#pragma once

#include "render/materials/DiffuseFamily.h"

// The rough diffuse surface: the Oren-Nayar microfacet model with its interreflection term,
// an albedo and a roughness angle sigma (radians; 0 or less is Lambertian). Sampled like the
// diffuse model (cosine-weighted about the shading normal).
class OrenNayar final : public DiffuseFamilyMaterial
{
public:
	// Throws MaterialExcep when the base emission is not constant. sigma must not be null.
	OrenNayar(const Reference<SpectrumMatParameter>& albedo, const Reference<ScalarMatParameter>& sigma,
		const Reference<DisplaceMatParameter>& bump, const Reference<DisplaceMatParameter>& displacement,
		const Reference<SpectrumMatParameter>& base_emission, const Reference<SpectrumMatParameter>& emission,
		const Reference<Vec3MatParameter>& normal_map, int32_t layer_index, const MaterialSharedSettings& settings);
	~OrenNayar() override;

	void evaluateBSDF(const EvaluateBSDFArgs& args, const FullHitInfo& hitinfo, const Vec4f& dir_a, const Vec4f& dir_b,
		const WavelengthInfo& wl, bool compute_reverse_pdf, EvalBSDFResults& results_out) const override;
	bool scatter(const ScatterArgs& args, PathSampler& sampler, const FullHitInfo& hitinfo, const WavelengthInfo& wl,
		const Vec4f& dir_in, bool adjoint, bool compute_reverse_pdf, ScatterResults& results_out) const override;
	std::string getName() const override { return "OrenNayar"; }
	std::string getSorvelCodeKey() const override;
	SorvelCodePieces emitSorvelCode(const SorvelEmitContext& ctx, const std::string& suffix) const override;
	int32_t getMaterialDataSize() const override { return MATERIAL_DATA_SIZE; }
	void writeMaterialData(MaterialDataWriter& writer) const override;
	void registerSorvelParams(SorvelParamInfos& param_infos, const std::string& code_key) override;

	// The family's 108 bytes, then the sigma record (16).
	static constexpr int32_t MATERIAL_DATA_SIZE = 124;

	Reference<ScalarMatParameter> sigma;
};

// The model's value (without cosine) for local directions V and L (unit, z along the normal),
// the clamped albedo rho and the roughness sigma in radians (negative acts as 0).
void orenNayarValue(const Vec4f& V, const Vec4f& L, const SpectralVector& rho, float sigma, SpectralVector& out);
