/*
 * Turns scene spectrum nodes into render spectra, and render spectra into luminance and linear
 * RGB. convertSpectrum picks the render kind by node type, tabulating black bodies on the way, and
 * throws for what it cannot convert. In the other direction, samples read through the virtual
 * value() are weighted with the colour-matching table and summed. rgbToSpectral goes from a colour
 * straight to the eight lanes of a sample.
 */
#include "render/spectral/Spectrum.h"

#include "render/spectral/SpectralTables.h"
#include "render/spectral/SpectrumKinds.h"
#include "render/spectral/WavelengthInfo.h"
#include "core/Exception.h"
#include "core/StringUtils.h"
#include "sdk/Spectrum.h"
#include "sdk/ValueBounds.h"

#include <cmath>
#include <vector>


float Spectrum::luminance() const
{
	// Wavelengths are rounded to float before both uses; the sum is kept in double.
	double sum = 0;
	for(int i = 0; i < 200; ++i)
	{
		const float l = (float)(390.0 + 1.55 * i);
		sum += (double)value(l) * (double)XYZColourMatchingTable[spectralBinIndex(l)][1];
	}
	return (float)(sum * 1.0586531e-6); // 683.002 lm/W times the 1.55 nm step in metres
}


// Sums the colour-matching weights times the spectrum over n samples 390 + step i nm.
static void integrateXYZ(const Spectrum& spectrum, int n, double step, double& X, double& Y, double& Z)
{
	X = Y = Z = 0;
	for(int i = 0; i < n; ++i)
	{
		const float l = (float)(390.0 + step * i);
		const double v = spectrum.value(l);
		const float* w = XYZColourMatchingTable[spectralBinIndex(l)];
		X += w[0] * v;
		Y += w[1] * v;
		Z += w[2] * v;
	}
}


Colour3f spectrumToRGB(const Spectrum& spectrum)
{
	double X, Y, Z;
	integrateXYZ(spectrum, 64, 4.84375, X, Y, Z);
	// Each row of the matrix below sums to about 1, so equal x, y and z give a grey: 0.5 in all
	// three comes out as about (0.5, 0.5, 0.5).
	const float x = (float)(X * 0.04545943120800302);
	const float y = (float)(Y * 0.04538645280567035);
	const float z = (float)(Z * 0.04553897056708973);

	const float r = 3.1465213f * x - 1.6662115f * y - 0.48017013f * z;
	const float g = -0.9955167f * x + 1.9557128f * y + 0.039769977f * z;
	const float b = 0.063587114f * x - 0.21456394f * y + 1.1508416f * z;
	// A NaN channel fails the comparison and passes through unclamped.
	return Colour3f(r < 0 ? 0.f : r, g < 0 ? 0.f : g, b < 0 ? 0.f : b);
}


Colour3f spectrumToUnitLuminanceRGB(const Spectrum& spectrum)
{
	double X, Y, Z;
	integrateXYZ(spectrum, 1024, 0.302734375, X, Y, Z);
	// Dividing by Y makes y equal to 1, which is why the middle matrix column stands alone below.
	// The spectrum needs a nonzero Y: an all-zero one gives 0/0 and NaN channels.
	const float x = (float)(X / Y);
	const float z = (float)(Z / Y);
	return Colour3f(
		3.1465213f * x - 1.6662115f - 0.48017013f * z,
		1.9557128f - 0.9955167f * x + 0.039769977f * z,
		0.063587114f * x - 0.21456394f + 1.1508416f * z);
}


