#pragma once

#include "core/ThreadSafeRefCounted.h"
#include "sdk/InterfaceBase.h"
#include "sdk_client/HardwareInfoDLLAPI.h"

namespace Veltra
{

class VeltraContext;

// Host-side handle of the hardware query: which OpenCL devices the library can render on.
class HardwareInfo : public ThreadSafeRefCounted
{
public:
	// Creates "HardwareInfoDLLAPI". Throws VeltraException when the context cannot make it.
	explicit HardwareInfo(const VeltraContext& context);
	~HardwareInfo() override;

	// A new list of the devices, in the library's order; empty when OpenCL cannot be used.
	Handle<OpenCLDeviceList> getOpenCLDevices() { return api->getOpenCLDevices(); }

	Handle<HardwareInfoDLLAPI> api;
};

} // namespace Veltra
