#include "render/materials/BasicMedium.h"

#include "render/geometry/PathSampler.h"
#include "render/spectral/ConstantMatParameters.h"
#include "render/spectral/WavelengthInfo.h"

#include <algorithm>
#include <cmath>
#include <limits>

// Tracking through a varying medium gives up after this many tentative collisions (a majorant
// far above the extinction would otherwise run on for very long).
static constexpr int MAX_TRACKING_STEPS = 100000;


static inline float minLane(const SpectralVector& v)
{
	float m = v[0];
	for(int j = 1; j < 8; ++j)
		m = std::min(m, v[j]);
	return m;
}

static inline SpectralVector expLanes(const SpectralVector& v)
{
	SpectralVector r;
	for(int j = 0; j < 8; ++j)
		r[j] = std::exp(v[j]);
	return r;
}

// exp(-coeff * dist) that stays 1 for a zero coefficient over an infinite distance.
static inline float transmittance(float coeff, float dist)
{
	return coeff == 0 ? 1.f : std::exp(-coeff * dist);
}


BasicMedium::BasicMedium(const std::string& name_, int32_t precedence_, float ior_, float cauchy_b_coeff_,
	const Reference<VolumeParameter>& absorption_, const Reference<PhaseFunction>& phase_function_,
	const Reference<VolumeParameter>& scattering_, float max_extinction_coeff_, bool fast_sss_, const TabulatedFunction* ior_table_)
:	Medium(name_, precedence_, !scattering_->isNearlyConstant(), ior_, cauchy_b_coeff_,
		scattering_->isZero() ? nullptr : phase_function_.getPointer(), fast_sss_, ior_table_),
	absorption(absorption_),
	scattering(scattering_),
	max_extinction_coeff(max_extinction_coeff_),
	recip_max_extinction_coeff((float)(1.0 / (double)max_extinction_coeff_)),
	cauchy_b_coeff(cauchy_b_coeff_),
	homogeneous(absorption_->isSpatiallyConstant() && scattering_->isSpatiallyConstant()),
	phase_function_ref(scattering_->isZero() ? Reference<PhaseFunction>() : phase_function_)
{}


BasicMedium::~BasicMedium() {}


float BasicMedium::sampleScatterDistance(const Vec4f& origin, const Vec4f& dir, const WavelengthInfo& wl, PathSampler& sampler,
	float max_dist, SpectralVector& weight_out, bool start_in_medium, float& fwd_pdf_out, float& rev_pdf_out) const
{
	const int p = wl.hero_lane;
	SpectralVector sigma_a, sigma_s;

	if(homogeneous)
	{
		absorption->eval(origin, wl, sigma_a);
		scattering->eval(origin, wl, sigma_s);
		const SpectralVector sigma_t = sigma_a + sigma_s;

		if(scattering_varies)
		{
			// Only the hero lane goes on: draw with its extinction.
			const float G = sigma_t[p];
			float d = std::numeric_limits<float>::infinity();
			float f = 0; // exp(-G d)
			if(G != 0)
			{
				f = 1 - sampler.next1D();
				d = -std::log(f) / G;
			}
			if(d >= max_dist)
			{
				const float escape = transmittance(G, max_dist);
				weight_out = SpectralVector(1.f);
				fwd_pdf_out = escape;
				rev_pdf_out = start_in_medium ? escape * G : escape;
			}
			else
			{
				weight_out = SpectralVector(sigma_s[p] / G);
				fwd_pdf_out = f * G;
				rev_pdf_out = start_in_medium ? f * G : f;
			}
			return d;
		}

		// All lanes go on: draw with the smallest extinction, so that every lane's weight stays
		// at most its albedo.
		const float H = minLane(sigma_t);
		float d = std::numeric_limits<float>::infinity();
		float e = 0; // exp(-H d)
		if(H != 0)
		{
			e = 1 - sampler.next1D();
			d = -std::log(e) / H;
		}
		if(max_dist <= d)
		{
			SpectralVector T;
			for(int j = 0; j < 8; ++j)
				T[j] = transmittance(sigma_t[j], max_dist);
			const float M = T.maxVal(); // = exp(-H max_dist), the escape probability
			weight_out = T / M;
			fwd_pdf_out = M;
			rev_pdf_out = start_in_medium ? M * H : M;
		}
		else
		{
			weight_out = sigma_s * expLanes((SpectralVector(H) - sigma_t) * d) / H;
			fwd_pdf_out = e * H;
			rev_pdf_out = start_in_medium ? e * H : e;
		}
		return d;
	}

	// Spectral tracking against the majorant mu. A tentative collision is real with probability
	// h / mu, h the smallest extinction over the lanes there. A lane's weight is its own
	// collision estimator over the one drawn: at a null collision it takes
	// (1 - sigma_t / mu) / (1 - h / mu), at a real one sigma_s / h.
	fwd_pdf_out = rev_pdf_out = 0.5f;
	const float mu = max_extinction_coeff;
	SpectralVector w(1.f);
	float t = 0;
	for(int step = 0; step < MAX_TRACKING_STEPS; ++step)
	{
		t -= std::log(1 - sampler.next1D()) * recip_max_extinction_coeff;
		if(t > max_dist)
		{
			weight_out = w;
			return max_dist + 1;
		}
		const Vec4f pos = origin + dir * t;
		absorption->eval(pos, wl, sigma_a);
		scattering->eval(pos, wl, sigma_s);
		const SpectralVector sigma_t = sigma_a + sigma_s;
		const float h = minLane(sigma_t);
		if(sampler.next1D() < h * recip_max_extinction_coeff)
		{
			weight_out = w * sigma_s / h;
			return t;
		}
		// Here h < mu, so the denominator is positive.
		w *= (SpectralVector(mu) - sigma_t) / (mu - h);
	}
	weight_out = SpectralVector(0.f);
	return 1.f;
}


