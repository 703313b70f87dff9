#pragma once

#include "render/spectral/AllowedPathRoots.h"
#include "render/spectral/SpectrumKinds.h"

#include <memory>
#include <string>
#include <unordered_map>

// The complex refractive index n + ik of one nk data file, resampled to 65 regular samples at
// 390 + 4.84375 i nm (i = 0..64) so that a material reads n and k with two row loads each.
class NKData
{
public:
	RegularSpectrum n; // real part of the refractive index
	RegularSpectrum k; // extinction coefficient
};

// Cache of nk data files, keyed by canonical path. Filled on the scene-loading thread only
// (no lock); entries stay until the cache is destroyed, so an edited file is seen only by a
// new cache.
//
// nk file: numbers separated by any whitespace: the unit code (1 = electronvolts, the only one
// supported), the photon energies of the first and last rows, the number of intervals N, then
// N + 1 rows "n k" at evenly spaced energies. Text after the last row is ignored.
class ComplexIOR
{
public:
	explicit ComplexIOR(const std::string& data_dir);
	virtual ~ComplexIOR();

	// The data of the file (relative to data_dir, or absolute); valid while this cache lives.
	// Throws Veltra::Exception: the file error, "parse failed." or "Only spectral units of eV
	// supported right now.". Nothing is cached for a failed file.
	const NKData* getNKData(const std::string& path);

	// Reads and resamples one file (the path as given). Throws as getNKData.
	static std::unique_ptr<NKData> loadNKDataFile(const std::string& path);

	// For scenes from outside: only files inside these directories are read. Empty: any file.
	void setAllowedRoots(const AllowedPathRoots& roots) { allowed_roots = roots; }

	std::string data_dir;
	std::unordered_map<std::string, std::unique_ptr<NKData>> nk_cache;
	AllowedPathRoots allowed_roots;
};
