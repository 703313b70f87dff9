#pragma once

// What the SDK library's OpenCL program cache wrote for a device.

#include "sdk/OpenCLDeviceInfo.h"
#include "opencl/ProgramCacheFiles.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

// The program binaries under the application data that were built for the device: the cache
// names each binary by the device's tag.
inline size_t programBinariesFor(const std::string& app_data, const Veltra::OpenCLDeviceInfo& device)
{
	char tag[32];
	std::snprintf(tag, sizeof(tag), "_%llX", (unsigned long long)computeDeviceTag(device.vendorName.str(), device.deviceName.str()));
	size_t n = 0;
	std::error_code ec;
	for(const auto& e : std::filesystem::recursive_directory_iterator(app_data, ec))
	{
		const std::string name = e.path().filename().string();
		n += e.is_regular_file() && name.size() > std::strlen(tag) && name.compare(name.size() - std::strlen(tag), std::strlen(tag), tag) == 0;
	}
	return n;
}
