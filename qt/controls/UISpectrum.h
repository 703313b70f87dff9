#pragma once

// The editable spectrum of a UI channel. It lives in the controls library, below the node model
// that holds it, so the spectrum dialog can edit it in place.

#include "sdk/Spectrum.h"
#include "core/RefCounted.h"
#include "core/Reference.h"

// One spectrum per kind, all kept at once.
class UISpectrum : public RefCounted
{
public:
	UISpectrum();

	// Null does nothing.
	void setFromSDK(const Veltra::Spectrum* spectrum);
	// A new spectrum of `kind`; throws Veltra::Exception for an unknown kind.
	Veltra::SpectrumRef toSDK() const;

	int kind; // the scene-description spectrum type id
	Reference<Veltra::BlackBodySpectrum> blackBody;
	Reference<Veltra::PeakSpectrum> peak;
	Reference<Veltra::RGBSpectrum> rgb; // no component above 1; the colour is rgb * rgbGain
	Reference<Veltra::RegularSpectrum> regular;
	Reference<Veltra::UniformSpectrum> uniform;
	double rgbGain;
	// The loaded colour that was split into rgb and rgbGain. Dividing and multiplying again may
	// be off in the last digit, so while the split values are untouched this one is built.
	Reference<Veltra::RGBSpectrum> rgbBeforeSplit;
};
typedef Reference<UISpectrum> UISpectrumRef;
