#pragma once

#include "render/spectral/Spectrum.h"
#include "render/spectral/WavelengthInfo.h"
#include "core/AllocatorBackedVector.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The concrete render spectra. All hold 32-bit floats, wavelengths in nm. scale() changes a
// spectrum in place and, like the table builders, is for the loading thread only.


// The same value at every wavelength.
class UniformSpectrum : public Spectrum
{
public:
	explicit UniformSpectrum(float v) : value_(v) {}

	int getType() const override { return UniformSpectrumType; }
	float value(float wavelength) const override { return value_; }
	void evaluate(const WavelengthInfo& wl, SpectralVector& out) const override;
	bool isZero() const override;
	bool isConstant() const override { return true; }
	bool isNearlyConstant() const override { return true; }
	Colour3f toRGB() const override { return Colour3f(value_, value_, value_); }

	void scale(float factor) { value_ *= factor; }

	// "def evalConstantSpectrum_<name>_<suffix>(SpectralVector wavelengths) SpectralVector : ..."
	std::string emitSorvelCode(const std::string& name, const std::string& suffix) const;

	float getValue() const { return value_; }

private:
	float value_;
};


// A linear RGB colour, spread over wavelength by the RGB basis spectra.
class alignas(16) RGBSpectrum : public Spectrum
{
public:
	RGBSpectrum(float r, float g, float b) : rgb{ r, g, b, 0.f } {}

	int getType() const override { return RGBSpectrumType; }
	float value(float wavelength) const override;
	void evaluate(const WavelengthInfo& wl, SpectralVector& out) const override;
	bool isZero() const override;
	bool isNearlyConstant() const override;
	Colour3f toRGB() const override { return Colour3f(rgb[0], rgb[1], rgb[2]); }

	void scale(float factor);

	alignas(16) float rgb[4]; // r, g, b and a lane held at 0
};


// Planck's law at a temperature in kelvin, times a gain; W/(sr m^3).
class BlackBodySpectrum : public Spectrum
{
public:
	BlackBodySpectrum(float temperature_, float gain_) : temperature(temperature_), gain(gain_) {}

	int getType() const override { return BlackBodySpectrumType; }
	float value(float wavelength) const override;
	void evaluate(const WavelengthInfo& wl, SpectralVector& out) const override;
	bool isZero() const override;
	Colour3f toRGB() const override { return spectrumToRGB(*this); }

	void scale(float factor) { gain *= factor; }

	// Throws Veltra::Exception: there is no GPU form.
	std::string emitSorvelCode(const std::string& name, const std::string& suffix) const;

	float temperature; // K
	float gain;
};


// peak_value on [peak_min, peak_max] (both ends included), base_value elsewhere.
class PeakSpectrum : public Spectrum
{
public:
	PeakSpectrum(float peak_min_, float peak_max_, float peak_value_, float base_value_)
	:	peak_min(peak_min_), peak_max(peak_max_), peak_value(peak_value_), base_value(base_value_) {}

	int getType() const override { return PeakSpectrumType; }
	float value(float wavelength) const override;
	void evaluate(const WavelengthInfo& wl, SpectralVector& out) const override;
	bool isZero() const override { return false; }
	Colour3f toRGB() const override { return spectrumToRGB(*this); }

	// Scales the peak only; the base stays.
	void scale(float factor) { peak_value *= factor; }

	std::string emitSorvelCode(const std::string& name, const std::string& suffix) const;

	float peak_min, peak_max; // nm
	float peak_value;
	float base_value;
};


// n = 8b + 1 equally spaced samples over 390..700 nm (b a power of two; the renderer uses
// 65), tabulated so that the eight lanes of a sample are two aligned row loads and one
// interpolation weight: b + 1 rows of 8 floats, row i < b lane j = sample i + b j,
// row b lane j = sample b (j + 1). Lane j's rows are thus the samples of stratum j.
class RegularSpectrum : public Spectrum
{
public:
	// Empty: reads as zero until buildTables.
	RegularSpectrum() : bins_per_lane(0), intervals(0), lane_mask(0), lane_shift(0) {}

