#pragma once

#include "sdk/VeltraString.h"

#include <cstdint>

namespace Veltra
{

// One OpenCL device as the device list names it.
struct OpenCLDeviceDescription
{
	OpenCLDeviceDescription() : device_id(0), platform_id(0) {}

	String device_name;
	String platform_name;
	uint64_t device_id;
	uint64_t platform_id;
};

} // namespace Veltra
