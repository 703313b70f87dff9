#include "render/materials/AtmosphereMedium.h"

#include "render/materials/AtmosphereTables.h"
#include "render/geometry/PathSampler.h"
#include "render/spectral/WavelengthInfo.h"
#include "core/ChiSquareTestUtils.h"
#include "core/PCG32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{

const double PI_D = 3.14159265358979323846;
const double R = AtmosphereMedium::PLANET_RADIUS;

// The planet's centre lies below the origin, so that z is the altitude above the origin.
const Vec4f CENTRE(0, 0, -(float)R, 1);

Reference<AtmosphereMedium> atmosphere(double turbidity) { return new AtmosphereMedium("air", 3, turbidity, CENTRE); }

WavelengthInfo wavelengthInfo(float lambda) { return WavelengthInfo((lambda - 390.f) / 310.f); }

// A ray given in double precision: start and unit direction.
struct TestRay
{
	std::string label;
	double o[3];
	double d[3];
	double length;

	Vec4f origin() const { return Vec4f((float)o[0], (float)o[1], (float)o[2], 1); }
	Vec4f dir() const { return Vec4f((float)d[0], (float)d[1], (float)d[2], 0); }
};

TestRay makeRay(const std::string& label, double x, double y, double z, double dx, double dy, double dz, double length)
{
	const double n = std::sqrt(dx * dx + dy * dy + dz * dz);
	return TestRay{ label, { x, y, z }, { dx / n, dy / n, dz / n }, length };
}

// Starting on the ground, in the air and above it; vertical, slanted and grazing. The last
// passes 2 km above the ground at its lowest point, 1200 km after its start at 115 km.
std::vector<TestRay> testRays()
{
	const double s = 1200e3, lowest = 2000;
	return {
		makeRay("ground, vertical", 0, 0, 0, 0, 0, 1, 100e3),
		makeRay("ground, grazing", 0, 0, 0, 1, 0, 0, 1200e3),
		makeRay("air, slanted", 0, 0, 3000, 1, 0.3, 0.6, 200e3),
		makeRay("air, slanted down to the ground", 0, 0, 8000, 1, 0, -0.2, 40e3),
		makeRay("above, slanted down", 0, 0, 100e3, 1, 0, -1, 130e3),
		// Along +x from (-s, 0, z0) with the line's lowest point at (0, 0, lowest): the
		// direction is perpendicular to the radius there.
		makeRay("above, grazing", -s, 0, lowest, 1, 0, 0, 2 * s),
	};
}

// Column integrals along a ray of air density, aerosol density (both relative) and ozone
// (molecules per m^2), and of their products (for the variance of ratio tracking), by the
// midpoint rule with exact (double) altitudes.
struct Columns
{
	double air = 0, aerosol = 0, ozone = 0;
	double air2 = 0, aerosol2 = 0, ozone2 = 0, air_aerosol = 0, air_ozone = 0, aerosol_ozone = 0;
};

Columns columns(const AtmosphereMedium& m, const TestRay& ray, int steps = 400000)
{
	Columns c;
	const double dt = ray.length / steps;
	for(int i = 0; i < steps; ++i)
	{
		const double t = (i + 0.5) * dt;
		const double x = ray.o[0] + t * ray.d[0], y = ray.o[1] + t * ray.d[1], z = ray.o[2] + t * ray.d[2] + R;
		const float h = (float)(std::sqrt(x * x + y * y + z * z) - R);
		float rho_r, rho_m;
		m.getDensities(h, rho_r, rho_m);
		c.air += rho_r * dt;
		c.aerosol += rho_m * dt;
		const double n = m.ozoneDensity(h);
		c.ozone += n * dt;
		c.air2 += (double)rho_r * rho_r * dt;
		c.aerosol2 += (double)rho_m * rho_m * dt;
		c.ozone2 += n * n * dt;
		c.air_aerosol += (double)rho_r * rho_m * dt;
		c.air_ozone += rho_r * n * dt;
		c.aerosol_ozone += rho_m * n * dt;
	}
	return c;
}

// The optical depth per lane for the Rayleigh and ozone values the medium reads for wl.
SpectralVector opticalDepth(const AtmosphereMedium& m, const Columns& c, const WavelengthInfo& wl)
{
	SpectralVector beta;
	m.rayleigh.evaluate(wl, beta);
	const SpectralVector sigma = m.ozone_cross_section.rowAt(wl);
	SpectralVector tau;
	for(int j = 0; j < 8; ++j)
		tau[j] = (float)(beta[j] * c.air + m.beta_m * c.aerosol + sigma[j] * c.ozone);
	return tau;
}

