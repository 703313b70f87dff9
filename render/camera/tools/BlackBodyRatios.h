#pragma once

// The colour of a black body through the spectral core's CIE 1931 colour-matching table:
// Planck's law sampled at the centre of each of the 64 bins (390..700 nm), summed against the
// bin's X, Y, Z weights. Shared by the table generator and its test.

#include "render/spectral/SpectralTables.h"

#include <cmath>

namespace BlackBody
{

const int TABLE_SIZE = 256;
const double MIN_TEMPERATURE = 1000.0;  // kelvin, row 0
const double MAX_TEMPERATURE = 10000.0; // kelvin, row 255

inline double rowTemperature(int row) { return MIN_TEMPERATURE + row * (MAX_TEMPERATURE - MIN_TEMPERATURE) / (TABLE_SIZE - 1); }

// Spectral radiance up to a constant factor (the ratios do not need it): wavelength in nm.
inline double planck(double wavelength_nm, double temperature)
{
	const double c2 = 1.438776877e-2; // second radiation constant h c / k, m K
	const double l = wavelength_nm * 1e-9;
	return 1.0 / (l * l * l * l * l * std::expm1(c2 / (l * temperature)));
}

// X/Y and Z/Y of a black body at the given temperature (kelvin).
inline void ratios(double temperature, double& x_over_y, double& z_over_y)
{
	double X = 0, Y = 0, Z = 0;
	for(int bin = 0; bin < 64; ++bin)
	{
		const double wavelength = 390.0 + (bin + 0.5) * (310.0 / 64);
		const double p = planck(wavelength, temperature);
		const float* w = XYZColourMatchingTable[bin];
		X += p * w[0];
		Y += p * w[1];
		Z += p * w[2];
	}
	x_over_y = X / Y;
	z_over_y = Z / Y;
}

} // namespace BlackBody