	int getType() const override { return RegularSpectrumType; }
	float value(float wavelength) const override;
	void evaluate(const WavelengthInfo& wl, SpectralVector& out) const override;
	bool isZero() const override;
	bool isConstant() const override;
	bool isNearlyConstant() const override;
	Colour3f toRGB() const override { return spectrumToRGB(*this); }

	// Replaces the table by one of the given samples. Throws Veltra::Exception when n is not
	// 8b + 1 with b a power of two. Should allocation fail, the old table stays.
	void buildTables(const float* samples, size_t n);

	// The source sampled at 390 + 4.84375 i nm, i = 0..64.
	void fromSpectrum(const Spectrum& source);

	// The table row of the lanes' common stratum offset, without interpolation: lane j holds
	// the sample at or just below lane j's wavelength. Zero before buildTables. Inline: the
	// sky reads three per radiance.
	inline SpectralVector rowAt(const WavelengthInfo& wl) const;

	int getBinsPerLane() const { return bins_per_lane; }
	// Row i (0..b) of 8 lane values, 32-byte aligned.
	const float* getRow(int i) const { return table.data() + 8 * i; }
	size_t getTableSize() const { return table.size(); }

private:
	AllocatorBackedVector<float, 32> table;
	int32_t bins_per_lane; // b
	int32_t intervals;     // 8b
	int32_t lane_mask;     // b - 1
	int32_t lane_shift;    // log2 b
};


SpectralVector RegularSpectrum::rowAt(const WavelengthInfo& wl) const
{
	if(table.size() == 0)
		return SpectralVector(0.f);
	const int r = std::min((int)((float)bins_per_lane * wl.stratum_offset), bins_per_lane - 1);
	return SpectralVector(_mm_load_ps(table.data() + 8 * r), _mm_load_ps(table.data() + 8 * r + 4));
}


// Linear between (wavelength, value) pairs, zero at and below the first wavelength and above
// the last.
class IrregularSpectrum : public Spectrum
{
public:
	// Pairs in ascending wavelength (nm).
	IrregularSpectrum(const double* wavelengths, const double* values, size_t count);

	int getType() const override { return IrregularSpectrumType; }
	float value(float wavelength) const override;
	void evaluate(const WavelengthInfo& wl, SpectralVector& out) const override;
	bool isZero() const override { return false; }
	Colour3f toRGB() const override { return spectrumToRGB(*this); }

	void scale(float factor);

	// Throws Veltra::Exception: there is no GPU form.
	std::string emitSorvelCode(const std::string& name, const std::string& suffix) const;

	std::vector<std::pair<float, float>> points; // (wavelength, value)
};


// n values spaced evenly from start to end nm, linear between them. Beyond the last value
// the last is returned; before the first the line through the first two is continued.
class SpectrumGraph : public Spectrum
{
public:
	// n zero values.
	SpectrumGraph(float start, float end, int n);
	// The source sampled at start + (end - start) i / (n - 1), i = 0..n-1.
	SpectrumGraph(const Spectrum& source, float start, float end, int n);
	// n values copied.
	SpectrumGraph(float start, float end, int n, const float* values);

	int getType() const override { return SpectrumGraphType; }
	float value(float wavelength) const override;
	void evaluate(const WavelengthInfo& wl, SpectralVector& out) const override;
	bool isZero() const override { return false; }
	Colour3f toRGB() const override { return spectrumToRGB(*this); }

	// The sample at or before the wavelength, without interpolation; the first sample before
	// the start, the last beyond the end.
	float valueNearest(float wavelength) const;

	// A constant array "data_<name>_<suffix>" of the values and the evaluation function.
	std::string emitSorvelCode(const std::string& name, const std::string& suffix) const;

	float start, end; // nm
	float step;       // (end - start) / (n - 1)
	float inv_step;
	int32_t n;
	std::vector<float> values;

private:
	void initSpacing();
};
