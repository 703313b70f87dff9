#pragma once

#include "core/RefCounted.h"
#include "core/SpectralVector.h"
#include "core/Vec4f.h"

#include <cstdint>
#include <string>
#include <vector>

class PathSampler;
class PhaseFunction;
class Spectrum;
class WavelengthInfo;


// A function of one variable sampled at regular steps, linearly interpolated and held at its
// end values outside the range. An end below the start makes the table run downwards.
class TabulatedFunction
{
public:
	TabulatedFunction() : num_values(0), start(0), end(0), inv_step(0) {}
	TabulatedFunction(const std::vector<float>& values, float start, float end);

	float eval(float x) const;
	bool empty() const { return num_values == 0; }

	std::vector<float> values;
	int32_t num_values;
	float start;
	float end;
	float inv_step; // (N - 1) / (end - start)
};


// A participating medium: the volume inside a closed surface. Built by the scene loader,
// read-only and shared by all render threads afterwards; every query uses only the caller's
// sampler and outputs.
class Medium : public RefCounted
{
public:
	// With a table the IOR is its value at 550 nm; else a non-zero Cauchy B builds a 64-entry
	// table over 389..701 nm from n = max(1, A + B / lambda_um^2) and the IOR stays A.
	Medium(const std::string& name, int32_t precedence, bool scattering_varies, float ior, float cauchy_b_coeff,
		const PhaseFunction* phase_function, bool fast_sss, const TabulatedFunction* ior_table);
	virtual ~Medium();

	// Distance to the next scattering event; at least max_dist when the ray reaches the surface
	// there. weight: transmittance (or scattering times transmittance) over its pdf.
	virtual float sampleScatterDistance(const Vec4f& origin, const Vec4f& dir, const WavelengthInfo& wl, PathSampler& sampler,
		float max_dist, SpectralVector& weight_out, bool start_in_medium, float& fwd_pdf_out, float& rev_pdf_out) const = 0;
	// Transmittance over [0, dist] from origin along dir, with the pdfs of the far end
	// (getting through, or scattering there when end_in_medium) and of the near end.
	virtual void evalTransmittance(const Vec4f& origin, const Vec4f& dir, float dist, const WavelengthInfo& wl, bool single_wavelength,
		PathSampler& sampler, SpectralVector& transmittance_out, bool start_in_medium, bool end_in_medium, float& fwd_pdf_out,
		float& rev_pdf_out) const = 0;
	virtual float getMaxAlbedo(const Vec4f& pos, const WavelengthInfo& wl) const = 0;
	virtual void evalScatteringCoeff(const Vec4f& pos, const WavelengthInfo& wl, SpectralVector& coeff_out) const;
	virtual float evalScatteringCoeffAtWavelength(float wavelength, const Vec4f& pos) const;
	virtual float getMajorantExtinction(const Vec4f& origin, const Vec4f& dir, const WavelengthInfo& wl) const;
	virtual void evalDiffusionTransmittance(const Vec4f& pos, float unused, float dist, const WavelengthInfo& wl,
		SpectralVector& attenuation_out) const;
	virtual void evalEmission(SpectralVector& emission_out) const;
	// The Cauchy B coefficient (um^2) the medium was built with; 0 for media without one.
	virtual float getCauchyB() const { return 0.f; }
	// The absorption coefficient spectrum (1/length) when it is the same everywhere in space,
	// else null (read as no absorption). Owned by the medium.
	virtual const Spectrum* getConstantAbsorptionSpectrum() const { return nullptr; }

	// The index at a wavelength in nm: the constant IOR, or the dispersion table's value.
	float iorAtWavelength(float wavelength) const { return dispersive ? ior_table.eval(wavelength) : ior; }

	float ior; // at 550 nm when it varies with wavelength
	// Not owned: phase functions are built with the scattering media; null for a medium that only
	// absorbs.
	const PhaseFunction* phase_function;
	TabulatedFunction ior_table; // over wavelength in nm; empty for a constant IOR
	std::string name;
	int32_t precedence;
	int32_t reserved; // -1
	bool scattering_varies; // a scattering event keeps only one wavelength
	bool dispersive;        // the IOR varies with wavelength
	bool fast_sss;
};


// Empty space: transmits everything, never scatters. The world's outermost medium.
class VoidMedium final : public Medium
{
public:
	VoidMedium();

	// Returns the largest float and writes nothing.
	float sampleScatterDistance(const Vec4f& origin, const Vec4f& dir, const WavelengthInfo& wl, PathSampler& sampler, float max_dist,
		SpectralVector& weight_out, bool start_in_medium, float& fwd_pdf_out, float& rev_pdf_out) const override;
	void evalTransmittance(const Vec4f& origin, const Vec4f& dir, float dist, const WavelengthInfo& wl, bool single_wavelength,
		PathSampler& sampler, SpectralVector& transmittance_out, bool start_in_medium, bool end_in_medium, float& fwd_pdf_out,
		float& rev_pdf_out) const override;
	float getMaxAlbedo(const Vec4f& pos, const WavelengthInfo& wl) const override;
};


// The media that contain a path's current point, at most four, sorted by ascending precedence
// (equal precedences in arrival order); the last one is the current medium. Holds no
// references. One per path, owned by one thread.
class MediumStack
{
public:
	static constexpr int MAX_MEDIA = 4;

	MediumStack() : size(0) {}

	// Inserts after every entry of equal or lower precedence; false (unchanged) when full.
	// Inline: the walks fill a vertex's stack at every start.
	bool push(const Medium* medium)
	{
		if(size >= MAX_MEDIA)
			return false;
		int64_t i = 0;
		while(i < size && media[i]->precedence <= medium->precedence)
			++i;
		for(int64_t j = size; j > i; --j)
			media[j] = media[j - 1];
		media[i] = medium;
		++size;
		return true;
	}
	// Removes the medium; false when it is not held (unchanged) or when it was the last one
	// (removed all the same).
	bool remove(const Medium* medium);
	// Removes the current (last) medium; false when the stack then is empty or already was.
	bool pop();

	bool contains(const Medium* medium) const;
	const Medium* current() const { return size ? media[size - 1] : nullptr; }

	int64_t size;
	const Medium* media[MAX_MEDIA];
};
