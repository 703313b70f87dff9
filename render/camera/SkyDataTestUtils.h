#pragma once

// Helpers for tests that need sky data files (header-only; not used by the programs): small
// synthetic files made from a known function, written under a test directory.

#include "render/camera/SkyDataFile.h"
#include "core/FileUtils.h"
#include "core/Vec4f.h"
#include "core/StringUtils.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace SkyDataTest
{

const int GRID = 40;
const int BINS = 32;

// The cell of a bw x bh latitude-longitude grid a unit direction falls in: u = 1 - phi/2pi
// across, v = theta/pi down, as the environment samplers lay out their grids.
inline int latLongCell(const Vec4f& dir, int bw, int bh)
{
	const double two_pi = 2 * 3.14159265358979;
	double phi = std::atan2((double)dir.y, (double)dir.x);
	if(phi < 0)
		phi += two_pi;
	const double u = 1 - phi / two_pi, v = std::acos(std::max(-1.0, std::min(1.0, (double)dir.z))) / (two_pi / 2);
	return std::min(bw - 1, (int)(u * bw)) + bw * std::min(bh - 1, (int)(v * bh));
}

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

typedef std::vector<uint8_t> Bytes;

inline void append(Bytes& b, const void* p, size_t n)
{
	const uint8_t* q = (const uint8_t*)p;
	b.insert(b.end(), q, q + n);
}
inline void appendU32(Bytes& b, uint32_t x) { append(b, &x, 4); }

inline Bytes floatBytes(const AlignedVector<float, 64>& data) { return Bytes((const uint8_t*)data.data(), (const uint8_t*)(data.data() + data.size())); }

// The payload of versions 1 and 2: the size prefix, then the zlib stream.
inline Bytes zlibPayload(const Bytes& raw, uint32_t size_prefix)
{
	uLongf len = compressBound((uLong)raw.size());
	Bytes out(4 + len);
	std::memcpy(out.data(), &size_prefix, 4);
	compress2(out.data() + 4, &len, raw.data(), (uLong)raw.size(), 6);
	out.resize(4 + len);
	return out;
}

// A compressed sky data file of any version around the given (unscrambled) payload.
inline Bytes skyFileBytes(uint32_t version, const SkyDataFile& r, const Bytes& payload, bool with_ground)
{
	Bytes b;
	appendU32(b, 0x11AA0077);
	appendU32(b, version);
	appendU32(b, r.xres);
	appendU32(b, r.yres);
	appendU32(b, r.num_wavelengths);
	if(version >= 3)
	{
		append(b, &r.start_wavelength, 8);
		append(b, &r.end_wavelength, 8);
	}
	std::vector<uint32_t> words;
	StringUtils::encodeScrambledString((const char*)payload.data(), (uint32_t)payload.size(), words);
	appendU32(b, (uint32_t)words.size());
	append(b, words.data(), 4 * words.size());
	append(b, r.sun.data(), 4 * r.sun.size());
	if(with_ground)
		append(b, r.ground.data(), 4 * r.ground.size());
	return b;
}

// A version-1 file of the record: zlib, no wavelength range, no ground.
inline void writeVersion1SkyFile(const SkyDataFile& r, const std::string& path)
{
	const Bytes raw = floatBytes(r.data);
	const Bytes file = skyFileBytes(1, r, zlibPayload(raw, (uint32_t)raw.size()), false);
	FileUtils::createDirsForPath(path);
	FileUtils::writeEntireFile(path, file.data(), file.size());
}

} // namespace SkyDataTest
