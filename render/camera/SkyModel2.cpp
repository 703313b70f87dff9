#include "render/camera/SkyModel2.h"

#include "render/camera/SkyDataFile.h"
#include "render/geometry/PathSampler.h"
#include "render/spectral/SpectralTables.h"
#include "render/spectral/WavelengthInfo.h"
#include "core/Array2D.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/SobolSequence.h"
#include "core/StringUtils.h"
#include "core/TaskManager.h"

#include <algorithm>
#include <cmath>

namespace
{

const float PI = 3.14159265f;
const float TWO_PI = 6.2831855f;
const float HALF_PI = 1.5707964f;

const float SUN_RADIUS = 0.004645788f; // rad
const float COS_SUN_RADIUS = 0.9999892f;
const float SUN_SOLID_ANGLE = 6.780608e-5f; // sr
const float INV_SUN_SOLID_ANGLE = 14747.939f;
const float ONE_MINUS_COS_SUN_RADIUS = 1.0791654e-5f;

// The sun is chosen for a surface at least this share of sun_prob while above its horizon.
const float MIN_SUN_SHARE = 0.4f;

// Below the horizon the ground blends in over this many radians.
const float GROUND_BLEND_WIDTH = 0.1001674f;
const float GROUND_THETA = 1.6709638f; // pi/2 + the blend width: pure ground from here on
const float MAX_SKY_THETA = 1.5707864f; // just below pi/2: the grid is read no lower

const int NUM_SKY_FILES = 100; // file n for a sun at zenith angle n pi/100

// 683 lm/W times the 38.75 nm width of a lane in metres.
const float LUMINOUS_LANE_FACTOR = 2.6466327e-5f;

// The importance grid over the whole sphere: u = column / 256, v = row / 128.
const int IMPORTANCE_W = 256;
const int IMPORTANCE_H = 128;
const float IMPORTANCE_STEP = 0.024543693f; // pi/128

const uint32_t NUM_LUMINANCE_SAMPLES = 32768;
const uint32_t NUM_GROUND_SAMPLES = 65536;

inline float clampUnit(float x) { return std::max(-1.f, std::min(1.f, x)); }

// Luminance weight of lane k of a sample of wavelength set w.
inline float luminanceWeight(int w, int k) { return SpectralXYZWeights[w][k][1]; }

// The lanes of a sample at stratum offset 0.5: lane k at 409.375 + 38.75 k nm, set 4.
WavelengthInfo midStratumWavelengths()
{
	WavelengthInfo wl;
	for(int k = 0; k < 8; ++k)
		wl.wavelengths[k] = 409.375f + 38.75f * (float)k;
	wl.hero_wavelength = 409.375f;
	wl.stratum_offset = 0.5f;
	wl.hero_lane = 0;
	wl.bin_row = 4;
	return wl;
}

std::string skyDataPath(const std::string& base_dir, int n)
{
	return FileUtils::join(base_dir, "data/skydata") + "/skydata_" + StringUtils::toString((int32_t)n) + ".sky";
}

} // namespace


