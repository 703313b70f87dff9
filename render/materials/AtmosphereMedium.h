#pragma once

#include "render/geometry/Medium.h"
#include "render/materials/PhaseFunction.h"
#include "render/spectral/SpectrumKinds.h"
#include "core/Reference.h"
#include "core/Vec4f.h"

#include <string>

class AtmosphereMedium;


// The phase function of the atmosphere: Rayleigh (air) and Mie haze (aerosol) mixed in the
// proportion of their scattering coefficients at the scattering point. Refers back to its
// medium without owning it.
class AtmospherePhaseFunction final : public PhaseFunction
{
public:
	explicit AtmospherePhaseFunction(const AtmosphereMedium* medium);

	std::string getName() const override { return "atmosphere"; }
	// One draw picks the part (air when below the air fraction at the hero wavelength), then
	// that part samples the direction; value and pdf are the mixture of both parts.
	Vec4f sampleDirection(Vec4f& dir_out, PathSampler& sampler, const Vec4f& pos, const Vec4f& dir, const WavelengthInfo& wl,
		SpectralVector& value_out, float& pdf_out) const override;
	float pdf(const Vec4f& pos, const Vec4f& a, const Vec4f& b, float wavelength) const override;
	void evaluate(const Vec4f& pos, const Vec4f& a, const Vec4f& b, const WavelengthInfo& wl, bool flag, SpectralVector& value_out,
		float& pdf_out) const override;

	const AtmosphereMedium* medium; // not owned
	RayleighPhaseFunction rayleigh;
	MieHazePhaseFunction mie;
};


// The Earth's atmosphere around a planet centre: air (Rayleigh scattering), aerosol (haze,
// strength set by the turbidity) and ozone (absorption), each with its own profile over the
// altitude |p - centre| - PLANET_RADIUS. Lengths in metres, coefficients per metre.
//
// Distances are drawn at the hero wavelength only (scattering_varies); transmittance is
// estimated for all eight lanes. Both track against a majorant taken at the lowest point of the
// ray's line (or at its origin for a ray that climbs), which bounds the extinction since every
// profile falls with altitude. Below the surface the densities are those of sea level.
//
// Built once, read-only while rendering; 16-byte aligned (the centre).
class AtmosphereMedium final : public Medium
{
public:
	static constexpr float PLANET_RADIUS = 6378135.f;
	static constexpr float AIR_TOP = 80000.f;
	static constexpr float AEROSOL_TOP = 12000.f;
	static constexpr float OZONE_TOP = 60000.f;
	static constexpr float MAX_OZONE_DENSITY = 4.579216e18f; // molecules per m^3, the ozone profile's peak

	// Turbidity below 1 is read as 1 (no aerosol). centre: a point (w = 1).
	AtmosphereMedium(const std::string& name, int32_t precedence, double turbidity, const Vec4f& centre);
	~AtmosphereMedium() override;

	float altitude(const Vec4f& p) const { return length(Vec4f(p.x - centre.x, p.y - centre.y, p.z - centre.z, 0)) - planet_radius; }

	// Relative air and aerosol densities at an altitude: both 1 below the surface, 0 above their
	// profile tops.
	void getDensities(float altitude, float& air_out, float& aerosol_out) const;
	// Ozone molecules per m^3; 0 from OZONE_TOP up (the table alone would extrapolate over its
	// first step above the top).
	float ozoneDensity(float altitude) const { return altitude >= OZONE_TOP ? 0.f : ozone_density.eval(altitude); }
	// The share of air in the scattering coefficient at a wavelength (nm); 1 at and above the
	// air top.
	float getRayleighFraction(float wavelength, const Vec4f& pos) const;

	// Delta tracking at the hero wavelength; a real event weighs sigma_s / sigma_t in every lane.
	float sampleScatterDistance(const Vec4f& origin, const Vec4f& dir, const WavelengthInfo& wl, PathSampler& sampler, float max_dist,
		SpectralVector& weight_out, bool start_in_medium, float& fwd_pdf_out, float& rev_pdf_out) const override;
	// Ratio tracking over the eight lanes, against the majorant of the hero lane
	// (single_wavelength) or of all eight.
	void evalTransmittance(const Vec4f& origin, const Vec4f& dir, float dist, const WavelengthInfo& wl, bool single_wavelength,
		PathSampler& sampler, SpectralVector& transmittance_out, bool start_in_medium, bool end_in_medium, float& fwd_pdf_out,
		float& rev_pdf_out) const override;
	float getMaxAlbedo(const Vec4f& pos, const WavelengthInfo& wl) const override { return 1.f; }
	float evalScatteringCoeffAtWavelength(float wavelength, const Vec4f& pos) const override;
	float getMajorantExtinction(const Vec4f& origin, const Vec4f& dir, const WavelengthInfo& wl) const override;

	// The majorant of the extinction along the ray from origin in direction dir, for the Rayleigh
	// coefficient beta and ozone cross-section sigma. The lowest point of an approaching ray is
	// moved down by the factor lowest_point_scale on its distance to the centre (a margin for
	// float rounding along long rays).
	float majorant(const Vec4f& origin, const Vec4f& dir, float lowest_point_scale, float beta, float sigma) const;

	Vec4f centre; // w = 1
	double turbidity; // at least 1
	RegularSpectrum rayleigh; // sea-level Rayleigh scattering coefficient, per metre
	float beta_m; // sea-level aerosol scattering coefficient, per metre, the same at all wavelengths
	TabulatedFunction air_density; // relative to sea level, over 0..AIR_TOP
	TabulatedFunction aerosol_density; // relative to sea level, over 0..AEROSOL_TOP
	TabulatedFunction ozone_density; // molecules per m^3, from OZONE_TOP down to 0
	RegularSpectrum ozone_cross_section; // m^2 per molecule
	float planet_radius;
	float air_top;
	float aerosol_top;
	float max_ozone_density;

private:
	Reference<AtmospherePhaseFunction> phase_function_ref; // what the base's phase_function points to
};
