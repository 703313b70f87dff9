#include "sdk_client/HardwareInfoDLLAPI.h"

#include "core/Exception.h"
#include "opencl/OpenCL.h"

namespace Veltra
{

Handle<OpenCLDeviceList> HardwareInfoDLLAPI::getOpenCLDevices()
{
	Vector<OpenCLDeviceInfo> gathered;
	try
	{
		if(const OpenCL* opencl = getGlobalOpenCL())
		{
			for(const Reference<OpenCLDevice>& device : opencl->devices)
			{
				OpenCLDeviceInfo info;
				info.deviceName = fromStdString(device->device_name);
				info.vendorName = fromStdString(device->vendor_name);
				info.id = (uint64_t)device->id;
				info.isCPU = device->isCPU();
				info.globalMemSize = device->global_mem_size;
				info.maxAllocSize = device->max_mem_alloc_size;
				info.computeUnits = device->max_compute_units;
				info.clockFrequency = device->max_clock_frequency;
				gathered.push_back(info);
			}
		}
	}
	catch(Exception&)
	{
		gathered.clear(); // a host asking for devices gets none rather than an error
	}

	Handle<OpenCLDeviceList> list(new OpenCLDeviceList());
	list->devices = gathered;
	return list;
}

} // namespace Veltra
