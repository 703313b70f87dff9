#pragma once

#include "render/materials/DielectricHelpers.h"

// Architectural glass: reflects by the Fresnel law and lets transmitted light pass without
// bending, so light reaches interiors through windows in straight lines and shadow rays pass.
// A closed glass object is one air-to-glass interface, its absorption left to the traversal of
// its medium; a single face stands for a whole pane of thickness 0.006 with both interfaces and
// the absorption inside it summed analytically at the one hit (and has no internal medium).
// Delta events only.
class ArchGlass final : public DielectricSurfaceMaterial
{
public:
	// Throws MaterialExcep for a non-constant base emission.
	ArchGlass(const Reference<Medium>& glass_medium, const Reference<SpectrumMatParameter>& absorption_layer_transmittance,
		const Reference<DisplaceMatParameter>& bump, const Reference<DisplaceMatParameter>& displacement,
		const Reference<SpectrumMatParameter>& base_emission, const Reference<SpectrumMatParameter>& emission,
		const Reference<Vec3MatParameter>& normal_map, int32_t layer_index, bool single_face, const MaterialSharedSettings& settings);
	~ArchGlass() override;

	void evaluateBSDF(const EvaluateBSDFArgs& args, const FullHitInfo& hitinfo, const Vec4f& dir_a, const Vec4f& dir_b,
		const WavelengthInfo& wl, bool compute_reverse_pdf, EvalBSDFResults& results_out) const override;
	bool scatter(const ScatterArgs& args, PathSampler& sampler, const FullHitInfo& hitinfo, const WavelengthInfo& wl,
		const Vec4f& dir_in, bool adjoint, bool compute_reverse_pdf, ScatterResults& results_out) const override;
	std::string getName() const override { return "ArchGlass"; }
	bool hasNonDeltaComponent(const FullHitInfo&) const override { return false; }
	std::string getSorvelCodeKey() const override;
	SorvelCodePieces emitSorvelCode(const SorvelEmitContext& ctx, const std::string& suffix) const override;
	int32_t getMaterialDataSize() const override { return MATERIAL_DATA_SIZE; }
	void writeMaterialData(MaterialDataWriter& writer) const override;
	void registerSorvelParams(SorvelParamInfos& param_infos, const std::string& code_key) override;

	// What crosses a single-face pane along d (normal n at p): the transmittance over all internal
	// bounces, and the probability with which scatter passes light through.
	void paneTransmittance(const Vec4f& p, const Vec4f& n, const Vec4f& d, const WavelengthInfo& wl, PathSampler& sampler,
		SpectralVector& transmittance_out, float& pass_probability_out) const;
	// The absorption along a straight path of length b inside a closed glass object, the length
	// taken as that of the refracted path through a slab of the same thickness.
	void interiorTransmittance(const Vec4f& p, const Vec4f& n, const Vec4f& d, float b, const WavelengthInfo& wl, PathSampler& sampler,
		SpectralVector& transmittance_out) const;

	// Surface prefix 88, single face, index, absorption coefficient record 20.
	static constexpr int32_t MATERIAL_DATA_SIZE = 116;
	static constexpr float PANE_THICKNESS = 0.006f;

	Reference<Medium> glass_medium; // index and absorption of the glass, in both forms
	float thickness;
	bool single_face;

private:
	// Reflectance R entering the glass at cosine c and the slanted path length through the pane.
	void paneTerms(float c, const WavelengthInfo& wl, float& R, float& s) const;

	Reference<SpectrumMatParameter> absorption; // the medium's absorption coefficient, for the GPU
};