// The standard error of the mean of n ratio-tracking estimates in one lane against the
// majorant mu: a Poisson process of rate mu gives E[prod (1 - sigma/mu)^2] = exp(-int (2 sigma -
// sigma^2 / mu)), so the relative variance is exp(int sigma^2 / mu) - 1.
double ratioTrackingStandardError(const AtmosphereMedium& m, const Columns& c, const WavelengthInfo& wl, int lane, float mu, int n)
{
	SpectralVector beta;
	m.rayleigh.evaluate(wl, beta);
	const double b = beta[lane], a = m.beta_m, o = m.ozone_cross_section.rowAt(wl)[lane];
	const double tau = b * c.air + a * c.aerosol + o * c.ozone;
	const double sigma2 = b * b * c.air2 + a * a * c.aerosol2 + o * o * c.ozone2 + 2 * b * a * c.air_aerosol + 2 * b * o * c.air_ozone +
		2 * a * o * c.aerosol_ozone;
	return std::exp(-tau) * std::sqrt(std::expm1(sigma2 / mu) / n);
}

struct Mean
{
	double sum = 0, sum2 = 0;
	int n = 0;
	void add(double x) { sum += x; sum2 += x * x; ++n; }
	double mean() const { return sum / n; }
	double standardError() const { return std::sqrt(std::max(0.0, sum2 / n - mean() * mean()) / n); }
};

// sigma_s and sigma_t at the hero wavelength at a point, computed as the medium computes them.
void heroCoefficients(const AtmosphereMedium& m, const WavelengthInfo& wl, const Vec4f& p, float& sigma_s, float& sigma_t)
{
	SpectralVector beta;
	m.rayleigh.evaluate(wl, beta);
	const float sigma = m.ozone_cross_section.rowAt(wl)[wl.hero_lane];
	const float h = m.altitude(p);
	float rho_r, rho_m;
	m.getDensities(h, rho_r, rho_m);
	sigma_s = rho_r * beta[wl.hero_lane] + rho_m * m.beta_m;
	sigma_t = sigma_s + m.ozoneDensity(h) * sigma;
}

} // namespace


// The constant tables hold their reference rows; the profiles fall with height; the ozone
// profile peaks at n_max at 27.5 km.
TEST(AtmosphereMedium, TablesAndProfiles)
{
	const float* rho = AtmosphereTables::air_density;
	const std::pair<int, float> air_rows[] = { { 0, 1.225f }, { 1000, 1.11164f }, { 5000, 0.736116f }, { 10000, 0.412707f },
		{ 20000, 0.0880349f }, { 40000, 0.00385101f }, { 60000, 0.000288321f }, { 80000, 1.57005e-5f } };
	for(const auto& r : air_rows)
		EXPECT_EQ(rho[r.first / 100], r.second) << r.first << " m";
	for(int i = 1; i < AtmosphereTables::NUM_AIR_DENSITIES; ++i)
		ASSERT_LT(rho[i], rho[i - 1]) << i * 100 << " m";

	const float* sigma = AtmosphereTables::ozone_cross_section;
	EXPECT_EQ(sigma[0], 3.7365e-19f);
	EXPECT_EQ(sigma[60], 5.1003e-21f);
	EXPECT_EQ(sigma[100], 1.4510e-22f);
	for(int i = 0; i < AtmosphereTables::NUM_OZONE_CROSS_SECTIONS; ++i)
		ASSERT_GT(sigma[i], 0.f);

	const Reference<AtmosphereMedium> m = atmosphere(3);
	float rho_r, rho_m;
	float prev_r = 2, prev_m = 2;
	for(float h = 0; h < 80000; h += 37.5f)
	{
		m->getDensities(h, rho_r, rho_m);
		EXPECT_LE(rho_r, prev_r) << h;
		EXPECT_LE(rho_m, prev_m) << h;
		prev_r = rho_r;
		prev_m = rho_m;
	}
	m->getDensities(0, rho_r, rho_m);
	EXPECT_FLOAT_EQ(rho_r, 1.f);
	EXPECT_FLOAT_EQ(rho_m, 1.f);
	m->getDensities(5000, rho_r, rho_m);
	EXPECT_FLOAT_EQ(rho_r, 0.736116f / 1.225f);
	EXPECT_NEAR(rho_m, std::exp(-5000 / 1200.0), 1e-3);

	// The ozone profile: its largest value is n_max, at 27.5 km; 0.52e18 at sea level.
	float peak = 0, peak_h = -1;
	for(float h = 0; h <= 60000; h += 100)
		if(m->ozoneDensity(h) > peak)
		{
			peak = m->ozoneDensity(h);
			peak_h = h;
		}
	EXPECT_FLOAT_EQ(peak, AtmosphereMedium::MAX_OZONE_DENSITY);
	EXPECT_EQ(peak_h, 27500.f);
	EXPECT_FLOAT_EQ(m->ozoneDensity(0), 0.52129471e18f);
	EXPECT_FLOAT_EQ(m->ozoneDensity(57500), 0.020442931e18f);

	// The Rayleigh fit at both sides of 0.5 um, and the ozone spectrum in m^2.
	const auto fit = [](double l, double A, double B, double C, double D) {
		const double x = l / 1000;
		return 0.001 * A * std::pow(x, -(B + C * x + D / x));
	};
	EXPECT_NEAR(m->rayleigh.value(390.f), fit(390, 7.68246e-4, 3.55212, 1.35579, 0.11563), 1e-11);
	EXPECT_NEAR(m->rayleigh.value(700.f), fit(700, 1.021675e-3, 3.99668, 0.00110298, 0.0271393), 1e-12);
	EXPECT_NEAR(m->rayleigh.value(550.f) / 1.15e-5, 1.0, 0.02); // the sea-level air of the textbooks
	EXPECT_NEAR(m->ozone_cross_section.value(600.f), 5.1003e-25f, 1e-2f * 5.1003e-25f);
}


