#pragma once

#include "render/materials/Material.h"

// Surfaces that do not reflect light the ordinary way: the null material (absent for light
// transport, may emit), the exit portal (the environment shines through it) and the lens (covers
// the camera's lens during auto-focus).

// Invisible to light: rays pass straight through; emits only with a base emission.
class NullMaterial final : public Material
{
public:
	// Throws MaterialExcep when a base emission is given that is not constant.
	NullMaterial(const Reference<SpectrumMatParameter>& base_emission, const Reference<SpectrumMatParameter>& emission, int32_t layer_index,
		const MaterialSharedSettings& settings);
	~NullMaterial() override;

	void evaluateBSDF(const EvaluateBSDFArgs& args, const FullHitInfo& hitinfo, const Vec4f& dir_a, const Vec4f& dir_b,
		const WavelengthInfo& wl, bool compute_reverse_pdf, EvalBSDFResults& results_out) const override;
	bool scatter(const ScatterArgs& args, PathSampler& sampler, const FullHitInfo& hitinfo, const WavelengthInfo& wl,
		const Vec4f& dir_in, bool adjoint, bool compute_reverse_pdf, ScatterResults& results_out) const override;
	std::string getName() const override { return "NullMaterial"; }
	bool hasNonDeltaComponent(const FullHitInfo&) const override { return false; }
	float nullProbability(const FullHitInfo&) const override { return 1.f; }
	float nullProbabilityAtUV(const Vec2f&) const override { return 1.f; }
	void evalBumpPartialDerivs(const DisplaceEvalContext& context, float& d_dalpha_out, float& d_dbeta_out) const override;
	float evaluateDisplacement(const DisplaceEvalContext&) const override { return 0.f; }
	bool displacementVariesOverPolygon(const PolygonDisplaceContext&) const override { return false; }
	void evalEmission(const FullHitInfo& hitinfo, const Vec4f& dir, const WavelengthInfo& wl, SpectralVector& emission_out,
		int32_t& layer_index_out) const override;
	bool getConstantEmittedPower(float& power_out) const override;
	int32_t getLayerIndex() const override { return layer_index; }
	Reference<SpectrumMatParameter> getAlbedoParam() const override { return Reference<SpectrumMatParameter>(); }
	Reference<SpectrumMatParameter> getBaseEmissionParam() const override { return base_emission; }
	Reference<SpectrumMatParameter> getEmissionParam() const override { return emission; }
	Vec4f computeNormalMappedNormal(const NormalMapContext&) const override { return Vec4f(0, 0, 1, 0); }
	Colour4f getAlbedoRGB(const FullHitInfo&) const override { return Colour4f(0.f); }
	std::string getSorvelCodeKey() const override { return "null"; }
	SorvelCodePieces emitSorvelCode(const SorvelEmitContext& ctx, const std::string& suffix) const override;
	int32_t getMaterialDataSize() const override { return MATERIAL_DATA_SIZE; }
	void writeMaterialData(MaterialDataWriter& writer) const override;
	void registerSorvelParams(SorvelParamInfos& param_infos, const std::string& code_key) override;
	bool needsEmissionKernel() const override;

	// Empty bump (16) and normal-map (20) records, base emission (20), emission (20), layer
	// index, uid, mask index: the shared record header without an albedo.
	static constexpr int32_t MATERIAL_DATA_SIZE = 88;

	Reference<SpectrumMatParameter> base_emission; // constant
	Reference<SpectrumMatParameter> emission;
	int32_t layer_index;
};


// What the exit portal asks of the render world: the environment's radiance along a direction and
// its light layer (the world answers through its environment emitter, with both of the emitter's
// sampling flags off). surface_normal may be null.
class PortalEnvironment
{
public:
	virtual ~PortalEnvironment() {}
	virtual void evalEnvEmission(const Vec4f& dir, const WavelengthInfo& wl, const Vec4f* surface_normal, SpectralVector& radiance_out,
		int32_t& layer_index_out) const = 0;
};


// A window through which the environment lights an interior: rays pass through, and a hit emits
// what the environment sends from outside.
class ExitPortalMaterial final : public Material
{
public:
	// world is not owned and must outlive the material.
	explicit ExitPortalMaterial(const PortalEnvironment* world);
	~ExitPortalMaterial() override;

