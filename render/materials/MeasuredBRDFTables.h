#pragma once

#include "core/SpectralVector.h"
#include "core/Vec4f.h"
#include "graphics/Colour3f.h"

#include <cstdint>
#include <string>
#include <vector>

// Measured reflectance tables for the measured-BRDF material: the RGB half-angle layout
// ("binary" files: 90 x 90 x 180 bins of double-precision red, green and blue planes) and the
// spectral table of our own "brdf" files. Both are isotropic and read-only after loading.

class RGBBRDFTable
{
public:
	static constexpr int32_t NUM_BINS = 90 * 90 * 180;

	// The nearest bin's colour for unit local directions a and b (z along the normal), scaled to
	// reflectance and clamped below at 0.
	Colour3f lookup(const Vec4f& a, const Vec4f& b) const;

	// NUM_BINS x (red, green, blue), bin k = i_pd + 180 i_td + 16200 i_th.
	std::vector<float> values;
};

class SpectralBRDFTable
{
public:
	// Interpolated reflectance for polar angles theta_a, theta_b in [0, pi/2], the azimuth
	// difference phi (any value: folded into [0, pi]) and eight wavelengths in nm; 0 for a
	// wavelength outside [lambda_min, lambda_max].
	void lookup(float theta_a, float theta_b, float phi, const SpectralVector& wavelengths, SpectralVector& out) const;

	int32_t n_in;
	int32_t n_out;
	int32_t n_phi;
	float lambda_min;
	float lambda_max;
	int32_t n_lambda;
	float lambda_scale; // (n_lambda - 1) / (lambda_max - lambda_min)
	std::vector<float> values; // ((i n_out + o) n_phi + p) n_lambda + l
};

// Both throw Veltra::Exception with a message naming the file. Nothing is allocated from the
// header before it is checked against the size of the file.
void loadRGBBRDFTable(const std::string& path, RGBBRDFTable& table_out);
void loadSpectralBRDFTable(const std::string& path, SpectralBRDFTable& table_out);
