#pragma once

#include "sdk/SDKMemory.h"
#include "sdk/VeltraVector.h"
#include "core/ThreadSafeRefCounted.h"
#include "core/Reference.h"

#include <cstdint>

struct XXH64_state_s;
typedef struct XXH64_state_s XXH64_state_t;

namespace Veltra
{

class OStream;

// A spectrum of the scene description. Wavelengths are in metres.
class Spectrum : public ThreadSafeRefCounted, public SDKHeapAllocated
{
public:
	enum Type
	{
		BlackBodySpectrumType = 0,
		PeakSpectrumType = 1,
		RGBSpectrumType = 2,
		RegularSpectrumType = 3,
		UniformSpectrumType = 4
	};

	virtual ~Spectrum() {}
	virtual void writeXML(OStream& stream, uint32_t depth) const = 0;
	virtual int getType() const = 0;
	virtual Reference<Spectrum> clone() const = 0;
	// Feeds the defining numbers, as raw little-endian bytes, to the running hash.
	virtual void appendToHash(XXH64_state_t* hash_state) const = 0;
};

// A colour; the renderer raises each component, clamped below at 0, to the power gamma.
class RGBSpectrum : public Spectrum
{
public:
	RGBSpectrum(const double* rgb, double gamma);
	RGBSpectrum(double r, double g, double b, double gamma);

	virtual void writeXML(OStream& stream, uint32_t depth) const override;
	virtual int getType() const override { return RGBSpectrumType; }
	virtual Reference<Spectrum> clone() const override;
	virtual void appendToHash(XXH64_state_t* hash_state) const override;

	double rgb[3];
	double gamma;
};

// The same value at every wavelength.
class UniformSpectrum : public Spectrum
{
public:
	explicit UniformSpectrum(double value);

	virtual void writeXML(OStream& stream, uint32_t depth) const override;
	virtual int getType() const override { return UniformSpectrumType; }
	virtual Reference<Spectrum> clone() const override;
	virtual void appendToHash(XXH64_state_t* hash_state) const override;

	double value;
};

// Black-body emission at a temperature in kelvin, scaled by gain.
class BlackBodySpectrum : public Spectrum
{
public:
	BlackBodySpectrum(double temperature, double gain);

	virtual void writeXML(OStream& stream, uint32_t depth) const override;
	virtual int getType() const override { return BlackBodySpectrumType; }
	virtual Reference<Spectrum> clone() const override;
	virtual void appendToHash(XXH64_state_t* hash_state) const override;

	double temperature;
	double gain;
};

// peak_value on [peak_min, peak_min + peak_width], base_value elsewhere.
class PeakSpectrum : public Spectrum
{
public:
	PeakSpectrum(double peak_min, double peak_width, double peak_value, double base_value);

	virtual void writeXML(OStream& stream, uint32_t depth) const override;
	virtual int getType() const override { return PeakSpectrumType; }
	virtual Reference<Spectrum> clone() const override;
	virtual void appendToHash(XXH64_state_t* hash_state) const override;

	double peak_min;
	double peak_width;
	double peak_value;
	double base_value;
};

// Samples spaced evenly from start to end wavelength, both ends included.
class RegularSpectrum : public Spectrum
{
public:
	RegularSpectrum(double start_wavelength, double end_wavelength, const Vector<double>& values);

	virtual void writeXML(OStream& stream, uint32_t depth) const override;
	virtual int getType() const override { return RegularSpectrumType; }
	virtual Reference<Spectrum> clone() const override;
	virtual void appendToHash(XXH64_state_t* hash_state) const override;

	double start_wavelength;
	double end_wavelength;
	Vector<double> values;
};

typedef Reference<Spectrum> SpectrumRef;
typedef Reference<RGBSpectrum> RGBSpectrumRef;

// A table of coefficients over wavelength (rows) and a second variable (columns), row after
// row. Limits are checked by the scene parser, not here.
class TabulatedSpectralData : public ThreadSafeRefCounted, public SDKHeapAllocated
{
public:
	TabulatedSpectralData() : start_wavelength(0), end_wavelength(0), num_rows(0), num_columns(0) {}

	// Writes the content of an element the caller opened, at the content depth.
	void writeXML(OStream& stream, uint32_t depth) const;

	double start_wavelength;
	double end_wavelength;
	int32_t num_rows;
	int32_t num_columns;
	Vector<double> values;
};

} // namespace Veltra
