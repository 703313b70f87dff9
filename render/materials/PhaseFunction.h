#pragma once

#include "render/geometry/Distribution1D.h"
#include "core/RefCounted.h"
#include "core/Reference.h"
#include "core/SpectralVector.h"
#include "core/Vec4f.h"

#include <cstdint>
#include <string>

class PathSampler;
class Spectrum;
class WavelengthInfo;


// The angular distribution of light scattered inside a medium. Directions are unit vectors
// (w = 0); the scattering angle's cosine is the dot product of the two directions, so a
// positive asymmetry scatters forwards, along the given direction. Every pdf is per unit
// solid angle. Immutable once built; all operations are const and thread-safe.
class PhaseFunction : public RefCounted
{
public:
	explicit PhaseFunction(bool wavelength_dependent_) : wavelength_dependent(wavelength_dependent_ ? 1 : 0) {}

	virtual std::string getName() const = 0;
	virtual ~PhaseFunction() {}

	// Draws a direction about dir, writes it to dir_out and returns it, with the function's value
	// (not divided by the pdf; the same in every lane) and its pdf.
	virtual Vec4f sampleDirection(Vec4f& dir_out, PathSampler& sampler, const Vec4f& pos, const Vec4f& dir,
		const WavelengthInfo& wl, SpectralVector& value_out, float& pdf_out) const = 0;
	// At one wavelength in nm.
	virtual float pdf(const Vec4f& pos, const Vec4f& a, const Vec4f& b, float wavelength) const = 0;
	// Value in every lane and pdf at the hero wavelength. flag is passed along but not read here.
	virtual void evaluate(const Vec4f& pos, const Vec4f& a, const Vec4f& b, const WavelengthInfo& wl, bool flag,
		SpectralVector& value_out, float& pdf_out) const = 0;

	// 1 when the function varies with wavelength: a path scattered by it carries only its hero
	// wavelength on.
	int32_t wavelength_dependent;
};


// The unit vector at polar angle theta (given as its cosine) and azimuth phi about the unit
// vector d, in the frame the phase functions sample in.
Vec4f directionAbout(const Vec4f& d, float cos_theta, float phi);


class UniformPhaseFunction final : public PhaseFunction
{
public:
	UniformPhaseFunction() : PhaseFunction(false) {}

	std::string getName() const override { return "uniform"; }
	Vec4f sampleDirection(Vec4f& dir_out, PathSampler& sampler, const Vec4f& pos, const Vec4f& dir, const WavelengthInfo& wl,
		SpectralVector& value_out, float& pdf_out) const override;
	float pdf(const Vec4f& pos, const Vec4f& a, const Vec4f& b, float wavelength) const override;
	void evaluate(const Vec4f& pos, const Vec4f& a, const Vec4f& b, const WavelengthInfo& wl, bool flag, SpectralVector& value_out,
		float& pdf_out) const override;
};


// p(cos) = (1 - g^2) / (4 pi (1 + g^2 - 2 g cos)^(3/2)), g from the spectrum at the wanted
// wavelength, clamped to [-0.999, 0.999].
class HenyeyGreensteinPhaseFunction final : public PhaseFunction
{
public:
	explicit HenyeyGreensteinPhaseFunction(const Reference<Spectrum>& g_spectrum);
	~HenyeyGreensteinPhaseFunction() override;

	std::string getName() const override { return "henyey_greenstein"; }
	Vec4f sampleDirection(Vec4f& dir_out, PathSampler& sampler, const Vec4f& pos, const Vec4f& dir, const WavelengthInfo& wl,
		SpectralVector& value_out, float& pdf_out) const override;
	float pdf(const Vec4f& pos, const Vec4f& a, const Vec4f& b, float wavelength) const override;
	void evaluate(const Vec4f& pos, const Vec4f& a, const Vec4f& b, const WavelengthInfo& wl, bool flag, SpectralVector& value_out,
		float& pdf_out) const override;

	float clampedG(float wavelength) const;
	static float density(float g, float cos_theta);

	Reference<Spectrum> g_spectrum;
};


// p(cos) = 3 / (16 pi) (1 + cos^2), the same at every wavelength.
class RayleighPhaseFunction final : public PhaseFunction
{
public:
	RayleighPhaseFunction() : PhaseFunction(false) {}

	std::string getName() const override { return "rayleigh"; }
	Vec4f sampleDirection(Vec4f& dir_out, PathSampler& sampler, const Vec4f& pos, const Vec4f& dir, const WavelengthInfo& wl,
		SpectralVector& value_out, float& pdf_out) const override;
	float pdf(const Vec4f& pos, const Vec4f& a, const Vec4f& b, float wavelength) const override;
	void evaluate(const Vec4f& pos, const Vec4f& a, const Vec4f& b, const WavelengthInfo& wl, bool flag, SpectralVector& value_out,
		float& pdf_out) const override;

	static float density(float cos_theta) { return 0.0596831f * (1 + cos_theta * cos_theta); } // 3 / (16 pi)
	// The cosine for a uniform number xi by inverting the distribution (xi = 0 gives 1).
	static float sampleCosine(float xi);
};


// A 1801-entry table over the scattering angle in [0, pi] as a piecewise-constant distribution
// of theta: weight i is table[i] times the larger sine at the ends of its 0.1 degree step (the
// last weight is 0).
void buildMiePhaseDistribution(const float* table, Distribution1D& distribution_out);


// A tabulated Mie phase function per table wavelength (390 + 31 k nm); the nearest table serves
// each wavelength. Its pdf is infinite exactly along and against the given direction.
class MiePhaseFunction : public PhaseFunction
{
public:
	static constexpr int NUM_TABLES = 11;
	static constexpr int NUM_BINS = 1801;

	// tables: NUM_TABLES x NUM_BINS values.
	explicit MiePhaseFunction(const float (*tables)[NUM_BINS]);

	Vec4f sampleDirection(Vec4f& dir_out, PathSampler& sampler, const Vec4f& pos, const Vec4f& dir, const WavelengthInfo& wl,
		SpectralVector& value_out, float& pdf_out) const override;
	float pdf(const Vec4f& pos, const Vec4f& a, const Vec4f& b, float wavelength) const override;
	void evaluate(const Vec4f& pos, const Vec4f& a, const Vec4f& b, const WavelengthInfo& wl, bool flag, SpectralVector& value_out,
		float& pdf_out) const override;
	// True for the tabulated kinds.
	virtual bool isTabulated() const { return true; }

	// The table nearest to the wavelength (nm), 0..10.
	static int tableIndex(float wavelength);
	const Distribution1D& distribution(float wavelength) const { return distributions[tableIndex(wavelength)]; }

	Distribution1D distributions[NUM_TABLES];
};


class MieHazePhaseFunction final : public MiePhaseFunction
{
public:
	MieHazePhaseFunction();
	std::string getName() const override { return "mie_haze"; }
};


class MieCumulusPhaseFunction final : public MiePhaseFunction
{
public:
	MieCumulusPhaseFunction();
	std::string getName() const override { return "mie_cumulus"; }
};
