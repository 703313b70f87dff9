#include "opencl/OpenCL.h"

#include "core/Exception.h"
#include "core/TestUtils.h"

#include <CL/cl_ext.h>
#include <gtest/gtest.h>

using TestUtils::messageOf;

namespace
{

const std::vector<std::string> missing_library = { "libVeltraNoSuchOpenCL.so.1" };

Reference<OpenCLDevice> device(const char* vendor, const char* name, int tag)
{
	Reference<OpenCLDevice> d = new OpenCLDevice();
	d->vendor_name = vendor;
	d->device_name = name;
	d->max_compute_units = (uint64_t)tag; // marks the enumeration position
	return d;
}

// The real loader, when the machine has one with at least one working platform.
bool haveOpenCL()
{
	shutdownGlobalOpenCL();
	setGlobalOpenCLLibraryNames(OpenCL::defaultLibraryNames());
	return getGlobalOpenCL() != nullptr;
}

} // namespace

TEST(OpenCL, LoadingFailsWithoutALibraryThatHasTheEntryPoints)
{
	EXPECT_EQ(messageOf<Veltra::Exception>([] { OpenCL cl(missing_library); }), "Failed to find OpenCL library.");
	// A library that opens but lacks the entry points counts as none.
	EXPECT_EQ(messageOf<Veltra::Exception>([] { OpenCL cl({ "libm.so.6" }); }), "Failed to find OpenCL library.");
	EXPECT_EQ(messageOf<Veltra::Exception>([] { OpenCL cl{ std::vector<std::string>() }; }), "Failed to find OpenCL library.");
}

TEST(OpenCL, LaterCandidatesAreTriedAfterFailingOnes)
{
	std::vector<std::string> names = { "libVeltraNoSuchOpenCL.so.1", "libm.so.6" };
	for(const std::string& n : OpenCL::defaultLibraryNames())
		names.push_back(n);
	try
	{
		OpenCL cl(names);
		EXPECT_TRUE(cl.initialised);
		EXPECT_EQ(cl.library_name, OpenCL::defaultLibraryNames()[0]);
		EXPECT_NE(cl.clGetDeviceInfo, nullptr);
	}
	catch(Veltra::Exception&)
	{
		GTEST_SKIP() << "no OpenCL loader on this machine";
	}
}

TEST(OpenCL, GlobalBindingFailureIsKeptUntilShutdown)
{
	shutdownGlobalOpenCL();
	setGlobalOpenCLLibraryNames(missing_library);
	testing::internal::CaptureStdout();
	EXPECT_EQ(getGlobalOpenCL(), nullptr);
	EXPECT_EQ(getGlobalOpenCL(), nullptr); // sticky, without trying or printing again
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error initialising OpenCL: Failed to find OpenCL library.\n");
	EXPECT_EQ(getGlobalOpenCLErrorMessage(), "Failed to find OpenCL library.");

	// A shutdown forgets the failure: the next use tries again.
	shutdownGlobalOpenCL();
	setGlobalOpenCLLibraryNames(OpenCL::defaultLibraryNames());
	OpenCL* cl = getGlobalOpenCL();
	if(cl)
	{
		EXPECT_EQ(getGlobalOpenCLErrorMessage(), "");
		EXPECT_EQ(getGlobalOpenCL(), cl);
	}
	shutdownGlobalOpenCL();
}

TEST(OpenCL, ErrorNamesMatchTheHeaders)
{
#define CODE(c) { c, #c }
	const struct { cl_int code; const char* name; } table[] = {
		CODE(CL_SUCCESS), CODE(CL_DEVICE_NOT_FOUND), CODE(CL_OUT_OF_HOST_MEMORY), CODE(CL_MAP_FAILURE),
		CODE(CL_KERNEL_ARG_INFO_NOT_AVAILABLE), CODE(CL_INVALID_VALUE), CODE(CL_INVALID_BINARY),
		CODE(CL_INVALID_KERNEL_ARGS), CODE(CL_INVALID_GLOBAL_WORK_SIZE), CODE(CL_INVALID_DEVICE_PARTITION_COUNT),
		CODE(CL_PLATFORM_NOT_FOUND_KHR),
		{ -1000, "CL_INVALID_GL_SHAREGROUP_REFERENCE_KHR" }, { -1005, "CL_D3D10_RESOURCE_NOT_ACQUIRED_KHR" },
		{ -20, "Unknown OpenCL error" }, { -29, "Unknown OpenCL error" }, { -69, "Unknown OpenCL error" },
		{ -999, "Unknown OpenCL error" }, { -1006, "Unknown OpenCL error" }, { -9999, "Unknown OpenCL error" },
		{ 1, "Unknown OpenCL error" },
	};
#undef CODE
	for(const auto& row : table)
		EXPECT_EQ(OpenCL::errorString(row.code), row.name) << row.code;
}

TEST(OpenCL, DevicesAreSortedAndIdenticalBoardsNumbered)
{
	// Enumeration order: two identical GPUs of one platform, a different card, a CPU of another
	// vendor and a name that is a prefix of another.
	std::vector<Reference<OpenCLDevice>> devices = {
		device("NV", "GTX 980", 0), device("AMD", "Vega", 1), device("NV", "GTX 980", 2),
		device("NV", "GTX 98", 3), device("Intel", "Core", 4), device("AMD", "Vega", 5),
	};
	orderAndNumberDevices(devices);
	const struct { const char* vendor; const char* name; int tag; int64_t id; } expected[] = {
		{ "AMD", "Vega", 1, 0 }, { "AMD", "Vega", 5, 1 }, { "Intel", "Core", 4, 0 },
		{ "NV", "GTX 98", 3, 0 }, { "NV", "GTX 980", 0, 0 }, { "NV", "GTX 980", 2, 1 },
	};
	ASSERT_EQ(devices.size(), std::size(expected));
	for(size_t i = 0; i < devices.size(); ++i)
	{
		EXPECT_EQ(devices[i]->vendor_name, expected[i].vendor) << i;
		EXPECT_EQ(devices[i]->device_name, expected[i].name) << i;
		EXPECT_EQ(devices[i]->max_compute_units, (uint64_t)expected[i].tag) << i;
		EXPECT_EQ(devices[i]->id, expected[i].id) << i;
	}
}

TEST(OpenCL, EnumeratesTheMachinesDevices)
{
	if(!haveOpenCL())
		GTEST_SKIP() << "no usable OpenCL on this machine: " << getGlobalOpenCLErrorMessage();
	const OpenCL& cl = *getGlobalOpenCL();
	ASSERT_FALSE(cl.platforms.empty());
	size_t platform_devices = 0;
	for(const Reference<OpenCLPlatform>& p : cl.platforms)
	{
		EXPECT_FALSE(p->name.empty());
		platform_devices += p->devices.size();
		for(const Reference<OpenCLDevice>& d : p->devices)
			EXPECT_EQ(d->platform, p.getPointer());
	}
	EXPECT_EQ(cl.devices.size(), platform_devices);
	for(const Reference<OpenCLDevice>& d : cl.devices)
	{
		EXPECT_FALSE(d->device_name.empty());
		EXPECT_FALSE(d->vendor_name.empty());
		EXPECT_GT(d->max_compute_units, 0u);
		EXPECT_GT(d->global_mem_size, 0u);
		EXPECT_GT(d->max_mem_alloc_size, 0u);
		EXPECT_LE(d->max_mem_alloc_size, d->global_mem_size);
		if(d->platform->name == "Portable Computing Language")
			EXPECT_TRUE(d->isCPU()) << d->device_name; // PoCL runs on the host's processor
	}
	shutdownGlobalOpenCL();
}
