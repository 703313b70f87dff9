#include "render/camera/SkyLight.h"

#include "render/camera/SkyLightData.h"
#include "render/geometry/PathSampler.h"
#include "render/spectral/WavelengthInfo.h"

#include <algorithm>
#include <cmath>

namespace
{

const double SUN_RADIUS = 0.0046457880406600175; // rad
const float COS_SUN_RADIUS = 0.9999892f;
const float INV_SUN_SOLID_ANGLE = 14747.939f;      // 1 / (2 pi (1 - cos radius))
const float INV_FOUR_PI = 0.07957747f;
const float TWO_PI = 6.2831855f;
const float HORIZON_Z = 0.001f; // directions below are lifted to this height

Reference<IrregularSpectrum> makeIrregular(const double (*pairs)[2], size_t count)
{
	std::vector<double> w(count), v(count);
	for(size_t i = 0; i < count; ++i)
	{
		w[i] = pairs[i][0];
		v[i] = pairs[i][1];
	}
	return new IrregularSpectrum(w.data(), v.data(), count);
}

} // namespace


void InterpolatedTable::resize(int count)
{
	entries.resize(count);
	n = count;
	x0 = 0;
	x1 = 1;
	scale = (float)(count - 1);
}


SkyLight::SkyLight(const double* sun_dir, double turbidity_, bool extra_atmospheric_, bool enable_sky_, uint32_t sky_layer_,
	uint32_t sun_layer_)
