#pragma once

// What the SDK library's OpenCL program cache wrote for a device. The cache's file names are
// its documented format: <cache dir>/program_cache/<bucket>/<HEX(key)>_<HEX(device tag)>, the
// device tag the XXH64 (seed 1) of vendor name + "_" + device name.

#include "sdk/OpenCLDeviceInfo.h"

#include <xxhash.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

// The program binaries under the application data that were built for the device: the cache
// names each binary by the device's tag.
inline size_t programBinariesFor(const std::string& app_data, const Veltra::OpenCLDeviceInfo& device)
{
	const std::string tagged = device.vendorName.str() + "_" + device.deviceName.str();
	char tag[32];
	std::snprintf(tag, sizeof(tag), "_%llX", (unsigned long long)XXH64(tagged.data(), tagged.size(), 1));
	size_t n = 0;
	std::error_code ec;
	for(const auto& e : std::filesystem::recursive_directory_iterator(app_data, ec))
	{
		const std::string name = e.path().filename().string();
		n += e.is_regular_file() && name.size() > std::strlen(tag) && name.compare(name.size() - std::strlen(tag), std::strlen(tag), tag) == 0;
	}
	return n;
}
