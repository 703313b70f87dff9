#pragma once

// Keys and file names of the OpenCL program binary cache. The renderer and the program
// builder clbuild both use these, so that a file one writes is the file the other looks for.
//
// A program's binary for one device lives in
//   <cache dir>/program_cache/<HEX(key >> 58)>/<HEX(key)>_<HEX(device tag)>
// (HEX: upper case, no leading zeros). The file holds the runtime's binary and nothing else;
// an empty file is invalid. Paths are made from hashes only.

#include <cstddef>
#include <cstdint>
#include <string>

// XXH64 (seed 1) of the source, the options, the platform version and the format number 4:
// another source, option text or driver gives another key.
uint64_t computeProgramKey(const std::string& source, const std::string& options, const std::string& platform_version);

// XXH64 (seed 1) of vendor_name + "_" + device_name.
uint64_t computeDeviceTag(const std::string& vendor_name, const std::string& device_name);

// <cache dir>/program_cache
std::string programCacheDir(const std::string& cache_dir);

// <cache dir>/program_cache/<HEX(key >> 58)>: one of 64 bucket directories.
std::string programCacheBucketDir(const std::string& cache_dir, uint64_t key);

// The binary's file of one program for one device.
std::string programCacheBinaryPath(const std::string& cache_dir, uint64_t key, uint64_t device_tag);

// Writes a binary under its cache name, making the cache and bucket directories when missing.
// The file appears whole (written under a temporary name beside it, then renamed), so a
// reader in any process sees either no file or a complete one. Throws FileUtils::FileUtilsExcep.
void saveProgramBinary(const std::string& cache_dir, uint64_t key, uint64_t device_tag, const void* data, size_t size);
