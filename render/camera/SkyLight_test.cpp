#include "render/camera/SkyLight.h"

#include "render/camera/SkyLightData.h"
#include "render/geometry/PathSampler.h"
#include "render/spectral/SpectralTables.h"
#include "render/spectral/WavelengthInfo.h"
#include "core/ChiSquareTestUtils.h"
#include "core/PCG32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

// The expected values here are computed independently, in double precision, from the
// daylight model's published formulas and the data tables, not from the emitter's tables.

namespace
{

const double PI = 3.14159265358979323846;
const double SUN_RADIUS = 0.0046457880406600175;
const double SUN_SOLID_ANGLE = 2 * PI * (1 - std::cos(SUN_RADIUS));

std::unique_ptr<SkyLight> makeSky(double zenith_deg, double azimuth_deg, double turbidity, bool extra = false, bool sky = true,
	uint32_t sky_layer = 0, uint32_t sun_layer = 1)
{
	const double t = zenith_deg * PI / 180, p = azimuth_deg * PI / 180;
	const double d[3] = { std::sin(t) * std::cos(p), std::sin(t) * std::sin(p), std::cos(t) };
	return std::unique_ptr<SkyLight>(new SkyLight(d, turbidity, extra, sky, sky_layer, sun_layer));
}

Vec4f direction(double zenith_deg, double azimuth_deg)
{
	const double t = zenith_deg * PI / 180, p = azimuth_deg * PI / 180;
	return Vec4f((float)(std::sin(t) * std::cos(p)), (float)(std::sin(t) * std::sin(p)), (float)std::cos(t), 0);
}

// Linear interpolation in (x, value) pairs, 0 at or below the first and above the last.
double interpolate(const std::vector<std::pair<double, double>>& p, double x)
{
	for(size_t i = 1; i < p.size(); ++i)
		if(p[i].first >= x)
			return x <= p[0].first ? 0 : p[i - 1].second + (p[i].second - p[i - 1].second) * (x - p[i - 1].first) / (p[i].first - p[i - 1].first);
	return 0;
}

std::vector<std::pair<double, double>> pairsOf(const double (*t)[2], int n)
{
	std::vector<std::pair<double, double>> p;
	for(int i = 0; i < n; ++i)
		p.emplace_back(t[i][0], t[i][1]);
	return p;
}

// Extraterrestrial sun radiance per metre of wavelength: the irradiance bins placed at their
// midpoints, over the sun's solid angle.
double extraterrestrialSun(double nm)
{
	std::vector<std::pair<double, double>> bins;
	for(int k = 0; k + 1 < SKY_SOLAR_IRRADIANCE_COUNT; ++k)
		bins.emplace_back(0.5 * (skySolarIrradiance[k][0] + skySolarIrradiance[k + 1][0]), skySolarIrradiance[k][1]);
	return interpolate(bins, nm) * 1e9 / SUN_SOLID_ANGLE;
}

// The sun's transmittance through the atmosphere (Rayleigh, aerosol, water vapour, mixed gases,
// ozone) for a zenith angle in radians.
double sunTransmittance(double nm, double theta_s, double T)
{
	const double m = 1 / (std::cos(theta_s) + 0.15 * std::pow(93.885 - theta_s * 180 / PI, -1.253));
	const double l = nm * 1e-3;
	const double kwa = interpolate(pairsOf(skyWaterVapourAbsorption, SKY_WATER_VAPOUR_ABSORPTION_COUNT), nm);
	const double kg = interpolate(pairsOf(skyMixedGasAbsorption, SKY_MIXED_GAS_ABSORPTION_COUNT), nm);
	const double ko = interpolate(pairsOf(skyOzoneAbsorption, SKY_OZONE_ABSORPTION_COUNT), nm);
	const double beta = 0.04608 * T - 0.04586;
	return std::exp(-beta * m * std::pow(l, -1.3) - 0.008735 * m * std::pow(l, -4.08)
		- 0.2385 * kwa * 2 * m / std::pow(1 + 20.07 * kwa * 2 * m, 0.45)
		- 1.41 * kg * m / std::pow(1 + 118.93 * kg * m, 0.45) - ko * 0.35 * m);
}

// The Perez distribution F(theta, gamma) of the sky's Y (k = 0), x (1) and y (2).
double perezF(int k, double T, double theta, double gamma)
{
	static const double c[3][5][2] = {
		{ { 0.1787, -1.464 }, { -0.3554, 0.4275 }, { -0.0227, 5.3251 }, { 0.1206, -2.5771 }, { -0.067, 0.3703 } },
		{ { -0.0193, -0.2592 }, { -0.0665, 0.0008 }, { -0.0004, 0.2125 }, { -0.0641, -0.8989 }, { -0.0033, 0.0452 } },
		{ { -0.0167, -0.2608 }, { -0.095, 0.0092 }, { -0.0079, 0.2102 }, { -0.0441, -1.6537 }, { -0.0109, 0.0529 } } };
	double v[5];
	for(int i = 0; i < 5; ++i)
		v[i] = c[k][i][0] * T + c[k][i][1];
	return (1 + v[0] * std::exp(v[1] / std::cos(theta))) * (1 + v[2] * std::exp(v[3] * gamma) + v[4] * std::cos(gamma) * std::cos(gamma));
}

struct Zenith
{
	double Y, x, y;
};

Zenith zenithValues(double theta_s, double T)
{
	const double chi = (4.0 / 9 - T / 120) * (PI - 2 * theta_s);
	const double t = theta_s, t2 = t * t, t3 = t2 * t;
	Zenith z;
	z.Y = 1000 * ((4.0453 * T - 4.971) * std::tan(chi) - 0.2155 * T + 2.4192);
	z.x = T * T * (0.00166 * t3 - 0.00375 * t2 + 0.00209 * t) + T * (-0.02903 * t3 + 0.06377 * t2 - 0.03202 * t + 0.00394)
		+ (0.11693 * t3 - 0.21196 * t2 + 0.06052 * t + 0.25889);
	z.y = T * T * (0.00275 * t3 - 0.0061 * t2 + 0.00317 * t) + T * (-0.04214 * t3 + 0.0897 * t2 - 0.04153 * t + 0.00516)
		+ (0.15346 * t3 - 0.26756 * t2 + 0.0667 * t + 0.26688);
	return z;
}

// XYZ of the radiance an emitter gives for a direction, integrated over 390..700 nm with 200
// wavelengths (25 stratum offsets x 8 lanes) through the colour-matching table; Y is in cd/m^2.
void radianceXYZ(const SkyLight& sky, const Vec4f& d, double xyz[3])
{
	xyz[0] = xyz[1] = xyz[2] = 0;
	for(int k = 0; k < 25; ++k)
	{
		const WavelengthInfo wl((float)((k + 0.5) / 25 / 8));
		EnvEmitterEvalResult r;
		sky.evaluate(d, wl, nullptr, false, true, r);
		for(int j = 0; j < 8; ++j)
		{
			const float* w = XYZColourMatchingTable[spectralBinIndex(wl.wavelengths[j])];
			for(int c = 0; c < 3; ++c)
				xyz[c] += r.radiance[j] * w[c] * 1.0586531e-6; // 683 lm/W times 1.55 nm in metres
		}
	}
}

EnvEmitterSample drawSample(const SkyLight& sky, PCG32& rng, const WavelengthInfo& wl)
{
	LazySampleVector lazy;
	PathSampler sampler(&lazy, &rng);
	EnvEmitterSample s;
	EXPECT_TRUE(sky.sampleDirection(sampler, wl, nullptr, false, s));
	return s;
}

} // namespace


