#pragma once

#include "render/materials/DielectricHelpers.h"

#include <memory>

class LookupTable2D;
class SpectrumGraph;

// The ideal smooth interface: a perfect mirror, or (transparent) smooth glass that reflects or
// refracts into the closed object's internal medium, with its dispersion at the hero
// wavelength. Optional measured tables (external and internal reflection and transmission over
// wavelength in nm and angle in radians) replace the Fresnel law; an optional absorption layer
// tints refracted light. Delta events only.
class Specular final : public DielectricSurfaceMaterial
{
public:
	// The tables come all three or none. Throws MaterialExcep for a non-constant base emission,
	// then for tables that are not all given or have fewer than two angle samples.
	Specular(bool transparent, const Reference<Medium>& internal_medium, const Reference<SpectrumMatParameter>& absorption_layer_transmittance,
		const Reference<DisplaceMatParameter>& bump, const Reference<DisplaceMatParameter>& displacement,
		const Reference<SpectrumMatParameter>& base_emission, const Reference<SpectrumMatParameter>& emission,
		const Reference<Vec3MatParameter>& normal_map, int32_t layer_index, std::unique_ptr<LookupTable2D> external_reflection_table,
		std::unique_ptr<LookupTable2D> internal_reflection_table, std::unique_ptr<LookupTable2D> transmission_table,
		const MaterialSharedSettings& settings);
	~Specular() override;

	void evaluateBSDF(const EvaluateBSDFArgs& args, const FullHitInfo& hitinfo, const Vec4f& dir_a, const Vec4f& dir_b,
		const WavelengthInfo& wl, bool compute_reverse_pdf, EvalBSDFResults& results_out) const override;
	bool scatter(const ScatterArgs& args, PathSampler& sampler, const FullHitInfo& hitinfo, const WavelengthInfo& wl,
		const Vec4f& dir_in, bool adjoint, bool compute_reverse_pdf, ScatterResults& results_out) const override;
	// About the geometric normal, at 550 nm.
	bool microStructureScatter(PathSampler& sampler, const FullHitInfo& hitinfo, const float* wavelengths, int num_wavelengths,
		const Vec4f& dir_in, Vec4f& dir_out, Vec2f* amplitudes_out, float& prob_out) const override;
	std::string getName() const override { return "Specular"; }
	bool hasNonDeltaComponent(const FullHitInfo&) const override { return false; }
	std::string getSorvelCodeKey() const override;
	SorvelCodePieces emitSorvelCode(const SorvelEmitContext& ctx, const std::string& suffix) const override;
	int32_t getMaterialDataSize() const override { return MATERIAL_DATA_SIZE; }
	void writeMaterialData(MaterialDataWriter& writer) const override;
	void registerSorvelParams(SorvelParamInfos& param_infos, const std::string& code_key) override;

	// The internal medium's index at a wavelength in nm.
	float internalIOR(float wavelength) const;

	// Surface prefix 88, absorption layer 20, index, Cauchy B, transparent.
	static constexpr int32_t MATERIAL_DATA_SIZE = 120;

	// Reflection probability over the incidence angle in [0, pi/2] from outside resp. inside;
	// present exactly when the tables are.
	Reference<SpectrumGraph> external_reflect_prob;
	Reference<SpectrumGraph> internal_reflect_prob;
	std::unique_ptr<LookupTable2D> external_reflection_table;
	std::unique_ptr<LookupTable2D> internal_reflection_table;
	std::unique_ptr<LookupTable2D> transmission_table;
	bool transparent;

private:
	bool scatterWithTables(const ScatterArgs& args, PathSampler& sampler, const FullHitInfo& hitinfo, const WavelengthInfo& wl,
		const Vec4f& dir_in, bool adjoint, ScatterResults& results_out) const;

	Reference<Medium> medium_ref; // holds internal_medium
	Reference<SpectrumMatParameter> gpu_absorption_layer; // the layer, or the unit one
};