SkyModel2::SkyModel2(const std::string& base_dir, const Vec4f& sun_dir_, uint32_t sky_layer_, uint32_t sun_layer_, float ground_albedo_)
:	EnvEmitter(SkyModel2Type),
	xres(0),
	yres(0),
	num_wavelengths(0),
	sun_prob(0),
	ground_albedo(ground_albedo_),
	sun_layer(sun_layer_),
	sky_layer(sky_layer_)
{
	try
	{
		const Vec4f s(sun_dir_.x, sun_dir_.y, sun_dir_.z, 0);
		const float phi_s = std::atan2(s.y, s.x);
		const float theta_s = std::acos(clampUnit(s.z));

		// The files at n pi/100 and (n + 1) pi/100 bracket the sun. A sun exactly at the nadir
		// gives n = 100, past the last file: it reads the last one.
		const float a = theta_s * 31.830988f; // 100/pi
		const int n = std::min((int)a, NUM_SKY_FILES - 1);
		const int n2 = std::min(n + 1, NUM_SKY_FILES - 1);
		const float f = a - (float)n;

		const SkyDataFile first = readSkyData(skyDataPath(base_dir, n));
		const SkyDataFile second = readSkyData(skyDataPath(base_dir, n2));

		if(first.xres != GRID_RES)
			throw Veltra::Exception("Unhandled xres: " + StringUtils::toString(first.xres));
		if(first.yres != GRID_RES)
			throw Veltra::Exception("Unhandled yres: " + StringUtils::toString(first.yres));
		if(first.num_wavelengths != NUM_WAVELENGTHS)
			throw Veltra::Exception("Unhandled number of wavelengths: " + StringUtils::toString(first.num_wavelengths));
		if(first.data.size() != GRID_SIZE)
			throw Veltra::Exception("Invalid data size");
		if(second.data.size() != GRID_SIZE)
			throw Veltra::Exception("Invalid data size");
		if(second.num_wavelengths != NUM_WAVELENGTHS)
			throw Veltra::Exception("Invalid num wavelengths");
		if(second.xres != GRID_RES)
			throw Veltra::Exception("Invalid xres");
		if(second.yres != GRID_RES)
			throw Veltra::Exception("Invalid yres");
		xres = first.xres;
		yres = first.yres;
		num_wavelengths = first.num_wavelengths;

		// Interpolated in the sun angle and regrouped: bin j + 4k of point p to 32 p + 8 j + k.
		sky_data.resizeNoCopy(GRID_SIZE);
		for(uint32_t p = 0; p < GRID_RES * GRID_RES; ++p)
			for(uint32_t bin = 0; bin < NUM_WAVELENGTHS; ++bin)
			{
				const size_t src = NUM_WAVELENGTHS * p + bin;
				sky_data[NUM_WAVELENGTHS * p + 8 * (bin % 4) + bin / 4] = (1 - f) * first.data[src] + f * second.data[src];
			}

		// A version-1 file has no ground irradiance: it reads as 0.
		for(uint32_t i = 0; i < NUM_WAVELENGTHS; ++i)
		{
			sun_values[i] = (1 - f) * first.sun[i] + f * second.sun[i];
			const float g1 = first.ground.empty() ? 0.f : first.ground[i];
			const float g2 = second.ground.empty() ? 0.f : second.ground[i];
			ground_irradiance[i] = (1 - f) * g1 + f * g2;
		}
		sun_values[NUM_WAVELENGTHS] = sun_values[NUM_WAVELENGTHS - 1];

		sun_radius = SUN_RADIUS;
		cos_sun_radius = COS_SUN_RADIUS;
		sun_solid_angle = SUN_SOLID_ANGLE;
		inv_sun_solid_angle = INV_SUN_SOLID_ANGLE;
		one_minus_cos_sun_radius = ONE_MINUS_COS_SUN_RADIUS;
		sun_dir = s;
		frame_s = s;
		buildEnvFrame(s, frame_t, frame_b);
		frame_origin = Vec4f(0, 0, 0, 1);
		sun_azimuth = phi_s - TWO_PI * std::floor(phi_s / TWO_PI);

		// A Lambertian ground lit by the sky and by the sun's disk (|cos| of the sun's zenith).
		for(uint32_t i = 0; i < NUM_WAVELENGTHS; ++i)
			ground_values[i] = (ground_albedo / PI) * (ground_irradiance[i] + sun_values[i] * std::fabs(s.z) * SUN_SOLID_ANGLE);
		ground_values[NUM_WAVELENGTHS] = ground_values[NUM_WAVELENGTHS - 1];

		sun_spectrum.buildTables(sun_values, NUM_WAVELENGTHS + 1);
		ground_spectrum.buildTables(ground_values, NUM_WAVELENGTHS + 1);

		// Uniform until build() gives the sky's importance.
		Array2D<float> ones(32, 32);
		for(size_t y = 0; y < 32; ++y)
			for(size_t x = 0; x < 32; ++x)
				ones.elem(x, y) = 1.f;
		Veltra::TaskManager calling_thread_only(0);
		importance_sampler.build(calling_thread_only, ones);
	}
	catch(Veltra::Exception& e)
	{
		throw Veltra::Exception("Error while loading sky data: " + e.what());
	}
}


SkyModel2::~SkyModel2() {}