:	EnvEmitter(SkyLightType),
	turbidity(turbidity_),
	extra_atmospheric(extra_atmospheric_),
	enable_sky(enable_sky_),
	sun_layer(sun_layer_),
	sky_layer(sky_layer_)
{
	const double T = turbidity;
	for(int k = 0; k < 3; ++k)
		sun_dir_d[k] = sun_dir[k];
	sun_dir4 = Vec4f((float)sun_dir[0], (float)sun_dir[1], (float)sun_dir[2], 0);
	sun_radius = SUN_RADIUS;
	cos_sun_radius = COS_SUN_RADIUS;
	sun_zenith_angle = std::acos(sun_dir[2]);
	const double theta_s = sun_zenith_angle;
	inv_sun_solid_angle = INV_SUN_SOLID_ANGLE;

	// Share of sun samples and the two densities.
	if(extra_atmospheric)
	{
		enable_sky = false;
		sun_prob = 1;
	}
	else
		sun_prob = enable_sky ? 0.66f : 1.f;
	pdf_in_disk = sun_prob * INV_SUN_SOLID_ANGLE + (1 - sun_prob) * INV_FOUR_PI;
	pdf_outside_disk = (1 - sun_prob) * INV_FOUR_PI;

	// The solar table's values are bins: value k covers [lambda_k, lambda_k+1] and is placed at
	// its middle, so the table's last value is not used.
	{
		const int n = SKY_SOLAR_IRRADIANCE_COUNT - 1;
		std::vector<double> w(n), v(n);
		for(int k = 0; k < n; ++k)
		{
			w[k] = 0.5 * (skySolarIrradiance[k][0] + skySolarIrradiance[k + 1][0]);
			v[k] = skySolarIrradiance[k][1];
		}
		const IrregularSpectrum irradiance(w.data(), v.data(), n);
		// Irradiance per nm over the sun's solid angle, and nm -> m: radiance per metre of wavelength.
		float radiance[257];
		for(int i = 0; i < 257; ++i)
			radiance[i] = irradiance.value(390.f + 1.2109375f * (float)i) * 1.4747939e13f;
		extraterrestrial_sun.buildTables(radiance, 257);
		if(extra_atmospheric)
			ground_sun.buildTables(radiance, 257);
	}

	ozone_absorption = makeIrregular(skyOzoneAbsorption, SKY_OZONE_ABSORPTION_COUNT);
	mixed_gas_absorption = makeIrregular(skyMixedGasAbsorption, SKY_MIXED_GAS_ABSORPTION_COUNT);
	water_vapour_absorption = makeIrregular(skyWaterVapourAbsorption, SKY_WATER_VAPOUR_ABSORPTION_COUNT);

	daylight_S0 = new SpectrumGraph(300.f, 830.f, SKY_DAYLIGHT_COUNT, skyDaylightS0);
	daylight_S1 = new SpectrumGraph(300.f, 830.f, SKY_DAYLIGHT_COUNT, skyDaylightS1);
	daylight_S2 = new SpectrumGraph(300.f, 830.f, SKY_DAYLIGHT_COUNT, skyDaylightS2);
	lum_S0 = daylight_S0->luminance();
	lum_S1 = daylight_S1->luminance();
	lum_S2 = daylight_S2->luminance();
	daylight_S0_regular.fromSpectrum(*daylight_S0);
	daylight_S1_regular.fromSpectrum(*daylight_S1);
	daylight_S2_regular.fromSpectrum(*daylight_S2);

	// The sun through the atmosphere: Rayleigh scattering, aerosol, water vapour (2 cm of
	// precipitable water), mixed gases and ozone (0.35 cm) along the relative optical air mass.
	if(!extra_atmospheric)
	{
		const float c = (float)std::cos(theta_s);
		// The air-mass fit's power is taken of 93.885 deg minus the zenith angle: from there
		// on (the sun well below the horizon) it has no value, and no direct sun arrives.
		const float below = 93.885f - (float)theta_s * 57.2957763671875f;
		const float m = below > 0 ? 1.f / (c + 0.15f * std::pow(below, -1.253f)) : -1.f;
		const float beta = 0.04608f * (float)T - 0.04586f;
		float values[129];
		for(int i = 0; i < 129; ++i)
		{
			const float lambda = 390.f + 2.421875f * (float)i;
			if(!(m > 0) || !std::isfinite(m))
			{
				values[i] = 0;
				continue;
			}
			const float l = lambda * 0.001f; // um
			const float k_wa = water_vapour_absorption->value(lambda);
			const float k_g = mixed_gas_absorption->value(lambda);
			const float k_o = ozone_absorption->value(lambda);
			const float exponent = -beta * m * std::pow(l, -1.3f)
				- 0.008735f * m * std::pow(l, -4.08f)
				- (k_wa * 0.477f * m) * std::pow(1.f + k_wa * 40.14f * m, -0.45f)
				- (k_g * 1.41f * m) * std::pow(1.f + k_g * 118.93f * m, -0.45f)
				- 0.35f * m * k_o;
			values[i] = extraterrestrial_sun.value(lambda) * std::exp(exponent);
		}
		ground_sun.buildTables(values, 129);
	}

	// Perez coefficients, linear in turbidity.
	const float Tf = (float)T;
	const float coeffs[15] = {
		0.1787f * Tf - 1.464f, 0.4275f - 0.3554f * Tf, 5.3251f - 0.0227f * Tf, 0.1206f * Tf - 2.5771f, 0.3703f - 0.067f * Tf,
		-0.2592f - 0.0193f * Tf, 0.0008f - 0.0665f * Tf, 0.2125f - 0.0004f * Tf, -0.8989f - 0.0641f * Tf, 0.0452f - 0.0033f * Tf,
		-0.2608f - 0.0167f * Tf, 0.0092f - 0.095f * Tf, 0.2102f - 0.0079f * Tf, -1.6537f - 0.0441f * Tf, 0.0529f - 0.0109f * Tf
	};
	std::copy(coeffs, coeffs + 15, perez);

	// Zenith luminance (cd/m^2) and chromaticity.
	const double chi = (0.44444445 - 0.008333334 * T) * (3.141592653589793 - 2 * theta_s);
	zenith_Y = (float)(1000 * ((4.0453 * T - 4.971) * std::tan(chi) - 0.2155 * T + 2.4192));
	const double th = theta_s, th2 = th * th, th3 = th2 * th, T2 = T * T;
	zenith_x = (float)(T2 * (0.00166 * th3 - 0.00375 * th2 + 0.00209 * th)
		+ T * (-0.02903 * th3 + 0.06377 * th2 - 0.03202 * th + 0.00394)
		+ (0.11693 * th3 - 0.21196 * th2 + 0.06052 * th + 0.25889));
	zenith_y = (float)(T2 * (0.00275 * th3 - 0.0061 * th2 + 0.00317 * th)
		+ T * (-0.04214 * th3 + 0.0897 * th2 - 0.04153 * th + 0.00516)
		+ (0.15346 * th3 - 0.26756 * th2 + 0.0667 * th + 0.26688));

	// The Perez function at the zenith, whose angle to the sun is theta_s.
	const double cos_ts = std::cos(theta_s);
	for(int k = 0; k < 3; ++k)
	{
		const double A = perez[5 * k], B = perez[5 * k + 1], C = perez[5 * k + 2], D = perez[5 * k + 3], E = perez[5 * k + 4];
		const double F = (1 + A * std::exp(B)) * (1 + C * std::exp(D * theta_s) + E * cos_ts * cos_ts);
		inv_zenith_F[k] = (float)(1 / F);
	}

	// The sun frame.
	buildEnvFrame(sun_dir4, frame_t, frame_b);
	frame_s = sun_dir4;
	frame_origin = Vec4f(0, 0, 0, 1);
	one_minus_cos_sun_radius = (float)(1 - std::cos(SUN_RADIUS));

	// The Perez factor of the zenith angle, at cos theta = i / 255 (nudged off zero).
	zenith_angle_table.resize(256);
	for(int i = 0; i < 256; ++i)
	{
		const float w = 1.f / ((float)i * 0.003921569f + 0.00001f);
		for(int k = 0; k < 3; ++k)
			zenith_angle_table[i].v[k] = 1.f + perez[5 * k] * std::exp(perez[5 * k + 1] * w);
	}

	// The Perez factor of the angle to the sun, with the entries packed close to the sun.
	sun_angle_table.resize(64);
	for(int j = 0; j < 64; ++j)
	{
		const float c_j = 2.f * std::pow((float)j * 0.015873017f, 0.125f) - 1.f;
		const float gamma = std::acos(std::min(1.f, std::max(-1.f, c_j)));
		for(int k = 0; k < 3; ++k)
			sun_angle_table[j].v[k] = 1.f + perez[5 * k + 2] * std::exp(perez[5 * k + 3] * gamma) + perez[5 * k + 4] * c_j * c_j;
	}
}


