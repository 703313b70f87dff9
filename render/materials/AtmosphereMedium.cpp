/*
 * Simulates light travelling through a planet's atmosphere of air, grey aerosol and absorbing
 * ozone. The constructor tabulates coefficients by wavelength and densities by altitude, and the
 * other methods only read them. Distances and transmittance are both estimated by random steps
 * under a majorant, an upper bound on extinction along the ray, so that bound must hold wherever a
 * step can land. At a scattering event the phase function mixes Rayleigh and aerosol lobes by the
 * share of scattering that each has at that point.
 */
#include "render/materials/AtmosphereMedium.h"

#include "render/materials/AtmosphereTables.h"
#include "render/geometry/PathSampler.h"
#include "render/spectral/WavelengthInfo.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

// Margins on the lowest point's distance to the centre: about 64 m for sampling and 640 m for
// transmittance at the planet's radius, against float rounding of points along long rays.
constexpr float SAMPLING_LOWEST_POINT_SCALE = 0.99999f;
constexpr float TRANSMITTANCE_LOWEST_POINT_SCALE = 0.9999f;

// Below these altitudes (m) a path has gone through the ground.
constexpr float NO_SCATTERING_BELOW = -200.f;
// Stricter than the scattering limit: from an origin between -200 and -100 m a scatter distance
// can still be sampled, but the transmittance is zero.
constexpr float NO_TRANSMISSION_BELOW = -100.f;

// The Rayleigh table: 65 wavelengths over 390..700 nm; the ozone table 129.
constexpr int NUM_RAYLEIGH_SAMPLES = 65;
constexpr int NUM_OZONE_SAMPLES = 129;
// These samples span 127 intervals, so the last one lies exactly at AEROSOL_TOP.
constexpr int NUM_AEROSOL_SAMPLES = 128;

// Sea-level Rayleigh scattering coefficient (per metre) at a wavelength in nm, from a fit in
// micrometres with one set of coefficients on each side of 0.5 um.
double seaLevelRayleigh(double wavelength)
{
	const double x = wavelength / 1000.0;
	double A, B, C, D;
	if(x <= 0.5)
	{
		A = 7.68246e-4; B = 3.55212; C = 1.35579; D = 0.11563;
	}
	else
	{
		A = 1.021675e-3; B = 3.99668; C = 0.00110298; D = 0.0271393;
	}
	// The factor 0.001 turns a value per kilometre into one per metre. At 550 nm, x = 0.55 and the
	// exponent is about -4.05, which gives roughly 1.15e-5 per metre.
	return 0.001 * A * std::pow(x, -(B + C * x + D / x));
}

// Ozone molecules per m^3 / 1e18, from 60 km down to sea level in 2.5 km steps.
const float OZONE_PROFILE[25] = {
	0.f, 0.020442931f, 0.030664396f, 0.040885862f, 0.061328791f, 0.091993183f, 0.18398637f, 0.29642248f, 0.58262348f,
	0.96081769f, 1.6149914f, 2.5247018f, 3.7308347f, 4.5792165f, 4.568995f, 3.5979557f, 2.1771722f, 1.0119251f,
	0.49063033f, 0.37819421f, 0.52129471f, 0.66439521f, 0.67461669f, 0.62350935f, 0.52129471f,
};

} // namespace


// ---------------------------------------------------------------- AtmospherePhaseFunction

AtmospherePhaseFunction::AtmospherePhaseFunction(const AtmosphereMedium* medium_)
:	PhaseFunction(true), medium(medium_)
{}


// Picks one lobe at random, then returns the density of the whole mixture and not just that of the
// chosen lobe. This keeps it consistent with pdf, which must use the same fraction c. Value and
// density are equal, so the sample has a weight of one.
Vec4f AtmospherePhaseFunction::sampleDirection(Vec4f& dir_out, PathSampler& sampler, const Vec4f& pos, const Vec4f& dir,
	const WavelengthInfo& wl, SpectralVector& value_out, float& pdf_out) const
{
	const float c = medium->getRayleighFraction(wl.hero_wavelength, pos);
	SpectralVector part_value;
	float rayleigh_pdf, mie_pdf;
	if(sampler.next1D() >= c)
	{
		mie.sampleDirection(dir_out, sampler, pos, dir, wl, part_value, mie_pdf);
		rayleigh_pdf = RayleighPhaseFunction::density(dot3(dir, dir_out));
	}
	else
	{
		rayleigh.sampleDirection(dir_out, sampler, pos, dir, wl, part_value, rayleigh_pdf);
		mie_pdf = mie.pdf(pos, dir, dir_out, wl.hero_wavelength);
	}
	// Both parts are normalised, so each one's value is its pdf.
	pdf_out = c * rayleigh_pdf + (1 - c) * mie_pdf;
	value_out = SpectralVector(pdf_out);
	return dir_out;
}