TEST(SkyLightTest, SunFrameLayersAndConstants)
{
	const double dirs[][2] = { { 30, 20 }, { 60, 100 }, { 85, -135 }, { 0.5, 45 }, { 120, 10 } };
	for(const auto& d : dirs)
	{
		const auto sky = makeSky(d[0], d[1], 3, false, true, 3, 0);
		const Vec4f s = direction(d[0], d[1]);
		EXPECT_NEAR(sky->getSunDir().x, s.x, 1e-6);
		EXPECT_NEAR(sky->getSunDir().y, s.y, 1e-6);
		EXPECT_NEAR(sky->getSunDir().z, s.z, 1e-6);
		EXPECT_EQ(sky->getSunDir().w, 0.f);
		// t, b, s orthonormal and right-handed.
		EXPECT_NEAR(dot3(sky->frame_t, sky->frame_b), 0, 1e-6);
		EXPECT_NEAR(dot3(sky->frame_t, sky->frame_s), 0, 1e-6);
		EXPECT_NEAR(dot3(sky->frame_b, sky->frame_s), 0, 1e-6);
		EXPECT_NEAR(length(sky->frame_t), 1, 1e-6);
		EXPECT_NEAR(length(sky->frame_b), 1, 1e-6);
		EXPECT_NEAR(dot3(crossProduct(sky->frame_t, sky->frame_b), sky->frame_s), 1, 1e-6);
		EXPECT_NEAR(sky->sun_zenith_angle, d[0] * PI / 180, 1e-12);
		EXPECT_TRUE(sky->hasSun());
		EXPECT_EQ(sky->type_id, (int32_t)EnvEmitter::SkyLightType);
	}

	const struct { uint32_t sky, sun; int max; } layers[] = { { 0, 3, 3 }, { 3, 0, 3 }, { 2, 2, 2 } };
	for(const auto& l : layers)
	{
		const auto sky = makeSky(40, 0, 3, false, true, l.sky, l.sun);
		EXPECT_EQ(sky->getSkyLayerIndex(), (int)l.sky);
		EXPECT_EQ(sky->getSunLayerIndex(), (int)l.sun);
		EXPECT_EQ(sky->getMaxLayerIndex(), l.max);
	}

	// The disk's solid angle from its angular radius.
	const auto sky = makeSky(40, 0, 3);
	EXPECT_NEAR(sky->inv_sun_solid_angle * SUN_SOLID_ANGLE, 1, 2e-6);
	EXPECT_NEAR(sky->cos_sun_radius, std::cos(SUN_RADIUS), 1e-7);
	EXPECT_NEAR(sky->one_minus_cos_sun_radius, 1 - std::cos(SUN_RADIUS), 1e-12);
}