SkyLight::~SkyLight() {}


void SkyLight::build(PrintOutput& /*print_output*/, Veltra::TaskManager& /*task_manager*/) {}


void SkyLight::skyRadiance(const Vec4f& d, const WavelengthInfo& wl, SpectralVector& out) const
{
	float f1[3], f2[3];
	zenith_angle_table.lookup(std::fabs(d.z), f1);
	float t = (dot3(d, frame_s) + 1) * 0.5f;
	t *= t;
	t *= t;
	t *= t;
	sun_angle_table.lookup(t, f2);

	const float Y = f1[0] * f2[0] * zenith_Y * inv_zenith_F[0];
	const float x = f1[1] * f2[1] * zenith_x * inv_zenith_F[1];
	const float y = f1[2] * f2[2] * zenith_y * inv_zenith_F[2];

	// The CIE daylight weights of chromaticity (x, y).
	const float k = 1.f / (0.0241f + 0.2562f * x - 0.7341f * y);
	const float M1 = (5.9114f * y - (1.7703f * x + 1.3515f)) * k;
	const float M2 = (0.03f - 31.4424f * x + 30.0717f * y) * k;
	const float v = Y / (lum_S0 + M1 * lum_S1 + M2 * lum_S2);

	const SpectralVector s = daylight_S0_regular.rowAt(wl) + daylight_S1_regular.rowAt(wl) * M1 + daylight_S2_regular.rowAt(wl) * M2;
	const __m128 scale = _mm_set1_ps(v);
	const __m128 zero = _mm_setzero_ps();
	for(int h = 0; h < 2; ++h)
		out.v[h] = _mm_max_ps(zero, _mm_mul_ps(s.v[h], scale));
}


