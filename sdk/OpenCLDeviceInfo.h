#pragma once

#include "sdk/VeltraString.h"

#include <cstdint>

namespace Veltra
{

// One OpenCL device: what the hardware query reports of it, and the entry under which the
// settings and the render settings remember a chosen device. A device is identified by its
// name, vendor name and id together; the remaining figures are left at zero in entries that
// name a device only.
struct OpenCLDeviceInfo
{
	String deviceName; // as OpenCL reports it
	String vendorName; // vendor of the device's platform
	uint64_t id = 0; // position-derived id in the process-wide OpenCL device list
	bool isCPU = false;
	uint64_t globalMemSize = 0; // bytes
	uint64_t maxAllocSize = 0; // bytes, largest single allocation
	uint64_t computeUnits = 0;
	uint64_t clockFrequency = 0; // MHz
};

} // namespace Veltra