TEST(SkyLightTest, ModesSetSunShareAndPdfs)
{
	const Vec4f sun = direction(40, 30);
	const Vec4f away = direction(70, 200);
	const WavelengthInfo wl(0.3f);
	const struct { bool extra, sky; double f; bool sky_visible; } cases[] = {
		{ false, true, 0.66, true }, { false, false, 1, false }, { true, true, 1, false }, { true, false, 1, false } };
	for(const auto& c : cases)
	{
		const auto sky = makeSky(40, 30, 3, c.extra, c.sky, 2, 5);
		SCOPED_TRACE(testing::Message() << "extra " << c.extra << " sky " << c.sky);
		EXPECT_FLOAT_EQ(sky->sun_prob, (float)c.f);
		EXPECT_EQ(sky->enable_sky, c.sky_visible);
		const double in = c.f / SUN_SOLID_ANGLE + (1 - c.f) / (4 * PI), out = (1 - c.f) / (4 * PI);

		EnvEmitterEvalResult r;
		sky->evaluate(sun, wl, nullptr, false, true, r);
		EXPECT_NEAR(r.pdf, in, 1e-5 * in);
		EXPECT_EQ(r.pdf, r.pdf_no_normal);
		EXPECT_EQ(r.layer, 5);
		EXPECT_GT(r.radiance.maxVal(), 0.f);

		sky->evaluate(away, wl, nullptr, false, true, r);
		EXPECT_NEAR(r.pdf, out, 1e-7);
		EXPECT_EQ(r.layer, 2);
		if(c.sky_visible)
			EXPECT_GT(r.radiance.maxVal(), 0.f);
		else
			EXPECT_EQ(r.radiance, SpectralVector(0.f));
	}
}


