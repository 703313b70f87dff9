#pragma once

// Helpers for tests that need sky data files (header-only; not used by the programs): small
// synthetic files made from a known function, written under a test directory.

#include "render/camera/SkyDataFile.h"
#include "core/FileUtils.h"
#include "core/StringUtils.h"

#include <functional>
#include <string>

namespace SkyDataTest
{

const int GRID = 40;
const int BINS = 32;

// Radiance of file n at zenith row x, azimuth column i (from the sun), wavelength bin j.
typedef std::function<float(int n, int x, int i, int j)> SkyFunction;

// Sun radiance and ground irradiance of file n in bin j.
typedef std::function<float(int n, int j)> BinFunction;

// A varied sky: rises with the file index, the bin, the azimuth from the sun and the zenith
// angle, never twice the same value in one file.
inline float variedSky(int n, int x, int i, int j)
{
	return (1.f + 0.05f * (float)n) * (0.5f + 0.01f * (float)j + 0.3f * (float)i / 39.f + 0.2f * (float)(x * x) / (39.f * 39.f));
}

inline float variedSun(int n, int j) { return 2.0e5f * (1.f + 0.01f * (float)j) * (1.f - 0.004f * (float)n); }
inline float variedGround(int n, int j) { return 3.f + 0.1f * (float)j + 0.02f * (float)n; }

inline SkyDataFile makeRecord(int n, const SkyFunction& sky, const BinFunction& sun, const BinFunction& ground)
{
	SkyDataFile r;
	r.xres = GRID;
	r.yres = GRID;
	r.num_wavelengths = BINS;
	r.data.resize(GRID * GRID * BINS);
	for(int x = 0; x < GRID; ++x)
		for(int i = 0; i < GRID; ++i)
			for(int j = 0; j < BINS; ++j)
				r.data[j + BINS * (i + GRID * x)] = sky(n, x, i, j);
	for(int j = 0; j < BINS; ++j)
	{
		r.sun.push_back(sun(n, j));
		r.ground.push_back(ground(n, j));
	}
	return r;
}

inline std::string skyFilePath(const std::string& base_dir, int n)
{
	return base_dir + "/data/skydata/skydata_" + StringUtils::toString((int32_t)n) + ".sky";
}

// Writes the files of the given indices under base_dir/data/skydata.
inline void writeSkyFiles(const std::string& base_dir, std::initializer_list<int> indices, const SkyFunction& sky = variedSky,
	const BinFunction& sun = variedSun, const BinFunction& ground = variedGround)
{
	FileUtils::createDirsForPath(skyFilePath(base_dir, 0));
	for(int n : indices)
		writeSkyData(makeRecord(n, sky, sun, ground), skyFilePath(base_dir, n));
}

} // namespace SkyDataTest