// beta_M = beta_R(550 nm) (T - 1); a turbidity at or below 1 leaves air alone.
TEST(AtmosphereMedium, TurbidityAndRayleighFraction)
{
	const Reference<AtmosphereMedium> hazy = atmosphere(4);
	EXPECT_EQ(hazy->turbidity, 4.0);
	EXPECT_NEAR(hazy->beta_m, 3 * hazy->rayleigh.value(550.f), 1e-6 * hazy->beta_m);

	for(double t : { 1.0, 0.5, -3.0 })
	{
		const Reference<AtmosphereMedium> clear = atmosphere(t);
		EXPECT_EQ(clear->turbidity, 1.0);
		EXPECT_EQ(clear->beta_m, 0.f);
		for(float h : { -150.f, 0.f, 1000.f, 11000.f, 50000.f, 90000.f })
			EXPECT_EQ(clear->getRayleighFraction(450.f, Vec4f(0, 0, h, 1)), 1.f) << t << " " << h;
	}

	// The fraction from the scattering coefficients at the point.
	for(float h : { 0.f, 3000.f, 11900.f, 12100.f })
		for(float l : { 400.f, 550.f, 690.f })
		{
			const Vec4f p(0, 0, h, 1);
			float rho_r, rho_m;
			hazy->getDensities(h, rho_r, rho_m);
			const float air = rho_r * hazy->rayleigh.value(l);
			EXPECT_NEAR(hazy->getRayleighFraction(l, p), air / hazy->evalScatteringCoeffAtWavelength(l, p), 1e-5) << h << " " << l;
		}
	EXPECT_EQ(hazy->getRayleighFraction(500.f, Vec4f(0, 0, 12500, 1)), 1.f); // no aerosol above 12 km
}