// The sun disk's radiance: unattenuated in extra-atmospheric mode; through the atmosphere it
// follows the transmittance formulas, never exceeds the unattenuated sun, and falls as the
// turbidity rises and as the sun sinks.
TEST(SkyLightTest, SunDiscRadiance)
{
	const auto space = makeSky(35, 0, 3, true);
	const auto ground = makeSky(35, 0, 3);
	const Vec4f sun = direction(35, 0);
	for(int k = 0; k < 32; ++k)
	{
		const float f = (k + 0.25f) / 32;
		const WavelengthInfo wl(f / 8);
		EnvEmitterEvalResult r_space, r_ground;
		space->evaluate(sun, wl, nullptr, false, true, r_space);
		ground->evaluate(sun, wl, nullptr, false, true, r_ground);
		for(int j = 0; j < 8; ++j)
		{
			// Each read takes the table entry of the stratum offset: the values at 390 + 38.75 (j + r / b) nm.
			const double nm_space = 390 + 38.75 * (j + k / 32.0);
			const double expect_space = extraterrestrialSun(nm_space);
			EXPECT_NEAR(r_space.radiance[j], expect_space, 2e-5 * expect_space) << nm_space;
			const double nm_ground = 390 + 38.75 * (j + (k / 2) / 16.0);
			const double expect_ground = extraterrestrialSun(nm_ground) * sunTransmittance(nm_ground, 35 * PI / 180, 3);
			EXPECT_NEAR(r_ground.radiance[j], expect_ground, 2e-4 * expect_ground) << nm_ground;
		}
	}
	// Near the 389.76 / 390.26 nm bin: 1.168 W/m^2/nm is the value at the bin's midpoint 390.01.
	EXPECT_NEAR(extraterrestrialSun(390.01) * SUN_SOLID_ANGLE * 1e-9, 1.168, 1e-9);

	// Across turbidities and sun heights, on the 129-wavelength grid of the ground sun.
	const double turbidities[] = { 2, 3, 5, 8, 12 };
	const double zeniths[] = { 0, 30, 60, 80, 89 };
	for(int ti = 0; ti < 5; ++ti)
		for(int zi = 0; zi < 5; ++zi)
		{
			const auto sky = makeSky(zeniths[zi], 0, turbidities[ti]);
			const auto thinner = ti > 0 ? makeSky(zeniths[zi], 0, turbidities[ti - 1]) : nullptr;
			const auto higher = zi > 0 ? makeSky(zeniths[zi - 1], 0, turbidities[ti]) : nullptr;
			for(int r = 0; r <= 16; ++r)
				for(int j = 0; j < 8; ++j)
				{
					const float v = sky->ground_sun.getRow(r)[j];
					EXPECT_GE(v, 0.f);
					EXPECT_LE(v, sky->extraterrestrial_sun.getRow(2 * r)[j]) << r << " " << j;
					if(thinner)
					{
						EXPECT_LT(v, thinner->ground_sun.getRow(r)[j]);
					}
					if(higher)
					{
						EXPECT_LT(v, higher->ground_sun.getRow(r)[j]);
					}
				}
		}
}