	void evaluateBSDF(const EvaluateBSDFArgs& args, const FullHitInfo& hitinfo, const Vec4f& dir_a, const Vec4f& dir_b,
		const WavelengthInfo& wl, bool compute_reverse_pdf, EvalBSDFResults& results_out) const override;
	bool scatter(const ScatterArgs& args, PathSampler& sampler, const FullHitInfo& hitinfo, const WavelengthInfo& wl,
		const Vec4f& dir_in, bool adjoint, bool compute_reverse_pdf, ScatterResults& results_out) const override;
	std::string getName() const override { return "ExitPortalMaterial"; }
	bool hasNonDeltaComponent(const FullHitInfo&) const override { return true; }
	float nullProbability(const FullHitInfo&) const override { return 0.f; }
	float nullProbabilityAtUV(const Vec2f&) const override { return 0.f; }
	void evalBumpPartialDerivs(const DisplaceEvalContext& context, float& d_dalpha_out, float& d_dbeta_out) const override;
	float evaluateDisplacement(const DisplaceEvalContext&) const override { return 0.f; }
	bool displacementVariesOverPolygon(const PolygonDisplaceContext&) const override { return false; }
	// The environment's radiance towards -dir, as seen through the portal from inside.
	void evalEmission(const FullHitInfo& hitinfo, const Vec4f& dir, const WavelengthInfo& wl, SpectralVector& emission_out,
		int32_t& layer_index_out) const override;
	bool getConstantEmittedPower(float&) const override { return false; }
	Reference<SpectrumMatParameter> getAlbedoParam() const override { return Reference<SpectrumMatParameter>(); }
	Reference<SpectrumMatParameter> getBaseEmissionParam() const override { return Reference<SpectrumMatParameter>(); }
	Reference<SpectrumMatParameter> getEmissionParam() const override { return Reference<SpectrumMatParameter>(); }
	Vec4f computeNormalMappedNormal(const NormalMapContext&) const override { return Vec4f(0, 0, 1, 0); }
	Colour4f getAlbedoRGB(const FullHitInfo&) const override { return Colour4f(0.f); }
	std::string getSorvelCodeKey() const override { return "exit_portal"; }
	SorvelCodePieces emitSorvelCode(const SorvelEmitContext& ctx, const std::string& suffix) const override;
	int32_t getMaterialDataSize() const override { return 0; }
	void writeMaterialData(MaterialDataWriter&) const override {}
	void registerSorvelParams(SorvelParamInfos&, const std::string&) override {}
	bool needsEmissionKernel() const override { return false; }

	const PortalEnvironment* world;
};


// The camera lens object's material during auto-focus: every sampled path ends on it, and its
// value 1 / |a.N_g| cancels the cosine at the lens.
class LensMaterial final : public Material
{
public:
	LensMaterial();
	~LensMaterial() override;

	void evaluateBSDF(const EvaluateBSDFArgs& args, const FullHitInfo& hitinfo, const Vec4f& dir_a, const Vec4f& dir_b,
		const WavelengthInfo& wl, bool compute_reverse_pdf, EvalBSDFResults& results_out) const override;
	bool scatter(const ScatterArgs&, PathSampler&, const FullHitInfo&, const WavelengthInfo&, const Vec4f&, bool, bool,
		ScatterResults&) const override { return false; }
	std::string getName() const override { return "LensMaterial"; }
	bool hasNonDeltaComponent(const FullHitInfo&) const override { return true; }
	float nullProbability(const FullHitInfo&) const override { return 0.f; }
	float nullProbabilityAtUV(const Vec2f&) const override { return 0.f; }
	void evalBumpPartialDerivs(const DisplaceEvalContext& context, float& d_dalpha_out, float& d_dbeta_out) const override;
	float evaluateDisplacement(const DisplaceEvalContext&) const override { return 0.f; }
	bool displacementVariesOverPolygon(const PolygonDisplaceContext&) const override { return false; }
	void evalEmission(const FullHitInfo& hitinfo, const Vec4f& dir, const WavelengthInfo& wl, SpectralVector& emission_out,
		int32_t& layer_index_out) const override;
	bool getConstantEmittedPower(float& power_out) const override { power_out = 0.f; return true; }
	Reference<SpectrumMatParameter> getAlbedoParam() const override { return Reference<SpectrumMatParameter>(); }
	Reference<SpectrumMatParameter> getBaseEmissionParam() const override { return Reference<SpectrumMatParameter>(); }
	Reference<SpectrumMatParameter> getEmissionParam() const override { return Reference<SpectrumMatParameter>(); }
	Vec4f computeNormalMappedNormal(const NormalMapContext&) const override { return Vec4f(0, 0, 1, 0); }
	Colour4f getAlbedoRGB(const FullHitInfo&) const override { return Colour4f(0.f); }
	std::string getSorvelCodeKey() const override { return "lens"; }
	SorvelCodePieces emitSorvelCode(const SorvelEmitContext& ctx, const std::string& suffix) const override;
	int32_t getMaterialDataSize() const override { return 0; }
	void writeMaterialData(MaterialDataWriter&) const override {}
	void registerSorvelParams(SorvelParamInfos&, const std::string&) override {}
	bool needsEmissionKernel() const override { return false; }

	// The lens's own extra slot; nothing reads a value other than 0 from it.
	virtual float lensExtraValue() const { return 0.f; }
};
