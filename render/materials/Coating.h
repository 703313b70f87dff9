#pragma once

#include "render/materials/SurfaceParamMaterial.h"

// A rough dielectric film over any material (the substrate): a GGX coat lobe (alpha = r^3,
// normalised through the microfacet tables) reflects what the film's Fresnel reflectance sends
// back; the rest enters the film, is attenuated by absorption over the path length in the film
// and coloured by thin-film interference, scattered by the substrate and leaves again, bounced
// between film and substrate by 1 / (1 - f E). Sampling picks the coat lobe with the coat's
// reflectance and evaluates the other technique's density (one-sample MIS). Also the fast
// subsurface form: a diffuse transmitter under a film without absorption and interference.
class Coating final : public SurfaceParamMaterial<Coating>
{
public:
	// Null fresnel_scale -> constant 1; a zero absorption is dropped. Throws MaterialExcep for a
	// non-constant base emission, then for an ior below 1 or NaN.
	Coating(const Reference<SpectrumMatParameter>& absorption, const Reference<ScalarMatParameter>& thickness,
		const Reference<DisplaceMatParameter>& bump, const Reference<DisplaceMatParameter>& displacement,
		const Reference<ScalarMatParameter>& roughness, const Reference<SpectrumMatParameter>& base_emission,
		const Reference<SpectrumMatParameter>& emission, const Reference<Vec3MatParameter>& normal_map, int32_t layer_index,
		const Reference<ScalarMatParameter>& fresnel_scale, float ior, const Reference<Material>& substrate, bool interference,
		const MaterialSharedSettings& settings);
	~Coating() override;

	void evaluateBSDF(const EvaluateBSDFArgs& args, const FullHitInfo& hitinfo, const Vec4f& dir_a, const Vec4f& dir_b,
		const WavelengthInfo& wl, bool compute_reverse_pdf, EvalBSDFResults& results_out) const override;
	bool scatter(const ScatterArgs& args, PathSampler& sampler, const FullHitInfo& hitinfo, const WavelengthInfo& wl,
		const Vec4f& dir_in, bool adjoint, bool compute_reverse_pdf, ScatterResults& results_out) const override;
	std::string getName() const override { return "Coating"; }
	bool hasNonDeltaComponent(const FullHitInfo&) const override { return true; }
	float nullProbability(const FullHitInfo&) const override { return 0.f; }
	float nullProbabilityAtUV(const Vec2f&) const override { return 0.f; }
	Reference<SpectrumMatParameter> getAlbedoParam() const override { return Reference<SpectrumMatParameter>(); }
	// The substrate's colour times the film's transmission at the reference wavelengths, not clamped.
	Colour4f getAlbedoRGB(const FullHitInfo& hitinfo) const override;
	std::string getSorvelCodeKey() const override;
	// The substrate's code with suffix + "_substrate" first, then the coating's own.
	SorvelCodePieces emitSorvelCode(const SorvelEmitContext& ctx, const std::string& suffix) const override;
	int32_t getMaterialDataSize() const override;
	void writeMaterialData(MaterialDataWriter& writer) const override;
	void registerSorvelParams(SorvelParamInfos& param_infos, const std::string& code_key) override;
	bool needsEmissionKernel() const override;

	// The film's factor for one passage in and out, per wavelength: interference (phase from the
	// thickness in metres, the refracted cosine of c_h and the reflection's phase jump of pi) and
	// absorption exp(-sigma L) over the path length L down along c_1 and up along c_2 (cosines to
	// the shading normal; only their squares matter). F is the Fresnel reflectance at c_h.
	void layerTransmission(const FullHitInfo& hitinfo, float c_h, float c_1, float c_2, float F, const Vec4f& dir_1, const Vec4f& dir_2,
		const WavelengthInfo& wl, SpectralVector& tau_out) const;

	// The surface prefix (88), ior, using_absorption, fresnel scale 16, roughness 16, absorption 20,
	// interference 4, thickness 16.
	static constexpr int32_t OWN_DATA_SIZE = 168;

	Reference<SpectrumMatParameter> absorption; // null when none or zero
	Reference<ScalarMatParameter> roughness; // never null
	Reference<ScalarMatParameter> thickness; // never null
	Reference<ScalarMatParameter> fresnel_scale; // never null
	Reference<DisplaceMatParameter> bump;
	Reference<DisplaceMatParameter> displacement;
	Reference<SpectrumMatParameter> base_emission; // constant
	Reference<SpectrumMatParameter> emission;
	Reference<Vec3MatParameter> normal_map;
	int32_t layer_index;
	Reference<Material> substrate; // never null
	bool interference;
	float ior;
	float recip_ior;
	float ior_coord; // the tables' IOR coordinate
	bool roughness_is_constant;
	float alpha;              // r^3 of the constant roughness
	float constant_roughness; // clamped
	float albedo_norm;        // lookup64A(1, r)
	float coat_average;       // lookup32(r, ior_coord)
};