// Above 80 km nothing scatters, above 60 km no ozone absorbs; below the surface the densities
// are sea level's; origins more than 100 m (transmittance) and 200 m (sampling) below it give
// nothing.
TEST(AtmosphereMedium, HeightLimits)
{
	const Reference<AtmosphereMedium> m = atmosphere(3);
	const WavelengthInfo wl = wavelengthInfo(450.f);

	for(float h : { 80000.f, 80001.f, 120000.f })
	{
		EXPECT_EQ(m->evalScatteringCoeffAtWavelength(500.f, Vec4f(0, 0, h, 1)), 0.f) << h;
		EXPECT_EQ(m->getRayleighFraction(500.f, Vec4f(0, 0, h, 1)), 1.f) << h;
	}
	EXPECT_GT(m->evalScatteringCoeffAtWavelength(500.f, Vec4f(0, 0, 79999, 1)), 0.f);
	for(float h : { 60000.f, 60050.f, 70000.f, 100000.f })
		EXPECT_EQ(m->ozoneDensity(h), 0.f) << h;
	EXPECT_GT(m->ozoneDensity(59000.f), 0.f);
	float rho_r, rho_m;
	m->getDensities(-150.f, rho_r, rho_m);
	EXPECT_EQ(rho_r, 1.f);
	EXPECT_EQ(rho_m, 1.f);
	m->getDensities(12000.f, rho_r, rho_m);
	EXPECT_EQ(rho_m, 0.f);

	// Scattering events along a vertical ray: none above 80 km; above 60 km every event is pure
	// scattering (weight 1), below it ozone absorbs a little (weight below 1).
	PCG32 rng(7);
	float dummy = 0;
	PathSampler sampler(&dummy, 0, &rng);
	int above_60 = 0, below_60 = 0;
	const Vec4f up(0, 0, 1, 0);
	for(float start : { 0.f, 30000.f, 58000.f, 60500.f })
		for(int i = 0; i < (start > 60000 ? 1000000 : 20000); ++i)
		{
			SpectralVector w;
			float fwd, rev;
			const float t = m->sampleScatterDistance(Vec4f(0, 0, start, 1), up, wl, sampler, 150000.f, w, true, fwd, rev);
			EXPECT_EQ(fwd, 0.5f);
			EXPECT_EQ(rev, 0.5f);
			if(t > 150000.f)
				continue;
			const float h = m->altitude(Vec4f(0, 0, start + t, 1));
			ASSERT_LT(h, 80000.f);
			if(h >= 60000.f)
			{
				++above_60;
				ASSERT_EQ(w[0], 1.f) << h;
			}
			else
			{
				++below_60;
				ASSERT_LT(w[0], 1.f) << h;
			}
		}
	EXPECT_GT(above_60, 20);
	EXPECT_GT(below_60, 1000);

	// 150 m below ground: sampling runs with sea-level densities. Along a horizontal ray the
	// path stays more than 100 m under the surface for 20 km, so it escapes with
	// exp(-sigma_t 20 km) of sea-level air, aerosol and ozone.
	const Vec4f deep(0, 0, -150.f, 1), east(1, 0, 0, 0);
	float s, e;
	heroCoefficients(*m, wl, deep, s, e);
	Mean escape;
	for(int i = 0; i < 40000; ++i)
	{
		SpectralVector w;
		float fwd, rev;
		const float t = m->sampleScatterDistance(deep, east, wl, sampler, 20000.f, w, true, fwd, rev);
		escape.add(t > 20000.f ? 1.0 : 0.0);
		if(t <= 20000.f)
		{
			ASSERT_FLOAT_EQ(w[3], s / e);
		}
	}
	EXPECT_NEAR(escape.mean(), std::exp(-e * 20000.0), 4 * escape.standardError());
	EXPECT_GT(escape.mean(), 0.2);
	EXPECT_LT(escape.mean(), 0.6);
	EXPECT_FLOAT_EQ(s, m->rayleigh.value(wl.hero_wavelength) + m->beta_m);

	// ... while its transmittance is 0, and 250 m below even sampling gives up.
	SpectralVector T;
	float fwd, rev;
	m->evalTransmittance(deep, east, 10.f, wl, false, sampler, T, true, false, fwd, rev);
	EXPECT_TRUE(T == SpectralVector(0.f));
	EXPECT_EQ(fwd, 0.5f);
	m->evalTransmittance(Vec4f(0, 0, -90.f, 1), east, 10.f, wl, false, sampler, T, true, false, fwd, rev);
	EXPECT_GT(T[0], 0.99f);
	SpectralVector w(5.f);
	EXPECT_EQ(m->sampleScatterDistance(Vec4f(0, 0, -250.f, 1), up, wl, sampler, 1e5f, w, true, fwd, rev), 1.f);
	EXPECT_TRUE(w == SpectralVector(0.f));
	EXPECT_EQ(fwd, 0.5f);
	EXPECT_EQ(m->getMajorantExtinction(Vec4f(0, 0, -250.f, 1), up, wl), 0.f);
	EXPECT_GT(m->getMajorantExtinction(Vec4f(0, 0, -190.f, 1), up, wl), 0.f);
}


// Ratio tracking against exp(-optical depth) from a fine quadrature of the same profiles and
// spectra, in every lane, with the hero-lane majorant and the all-lane one.
TEST(AtmosphereMedium, TransmittanceMatchesQuadrature)
{
	const Reference<AtmosphereMedium> m = atmosphere(3);
	const WavelengthInfo wls[] = { wavelengthInfo(400.f), wavelengthInfo(583.f), wavelengthInfo(697.f) };
	int seed = 0, tight = 0;
	for(const TestRay& ray : testRays())
	{
		const Columns c = columns(*m, ray);
		for(const WavelengthInfo& wl : wls)
		{
			const SpectralVector tau = opticalDepth(*m, c, wl);
			for(bool single : { false, true })
			{
				PCG32 rng(100 + seed++);
				float dummy = 0;
				PathSampler sampler(&dummy, 0, &rng);
				Mean T[8];
				const int N = 4000;
				for(int i = 0; i < N; ++i)
				{
					SpectralVector t;
					float fwd, rev;
					m->evalTransmittance(ray.origin(), ray.dir(), (float)ray.length, wl, single, sampler, t, true, true, fwd, rev);
					ASSERT_TRUE(fwd == 0.5f && rev == 0.5f);
					for(int j = 0; j < 8; ++j)
						T[j].add(t[j]);
				}
				SpectralVector beta;
				m->rayleigh.evaluate(wl, beta);
				const SpectralVector sigma = m->ozone_cross_section.rowAt(wl);
				const float mu = single ? m->majorant(ray.origin(), ray.dir(), 0.9999f, beta[wl.hero_lane], sigma[wl.hero_lane])
					: m->majorant(ray.origin(), ray.dir(), 0.9999f, beta[0], sigma.maxVal());
				for(int j = 0; j < 8; ++j)
				{
					const double expected = std::exp(-(double)tau[j]);
					const double se = ratioTrackingStandardError(*m, c, wl, j, mu, N);
					if(se < 0.05 * expected)
						++tight;
					EXPECT_NEAR(T[j].mean(), expected, 5 * se + 1e-4 * expected)
						<< ray.label << ", " << wl.hero_wavelength << " nm, lane " << j << (single ? ", hero majorant" : ", all lanes")
						<< ", tau " << tau[j];
				}
			}
		}
	}
	// Most comparisons resolve the transmittance to a few percent (the deep grazing ones to
	// their far larger noise).
	EXPECT_GT(tight, 6 * 3 * 2 * 8 / 2) << tight;
}