TEST(SkyLightTest, SunBelowTheAirMassRangeGivesNoDirectSun)
{
	// Far below the horizon the air-mass fit has no value; the sun must not come out NaN or
	// unattenuated.
	for(double zenith : { 94.0, 100.0, 150.0, 180.0 })
	{
		const auto sky = makeSky(zenith, 0, 3);
		for(size_t i = 0; i < sky->ground_sun.getTableSize(); ++i)
			EXPECT_EQ(sky->ground_sun.getRow(0)[i], 0.f) << zenith;
	}
}


// The sky straight up has the zenith luminance and chromaticity; elsewhere its luminance is
// the Perez formula's through the model's two tables: the zenith-angle factor at
// cos theta = i / 255 and the sun-angle factor at t = j / 63 (t = ((cos gamma + 1) / 2)^8),
// each linear in between. Near the sun, where the sun-angle table is dense, that is the
// formula itself. The spectra are read without interpolation at the start of each
// 4.84 nm bin, which the tolerance allows for.
TEST(SkyLightTest, SkyLuminanceFollowsThePerezFormula)
{
	const double zeniths[] = { 10, 30, 50, 70, 85 };
	const double turbidities[] = { 2, 3, 4.5, 7, 10 };
	for(double zs : zeniths)
		for(double T : turbidities)
		{
			SCOPED_TRACE(testing::Message() << "sun zenith " << zs << " turbidity " << T);
			const auto sky = makeSky(zs, 30, T);
			const double ts = zs * PI / 180;
			// Zenith-angle and sun-angle factors of Y, linear between the tables' nodes.
			auto zenithFactor = [&](double c) {
				const double x = c * 255;
				const int i = std::min(254, (int)x);
				auto f = [&](int k) {
					const double A = 0.1787 * T - 1.464, B = 0.4275 - 0.3554 * T;
					return 1 + A * std::exp(B / (k / 255.0 + 1e-5));
				};
				return f(i) + (f(i + 1) - f(i)) * (x - i);
			};
			auto sunFactor = [&](double cos_gamma) {
				const double x = std::pow((cos_gamma + 1) / 2, 8) * 63;
				const int j = std::min(62, (int)x);
				auto f = [&](int k) {
					const double C = 5.3251 - 0.0227 * T, D = 0.1206 * T - 2.5771, E = 0.3703 - 0.067 * T;
					const double c = 2 * std::pow(k / 63.0, 0.125) - 1;
					return 1 + C * std::exp(D * std::acos(c)) + E * c * c;
				};
				return f(j) + (f(j + 1) - f(j)) * (x - j);
			};
			const double inv_F0 = 1 / perezF(0, T, 0, ts);
			const Zenith z = zenithValues(ts, T);
			double xyz[3];
			radianceXYZ(*sky, Vec4f(0, 0, 1, 0), xyz);
			const double tabulated_zenith = z.Y * zenithFactor(1) * sunFactor(std::cos(ts)) * inv_F0;
			EXPECT_NEAR(xyz[1], tabulated_zenith, 0.025 * tabulated_zenith);
			// Up to 70 degrees the sun-angle table is fine enough at the zenith to give the
			// zenith values themselves.
			if(zs <= 70)
			{
				EXPECT_NEAR(xyz[1], z.Y, 0.025 * z.Y);
				const double sum = xyz[0] + xyz[1] + xyz[2];
				EXPECT_NEAR(xyz[0] / sum, z.x, 0.01);
				EXPECT_NEAR(xyz[1] / sum, z.y, 0.01);
			}

			for(double theta : { 5.0, 40.0, 75.0, 88.0 })
				for(double phi : { 30.0, 75.0, 150.0, 210.0 })
				{
					const Vec4f d = direction(theta, phi);
					const double cos_gamma = std::min(1.0, (double)dot3(d, sky->getSunDir()));
					if(cos_gamma > std::cos(0.05))
						continue;
					const double tabulated = z.Y * zenithFactor(d.z) * sunFactor(cos_gamma) * inv_F0;
					radianceXYZ(*sky, d, xyz);
					EXPECT_NEAR(xyz[1], tabulated, 0.025 * tabulated) << theta << " " << phi;
					if(std::acos(cos_gamma) < 0.6 && theta < 80)
					{
						const double exact = z.Y * perezF(0, T, theta * PI / 180, std::acos(cos_gamma)) * inv_F0;
						EXPECT_NEAR(xyz[1], exact, 0.03 * exact) << theta << " " << phi;
					}
				}
		}
}