void rgbToSpectral(const Colour3f& rgb, const WavelengthInfo& wl, SpectralVector& out)
{
	// With bin_row 3, k is 24 and lane 2 reads entry 26, which is bin 19. Each i is a multiple of
	// 4, so the aligned loads stay on 16-byte boundaries.
	const int k = 8 * wl.bin_row;
	const __m128 r = _mm_set1_ps(rgb.r);
	const __m128 g = _mm_set1_ps(rgb.g);
	const __m128 b = _mm_set1_ps(rgb.b);
	for(int h = 0; h < 2; ++h)
	{
		const int i = k + 4 * h;
		out.v[h] = _mm_add_ps(_mm_add_ps(
			_mm_mul_ps(r, _mm_load_ps(rgbBasisRed + i)),
			_mm_mul_ps(g, _mm_load_ps(rgbBasisGreen + i))),
			_mm_mul_ps(b, _mm_load_ps(rgbBasisBlue + i)));
	}
}


SpectrumRef convertSpectrum(const Veltra::Spectrum& node)
{
	// The casts below are unchecked, so getType() must match the node's real class.
	switch(node.getType())
	{
	case Veltra::Spectrum::BlackBodySpectrumType:
	{
		// Black bodies are tabulated: evaluating Planck's law per lane needs exp.
		const Veltra::BlackBodySpectrum& bb = static_cast<const Veltra::BlackBodySpectrum&>(node);
		// The scene reader refuses these; a host's scene is refused in the same words.
		if(!Veltra::Bounds::black_body_temperature.accepts(bb.temperature))
			throw Veltra::Exception(Veltra::Bounds::black_body_temperature.requirement() + ", found '" +
				StringUtils::doubleToString(bb.temperature) + "'.");
		const BlackBodySpectrum source((float)bb.temperature, (float)bb.gain);
		Reference<RegularSpectrum> regular = new RegularSpectrum();
		regular->fromSpectrum(source);
		return regular;
	}
	case Veltra::Spectrum::PeakSpectrumType:
	{
		const Veltra::PeakSpectrum& p = static_cast<const Veltra::PeakSpectrum&>(node);
		return new PeakSpectrum((float)p.peak_min, (float)(p.peak_min + p.peak_width), (float)p.peak_value, (float)p.base_value);
	}
	case Veltra::Spectrum::RGBSpectrumType:
	{
		const Veltra::RGBSpectrum& c = static_cast<const Veltra::RGBSpectrum&>(node);
		const float gamma = (float)c.gamma;
		float rgb[3];
		for(int i = 0; i < 3; ++i)
		{
			const float x = (float)c.rgb[i];
			// Negative and NaN components become 0 first, since pow of a negative base with a
			// fractional exponent is NaN. With gamma 2, 0.5 becomes 0.25.
			rgb[i] = std::pow(x > 0 ? x : 0.f, gamma);
		}
		return new RGBSpectrum(rgb[0], rgb[1], rgb[2]);
	}
	case Veltra::Spectrum::RegularSpectrumType:
	{
		// The samples span [start, end] in metres; the graph repeats the end values one
		// spacing beyond each end, so that it is flat just outside the sampled range.
		const Veltra::RegularSpectrum& r = static_cast<const Veltra::RegularSpectrum&>(node);
		const size_t n = r.values.size();
		if(n < 2)
			throw Veltra::Exception("Regular spectrum must have at least 2 values (has " + StringUtils::toString((uint64_t)n) + ").");
		// A single value would divide by zero here. Three values over 400 to 700 nm give d = 150
		// nm and a graph of five values from 250 to 850 nm, with the spacing unchanged.
		const double d = (r.end_wavelength - r.start_wavelength) / (double)(n - 1);
		std::vector<float> values(n + 2);
		values[0] = (float)r.values[0];
		for(size_t i = 0; i < n; ++i)
			values[i + 1] = (float)r.values[i];
		values[n + 1] = (float)r.values[n - 1];
		return new SpectrumGraph((float)((r.start_wavelength - d) * 1e9), (float)((r.end_wavelength + d) * 1e9), (int)(n + 2), values.data());
	}
	case Veltra::Spectrum::UniformSpectrumType:
		return new UniformSpectrum((float)static_cast<const Veltra::UniformSpectrum&>(node).value);
	default:
		throw Veltra::Exception("convert spectrum Error.");
	}
}
