#pragma once

#include "render/materials/SurfaceParamMaterial.h"

// A thin sheet (leaf, paper, lamp shade) with a look of its own on each side: each side has a
// rough dielectric coat (its own roughness and Fresnel scale, one shared ior) over a material
// (front_material on the side the geometric normal points to, back_material on the other).
// Light the coat does not reflect goes to that side's material with probability r_f, or through
// the sheet diffusely, filtered by transmittance, and out through the other side's coat. The sheet
// has no inside: neither material may open a medium.
class DoubleSidedThinMaterial final : public SurfaceParamMaterial<DoubleSidedThinMaterial>
{
public:
	// Throws MaterialExcep, in this order: a missing front or back material, a missing r_f,
	// transmittance or roughness, a front or back material with an internal medium, an ior below
	// 1 or NaN, a base emission that is not a constant. A missing Fresnel scale is 1.
	DoubleSidedThinMaterial(const Reference<DisplaceMatParameter>& bump, const Reference<DisplaceMatParameter>& displacement,
		const Reference<SpectrumMatParameter>& base_emission, const Reference<SpectrumMatParameter>& emission,
		const Reference<Vec3MatParameter>& normal_map, const Reference<Material>& front_material, const Reference<Material>& back_material,
		const Reference<ScalarMatParameter>& r_f, const Reference<SpectrumMatParameter>& transmittance,
		const Reference<ScalarMatParameter>& front_roughness, const Reference<ScalarMatParameter>& back_roughness,
		const Reference<ScalarMatParameter>& front_fresnel_scale, const Reference<ScalarMatParameter>& back_fresnel_scale, float ior,
		int32_t layer_index, const MaterialSharedSettings& settings);
	~DoubleSidedThinMaterial() override;

	void evaluateBSDF(const EvaluateBSDFArgs& args, const FullHitInfo& hitinfo, const Vec4f& dir_a, const Vec4f& dir_b,
		const WavelengthInfo& wl, bool compute_reverse_pdf, EvalBSDFResults& results_out) const override;
	bool scatter(const ScatterArgs& args, PathSampler& sampler, const FullHitInfo& hitinfo, const WavelengthInfo& wl,
		const Vec4f& dir_in, bool adjoint, bool compute_reverse_pdf, ScatterResults& results_out) const override;
	std::string getName() const override { return "DoubleSidedThinMaterial"; }
	bool hasNonDeltaComponent(const FullHitInfo&) const override { return true; }
	float nullProbability(const FullHitInfo&) const override { return 0.f; }
	float nullProbabilityAtUV(const Vec2f&) const override { return 0.f; }
	Reference<SpectrumMatParameter> getAlbedoParam() const override { return Reference<SpectrumMatParameter>(); }
	// r_f x the seen side's colour + (1 - r_f) x the transmitted colour (clamped).
	Colour4f getAlbedoRGB(const FullHitInfo& hitinfo) const override;
	std::string getSorvelCodeKey() const override;
	// The front material's code with suffix + "_front", the back's with "_back", then the sheet's.
	SorvelCodePieces emitSorvelCode(const SorvelEmitContext& ctx, const std::string& suffix) const override;
	int32_t getMaterialDataSize() const override;
	void writeMaterialData(MaterialDataWriter& writer) const override;
	void registerSorvelParams(SorvelParamInfos& param_infos, const std::string& code_key) override;
	bool needsEmissionKernel() const override;

	// The surface prefix (88), r_f 16, transmittance 20, the four coat records 16 each, ior 4.
	static constexpr int32_t OWN_DATA_SIZE = 192;

	// One side's coat: its parameters and, for a constant roughness, the cached values.
	struct Side
	{
		Reference<ScalarMatParameter> roughness;
		Reference<ScalarMatParameter> fresnel_scale;
		bool roughness_is_constant;
		float alpha;              // r^3
		float constant_roughness; // clamped
		float albedo_norm;        // lookup64A(1, r)
		float coat_average;       // lookup32(r, ior_coord)
	};

	Reference<DisplaceMatParameter> bump;
	Reference<DisplaceMatParameter> displacement;
	Reference<SpectrumMatParameter> base_emission; // constant
	Reference<SpectrumMatParameter> emission;
	Reference<Vec3MatParameter> normal_map;
	int32_t layer_index;
	Reference<Material> front_material;
	Reference<Material> back_material;
	Reference<ScalarMatParameter> r_f;
	Reference<SpectrumMatParameter> transmittance;
	float ior;
	float recip_ior;
	float ior_coord; // the tables' IOR coordinate
	Side front;
	Side back;
};
