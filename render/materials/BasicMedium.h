#pragma once

#include "render/geometry/Medium.h"
#include "render/materials/PhaseFunction.h"
#include "render/spectral/MatParameter.h"
#include "core/Reference.h"


// A medium with absorption and scattering coefficients (per metre, as volume parameters) and
// a phase function. Homogeneous media (both coefficients constant over space) are sampled
// analytically; varying ones by tracking against max_extinction_coeff, which must bound
// absorption + scattering everywhere in the medium.
//
// Spectral modes: with scattering_varies a scattering event keeps only the hero wavelength, so
// distances are drawn and pdfs given for the hero lane; otherwise distances are drawn with the
// smallest extinction over the eight lanes and every lane is weighted against it.
class BasicMedium final : public Medium
{
public:
	// The phase function is kept only when the scattering parameter is not zero everywhere.
	BasicMedium(const std::string& name, int32_t precedence, float ior, float cauchy_b_coeff,
		const Reference<VolumeParameter>& absorption, const Reference<PhaseFunction>& phase_function,
		const Reference<VolumeParameter>& scattering, float max_extinction_coeff, bool fast_sss,
		const TabulatedFunction* ior_table);
	~BasicMedium() override;

	float sampleScatterDistance(const Vec4f& origin, const Vec4f& dir, const WavelengthInfo& wl, PathSampler& sampler, float max_dist,
		SpectralVector& weight_out, bool start_in_medium, float& fwd_pdf_out, float& rev_pdf_out) const override;
	void evalTransmittance(const Vec4f& origin, const Vec4f& dir, float dist, const WavelengthInfo& wl, bool single_wavelength,
		PathSampler& sampler, SpectralVector& transmittance_out, bool start_in_medium, bool end_in_medium, float& fwd_pdf_out,
		float& rev_pdf_out) const override;
	// The largest scattering coefficient over the lanes divided by the hero lane's extinction
	// (scattering_varies) or by the smallest extinction.
	float getMaxAlbedo(const Vec4f& pos, const WavelengthInfo& wl) const override;
	void evalScatteringCoeff(const Vec4f& pos, const WavelengthInfo& wl, SpectralVector& coeff_out) const override;
	float evalScatteringCoeffAtWavelength(float wavelength, const Vec4f& pos) const override;
	// max_extinction_coeff, whatever the ray.
	float getMajorantExtinction(const Vec4f& origin, const Vec4f& dir, const WavelengthInfo& wl) const override;
	// exp(-sqrt(3 sigma_a (sigma_a + sigma_s)) dist) per lane.
	void evalDiffusionTransmittance(const Vec4f& pos, float unused, float dist, const WavelengthInfo& wl,
		SpectralVector& attenuation_out) const override;

	float getCauchyB() const override { return cauchy_b_coeff; }
	// The absorption's spectrum when it is a constant parameter (what glass surfaces read), else null.
	const Spectrum* getConstantAbsorptionSpectrum() const override;

	Reference<VolumeParameter> absorption; // per metre
	Reference<VolumeParameter> scattering; // per metre
	float max_extinction_coeff;
	float recip_max_extinction_coeff;
	float cauchy_b_coeff; // of the IOR's Cauchy formula n = A + B / lambda_um^2; 0 when not given
	bool homogeneous;     // both coefficients constant over space

private:
	// Owns what the base's phase_function points to (null without scattering).
	Reference<PhaseFunction> phase_function_ref;
};