// Delta tracking at the hero wavelength: the escape frequency is the hero lane's
// transmittance, and every event weighs sigma_s / sigma_t of its point in all lanes.
TEST(AtmosphereMedium, ScatterDistancesAtTheHeroWavelength)
{
	const Reference<AtmosphereMedium> m = atmosphere(5);
	const WavelengthInfo wls[] = { wavelengthInfo(431.f), wavelengthInfo(612.f) };
	int seed = 0;
	for(const TestRay& ray : testRays())
	{
		const Columns c = columns(*m, ray);
		for(const WavelengthInfo& wl : wls)
		{
			const double T = std::exp(-(double)opticalDepth(*m, c, wl)[wl.hero_lane]);
			PCG32 rng(500 + seed++);
			float dummy = 0;
			PathSampler sampler(&dummy, 0, &rng);
			Mean escape;
			const int N = 20000;
			for(int i = 0; i < N; ++i)
			{
				SpectralVector w;
				float fwd, rev;
				const float d = m->sampleScatterDistance(ray.origin(), ray.dir(), wl, sampler, (float)ray.length, w, (i & 1) != 0, fwd, rev);
				ASSERT_TRUE(fwd == 0.5f && rev == 0.5f);
				if(d > (float)ray.length)
				{
					escape.add(1);
					ASSERT_TRUE(w == SpectralVector(1.f));
					continue;
				}
				escape.add(0);
				ASSERT_GE(d, 0.f);
				float sigma_s, sigma_t;
				heroCoefficients(*m, wl, ray.origin() + ray.dir() * d, sigma_s, sigma_t);
				ASSERT_TRUE(w == SpectralVector(sigma_s / sigma_t)) << ray.label << " at " << d << ": " << w[0] << " vs " << sigma_s / sigma_t;
			}
			// Binomial noise, never below that of one event in N.
			const double se = std::sqrt(std::max(T * (1 - T), 1.0 / N) / N);
			EXPECT_NEAR(escape.mean(), T, 5 * se) << ray.label << ", " << wl.hero_wavelength << " nm";
		}
	}
}


// The majorant bounds the extinction at every point ahead on the ray, for the sampling
// (0.99999), transmittance (0.9999) and query (1) margins, in the hero and all-lane forms.
TEST(AtmosphereMedium, MajorantBoundsTheExtinction)
{
	const Reference<AtmosphereMedium> m = atmosphere(6);
	PCG32 rng(99);
	int approaching = 0, checked = 0;
	for(int r = 0; r < 3000; ++r)
	{
		const WavelengthInfo wl(rng.unitRandom());
		// Origins from 100 m below ground to 120 km up, over a patch 2000 km wide.
		const Vec4f o((rng.unitRandom() - 0.5f) * 2e6f, (rng.unitRandom() - 0.5f) * 2e6f, 0, 1);
		const Vec4f radial = normalise(Vec4f(o.x - CENTRE.x, o.y - CENTRE.y, o.z - CENTRE.z, 0));
		const float h0 = -100.f + 120100.f * rng.unitRandom() * rng.unitRandom();
		const Vec4f origin = CENTRE + radial * (float)(R + h0);
		// Directions biased towards the horizon, where the lowest point matters.
		const float z = 2 * rng.unitRandom() - 1;
		const float cz = z * z * z * 0.3f, sz = std::sqrt(1 - cz * cz), phi = 2 * (float)PI_D * rng.unitRandom();
		const Vec4f tx = normalise(crossProduct(radial, Vec4f(0.3f, 0.5f, 0.8f, 0))), ty = crossProduct(radial, tx);
		const Vec4f dir = normalise(radial * cz + tx * (sz * std::cos(phi)) + ty * (sz * std::sin(phi)));
		approaching += dot3(dir, radial) < 0;

		SpectralVector beta;
		m->rayleigh.evaluate(wl, beta);
		const SpectralVector sigma = m->ozone_cross_section.rowAt(wl);
		const float hero_beta = beta[wl.hero_lane], hero_sigma = sigma[wl.hero_lane];
		const float mu_query = m->getMajorantExtinction(origin, dir, wl);
		EXPECT_EQ(mu_query, m->majorant(origin, dir, 1.f, hero_beta, hero_sigma));
		struct Form { float scale; bool all_lanes; };
		for(const Form f : { Form{ 0.99999f, false }, Form{ 0.9999f, false }, Form{ 0.9999f, true }, Form{ 1.f, false } })
		{
			const float mu = f.all_lanes ? m->majorant(origin, dir, f.scale, beta[0], sigma.maxVal())
				: m->majorant(origin, dir, f.scale, hero_beta, hero_sigma);
			for(int k = 0; k < 200; ++k)
			{
				const float t = 3e6f * rng.unitRandom() * rng.unitRandom();
				const Vec4f p = origin + dir * t;
				const float h = m->altitude(p);
				float rho_r, rho_m;
				m->getDensities(h, rho_r, rho_m);
				float sigma_t = 0;
				for(int j = 0; j < 8; ++j)
					if(f.all_lanes || j == wl.hero_lane)
						sigma_t = std::max(sigma_t, rho_r * beta[j] + rho_m * m->beta_m + m->ozoneDensity(h) * sigma[j]);
				// With the lowest point exact (factor 1) float rounding of points along the ray
				// can take a point a fraction of a metre below it.
				const float tolerance = f.scale == 1.f ? 2e-4f : 1e-6f;
				ASSERT_LE(sigma_t, mu * (1 + tolerance)) << "scale " << f.scale << " h0 " << h0 << " t " << t << " h " << h;
				++checked;
			}
		}
	}
	EXPECT_GT(approaching, 1000);
	EXPECT_EQ(checked, 3000 * 4 * 200);

	// A ray leaving upwards takes the densities at its origin; a grazing one those at its
	// lowest point.
	const WavelengthInfo wl = wavelengthInfo(500.f);
	SpectralVector beta;
	m->rayleigh.evaluate(wl, beta);
	const float b = beta[wl.hero_lane], s = m->ozone_cross_section.rowAt(wl)[wl.hero_lane];
	const auto expected = [&](float h) {
		float rho_r, rho_m;
		m->getDensities(h, rho_r, rho_m);
		return rho_m * m->beta_m + rho_r * b + s * AtmosphereMedium::MAX_OZONE_DENSITY;
	};
	EXPECT_FLOAT_EQ(m->majorant(Vec4f(0, 0, 5000, 1), normalise(Vec4f(1, 0, 0.1f, 0)), 1.f, b, s), expected(5000));
	// Along +x at z = 3 km the line's lowest point is above the origin of the coordinates.
	const Vec4f start(-500e3f, 0, 3000.f, 1);
	EXPECT_GT(m->altitude(start), 20000.f);
	EXPECT_NEAR(m->majorant(start, Vec4f(1, 0, 0, 0), 1.f, b, s), expected(3000.f), 1e-3 * expected(3000.f));
}