void BasicMedium::evalTransmittance(const Vec4f& origin, const Vec4f& dir, float dist, const WavelengthInfo& wl, bool,
	PathSampler& sampler, SpectralVector& transmittance_out, bool start_in_medium, bool end_in_medium, float& fwd_pdf_out,
	float& rev_pdf_out) const
{
	if(homogeneous)
	{
		SpectralVector sigma_a, sigma_s;
		absorption->eval(origin, wl, sigma_a);
		scattering->eval(origin, wl, sigma_s);
		const SpectralVector sigma_t = sigma_a + sigma_s;
		for(int j = 0; j < 8; ++j)
			transmittance_out[j] = std::exp(-sigma_t[j] * dist);
		if(scattering_varies)
		{
			const int p = wl.hero_lane;
			const float c = transmittance_out[p];
			fwd_pdf_out = end_in_medium ? c * sigma_t[p] : c;
			rev_pdf_out = start_in_medium ? c * sigma_t[p] : c;
		}
		else
		{
			const float t = transmittance_out.maxVal();
			const float v = minLane(sigma_t) * t;
			fwd_pdf_out = end_in_medium ? v : t;
			rev_pdf_out = start_in_medium ? v : t;
		}
	}
	else
	{
		// Delta tracking, one shared decision per collision: each lane on its own is an unbiased
		// (0 or 1) estimate of its transmittance.
		fwd_pdf_out = rev_pdf_out = 0.5f;
		transmittance_out = SpectralVector(1.f);
		float t = 0;
		int step = 0;
		for(;; ++step)
		{
			if(step >= MAX_TRACKING_STEPS)
			{
				transmittance_out = SpectralVector(0.f);
				break;
			}
			t -= std::log(1 - sampler.next1D()) * recip_max_extinction_coeff;
			if(t > dist)
				break;
			SpectralVector sigma_a, sigma_s;
			const Vec4f pos = origin + dir * t;
			absorption->eval(pos, wl, sigma_a);
			scattering->eval(pos, wl, sigma_s);
			const SpectralVector sigma_t = sigma_a + sigma_s;
			const float xi = sampler.next1D();
			bool any_left = false;
			for(int j = 0; j < 8; ++j)
			{
				if(xi < sigma_t[j] * recip_max_extinction_coeff)
					transmittance_out[j] = 0;
				any_left |= transmittance_out[j] != 0;
			}
			if(!any_left)
				break;
		}
	}

	if(!phase_function)
		fwd_pdf_out = rev_pdf_out = 1.f;
}


float BasicMedium::getMaxAlbedo(const Vec4f& pos, const WavelengthInfo& wl) const
{
	SpectralVector sigma_a, sigma_s;
	absorption->eval(pos, wl, sigma_a);
	scattering->eval(pos, wl, sigma_s);
	const SpectralVector sigma_t = sigma_a + sigma_s;
	const float denom = scattering_varies ? sigma_t[wl.hero_lane] : minLane(sigma_t);
	return sigma_s.maxVal() / denom;
}


void BasicMedium::evalScatteringCoeff(const Vec4f& pos, const WavelengthInfo& wl, SpectralVector& coeff_out) const
{
	scattering->eval(pos, wl, coeff_out);
}


float BasicMedium::evalScatteringCoeffAtWavelength(float wavelength, const Vec4f& pos) const
{
	// All eight lanes at the one wavelength; the hero lane and table row as its sample would give.
	WavelengthInfo wl(std::clamp((wavelength - 390.f) / 310.f, 0.f, 0.99999994f));
	wl.wavelengths = SpectralVector(wavelength);
	wl.hero_wavelength = wavelength;
	SpectralVector coeff;
	scattering->eval(pos, wl, coeff);
	return coeff[wl.hero_lane];
}


float BasicMedium::getMajorantExtinction(const Vec4f&, const Vec4f&, const WavelengthInfo&) const
{
	return max_extinction_coeff;
}


void BasicMedium::evalDiffusionTransmittance(const Vec4f& pos, float, float dist, const WavelengthInfo& wl,
	SpectralVector& attenuation_out) const
{
	SpectralVector sigma_a, sigma_s;
	absorption->eval(pos, wl, sigma_a);
	scattering->eval(pos, wl, sigma_s);
	for(int j = 0; j < 8; ++j)
		attenuation_out[j] = std::exp(-std::sqrt(3 * sigma_a[j] * (sigma_a[j] + sigma_s[j])) * dist);
}


const Spectrum* BasicMedium::getConstantAbsorptionSpectrum() const
{
	const ConstantVolumeParameter* c = dynamic_cast<const ConstantVolumeParameter*>(absorption.getPointer());
	return c ? c->spectrum.getPointer() : nullptr;
}
