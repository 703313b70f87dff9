#pragma once

#include "core/RefCounted.h"
#include "core/Reference.h"
#include "graphics/Colour3f.h"

class SpectralVector;
class WavelengthInfo;
namespace Veltra { class Spectrum; }


// A render-side spectrum over 390 to 700 nm, wavelengths in nm. Built and released on the
// scene-loading thread (the count is not atomic); read-only, and safe to read from every
// render thread at once, afterwards.
class Spectrum : public RefCounted
{
public:
	enum Type
	{
		BlackBodySpectrumType = 0,
		PeakSpectrumType = 1,
		RGBSpectrumType = 2,
		RegularSpectrumType = 3,
		IrregularSpectrumType = 4,
		UniformSpectrumType = 5,
		SpectrumGraphType = 6
	};

	virtual ~Spectrum() {}

	virtual int getType() const = 0;

	// The spectrum at one wavelength in nm.
	virtual float value(float wavelength) const = 0;

	// The values at the sample's eight wavelengths. Called per path vertex: no allocation.
	virtual void evaluate(const WavelengthInfo& wl, SpectralVector& out) const = 0;

	// Photometric luminance: 200 steps of 1.55 nm from 390 nm, weighted by Ȳ, times 683 lm/W.
	virtual float luminance() const;

	virtual bool isZero() const = 0;
	// The same value at every wavelength.
	virtual bool isConstant() const { return false; }
	// All values close to each other.
	virtual bool isNearlyConstant() const { return false; }

	// Linear RGB.
	virtual Colour3f toRGB() const = 0;
};

typedef Reference<Spectrum> SpectrumRef;


// Linear RGB of a spectrum from 64 samples through the colour-matching table; no channel is
// negative. The toRGB of every kind that has no colour of its own.
Colour3f spectrumToRGB(const Spectrum& spectrum);

// The colour of the spectrum scaled to unit luminance (1024 samples, not clamped: a channel
// may be negative). For previews of spectra.
Colour3f spectrumToUnitLuminanceRGB(const Spectrum& spectrum);

// The eight values of a linear RGB colour at the sample's wavelengths, through the RGB basis
// spectra: lane j = r R[c] + g G[c] + b B[c] with c = 8j + bin_row. The colour is not clamped.
void rgbToSpectral(const Colour3f& rgb, const WavelengthInfo& wl, SpectralVector& out);

// A new render spectrum for a scene spectrum node, held by the returned reference.
// Throws Veltra::Exception for a node kind the renderer does not know and for a regular
// spectrum of fewer than two values.
SpectrumRef convertSpectrum(const Veltra::Spectrum& node);
