#pragma once

#include "render/materials/Material.h"

#include <vector>

// A weighted sum of up to eight materials: it reflects and emits the sum of its materials' values
// each times its weight (unclamped: a negative weight subtracts). Sampling picks one material in
// proportion to the size of its weight; there is no GPU code.
class SumMaterial final : public Material
{
public:
	static constexpr size_t MAX_SUB_MATERIALS = 8;

	// Throws MaterialExcep, checked in this order: no sub-material, more than eight, a different
	// number of weights, then per index a null sub-material or a null weight.
	SumMaterial(const std::vector<Reference<Material>>& sub_materials, const std::vector<Reference<DisplaceMatParameter>>& weights);
	~SumMaterial() override;

	void evaluateBSDF(const EvaluateBSDFArgs& args, const FullHitInfo& hitinfo, const Vec4f& dir_a, const Vec4f& dir_b,
		const WavelengthInfo& wl, bool compute_reverse_pdf, EvalBSDFResults& results_out) const override;
	bool scatter(const ScatterArgs& args, PathSampler& sampler, const FullHitInfo& hitinfo, const WavelengthInfo& wl,
		const Vec4f& dir_in, bool adjoint, bool compute_reverse_pdf, ScatterResults& results_out) const override;
	std::string getName() const override { return "SumMaterial"; }
	bool hasNonDeltaComponent(const FullHitInfo& hitinfo) const override;
	float nullProbability(const FullHitInfo&) const override { return 0.f; }
	float nullProbabilityAtUV(const Vec2f&) const override { return 0.f; }
	void evalBumpPartialDerivs(const DisplaceEvalContext& context, float& d_dalpha_out, float& d_dbeta_out) const override;
	float evaluateDisplacement(const DisplaceEvalContext&) const override { return 0.f; }
	bool displacementVariesOverPolygon(const PolygonDisplaceContext&) const override { return false; }
	// Sum of weight_i x emission_i, the weights unclamped (negative ones subtract); the layer
	// reported is getLayerIndex, the highest of the sub-materials'.
	void evalEmission(const FullHitInfo& hitinfo, const Vec4f& dir, const WavelengthInfo& wl, SpectralVector& emission_out,
		int32_t& layer_index_out) const override;
	bool getConstantEmittedPower(float& power_out) const override { power_out = 0.f; return false; }
	int32_t getLayerIndex() const override { return max_layer_index; }
	Reference<SpectrumMatParameter> getAlbedoParam() const override { return Reference<SpectrumMatParameter>(); }
	Reference<SpectrumMatParameter> getBaseEmissionParam() const override { return Reference<SpectrumMatParameter>(); }
	Reference<SpectrumMatParameter> getEmissionParam() const override { return Reference<SpectrumMatParameter>(); }
	Vec4f computeNormalMappedNormal(const NormalMapContext&) const override { return Vec4f(0, 0, 1, 0); }
	Colour4f getAlbedoRGB(const FullHitInfo&) const override { return Colour4f(0.f); }
	std::string getSorvelCodeKey() const override { return "sum"; }
	SorvelCodePieces emitSorvelCode(const SorvelEmitContext& ctx, const std::string& suffix) const override;
	int32_t getMaterialDataSize() const override { return 0; }
	void writeMaterialData(MaterialDataWriter&) const override {}
	void registerSorvelParams(SorvelParamInfos&, const std::string&) override {}
	bool needsEmissionKernel() const override { return false; }

	// The sum's four further slots, kept for the material interface's shape: they do nothing,
	// report zeros.
	virtual void sumReservedA() const {}
	virtual void sumReservedB() const {}
	virtual void sumReservedC(int32_t& a_out, int32_t& b_out) const { a_out = 0; b_out = 0; }
	virtual double sumReservedD() const { return 0.0; }

	std::vector<Reference<Material>> sub_materials;
	std::vector<Reference<DisplaceMatParameter>> weights;
	int32_t num_sub_materials;
	float recip_num_sub_materials;

private:
	// The weights at a hit (non-finite ones as 0) and the probabilities of sampling each
	// material, |w_i| / sum |w_j|; 0 when every weight is 0, else the number of materials.
	int32_t weightsAt(const FullHitInfo& hitinfo, float* w_out, float* q_out) const;

	int32_t max_layer_index; // the highest sub-material layer, compared as signed values
};