void SkyModel2::build(PrintOutput& /*print_output*/, Veltra::TaskManager& task_manager)
{
	// Luminance of the sun's disk, from the sun's bins under the lanes of a mid-stratum sample.
	float sun_sum = 0;
	for(int k = 0; k < 8; ++k)
	{
		const float lambda = 409.375f + 38.75f * (float)k;
		const int bin = (int)((lambda - 390.f) * (float)num_wavelengths * 0.0032258064f);
		sun_sum += luminanceWeight(4, k) * sun_values[bin];
	}
	const float sun_luminance = SUN_SOLID_ANGLE * LUMINOUS_LANE_FACTOR * sun_sum;
	const float sky_luminance = estimateSkyLuminance();

	// Sampled only while some of its disk is above the horizon.
	const float theta_s = std::acos(clampUnit(sun_dir.z));
	const float total = sun_luminance + sky_luminance;
	sun_prob = (theta_s < HALF_PI + SUN_RADIUS && total > 0) ? sun_luminance / total : 0.f;

	// The sky's luminance over the whole sphere; column c at the azimuth the sampler gives it,
	// (1 - c/256) 2 pi, so the sky's bright side is where it is sampled.
	const WavelengthInfo wl = midStratumWavelengths();
	Array2D<float> importance(IMPORTANCE_W, IMPORTANCE_H);
	for(int r = 0; r < IMPORTANCE_H; ++r)
	{
		const float theta = (float)r * IMPORTANCE_STEP;
		const float row_weight = std::max(std::sin((float)(r + 1) * IMPORTANCE_STEP), std::sin(theta));
		for(int c = 0; c < IMPORTANCE_W; ++c)
		{
			const float phi = (1.f - (float)c * (1.f / IMPORTANCE_W)) * TWO_PI;
			const SpectralVector L = skyRadiance(phi, theta, wl);
			float m = 0;
			for(int k = 0; k < 8; ++k)
				m = std::max(m, luminanceWeight(4, k) * L[k]);
			importance.elem(c, r) = row_weight * m;
		}
	}
	gpu_distribution.build(importance);
	importance_sampler.build(task_manager, importance);
}


float SkyModel2::estimateSkyLuminance() const
{
	SobolSequence sobol(16);
	float point[16];
	double sum = 0;
	for(uint32_t i = 0; i < NUM_LUMINANCE_SAMPLES; ++i)
	{
		sobol.evalPoints(point);
		const WavelengthInfo wl(point[0]);
		// Uniform over the upper hemisphere: pdf 1 / (2 pi).
		const float z = point[1];
		const float r = std::sqrt(std::max(0.f, 1 - z * z));
		const float angle = TWO_PI * point[2];
		const float phi = std::atan2(r * std::sin(angle), r * std::cos(angle));
		const SpectralVector L = skyRadiance(phi, std::acos(clampUnit(z)), wl);
		float Y = 0;
		for(int k = 0; k < 8; ++k)
			Y += luminanceWeight(wl.bin_row, k) * L[k];
		sum += 0.00016629284f * Y; // 2 pi times the luminous lane factor
	}
	return (float)(sum * (1.0 / NUM_LUMINANCE_SAMPLES));
}


std::vector<float> SkyModel2::computeGroundIrradiance() const
{
	std::vector<double> sums(num_wavelengths, 0.0);
	SobolSequence sobol(16);
	float point[16];
	for(uint32_t n = 0; n < NUM_GROUND_SAMPLES; ++n)
	{
		sobol.evalPoints(point);
		const float z = point[0];
		const float angle = TWO_PI * point[1];
		const float r = std::sqrt(std::max(0.f, 1 - z * z));
		const float phi = std::atan2(r * std::sin(angle), r * std::cos(angle));
		const float theta = std::acos(clampUnit(z));
		for(uint32_t i = 0; i < num_wavelengths; ++i)
		{
			// All lanes at the bin centre; the lane and group chosen read exactly bin i.
			const float lambda = 390.f + (310.f * (float)i + 155.f) / (float)num_wavelengths;
			const float e = std::max(0.f, std::min(0.99999994f, (lambda - 390.f) * 0.0032258064f)) * 8.f;
			const int lane = (int)e;
			WavelengthInfo wl;
			wl.wavelengths = SpectralVector(lambda);
			wl.hero_wavelength = lambda;
			wl.stratum_offset = e - (float)lane;
			wl.hero_lane = lane;
			wl.bin_row = (int)(8.f * wl.stratum_offset);
			sums[i] += std::fabs(z) * TWO_PI * skyRadiance(phi, theta, wl)[lane];
		}
	}
	std::vector<float> irradiance(num_wavelengths);
	for(uint32_t i = 0; i < num_wavelengths; ++i)
		irradiance[i] = (float)(sums[i] * (1.0 / NUM_GROUND_SAMPLES));
	return irradiance;
}


