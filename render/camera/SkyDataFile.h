#pragma once

#include "core/AlignedVector.h"

#include <cstdint>
#include <string>
#include <vector>


// Tabulated sky radiance of one sun position, as the captured sky model reads it: the sky of
// the upper hemisphere on a grid of zenith rows and azimuth columns (relative to the sun's
// azimuth) at a number of wavelength bins, the radiance of the sun's disk, and the sky's
// irradiance on horizontal ground.
//
// Row x lies at zenith angle (x / (xres - 1)) pi/2, column i at azimuth (i / (yres - 1)) pi from
// the sun; bin j covers 390 + 9.6875 j to 390 + 9.6875 (j + 1) nm (for 32 bins). Radiance is in
// W / (m^2 sr m), irradiance in W / (m^2 m).
struct SkyDataFile
{
	SkyDataFile() : xres(0), yres(0), num_wavelengths(0), start_wavelength(390.0), end_wavelength(700.0) {}

	uint32_t xres; // zenith rows
	uint32_t yres; // azimuth columns
	uint32_t num_wavelengths; // bins

	// nm; stored by the compressed format from version 3 on, read by nobody.
	double start_wavelength, end_wavelength;

	// Bin j of row x, column i at j + num_wavelengths (i + yres x). Its length comes from the
	// file's payload, not from the counts: users check it.
	AlignedVector<float, 64> data;
	std::vector<float> sun; // num_wavelengths values
	std::vector<float> ground; // num_wavelengths values (empty from a version-1 or raw file)
};


// The compressed sky data file (".sky"), versions 1 to 3: a header, the data compressed
// (zlib with a size prefix up to version 2, one Zstandard frame from version 3) and scrambled
// into 32-bit words, then the sun and (from version 2) the ground values. Throws
// Veltra::Exception naming the file when it cannot be read, is damaged or ends early.
SkyDataFile readSkyData(const std::string& path);

// Always version 3, compressed at Zstandard level 22; prints the compression time and sizes
// on the console.
void writeSkyData(const SkyDataFile& record, const std::string& path);

// The generator's raw file (".raw_sky_data"): the three counts, the data and the sun values as
// they are in memory, without magic number, version or ground.
SkyDataFile readRawSkyData(const std::string& path);
void writeRawSkyData(const SkyDataFile& record, const std::string& path);
