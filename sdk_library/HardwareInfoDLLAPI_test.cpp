#include "sdk_client/HardwareInfoDLLAPI.h"

#include "opencl/OpenCL.h"
#include "sdk_client/VeltraContext.h"
#include "sdk_library/InProcessEntries.h"

#include <gtest/gtest.h>

using namespace Veltra;

namespace
{

Handle<HardwareInfoDLLAPI> makeHardwareInfo()
{
	InterfaceBase* ob = nullptr;
	EXPECT_EQ(createInstanceInProcess(String("HardwareInfoDLLAPI"), &ob), SDKResult_OK);
	return Handle<HardwareInfoDLLAPI>(static_cast<HardwareInfoDLLAPI*>(ob));
}

} // namespace

TEST(HardwareInfoDLLAPI, NoOpenCLLibraryGivesAnEmptyListWithoutError)
{
	shutdownGlobalOpenCL();
	setGlobalOpenCLLibraryNames({ "libVeltraNoSuchOpenCL.so.1" });
	Handle<HardwareInfoDLLAPI> info = makeHardwareInfo();
	for(int call = 0; call < 2; ++call)
	{
		Handle<OpenCLDeviceList> list;
		testing::internal::CaptureStdout();
		ASSERT_NO_THROW(list = info->getOpenCLDevices());
		testing::internal::GetCapturedStdout();
		ASSERT_TRUE(list.nonNull());
		EXPECT_EQ(list->refCount, 1); // the returned handle is the only holder
		EXPECT_EQ(list->devices.size(), 0u);
	}
	shutdownGlobalOpenCL();
	setGlobalOpenCLLibraryNames(OpenCL::defaultLibraryNames());
}

TEST(HardwareInfoDLLAPI, ListsTheBindingsDevicesInOrder)
{
	shutdownGlobalOpenCL();
	setGlobalOpenCLLibraryNames(OpenCL::defaultLibraryNames());
	const OpenCL* cl = getGlobalOpenCL();
	if(!cl)
		GTEST_SKIP() << "no usable OpenCL on this machine: " << getGlobalOpenCLErrorMessage();

	Handle<OpenCLDeviceList> list = makeHardwareInfo()->getOpenCLDevices();
	ASSERT_EQ(list->devices.size(), cl->devices.size());
	for(size_t i = 0; i < cl->devices.size(); ++i)
	{
		const OpenCLDevice& d = *cl->devices[i];
		const OpenCLDeviceInfo& info = list->devices[i];
		EXPECT_EQ(info.deviceName.str(), d.device_name);
		EXPECT_EQ(info.vendorName.str(), d.vendor_name);
		EXPECT_EQ(info.id, (uint64_t)d.id);
		EXPECT_EQ(info.isCPU, (d.device_type & CL_DEVICE_TYPE_CPU) != 0);
		EXPECT_EQ(info.globalMemSize, d.global_mem_size);
		EXPECT_EQ(info.maxAllocSize, d.max_mem_alloc_size);
		EXPECT_EQ(info.computeUnits, d.max_compute_units);
		EXPECT_EQ(info.clockFrequency, d.max_clock_frequency);
		if(d.platform->name == "Portable Computing Language")
		{
			EXPECT_TRUE(info.isCPU);
		}
	}
	// The list is a copy: it stays whole after the binding is gone.
	const std::string first_name = cl->devices.empty() ? std::string() : cl->devices[0]->device_name;
	shutdownGlobalOpenCL();
	if(list->devices.size() > 0)
	{
		EXPECT_EQ(list->devices[0].deviceName.str(), first_name);
	}
}
