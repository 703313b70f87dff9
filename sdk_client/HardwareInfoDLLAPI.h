#pragma once

#include "sdk/InterfaceBase.h"
#include "sdk/OpenCLDeviceInfo.h"
#include "sdk/VeltraVector.h"

namespace Veltra
{

// The OpenCL devices of the machine, as one hardware query found them.
class OpenCLDeviceList : public InterfaceBase
{
public:
	Vector<OpenCLDeviceInfo> devices;
};

// Made by the factory under "HardwareInfoDLLAPI": lets a host offer GPU rendering.
class HardwareInfoDLLAPI : public InterfaceBase
{
public:
	// A new list (the handle holds the only count) with one record per device of the
	// process-wide OpenCL binding, in its order. Empty, and no error, when OpenCL cannot be used.
	virtual Handle<OpenCLDeviceList> getOpenCLDevices();
};

} // namespace Veltra