TEST(SkyLightTest, SkyIsSymmetricAboutTheSunsVerticalPlane)
{
	const double sun_azimuth = 37;
	const auto sky = makeSky(55, sun_azimuth, 4);
	for(double theta : { 3.0, 30.0, 60.0, 89.0, 95.0, 150.0 })
		for(double offset : { 1.0, 20.0, 90.0, 135.0, 179.0 })
			for(float u : { 0.05f, 0.55f, 0.93f })
			{
				const WavelengthInfo wl(u);
				EnvEmitterEvalResult a, b;
				sky->evaluate(direction(theta, sun_azimuth + offset), wl, nullptr, false, true, a);
				sky->evaluate(direction(theta, sun_azimuth - offset), wl, nullptr, false, true, b);
				for(int j = 0; j < 8; ++j)
					EXPECT_NEAR(a.radiance[j], b.radiance[j], 1e-4f * std::max(a.radiance[j], 1.f)) << theta << " " << offset;
			}
}


// Below the horizon the sky just above it is seen, at the same azimuth: z is raised to 0.001
// and the direction renormalised. Just below the horizon that is the horizon's radiance;
// straight down, with no horizontal part, it is the zenith's.
TEST(SkyLightTest, BelowTheHorizon)
{
	const auto sky = makeSky(50, 0, 3);
	const WavelengthInfo wl(0.41f);
	for(double phi : { 0.0, 60.0, 180.0, 290.0 })
	{
		EnvEmitterEvalResult horizon, r, lifted;
		const Vec4f h = normalise(Vec4f((float)std::cos(phi * PI / 180), (float)std::sin(phi * PI / 180), 0.001f, 0));
		sky->evaluate(h, wl, nullptr, false, true, horizon);
		EXPECT_GT(horizon.radiance.maxVal(), 0.f);
		for(double theta : { 89.99, 90.0, 91.0, 100.0, 120.0, 170.0 })
		{
			const Vec4f d = direction(theta, phi);
			sky->evaluate(d, wl, nullptr, false, true, r);
			sky->evaluate(normalise(Vec4f(d.x, d.y, 0.001f, 0)), wl, nullptr, false, true, lifted);
			for(int j = 0; j < 8; ++j)
			{
				EXPECT_NEAR(r.radiance[j], lifted.radiance[j], 1e-5f * lifted.radiance[j]) << phi << " " << theta;
				if(theta <= 100)
				{
					EXPECT_NEAR(r.radiance[j], horizon.radiance[j], 1e-3f * horizon.radiance[j]) << phi << " " << theta;
				}
			}
			EXPECT_EQ(r.layer, 0);
			EXPECT_EQ(r.pdf, sky->pdf_outside_disk);
		}
	}
	EnvEmitterEvalResult down, up;
	sky->evaluate(Vec4f(0, 0, -1, 0), wl, nullptr, false, true, down);
	sky->evaluate(Vec4f(0, 0, 1, 0), wl, nullptr, false, true, up);
	EXPECT_EQ(down.radiance, up.radiance);
}


