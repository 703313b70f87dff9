/*
 * Gives the direction of scattered light for four kinds of angular distribution: uniform,
 * Henyey-Greenstein, Rayleigh and tabulated Mie. Sampling picks a polar cosine by inverting a
 * cumulative distribution, then an azimuth, and directionAbout turns the pair into a vector; the
 * uniform kind maps straight to the sphere and ignores the incoming direction. Each distribution
 * is normalised and sampled exactly in proportion to itself, so value and pdf are the same number.
 * Evaluation recovers the cosine from the dot product and goes through the same density formula as
 * sampling, and the two must stay in step.
 */
#include "render/materials/PhaseFunction.h"

#include "render/materials/MiePhaseTables.h"
#include "render/geometry/PathSampler.h"
#include "render/spectral/Spectrum.h"
#include "render/spectral/WavelengthInfo.h"

#include <algorithm>
#include <cmath>

static constexpr float PI = 3.14159265358979f;
// 1 / (4 pi), the density of a direction spread evenly over the whole sphere.
static constexpr float INV_4PI = 0.07957747f;


// Builds t perpendicular to d and b = d x t, so phi = 0 leans towards t and phi = pi / 2 towards
// b. d must have unit length or the result will not.
Vec4f directionAbout(const Vec4f& d, float cos_theta, float phi)
{
	Vec4f t;
	// Dropping the smaller of x and y keeps the divisor away from zero. For d = (1, 0, 0) the
	// other branch would divide by sqrt(0); d = (0, 0, 1) goes there and gets t = (0, 1, 0).
	if(std::fabs(d.x) > std::fabs(d.y))
	{
		const float s = 1.f / std::sqrt(d.x * d.x + d.z * d.z);
		t = Vec4f(-d.z * s, 0, d.x * s, 0);
	}
	else
	{
		const float s = 1.f / std::sqrt(d.y * d.y + d.z * d.z);
		t = Vec4f(0, d.z * s, -d.y * s, 0);
	}
	const Vec4f b = crossProduct(d, t);
	// A cosine rounded slightly past 1 would make the radicand negative and the result NaN, hence
	// the max.
	const float sin_theta = std::sqrt(std::max(0.f, 1.f - cos_theta * cos_theta));
	return t * (sin_theta * std::cos(phi)) + b * (sin_theta * std::sin(phi)) + Vec4f(d.x, d.y, d.z, 0) * cos_theta;
}


// ---------------------------------------------------------------- uniform

Vec4f UniformPhaseFunction::sampleDirection(Vec4f& dir_out, PathSampler& sampler, const Vec4f&, const Vec4f&, const WavelengthInfo&,
	SpectralVector& value_out, float& pdf_out) const
{
	const Vec2f s = sampler.next2D();
	// Slices of equal height on a unit sphere have equal area, so a uniform z gives uniform
	// directions: s.x = 0.75 gives z = 0.5 and r = 0.866.
	const float z = 2 * s.x - 1;
	const float r = std::sqrt(std::max(0.f, 1 - z * z));
	const float phi = 2 * PI * s.y;
	dir_out = Vec4f(r * std::cos(phi), r * std::sin(phi), z, 0);
	value_out = SpectralVector(INV_4PI);
	pdf_out = INV_4PI;
	return dir_out;
}

float UniformPhaseFunction::pdf(const Vec4f&, const Vec4f&, const Vec4f&, float) const { return INV_4PI; }

void UniformPhaseFunction::evaluate(const Vec4f&, const Vec4f&, const Vec4f&, const WavelengthInfo&, bool, SpectralVector& value_out,
	float& pdf_out) const
{
	value_out = SpectralVector(INV_4PI);
	pdf_out = INV_4PI;
}


// ---------------------------------------------------------------- Henyey-Greenstein

HenyeyGreensteinPhaseFunction::HenyeyGreensteinPhaseFunction(const Reference<Spectrum>& g_spectrum_)
:	PhaseFunction(!g_spectrum_->isConstant()), g_spectrum(g_spectrum_)
{}

HenyeyGreensteinPhaseFunction::~HenyeyGreensteinPhaseFunction() {}

float HenyeyGreensteinPhaseFunction::clampedG(float wavelength) const
{
	// At g = 1 or -1 the density collapses to a spike with a zero denominator, so g stops just
	// short of both.
	return std::clamp(g_spectrum->value(wavelength), -0.999f, 0.999f);
}