// The mixture fraction depends on altitude and wavelength, so pos must be the scattering point
// itself.
float AtmospherePhaseFunction::pdf(const Vec4f& pos, const Vec4f& a, const Vec4f& b, float wavelength) const
{
	const float c = medium->getRayleighFraction(wavelength, pos);
	return c * RayleighPhaseFunction::density(dot3(a, b)) + (1 - c) * mie.pdf(pos, a, b, wavelength);
}


void AtmospherePhaseFunction::evaluate(const Vec4f& pos, const Vec4f& a, const Vec4f& b, const WavelengthInfo& wl, bool,
	SpectralVector& value_out, float& pdf_out) const
{
	pdf_out = pdf(pos, a, b, wl.hero_wavelength);
	value_out = SpectralVector(pdf_out);
}


// ---------------------------------------------------------------- AtmosphereMedium

AtmosphereMedium::AtmosphereMedium(const std::string& name_, int32_t precedence_, double turbidity_, const Vec4f& centre_)
:	Medium(name_, precedence_, /*scattering_varies=*/true, /*ior=*/1.f, /*cauchy_b_coeff=*/0.f, nullptr, /*fast_sss=*/false, nullptr),
	centre(centre_.x, centre_.y, centre_.z, 1.f),
	turbidity(std::max(1.0, turbidity_)),
	planet_radius(PLANET_RADIUS),
	air_top(AIR_TOP),
	aerosol_top(AEROSOL_TOP),
	max_ozone_density(MAX_OZONE_DENSITY)
{
	// The Rayleigh table has to be built before beta_m, which reads it at 550 nm. Steps of 4.84375
	// nm over 64 intervals cover the 310 nm. Turbidity is clamped to at least 1, so beta_m cannot
	// go negative: 1 means no aerosol, and 3 means twice the air's coefficient at 550 nm.
	float beta[NUM_RAYLEIGH_SAMPLES];
	for(int i = 0; i < NUM_RAYLEIGH_SAMPLES; ++i)
		beta[i] = (float)seaLevelRayleigh(390.0 + 4.84375 * i);
	rayleigh.buildTables(beta, NUM_RAYLEIGH_SAMPLES);

	// Aerosol scatters grey, in proportion to air at 550 nm (wavelength sample 0.516129).
	beta_m = rayleigh.value(390.f + 310.f * 0.516129f) * (float)(turbidity - 1);

	// Sea level = 1 (1 / 1.225 kg/m^3).
	std::vector<float> air(AtmosphereTables::air_density, AtmosphereTables::air_density + AtmosphereTables::NUM_AIR_DENSITIES);
	for(float& v : air)
		v *= 0.8163265f;
	air_density = TabulatedFunction(air, 0.f, AIR_TOP);

	// Aerosol falls off exponentially by a factor e every 1200 m, so at 1200 m the density is 0.37
	// of that at sea level.
	std::vector<float> aerosol(NUM_AEROSOL_SAMPLES);
	for(int i = 0; i < NUM_AEROSOL_SAMPLES; ++i)
		aerosol[i] = std::exp(-((float)i * (AEROSOL_TOP / (NUM_AEROSOL_SAMPLES - 1))) / 1200.f);
	aerosol_density = TabulatedFunction(aerosol, 0.f, AEROSOL_TOP);

	std::vector<float> ozone(std::begin(OZONE_PROFILE), std::end(OZONE_PROFILE));
	for(float& v : ozone)
		v *= 1e18f;
	// The range is given from top to bottom to match the profile's order. Entry 13, the largest,
	// therefore lies at 60 - 13 * 2.5 = 27.5 km.
	ozone_density = TabulatedFunction(ozone, OZONE_TOP, 0.f); // runs downwards

	// The source table covers 300 to 800 nm, wider than the 390 to 700 nm resampled from it, so
	// the lookups stay inside its range.
	const TabulatedFunction cross_section_cm2(std::vector<float>(AtmosphereTables::ozone_cross_section,
		AtmosphereTables::ozone_cross_section + AtmosphereTables::NUM_OZONE_CROSS_SECTIONS), 300.f, 800.f);
	float sigma[NUM_OZONE_SAMPLES];
	for(int k = 0; k < NUM_OZONE_SAMPLES; ++k)
		sigma[k] = cross_section_cm2.eval(390.f + 2.421875f * (float)k) * 1e-4f; // cm^2 -> m^2
	ozone_cross_section.buildTables(sigma, NUM_OZONE_SAMPLES);

	// The phase function reads densities through its pointer back to this medium, so it must not
	// be used once the medium is gone.
	phase_function_ref = new AtmospherePhaseFunction(this);
	phase_function = phase_function_ref.getPointer();
}