namespace
{

// The direction with z raised to the horizon height and renormalised: below the horizon the
// sky just above it is seen, at the same azimuth.
inline Vec4f liftAboveHorizon(const Vec4f& d)
{
	if(d.z > HORIZON_Z)
		return d;
	// The horizontal part keeps its direction; straight down has none and looks up.
	const float inv_len = 1 / std::sqrt(d.x * d.x + d.y * d.y + HORIZON_Z * HORIZON_Z);
	return Vec4f(d.x * inv_len, d.y * inv_len, HORIZON_Z * inv_len, 0);
}

} // namespace


void SkyLight::evaluate(const Vec4f& dir, const WavelengthInfo& wl, const Vec4f* /*normal*/, bool /*two_sided*/,
	bool /*want_pdf*/, EnvEmitterEvalResult& result_out) const
{
	if(dot3(dir, frame_s) >= cos_sun_radius)
	{
		result_out.radiance = ground_sun.rowAt(wl);
		result_out.pdf = result_out.pdf_no_normal = pdf_in_disk;
		result_out.layer = (int32_t)sun_layer;
		return;
	}
	result_out.pdf = result_out.pdf_no_normal = pdf_outside_disk;
	if(enable_sky)
		skyRadiance(liftAboveHorizon(dir), wl, result_out.radiance);
	else
		result_out.radiance = SpectralVector(0.f);
	result_out.layer = (int32_t)sky_layer;
}


bool SkyLight::sampleDirection(PathSampler& sampler, const WavelengthInfo& wl, const Vec4f* /*normal*/, bool /*two_sided*/,
	EnvEmitterSample& sample_out) const
{
	sample_out.emitter_type = SkyLightType;
	if(sun_prob != 1.f && sampler.next1D() >= sun_prob)
	{
		// Uniform over the sphere. A direction that lands in the disk still carries the sky.
		const Vec2f u = sampler.next2D();
		const float z = 2 * u.x - 1;
		const float r = std::sqrt(std::max(0.f, 1 - z * z));
		const float phi = TWO_PI * u.y;
		sample_out.dir = Vec4f(r * std::cos(phi), r * std::sin(phi), z, 0);
		sample_out.pdf = sample_out.pdf_no_normal = dot3(sample_out.dir, frame_s) >= cos_sun_radius ? pdf_in_disk : pdf_outside_disk;
		skyRadiance(liftAboveHorizon(sample_out.dir), wl, sample_out.radiance);
		sample_out.layer = (int32_t)sky_layer;
		sample_out.sampled_sun = 0;
		return true;
	}

	// Uniform over the sun's cone.
	sample_out.dir = sampleCone(frame_t, frame_b, frame_s, one_minus_cos_sun_radius, sampler.next2D());
	sample_out.pdf = sample_out.pdf_no_normal = pdf_in_disk;
	sample_out.radiance = ground_sun.rowAt(wl);
	sample_out.layer = (int32_t)sun_layer;
	sample_out.sampled_sun = 1;
	return true;
}


float SkyLight::pdfForNormal(const Vec4f& /*normal*/, bool /*two_sided*/, const EnvEmitterSample& sample) const
{
	if(sample.emitter_type == SkyLightType)
		return sample.sampled_sun == 1 ? pdf_in_disk : pdf_outside_disk;
	return dot3(sample.dir, frame_s) >= cos_sun_radius ? pdf_in_disk : pdf_outside_disk;
}


int SkyLight::getMaxLayerIndex() const
{
	return (int)std::max(sun_layer, sky_layer);
}
