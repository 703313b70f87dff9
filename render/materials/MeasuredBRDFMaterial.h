#pragma once

#include "render/materials/SurfaceParamMaterial.h"

#include <memory>

class AllowedPathRoots;
class RGBBRDFTable;
class SpectralBRDFTable;

// An opaque surface whose reflectance is a measured table read from a file: "binary" (RGB
// half-angle bins) or "brdf" (our spectral table). CPU only; sampled cosine-weighted.
class MeasuredBRDFMaterial final : public SurfaceParamMaterial<MeasuredBRDFMaterial>
{
public:
	// Throws MaterialExcep: a base emission that is not constant, a path outside the allowed
	// roots (when there are any: scenes of outside origin), an unhandled extension, or
	// "Error while loading BRDF: " + the loader's message.
	MeasuredBRDFMaterial(const Reference<DisplaceMatParameter>& bump, const Reference<DisplaceMatParameter>& displacement,
		const Reference<SpectrumMatParameter>& base_emission, const Reference<SpectrumMatParameter>& emission,
		const Reference<Vec3MatParameter>& normal_map, int32_t layer_index, const std::string& path, const MaterialSharedSettings& settings,
		const AllowedPathRoots* allowed_roots = nullptr);
	~MeasuredBRDFMaterial() override;

	void evaluateBSDF(const EvaluateBSDFArgs& args, const FullHitInfo& hitinfo, const Vec4f& dir_a, const Vec4f& dir_b,
		const WavelengthInfo& wl, bool compute_reverse_pdf, EvalBSDFResults& results_out) const override;
	bool scatter(const ScatterArgs& args, PathSampler& sampler, const FullHitInfo& hitinfo, const WavelengthInfo& wl,
		const Vec4f& dir_in, bool adjoint, bool compute_reverse_pdf, ScatterResults& results_out) const override;
	std::string getName() const override { return "Measured"; }
	bool hasNonDeltaComponent(const FullHitInfo&) const override { return true; }
	float nullProbability(const FullHitInfo&) const override { return 0.f; }
	float nullProbabilityAtUV(const Vec2f&) const override { return 0.f; }
	Reference<SpectrumMatParameter> getAlbedoParam() const override { return Reference<SpectrumMatParameter>(); }
	// The table's value for the pair (no cosine, not clamped), RGB.
	Colour4f getAlbedoRGB(const FullHitInfo& hitinfo) const override;
	std::string getSorvelCodeKey() const override { return "measured"; }
	SorvelCodePieces emitSorvelCode(const SorvelEmitContext& ctx, const std::string& suffix) const override;
	int32_t getMaterialDataSize() const override { return 0; }
	void writeMaterialData(MaterialDataWriter&) const override {}
	void registerSorvelParams(SorvelParamInfos&, const std::string&) override {}
	bool needsEmissionKernel() const override { return false; }
	// The model's own query slot; always false.
	virtual bool measuredQuery() const { return false; }

	// The value for directions a and b (unit, local to the shading normal n).
	void tableValue(const Vec4f& a_local, const Vec4f& b_local, const WavelengthInfo& wl, SpectralVector& out) const;

	std::unique_ptr<SpectralBRDFTable> spectral_table;
	std::unique_ptr<RGBBRDFTable> rgb_table;
	Reference<DisplaceMatParameter> bump;
	Reference<DisplaceMatParameter> displacement;
	Reference<SpectrumMatParameter> base_emission;
	Reference<SpectrumMatParameter> emission;
	Reference<Vec3MatParameter> normal_map;
	int32_t layer_index;
};

// getAlbedoRGB with explicit directions (a and b world space); zero for opposite sides.
Colour4f measuredAlbedoRGB(const MeasuredBRDFMaterial& m, const FullHitInfo& hitinfo, const Vec4f& a, const Vec4f& b);