AtmosphereMedium::~AtmosphereMedium() {}


// Densities are relative to sea level. Below it they are held at 1, and at or above each layer's
// top they are 0, so the tables are read only within their altitude range.
void AtmosphereMedium::getDensities(float h, float& air_out, float& aerosol_out) const
{
	if(h < 0)
	{
		air_out = aerosol_out = 1.f;
		return;
	}
	air_out = h >= air_top ? 0.f : air_density.eval(h);
	aerosol_out = h >= aerosol_top ? 0.f : aerosol_density.eval(h);
}


float AtmosphereMedium::getRayleighFraction(float wavelength, const Vec4f& pos) const
{
	const float h = altitude(pos);
	// Above the air x would be zero, and with no aerosol either the ratio below would be 0 / 0.
	if(h >= air_top)
		return 1.f;
	float rho_r, rho_m;
	getDensities(h, rho_r, rho_m);
	const float x = rho_r * rayleigh.value(wavelength);
	return x / (rho_m * beta_m + x);
}


// Air and aerosol are taken at the lowest altitude the ray can reach, where they are densest. That
// is the point nearest the centre if it lies ahead, otherwise the origin. Ozone peaks high up, so
// its overall maximum is used at any height. A scale below 1 lowers the point a little, which
// raises the bound and absorbs rounding. The direction must have unit length for the projection to
// be right.
float AtmosphereMedium::majorant(const Vec4f& origin, const Vec4f& dir, float lowest_point_scale, float beta, float sigma) const
{
	const Vec4f to_centre(centre.x - origin.x, centre.y - origin.y, centre.z - origin.z, 0);
	const float s = dot3(dir, to_centre);
	float h;
	if(s > 0) // the ray approaches the centre: its line's lowest point is ahead
	{
		const Vec4f q_to_centre = to_centre - Vec4f(dir.x, dir.y, dir.z, 0) * s;
		h = std::max(length(q_to_centre) * lowest_point_scale - planet_radius, 0.f);
	}
	else
		h = altitude(origin);
	float rho_r, rho_m;
	getDensities(h, rho_r, rho_m);
	return rho_m * beta_m + rho_r * beta + sigma * max_ozone_density;
}


// Delta tracking: tentative collisions are drawn as if extinction were mu everywhere, and each is
// accepted with the ratio of real extinction to mu. A result beyond max_dist means that no event
// happened before it. Starting too far underground gives weight zero.
float AtmosphereMedium::sampleScatterDistance(const Vec4f& origin, const Vec4f& dir, const WavelengthInfo& wl, PathSampler& sampler,
	float max_dist, SpectralVector& weight_out, bool, float& fwd_pdf_out, float& rev_pdf_out) const
{
	fwd_pdf_out = rev_pdf_out = 0.5f;
	if(altitude(origin) < NO_SCATTERING_BELOW)
	{
		weight_out = SpectralVector(0.f);
		return 1.f;
	}

	// The hero lane of the same table reads evalTransmittance makes, so that both agree.
	SpectralVector beta8;
	rayleigh.evaluate(wl, beta8);
	const float beta = beta8[wl.hero_lane];
	const float sigma = ozone_cross_section.rowAt(wl)[wl.hero_lane];
	const float mu = majorant(origin, dir, SAMPLING_LOWEST_POINT_SCALE, beta, sigma);
	const float inv_mu = 1 / mu;

	float t = 0;
	for(;;)
	{
		t -= std::log(1 - sampler.next1D()) * inv_mu;
		if(t > max_dist)
		{
			// The weight is one because the chance of getting this far is already in the sampling.
			weight_out = SpectralVector(1.f);
			return t;
		}
		const float h = altitude(origin + dir * t);
		float rho_r, rho_m;
		getDensities(h, rho_r, rho_m);
		const float sigma_s = rho_r * beta + rho_m * beta_m;
		const float sigma_t = sigma_s + ozoneDensity(h) * sigma;
		// A rejected collision changes nothing and the walk goes on from the same t. This is right
		// only while mu is at least sigma_t.
		if(sampler.next1D() < sigma_t * inv_mu)
		{
			// Ozone absorption is applied as a weight and does not end the walk. With sigma_s =
			// 1e-5 and ozone adding 1e-6, the weight is 0.91.
			weight_out = SpectralVector(sigma_s / sigma_t);
			return t;
		}
	}
}