TEST(SkyLightTest, SamplingMatchesEvaluation)
{
	const auto sky = makeSky(45, 60, 3, false, true, 0, 1);
	const WavelengthInfo wl(0.62f);
	const Vec4f normal = normalise(Vec4f(0.2f, -0.3f, 0.9f, 0));
	PCG32 rng(11);
	const int N = 60000;
	int sun_samples = 0;
	const int PHI = 8, Z = 8;
	std::vector<double> observed(PHI * Z, 0.0);
	int sky_samples = 0;
	int rim_mismatches = 0;
	for(int i = 0; i < N; ++i)
	{
		const EnvEmitterSample s = drawSample(*sky, rng, wl);
		ASSERT_NEAR(length(s.dir), 1.0, 1e-5);
		EXPECT_EQ(s.dir.w, 0.f);
		EXPECT_EQ(s.emitter_type, (int32_t)EnvEmitter::SkyLightType);
		EXPECT_EQ(s.pdf, s.pdf_no_normal);
		EnvEmitterEvalResult r;
		// Float rounding can put a sun sample drawn at the cone's very rim just outside the
		// disk's cosine; such samples are counted and must be rare.
		const bool rim = std::fabs(dot3(s.dir, sky->frame_s) - sky->cos_sun_radius) < 2e-7f;
		for(const Vec4f* n : { (const Vec4f*)nullptr, &normal })
		{
			sky->evaluate(s.dir, wl, n, false, true, r);
			if(r.pdf != s.pdf && rim)
			{
				++rim_mismatches;
				break;
			}
			EXPECT_EQ(r.pdf, s.pdf);
			EXPECT_EQ(r.pdf_no_normal, s.pdf_no_normal);
		}
		if(r.pdf != s.pdf)
			continue;
		EXPECT_EQ(sky->pdfForNormal(normal, false, s), s.sampled_sun ? sky->pdf_in_disk : sky->pdf_outside_disk);
		if(s.sampled_sun)
		{
			++sun_samples;
			EXPECT_EQ(s.layer, 1);
			EXPECT_EQ(s.radiance, r.radiance);
		}
		else
		{
			++sky_samples;
			EXPECT_EQ(s.layer, 0);
			if(r.layer == 0)
			{
				EXPECT_EQ(s.radiance, r.radiance);
			}
			double phi = std::atan2((double)s.dir.y, (double)s.dir.x);
			if(phi < 0)
				phi += 2 * PI;
			const int a = std::min(PHI - 1, (int)(phi / (2 * PI) * PHI));
			const int b = std::min(Z - 1, (int)((s.dir.z + 1) / 2 * Z));
			observed[a * Z + b] += 1;
		}
	}
	EXPECT_LT(rim_mismatches, N / 1000);
	// The share of sun samples within binomial noise (4 sigma).
	EXPECT_NEAR((double)sun_samples / N, 0.66, 4 * std::sqrt(0.66 * 0.34 / N));
	// Sky samples are uniform over the sphere: equal cells in (phi, z).
	const std::vector<double> expected(PHI * Z, (double)sky_samples / (PHI * Z));
	EXPECT_GT(TestUtils::chiSquarePValue(observed, expected), 1e-3);
}


TEST(SkyLightTest, SunSamplesFillTheDiskUniformly)
{
	const auto sky = makeSky(20, 250, 3, false, false);
	const WavelengthInfo wl(0.2f);
	PCG32 rng(5);
	const int RINGS = 8, SECTORS = 8, N = 20000;
	std::vector<double> observed(RINGS * SECTORS, 0.0);
	for(int i = 0; i < N; ++i)
	{
		const EnvEmitterSample s = drawSample(*sky, rng, wl);
		ASSERT_EQ(s.sampled_sun, 1);
		const double u = (1 - (double)dot3(s.dir, sky->frame_s)) / (1 - std::cos(SUN_RADIUS)); // uniform in the cone
		double phi = std::atan2((double)dot3(s.dir, sky->frame_b), (double)dot3(s.dir, sky->frame_t));
		if(phi < 0)
			phi += 2 * PI;
		ASSERT_LE(u, 1.05);
		const int a = std::min(RINGS - 1, std::max(0, (int)(u * RINGS)));
		const int b = std::min(SECTORS - 1, (int)(phi / (2 * PI) * SECTORS));
		observed[a * SECTORS + b] += 1;
	}
	const std::vector<double> expected(RINGS * SECTORS, (double)N / (RINGS * SECTORS));
	EXPECT_GT(TestUtils::chiSquarePValue(observed, expected), 1e-3);
}