SpectralVector SkyModel2::lookupSkyGrid(float v, float u, const WavelengthInfo& wl) const
{
	return lookupSkyGrid(sky_data.data(), v, u, wl);
}


SpectralVector SkyModel2::lookupSkyGrid(const float* grid, float v, float u, const WavelengthInfo& wl)
{
	const int last = (int)GRID_RES - 1;
	auto clampIndex = [last](int i) { return i < 0 ? 0 : (i > last ? last : i); };

	// Catmull-Rom over four zenith rows.
	const float y = (float)last * v;
	const int i = (int)y;
	const float a = y - (float)i;
	const float a2 = a * a, a3 = a2 * a;
	const float row_weights[4] = {
		0.5f * (-a3 + 2 * a2 - a),
		0.5f * (3 * a3 - 5 * a2 + 2),
		0.5f * (-3 * a3 + 4 * a2 + a),
		0.5f * (a3 - a2)
	};

	// Linear over two azimuth columns.
	const float x = (float)last * u;
	const int c0 = clampIndex((int)x);
	const int c1 = clampIndex(c0 + 1);
	const float b = x - (float)c0;

	const int group = std::min(3, std::max(0, (int)(4.f * wl.stratum_offset)));
	const float* base = grid + 8 * group;
	__m128 lo = _mm_setzero_ps(), hi = _mm_setzero_ps();
	for(int t = 0; t < 4; ++t)
	{
		const int row = clampIndex(i - 1 + t);
		const float* p0 = base + NUM_WAVELENGTHS * (GRID_RES * row + c0);
		const float* p1 = base + NUM_WAVELENGTHS * (GRID_RES * row + c1);
		const __m128 w0 = _mm_set1_ps(row_weights[t] * (1 - b));
		const __m128 w1 = _mm_set1_ps(row_weights[t] * b);
		lo = _mm_add_ps(lo, _mm_add_ps(_mm_mul_ps(w0, _mm_load_ps(p0)), _mm_mul_ps(w1, _mm_load_ps(p1))));
		hi = _mm_add_ps(hi, _mm_add_ps(_mm_mul_ps(w0, _mm_load_ps(p0 + 4)), _mm_mul_ps(w1, _mm_load_ps(p1 + 4))));
	}
	return SpectralVector(lo, hi);
}


SpectralVector SkyModel2::skyRadiance(float phi, float theta, const WavelengthInfo& wl) const
{
	if(theta >= GROUND_THETA)
		return ground_spectrum.rowAt(wl);

	// Azimuth from the sun's, folded onto [0, pi]: the sky is symmetric about the sun's plane.
	float psi = phi - sun_azimuth;
	psi -= TWO_PI * std::floor(psi * (1.f / TWO_PI));
	if(psi >= PI)
		psi = TWO_PI - psi;
	const float v = std::min(theta, MAX_SKY_THETA) * 0.63661975f; // 2/pi
	const float u = psi * 0.31830987f; // 1/pi
	const SpectralVector sky = lookupSkyGrid(v, u, wl);
	if(theta <= HALF_PI)
		return sky;

	// Smootherstep 6x^5 - 15x^4 + 10x^3 of x = t / width, with the width folded in.
	const float t = theta - HALF_PI;
	const float t3 = t * t * t;
	const float w = t3 * (9949.95f + t * (-148999.84f + t * 595003.4f));
	return ground_spectrum.rowAt(wl) * w + sky * (1 - w);
}


float SkyModel2::sunChoiceProbability(const Vec4f* normal, bool two_sided) const
{
	if(!normal)
		return sun_prob;
	const float c = dot3(*normal, sun_dir);
	const float e = two_sided ? std::fabs(c) + SUN_RADIUS : std::max(c + SUN_RADIUS, 0.f);
	if(!(e > 0))
		return 0;
	// max(e, 0.4) can pass 1 for a normal at the sun; a probability cannot.
	return std::min(1.f, std::max(e, MIN_SUN_SHARE) * sun_prob);
}