// Ratio tracking: the walk never stops at a collision but multiplies in the fraction that is not
// extinguished there. The result is a random estimate that is correct on average, not the exact
// value.
void AtmosphereMedium::evalTransmittance(const Vec4f& origin, const Vec4f& dir, float dist, const WavelengthInfo& wl,
	bool single_wavelength, PathSampler& sampler, SpectralVector& transmittance_out, bool, bool, float& fwd_pdf_out,
	float& rev_pdf_out) const
{
	fwd_pdf_out = rev_pdf_out = 0.5f;
	if(altitude(origin) < NO_TRANSMISSION_BELOW)
	{
		transmittance_out = SpectralVector(0.f);
		return;
	}

	SpectralVector beta8;
	rayleigh.evaluate(wl, beta8); // interpolated between rows
	const SpectralVector sigma8 = ozone_cross_section.rowAt(wl); // the row, not interpolated
	// All eight lanes: Rayleigh falls with wavelength, so lane 0 scatters most.
	const float beta = single_wavelength ? beta8[wl.hero_lane] : beta8[0];
	// The lanes share one set of steps, so the bound needs the largest ozone value among them,
	// which may be in any lane. For a single wavelength the hero lane's own value is enough and
	// gives longer steps.
	const float sigma = single_wavelength ? sigma8[wl.hero_lane] : sigma8.maxVal();
	const float mu = majorant(origin, dir, TRANSMITTANCE_LOWEST_POINT_SCALE, beta, sigma);
	const float inv_mu = 1 / mu;

	SpectralVector T(1.f);
	float t = 0;
	for(;;)
	{
		t -= std::log(1 - sampler.next1D()) * inv_mu;
		if(t > dist)
			break;
		const float h = altitude(origin + dir * t);
		float rho_r, rho_m;
		getDensities(h, rho_r, rho_m);
		const SpectralVector sigma_t = beta8 * rho_r + SpectralVector(rho_m * beta_m) + sigma8 * ozoneDensity(h);
		// Where a lane's extinction is a quarter of mu, its factor is 0.75. A bound that was too
		// low would make factors negative.
		T *= SpectralVector(1.f) - sigma_t * inv_mu;
	}
	transmittance_out = T;
}


// Ozone is left out because it only absorbs.
float AtmosphereMedium::evalScatteringCoeffAtWavelength(float wavelength, const Vec4f& pos) const
{
	const float h = altitude(pos);
	if(h >= air_top)
		return 0.f;
	float rho_r, rho_m;
	getDensities(h, rho_r, rho_m);
	return rho_r * rayleigh.value(wavelength) + rho_m * beta_m;
}


float AtmosphereMedium::getMajorantExtinction(const Vec4f& origin, const Vec4f& dir, const WavelengthInfo& wl) const
{
	if(altitude(origin) < NO_SCATTERING_BELOW)
		return 0.f;
	SpectralVector beta8;
	rayleigh.evaluate(wl, beta8);
	// A scale of 1 applies no margin, so the value can be slightly below the mu that
	// sampleScatterDistance uses for the same ray.
	return majorant(origin, dir, 1.f, beta8[wl.hero_lane], ozone_cross_section.rowAt(wl)[wl.hero_lane]);
}
