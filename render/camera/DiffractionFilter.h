#pragma once

#include "core/RefCounted.h"
#include "core/Reference.h"
#include "render/geometry/Distribution2D.h"

class Aperture;
class SpectralVector;
class WavelengthInfo;
template <class V, class Traits> class ImageMap;
class FloatComponentValueTraits;
typedef ImageMap<float, FloatComponentValueTraits> ImageMapFloat;


// The Fraunhofer far field of the lens opening: the windowed power spectrum of the aperture,
// padded to twice the lens diameter, as an N x N map and a distribution over it.
//
// Texel column j, row i stands for the deflection sines x = (j/N - 0.5) s, y = (0.5 - i/N) s
// with s = lambda N / (2 r paddingFactor): one texel is lambda / (4 r) in sine, so the pattern
// widens in proportion to the wavelength. Immutable once built; evaluate and the
// distribution are read by all render threads without locks.
class DiffractionFilter : public RefCounted
{
public:
	static const int SIZE = 4096; // N

	// Builds the pattern of the aperture (about 270 MB while the transform runs). With
	// write_preview the padded aperture and the normalised pattern are written as EXR files
	// to the working directory.
	DiffractionFilter(double lens_radius, const Reference<Aperture>& aperture, bool write_preview);
	~DiffractionFilter();

	// The density of the deflection sines (x, y) for each of the eight wavelengths, with
	// respect to area in the sine plane: integrates to 1 over the plane at every wavelength.
	// Allocates nothing.
	void evaluate(double x, double y, const WavelengthInfo& wavelengths, SpectralVector& weights_out) const;

	// The width in sine of the whole filter at a wavelength in nm.
	double sineExtent(double wavelength_nm) const { return wavelength_nm * 1.0e-9 * SIZE / (2.0 * lensRadius * paddingFactor); }

	double lensRadius;    // m
	double paddingFactor; // 2: the padded aperture map is twice as wide as the lens diameter
	Distribution2D distribution; // over filterImage, rows from the top
	Reference<ImageMapFloat> filterImage; // N x N, one channel: the windowed power spectrum
};


// The power spectrum of an N x N single-channel map (N a power of two, at least 4), with the
// zero frequency moved to texel (N/2, N/2): out(x, y) = |F((x + N/2) mod N, (y + N/2) mod N)|^2.
// Throws Veltra::Exception for other sizes.
Reference<ImageMapFloat> computeDiffractionFilterImage(const ImageMapFloat& map);