namespace
{

// Where air dominates, where aerosol dominates and where they mix.
struct PhaseCase
{
	const char* label;
	double turbidity;
	float altitude;
	float wavelength;
	float min_fraction, max_fraction; // the air fraction the case is meant to have
};

const PhaseCase PHASE_CASES[] = {
	{ "air above the aerosol", 3, 20000.f, 450.f, 1.f, 1.f },
	{ "air in thin haze", 3, 4000.f, 400.f, 0.9f, 0.995f },
	{ "aerosol at the ground", 10, 0.f, 690.f, 0.f, 0.1f },
	{ "mixed", 3, 500.f, 480.f, 0.3f, 0.7f },
};

// The probability of scattering into polar angles [theta0, theta1] about the incoming
// direction: Rayleigh's from its distribution of the cosine, (4 - 3c - c^3) / 8 above c; the Mie
// haze part's from its bins, within which theta is uniform.
double rayleighMass(double theta0, double theta1)
{
	const auto above = [](double c) { return (4 - 3 * c - c * c * c) / 8; };
	return above(std::cos(theta1)) - above(std::cos(theta0));
}

double mieMass(const MiePhaseFunction& mie, float wavelength, double theta0, double theta1)
{
	const Distribution1D& dist = mie.distribution(wavelength);
	const double bin = PI_D / MiePhaseFunction::NUM_BINS;
	double mass = 0;
	for(int i = std::max(0, (int)(theta0 / bin) - 1); i < std::min(MiePhaseFunction::NUM_BINS, (int)(theta1 / bin) + 2); ++i)
	{
		const double overlap = std::min(theta1, (i + 1) * bin) - std::max(theta0, i * bin);
		if(overlap > 0)
			mass += dist.entryProbability((size_t)i) * overlap / bin;
	}
	return mass;
}

} // namespace