float HenyeyGreensteinPhaseFunction::density(float g, float cos_theta)
{
	// For cosines in [-1, 1] this is at least (1 - |g|)^2, about 1e-6 at the clamp limit, so the
	// division stays finite.
	const float denom = 1 + g * g - 2 * g * cos_theta;
	return (1 - g * g) * INV_4PI / (denom * std::sqrt(denom));
}

Vec4f HenyeyGreensteinPhaseFunction::sampleDirection(Vec4f& dir_out, PathSampler& sampler, const Vec4f&, const Vec4f& dir,
	const WavelengthInfo& wl, SpectralVector& value_out, float& pdf_out) const
{
	const float g = clampedG(wl.hero_wavelength);
	// The azimuth takes the first number and the cosine the second, the reverse of Rayleigh and
	// Mie. Swapping them changes which sampler dimension drives which angle.
	const float phi = 2 * PI * sampler.next1D();
	const float xi = sampler.next1D();
	float cos_theta;
	// The inversion divides by 2 g, which loses all precision near zero; there the distribution is
	// practically uniform in the cosine.
	if(std::fabs(g) >= 1e-4f)
	{
		// xi = 0 gives s = 1 + g and cosine -1, xi = 1 gives s = 1 - g and cosine 1. For g = 0.5
		// and xi = 0.5, s = 0.75 and the cosine is 0.6875.
		const float s = (1 - g * g) / (1 - g + 2 * g * xi);
		cos_theta = std::clamp((1 + g * g - s * s) / (2 * g), -1.f, 1.f);
	}
	else
		cos_theta = 2 * xi - 1;
	dir_out = directionAbout(dir, cos_theta, phi);
	pdf_out = density(g, cos_theta);
	value_out = SpectralVector(pdf_out);
	return dir_out;
}

float HenyeyGreensteinPhaseFunction::pdf(const Vec4f&, const Vec4f& a, const Vec4f& b, float wavelength) const
{
	return density(clampedG(wavelength), dot3(a, b));
}

void HenyeyGreensteinPhaseFunction::evaluate(const Vec4f&, const Vec4f& a, const Vec4f& b, const WavelengthInfo& wl, bool,
	SpectralVector& value_out, float& pdf_out) const
{
	pdf_out = density(clampedG(wl.hero_wavelength), dot3(a, b));
	value_out = SpectralVector(pdf_out);
}


// ---------------------------------------------------------------- Rayleigh

float RayleighPhaseFunction::sampleCosine(float xi)
{
	// The probability of a cosine above c is (4 - 3 c - c^3) / 8; setting it to xi gives the
	// cubic c^3 + 3 c - 4 + 8 xi = 0, whose one real root is c = u - 1/u with
	// u^3 = 2 - 4 xi + sqrt(16 xi^2 - 16 xi + 5).
	const float u = std::cbrt(2 - 4 * xi + std::sqrt(16 * xi * xi - 16 * xi + 5));
	// u is positive because the root exceeds |2 - 4 xi|. xi = 0.5 gives u = 1 and cosine 0; xi = 0
	// gives u = 1.618 and cosine 1, which rounding could overshoot without the clamp.
	return std::clamp(u - 1 / u, -1.f, 1.f);
}

Vec4f RayleighPhaseFunction::sampleDirection(Vec4f& dir_out, PathSampler& sampler, const Vec4f&, const Vec4f& dir,
	const WavelengthInfo&, SpectralVector& value_out, float& pdf_out) const
{
	const float cos_theta = sampleCosine(sampler.next1D());
	const float phi = 2 * PI * sampler.next1D();
	dir_out = directionAbout(dir, cos_theta, phi);
	pdf_out = density(cos_theta);
	value_out = SpectralVector(pdf_out);
	return dir_out;
}

float RayleighPhaseFunction::pdf(const Vec4f&, const Vec4f& a, const Vec4f& b, float) const { return density(dot3(a, b)); }

void RayleighPhaseFunction::evaluate(const Vec4f&, const Vec4f& a, const Vec4f& b, const WavelengthInfo&, bool,
	SpectralVector& value_out, float& pdf_out) const
{
	pdf_out = density(dot3(a, b));
	value_out = SpectralVector(pdf_out);
}


// ---------------------------------------------------------------- Mie

