#pragma once

#include "render/materials/DiffuseFamily.h"

// A thin sheet that transmits light diffusely to the other side and reflects nothing (paper,
// leaves, lamp shades): albedo / pi for directions on opposite sides, zero otherwise.
class DiffuseTransmitter final : public DiffuseFamilyMaterial
{
public:
	// Throws MaterialExcep when the base emission is not constant. The medium is stored as the
	// internal medium (not owned, as for every material).
	DiffuseTransmitter(const Reference<SpectrumMatParameter>& albedo, const Reference<DisplaceMatParameter>& bump,
		const Reference<DisplaceMatParameter>& displacement, const Reference<SpectrumMatParameter>& base_emission,
		const Reference<SpectrumMatParameter>& emission, const Reference<Vec3MatParameter>& normal_map, int32_t layer_index,
		const Medium* medium, const MaterialSharedSettings& settings);
	~DiffuseTransmitter() override;

	void evaluateBSDF(const EvaluateBSDFArgs& args, const FullHitInfo& hitinfo, const Vec4f& dir_a, const Vec4f& dir_b,
		const WavelengthInfo& wl, bool compute_reverse_pdf, EvalBSDFResults& results_out) const override;
	bool scatter(const ScatterArgs& args, PathSampler& sampler, const FullHitInfo& hitinfo, const WavelengthInfo& wl,
		const Vec4f& dir_in, bool adjoint, bool compute_reverse_pdf, ScatterResults& results_out) const override;
	std::string getName() const override { return "DiffuseTransmitter"; }
	std::string getSorvelCodeKey() const override;
	SorvelCodePieces emitSorvelCode(const SorvelEmitContext& ctx, const std::string& suffix) const override;
	int32_t getMaterialDataSize() const override { return MATERIAL_DATA_SIZE; }

	static constexpr int32_t MATERIAL_DATA_SIZE = COMMON_DATA_SIZE;
};