// The pdf integrates to 1 over the sphere: outside the disk by Monte Carlo, the disk exactly.
TEST(SkyLightTest, PdfIntegratesToOne)
{
	for(bool enable_sky : { true, false })
	{
		const auto sky = makeSky(65, 10, 3, false, enable_sky);
		const WavelengthInfo wl(0.5f);
		PCG32 rng(3);
		const int N = 100000;
		double outside = 0;
		for(int i = 0; i < N; ++i)
		{
			const double z = 2 * rng.unitRandom() - 1, phi = 2 * PI * rng.unitRandom(), r = std::sqrt(1 - z * z);
			const Vec4f d((float)(r * std::cos(phi)), (float)(r * std::sin(phi)), (float)z, 0);
			if(dot3(d, sky->getSunDir()) >= std::cos(SUN_RADIUS))
				continue;
			EnvEmitterEvalResult res;
			sky->evaluate(d, wl, nullptr, false, true, res);
			outside += res.pdf * 4 * PI / N;
		}
		EnvEmitterEvalResult in;
		sky->evaluate(sky->getSunDir(), wl, nullptr, false, true, in);
		EXPECT_NEAR(outside + in.pdf * SUN_SOLID_ANGLE, 1.0, 1e-4) << enable_sky;
	}
}


TEST(SkyLightTest, PdfForOtherEmittersSamples)
{
	const auto sky = makeSky(30, 0, 3);
	const Vec4f normal(0, 0, 1, 0);
	EnvEmitterSample s;
	s.emitter_type = EnvEmitter::MapEnvEmitterType;
	s.sampled_sun = 0;
	s.dir = sky->getSunDir();
	EXPECT_EQ(sky->pdfForNormal(normal, false, s), sky->pdf_in_disk);
	s.sampled_sun = 1;
	s.dir = direction(60, 90);
	EXPECT_EQ(sky->pdfForNormal(normal, true, s), sky->pdf_outside_disk);
	// Own sky samples inside the disk count without the sun part.
	s.emitter_type = EnvEmitter::SkyLightType;
	s.sampled_sun = 0;
	s.dir = sky->getSunDir();
	EXPECT_EQ(sky->pdfForNormal(normal, false, s), sky->pdf_outside_disk);
	const double in = 0.66 / SUN_SOLID_ANGLE + 0.34 / (4 * PI);
	EXPECT_NEAR(sky->pdf_in_disk, in, 1e-5 * in);
}


TEST(SkyLightTest, ThreadsGetTheSingleThreadAnswers)
{
	const auto sky = makeSky(48, 120, 4);
	auto run = [&](std::vector<float>& out) {
		PCG32 rng(99);
		out.clear();
		for(int i = 0; i < 2000; ++i)
		{
			const WavelengthInfo wl((float)((i * 0.618034) - std::floor(i * 0.618034)));
			const EnvEmitterSample s = drawSample(*sky, rng, wl);
			EnvEmitterEvalResult r;
			sky->evaluate(s.dir, wl, nullptr, false, true, r);
			for(int j = 0; j < 8; ++j)
			{
				out.push_back(s.radiance[j]);
				out.push_back(r.radiance[j]);
			}
			out.push_back(s.dir.x);
			out.push_back(r.pdf);
		}
	};
	std::vector<float> reference;
	run(reference);
	std::vector<std::vector<float>> results(16);
	std::vector<std::thread> threads;
	for(int t = 0; t < 16; ++t)
		threads.emplace_back([&, t] { run(results[t]); });
	for(std::thread& t : threads)
		t.join();
	for(int t = 0; t < 16; ++t)
		EXPECT_EQ(results[t], reference) << t;
}