void SkyModel2::evaluate(const Vec4f& dir, const WavelengthInfo& wl, const Vec4f* normal, bool two_sided, bool want_pdf,
	EnvEmitterEvalResult& result_out) const
{
	const float p = want_pdf ? sunChoiceProbability(normal, two_sided) : 0.f;
	if(dot3(dir, sun_dir) >= COS_SUN_RADIUS)
	{
		result_out.radiance = sun_spectrum.rowAt(wl);
		result_out.pdf = p * INV_SUN_SOLID_ANGLE;
		result_out.pdf_no_normal = sun_prob * INV_SUN_SOLID_ANGLE;
		result_out.layer = (int32_t)sun_layer;
		return;
	}

	const float phi = std::atan2(dir.y, dir.x);
	const float theta = std::acos(clampUnit(dir.z));
	result_out.radiance = skyRadiance(phi, theta, wl);
	if(want_pdf)
	{
		float q_no_normal;
		const float q = importance_sampler.pdf(phi, theta, normal, two_sided, q_no_normal);
		result_out.pdf = (1 - p) * q;
		result_out.pdf_no_normal = (1 - sun_prob) * q_no_normal;
	}
	else
	{
		result_out.pdf = 0;
		result_out.pdf_no_normal = 0;
	}
	result_out.layer = (int32_t)sky_layer;
}


bool SkyModel2::sampleDirection(PathSampler& sampler, const WavelengthInfo& wl, const Vec4f* normal, bool two_sided,
	EnvEmitterSample& sample_out) const
{
	const float p = sunChoiceProbability(normal, two_sided);
	sample_out.emitter_type = SkyModel2Type;
	if(p > 0 && sampler.next1D() < p)
	{
		sample_out.dir = sampleCone(frame_t, frame_b, frame_s, one_minus_cos_sun_radius, sampler.next2D());
		sample_out.radiance = sun_spectrum.rowAt(wl);
		sample_out.pdf = INV_SUN_SOLID_ANGLE * p;
		sample_out.pdf_no_normal = INV_SUN_SOLID_ANGLE * sun_prob;
		sample_out.layer = (int32_t)sun_layer;
		sample_out.sampled_sun = 1;
		return true;
	}

	Vec2f uv;
	float q, q_no_normal;
	if(!importance_sampler.sample(sampler, normal, two_sided, sample_out.dir, uv, q, q_no_normal))
		return false;
	const float phi = (1 - uv.x) * TWO_PI;
	const float theta = uv.y * PI;
	if(dot3(sample_out.dir, sun_dir) >= COS_SUN_RADIUS)
	{
		// A sky sample inside the disk sees the sun, which could also have drawn it.
		sample_out.radiance = sun_spectrum.rowAt(wl);
		sample_out.layer = (int32_t)sun_layer;
		sample_out.pdf = (1 - p) * q + INV_SUN_SOLID_ANGLE * p;
		sample_out.pdf_no_normal = (1 - sun_prob) * q_no_normal + INV_SUN_SOLID_ANGLE * sun_prob;
	}
	else
	{
		sample_out.radiance = skyRadiance(phi, theta, wl);
		sample_out.layer = (int32_t)sky_layer;
		sample_out.pdf = (1 - p) * q;
		sample_out.pdf_no_normal = (1 - sun_prob) * q_no_normal;
	}
	sample_out.phi = phi;
	sample_out.theta = theta;
	sample_out.extra = q_no_normal; // the sky's own pdf without normal, for pdfForNormal
	sample_out.sampled_sun = 0;
	return true;
}


float SkyModel2::pdfForNormal(const Vec4f& normal, bool two_sided, const EnvEmitterSample& sample) const
{
	const float p = sunChoiceProbability(&normal, two_sided);
	if(sample.emitter_type == SkyModel2Type)
	{
		if(sample.sampled_sun == 1)
			return INV_SUN_SOLID_ANGLE * p;
		const float sky = (1 - p) * importance_sampler.pdfForNormal(sample.phi, sample.theta, normal, two_sided, sample.extra);
		// A sky sample inside the disk carries the sun's share, as sampleDirection gave it.
		return dot3(sample.dir, sun_dir) >= COS_SUN_RADIUS ? sky + INV_SUN_SOLID_ANGLE * p : sky;
	}

	if(dot3(sample.dir, sun_dir) >= COS_SUN_RADIUS)
		return INV_SUN_SOLID_ANGLE * p;
	float q_no_normal;
	const float q = importance_sampler.pdf(std::atan2(sample.dir.y, sample.dir.x), std::acos(clampUnit(sample.dir.z)), &normal, two_sided, q_no_normal);
	return (1 - p) * q;
}


int SkyModel2::getMaxLayerIndex() const
{
	return (int)std::max(sun_layer, sky_layer);
}