void buildMiePhaseDistribution(const float* table, Distribution1D& distribution_out)
{
	const int n = MiePhaseFunction::NUM_BINS;
	float weights[MiePhaseFunction::NUM_BINS];
	for(int i = 0; i + 1 < n; ++i)
	{
		// The sine accounts for the solid angle of each ring. Taking the larger end keeps the
		// first step, where a = 0, from losing its weight and with it the forward peak.
		const double a = std::sin(i * M_PI / 1800), b = std::sin((i + 1) * M_PI / 1800);
		weights[i] = (float)std::max(a, b) * table[i];
	}
	weights[n - 1] = 0; // sin(pi) = 0 at both ends of the last step
	distribution_out.build(weights, n);
}

MiePhaseFunction::MiePhaseFunction(const float (*tables)[NUM_BINS])
:	PhaseFunction(true)
{
	for(int k = 0; k < NUM_TABLES; ++k)
		buildMiePhaseDistribution(tables[k], distributions[k]);
}

int MiePhaseFunction::tableIndex(float wavelength)
{
	// Adding 0.5 rounds to the nearest table: 405 nm gives 0.98 and table 0, 406 nm gives 1.02 and
	// table 1. Wavelengths off either end use the end table.
	const int k = (int)((wavelength - 390.f) / 31.f + 0.5f); // truncation: below 390 - 15.5 nm gives a negative k
	return std::clamp(k, 0, NUM_TABLES - 1);
}

// Density per unit solid angle of bin probability P spread over the bin's theta range of
// width pi / N: P N / pi per radian, over 2 pi sin(theta).
static inline float mieDensity(float P, float sin_theta)
{
	return P * (float)MiePhaseFunction::NUM_BINS * 0.050660588f / sin_theta; // 1 / (2 pi^2)
}

float MiePhaseFunction::pdf(const Vec4f&, const Vec4f& a, const Vec4f& b, float wavelength) const
{
	const Distribution1D& dist = distribution(wavelength);
	// Rounding can push the dot product of unit vectors past 1, where acos returns NaN.
	const float theta = std::acos(std::clamp(dot3(a, b), -1.f, 1.f));
	// theta = pi / 2 gives 900.5 and bin 900; theta = pi would give 1801, one past the end, so it
	// is clamped to 1800.
	const int bin = std::clamp((int)(theta * (1 / PI) * NUM_BINS), 0, NUM_BINS - 1);
	return mieDensity(dist.entryProbability((size_t)bin), std::sin(theta));
}

Vec4f MiePhaseFunction::sampleDirection(Vec4f& dir_out, PathSampler& sampler, const Vec4f&, const Vec4f& dir,
	const WavelengthInfo& wl, SpectralVector& value_out, float& pdf_out) const
{
	const Distribution1D& dist = distribution(wl.hero_wavelength);
	const float xi = sampler.next1D();
	float P;
	const int i = dist.sample(xi, P);
	// One number serves twice: it selects the bin, and its position between the bin's cdf bounds
	// places theta inside it. With i = 3, cdf[3] = 0.2, P = 0.1 and xi = 0.25, theta is 3.5 bins,
	// about 0.0061 radians.
	const float theta = ((xi - dist.cdf[i]) / P + (float)i) * (1.f / NUM_BINS) * PI;
	const float phi = 2 * PI * sampler.next1D();
	dir_out = directionAbout(dir, std::cos(theta), phi);
	// Uses the sampled theta itself; pdf() recovers it from a float dot product, so the two can
	// differ slightly near the poles.
	pdf_out = mieDensity(P, std::sin(theta));
	value_out = SpectralVector(pdf_out);
	return dir_out;
}

void MiePhaseFunction::evaluate(const Vec4f& pos, const Vec4f& a, const Vec4f& b, const WavelengthInfo& wl, bool,
	SpectralVector& value_out, float& pdf_out) const
{
	pdf_out = pdf(pos, a, b, wl.hero_wavelength);
	value_out = SpectralVector(pdf_out);
}

// Construction builds a distribution for every table, so sharing one instance is cheaper than
// making several.
MieHazePhaseFunction::MieHazePhaseFunction() : MiePhaseFunction(MiePhaseTables::haze) {}

MieCumulusPhaseFunction::MieCumulusPhaseFunction() : MiePhaseFunction(MiePhaseTables::cumulus) {}
