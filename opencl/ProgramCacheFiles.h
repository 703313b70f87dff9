#pragma once

// Keys and file names of the OpenCL program binary cache. The renderer and the program
// builder clbuild both use these, so that a file one writes is the file the other looks for.
//
// A program's binary for one device lives in
//   <cache dir>/program_cache/<HEX(key >> 58)>/<HEX(key)>_<HEX(device tag)>
// (HEX: upper case, no leading zeros). Paths are made from hashes only. The file holds a
// 24-byte header, then the runtime's binary:
//   "VPCB", format 2 (u32), binary length (u64), checksum (u64)
// all little-endian; the checksum is the XXH64 (seed 1) of the key and the device tag (u64
// each, little-endian) followed by the binary, so an entry is valid only under its own name. A
// file is used only when its length, its header and the checksum agree and the binary is
// neither empty nor longer than MAX_PROGRAM_BINARY_SIZE: the runtime is never handed a
// truncated, damaged or another program's binary (some crash on one; another program's makes
// every later kernel lookup fail).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// XXH64 (seed 1) of the source, the options, the platform version and the format number 6:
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

// The longest binary a cache entry may hold; a longer file is damaged (and is never read).
const uint64_t MAX_PROGRAM_BINARY_SIZE = 256ull << 20;

enum class ProgramBinaryState
{
	Missing, // no file at the path
	Valid,
	Damaged  // problem_out says what is wrong
};

// Checks the cache entry at path, saved for key and device_tag; when valid and binary_out is
// given, copies the binary there. Looks at the file's length before reading anything, so a
// huge file costs no memory. Never throws: a file that cannot be read is damaged.
ProgramBinaryState readProgramBinary(const std::string& path, uint64_t key, uint64_t device_tag, std::vector<unsigned char>* binary_out,
	std::string& problem_out);