// Name, flags, ownership and the queries that are constant.
TEST(AtmosphereMedium, ConstructionAndConstantQueries)
{
	const Reference<AtmosphereMedium> m = new AtmosphereMedium("sky", 7, 2.0, Vec4f(1, 2, 3, 0));
	EXPECT_EQ((uintptr_t)m.getPointer() % 16, 0u);
	EXPECT_EQ(m->name, "sky");
	EXPECT_EQ(m->precedence, 7);
	EXPECT_TRUE(m->scattering_varies);
	EXPECT_EQ(m->ior, 1.f);
	EXPECT_FALSE(m->dispersive);
	EXPECT_FALSE(m->fast_sss);
	EXPECT_EQ(m->getCauchyB(), 0.f);
	EXPECT_TRUE(m->centre.x == 1 && m->centre.y == 2 && m->centre.z == 3 && m->centre.w == 1);
	EXPECT_FLOAT_EQ(m->altitude(Vec4f(1, 2, 3 + 6378135.f + 1000.f, 1)), 1000.f);

	const AtmospherePhaseFunction* phase = dynamic_cast<const AtmospherePhaseFunction*>(m->phase_function);
	ASSERT_NE(phase, nullptr);
	EXPECT_EQ(phase->medium, m.getPointer());
	EXPECT_EQ(phase->getName(), "atmosphere");
	EXPECT_EQ(phase->wavelength_dependent, 1);

	const WavelengthInfo wl = wavelengthInfo(520.f);
	EXPECT_EQ(m->getMaxAlbedo(Vec4f(0, 0, 0, 1), wl), 1.f);
	SpectralVector v(3.f);
	m->evalEmission(v);
	EXPECT_TRUE(v == SpectralVector(0.f));
	v = SpectralVector(3.f);
	m->evalScatteringCoeff(Vec4f(0, 0, 0, 1), wl, v);
	m->evalDiffusionTransmittance(Vec4f(0, 0, 0, 1), 0.f, 10.f, wl, v);
	EXPECT_TRUE(v == SpectralVector(3.f)); // both do nothing
}


// The phase function integrates to 1; its value and pdf are the Rayleigh and Mie haze
// functions mixed by the air fraction of the scattering coefficient at the point, at the
// wavelength asked for.
TEST(AtmosphereMedium, PhaseFunctionIsTheMixture)
{
	const RayleighPhaseFunction rayleigh;
	const MieHazePhaseFunction mie;
	const Vec4f z_axis(0, 0, 1, 0);
	for(const PhaseCase& pc : PHASE_CASES)
	{
		const Reference<AtmosphereMedium> m = atmosphere(pc.turbidity);
		const PhaseFunction& phase = *m->phase_function;
		const Vec4f pos(0, 0, pc.altitude, 1);

		const auto fraction = [&](float l) {
			float rho_r, rho_m;
			m->getDensities(pc.altitude, rho_r, rho_m);
			return rho_r * m->rayleigh.value(l) / m->evalScatteringCoeffAtWavelength(l, pos);
		};
		const float c = fraction(pc.wavelength);
		EXPECT_GE(c, pc.min_fraction) << pc.label;
		EXPECT_LE(c, pc.max_fraction) << pc.label;

		// Quadrature over theta; inside Mie's first bin (where float cosines read 1) the bin's
		// own probability.
		const double cap = PI_D / MiePhaseFunction::NUM_BINS;
		const int steps = 400000;
		const double dt = (PI_D - cap) / steps;
		double integral = c * rayleighMass(0, cap) + (1 - c) * mie.distribution(pc.wavelength).entryProbability(0);
		for(int i = 0; i < steps; ++i)
		{
			const double theta = cap + (i + 0.5) * dt;
			const Vec4f w((float)std::sin(theta), 0.f, (float)std::cos(theta), 0.f);
			integral += 2 * PI_D * std::sin(theta) * dt * phase.pdf(pos, z_axis, w, pc.wavelength);
		}
		EXPECT_NEAR(integral, 1.0, 1e-3) << pc.label;

		for(const float l : { pc.wavelength, 405.f, 650.f })
			for(const float cos_theta : { 0.99f, 0.5f, 0.f, -0.7f })
			{
				const Vec4f b(std::sqrt(1 - cos_theta * cos_theta), 0.f, cos_theta, 0.f);
				const float c_l = fraction(l);
				const float expected = c_l * rayleigh.pdf(pos, z_axis, b, l) + (1 - c_l) * mie.pdf(pos, z_axis, b, l);
				EXPECT_NEAR(phase.pdf(pos, z_axis, b, l), expected, 1e-5f * expected) << pc.label << " " << l;
				SpectralVector value;
				float pdf;
				phase.evaluate(pos, z_axis, b, wavelengthInfo(l), false, value, pdf);
				EXPECT_NEAR(pdf, expected, 1e-5f * expected) << pc.label << " " << l;
				EXPECT_TRUE(value == SpectralVector(pdf));
			}
	}
}


