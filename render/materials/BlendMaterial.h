#pragma once

#include "render/materials/Material.h"

// A mixture of two materials a and b by a displacement-type factor: 0 is pure a, 1 pure b, and
// step_blend makes it a mask switching at 0.5. The factor is clamped to [0, 1] (NaN gives a).
// Where the factor is exactly 0 or 1 only one material is called. Sampling picks one material
// by the factor and, for non-delta samples, evaluates the other's density, so every sample
// carries the mixture density. The blend's own bump, displacement, normal map and emission
// win over its materials'; without them it mixes theirs.
class BlendMaterial final : public Material
{
public:
	// Throws MaterialExcep, in this order, when both materials are delta-only and one of them is
	// a null material, or when both are delta-only and their internal media differ; then when a
	// base emission is given that is not a constant.
	BlendMaterial(const Reference<Material>& a, const Reference<Material>& b, const Reference<DisplaceMatParameter>& bump,
		const Reference<DisplaceMatParameter>& displacement, const Reference<SpectrumMatParameter>& base_emission,
		const Reference<SpectrumMatParameter>& emission, const Reference<Vec3MatParameter>& normal_map,
		const Reference<DisplaceMatParameter>& blend, bool step_blend, int32_t layer_index, const MaterialSharedSettings& settings);
	~BlendMaterial() override;

	void evaluateBSDF(const EvaluateBSDFArgs& args, const FullHitInfo& hitinfo, const Vec4f& dir_a, const Vec4f& dir_b,
		const WavelengthInfo& wl, bool compute_reverse_pdf, EvalBSDFResults& results_out) const override;
	bool scatter(const ScatterArgs& args, PathSampler& sampler, const FullHitInfo& hitinfo, const WavelengthInfo& wl,
		const Vec4f& dir_in, bool adjoint, bool compute_reverse_pdf, ScatterResults& results_out) const override;
	std::string getName() const override { return "BlendMaterial"; }
	bool hasNonDeltaComponent(const FullHitInfo& hitinfo) const override;
	float nullProbability(const FullHitInfo& hitinfo) const override;
	float nullProbabilityAtUV(const Vec2f& uv) const override;
	void evalBumpPartialDerivs(const DisplaceEvalContext& context, float& d_dalpha_out, float& d_dbeta_out) const override;
	float evaluateDisplacement(const DisplaceEvalContext& context) const override;
	// The blend's own displacement's test; else the shader-displacement grid test applied to
	// evaluateDisplacement. Writes the context's evaluator: not to be shared between threads.
	bool displacementVariesOverPolygon(const PolygonDisplaceContext& context) const override;
	void evalEmission(const FullHitInfo& hitinfo, const Vec4f& dir, const WavelengthInfo& wl, SpectralVector& emission_out,
		int32_t& layer_index_out) const override;
	// Without a base emission of its own and with a constant factor: the power of what the blend
	// emits under evaluation, the factor clamped and stepped as there.
	bool getConstantEmittedPower(float& power_out) const override;
	// The highest of the blend's and its materials' layers, compared as signed numbers.
	int32_t getLayerIndex() const override;
	Reference<SpectrumMatParameter> getAlbedoParam() const override { return Reference<SpectrumMatParameter>(); }
	Reference<SpectrumMatParameter> getBaseEmissionParam() const override { return base_emission; }
	Reference<SpectrumMatParameter> getEmissionParam() const override { return emission; }
	Vec4f computeNormalMappedNormal(const NormalMapContext& context) const override;
	Colour4f getMaterialIDColour(const FullHitInfo& hitinfo) const override;
	Colour4f getAlbedoRGB(const FullHitInfo& hitinfo) const override;
	int32_t getMaterialMaskIndex(const FullHitInfo& hitinfo) const override;
	std::string getSorvelCodeKey() const override;
	// a's code with suffix + "_a", b's with suffix + "_b", then the blend's own; the records of
	// a and b come first in the data buffer.
	SorvelCodePieces emitSorvelCode(const SorvelEmitContext& ctx, const std::string& suffix) const override;
	int32_t getMaterialDataSize() const override;
	void writeMaterialData(MaterialDataWriter& writer) const override;
	void registerSorvelParams(SorvelParamInfos& param_infos, const std::string& code_key) override;
	bool needsEmissionKernel() const override;

	// The blend factor of a parameter value: clamped to [0, 1], NaN to 0, or the 0.5 step.
	float factorOf(float v) const;
	// The factor at a hit (the parameter evaluated at the hit's shading normal).
	float factorAt(const FullHitInfo& hitinfo) const;

	// The blend's own record: the 88-byte surface prefix, the blend record (16), step_blend and
	// direct_emission (4 each).
	static constexpr int32_t OWN_DATA_SIZE = 112;

	// VSL definitions of the record positions that the blend's fixed bump and normal-map code
	// reads (in 32-bit words): the blend factor's record and step_blend in the blend's own record,
	// the bump and normal-map records in every material's. Defined once per GPU program by the
	// program's support code, since several blends may share a program.
	static std::string gpuRecordOffsetConstants();

	Reference<Material> a;
	Reference<Material> b;
	Reference<DisplaceMatParameter> blend; // never null
	Reference<DisplaceMatParameter> bump;
	Reference<DisplaceMatParameter> displacement;
	Reference<SpectrumMatParameter> base_emission; // constant
	Reference<SpectrumMatParameter> emission;
	Reference<Vec3MatParameter> normal_map;
	int32_t layer_index;
	bool step_blend;
};