// Sampled directions against the mixture's pdf on cells of (cos theta, phi) about the
// incoming direction; each sample's value and pdf are those of evaluate for the pair.
TEST(AtmosphereMedium, PhaseFunctionSamplingMatchesPdf)
{
	const MieHazePhaseFunction mie;
	const int COS_CELLS = 24, PHI_CELLS = 8, N = 200000;
	const Vec4f dirs[] = { normalise(Vec4f(0.3f, -0.5f, 0.8f, 0.f)), normalise(Vec4f(-0.9f, 0.2f, -0.3f, 0.f)) };
	int index = 0;
	for(const PhaseCase& pc : PHASE_CASES)
	{
		const Reference<AtmosphereMedium> m = atmosphere(pc.turbidity);
		const PhaseFunction& phase = *m->phase_function;
		const Vec4f pos(0, 0, pc.altitude, 1);
		const WavelengthInfo wl = wavelengthInfo(pc.wavelength);
		const float c = m->getRayleighFraction(wl.hero_wavelength, pos);
		const Vec4f d = dirs[index % 2];
		const Vec4f t_axis = directionAbout(d, 0.f, 0.f), b_axis = directionAbout(d, 0.f, 0.5f * (float)PI_D);

		PCG32 rng(4321 + index++);
		float dummy = 0;
		PathSampler sampler(&dummy, 0, &rng);
		std::vector<double> observed(COS_CELLS * PHI_CELLS, 0.0);
		int mismatches = 0;
		for(int i = 0; i < N; ++i)
		{
			Vec4f w;
			SpectralVector value;
			float pdf;
			phase.sampleDirection(w, sampler, pos, d, wl, value, pdf);
			ASSERT_NEAR(length(w), 1.f, 1e-4f);
			ASSERT_TRUE(value == SpectralVector(pdf));
			SpectralVector eval_value;
			float eval_pdf;
			phase.evaluate(pos, d, w, wl, false, eval_value, eval_pdf);
			// Float directions fix the angle near the forward peak only roughly (a neighbouring
			// Mie bin may answer).
			if(std::fabs(eval_pdf - pdf) > 3e-2f * pdf)
				++mismatches;

			const float cos_theta = std::clamp(dot3(w, d), -1.f, 1.f);
			float phi = std::atan2(dot3(w, b_axis), dot3(w, t_axis));
			if(phi < 0)
				phi += 2 * (float)PI_D;
			const int ci = std::min(COS_CELLS - 1, (int)((cos_theta + 1) * 0.5f * COS_CELLS));
			const int pi = std::min(PHI_CELLS - 1, (int)(phi / (2 * (float)PI_D) * PHI_CELLS));
			observed[ci * PHI_CELLS + pi] += 1;
		}
		EXPECT_LT(mismatches, N / 50) << pc.label;

		std::vector<double> expected(COS_CELLS * PHI_CELLS);
		for(int ci = 0; ci < COS_CELLS; ++ci)
		{
			const double theta0 = std::acos(-1 + 2.0 * (ci + 1) / COS_CELLS), theta1 = std::acos(-1 + 2.0 * ci / COS_CELLS);
			const double mass = c * rayleighMass(theta0, theta1) + (1 - c) * mieMass(mie, wl.hero_wavelength, theta0, theta1);
			for(int pi = 0; pi < PHI_CELLS; ++pi)
				expected[ci * PHI_CELLS + pi] = N * mass / PHI_CELLS;
		}
		EXPECT_GT(TestUtils::chiSquarePValue(observed, expected), 1e-4) << pc.label << " (air fraction " << c << ")";
	}
}


// 16 threads sharing one medium get the answers of one thread, bit for bit.
TEST(AtmosphereMedium, SixteenThreadsGetTheSingleThreadAnswers)
{
	const Reference<AtmosphereMedium> m = atmosphere(4);
	const std::vector<TestRay> rays = testRays();
	const auto work = [&](int task, std::vector<float>& out) {
		PCG32 rng(1000 + task);
		float dummy = 0;
		PathSampler sampler(&dummy, 0, &rng);
		out.clear();
		for(int i = 0; i < 300; ++i)
		{
			const TestRay& ray = rays[(size_t)(i + task) % rays.size()];
			const WavelengthInfo wl(rng.unitRandom());
			SpectralVector v;
			float fwd, rev, pdf;
			m->evalTransmittance(ray.origin(), ray.dir(), (float)ray.length, wl, (i & 1) != 0, sampler, v, true, false, fwd, rev);
			out.push_back(v[0]);
			out.push_back(v[7]);
			out.push_back(m->sampleScatterDistance(ray.origin(), ray.dir(), wl, sampler, (float)ray.length, v, false, fwd, rev));
			out.push_back(v[wl.hero_lane]);
			Vec4f w;
			m->phase_function->sampleDirection(w, sampler, ray.origin(), ray.dir(), wl, v, pdf);
			out.push_back(w.x);
			out.push_back(pdf);
		}
	};
	const int T = 16;
	std::vector<std::vector<float>> single(T), threaded(T);
	for(int t = 0; t < T; ++t)
		work(t, single[t]);
	std::vector<std::thread> threads;
	for(int t = 0; t < T; ++t)
		threads.emplace_back([&, t] { work(t, threaded[t]); });
	for(std::thread& th : threads)
		th.join();
	for(int t = 0; t < T; ++t)
	{
		ASSERT_EQ(single[t].size(), threaded[t].size());
		for(size_t i = 0; i < single[t].size(); ++i)
			ASSERT_EQ(std::memcmp(&single[t][i], &threaded[t][i], 4), 0) << "task " << t << " value " << i;
	}
}
