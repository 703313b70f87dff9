#pragma once

// Helpers of the OpenCL tests (header-only; not used by the programs): the process-wide binding
// made over the stand-in loader built beside the tests (testdata/fake_opencl_loader.c), which
// forwards to the system's loader (PoCL here) and lets a test read the calls made and make one
// entry point fail.

#include "opencl/OpenCL.h"
#include "opencl/OpenCLContext.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/PlatformUtils.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace OpenCLTestUtils
{

// variant: "full", "no_clEnqueueFillBuffer" or "no_clFinish".
inline std::string fakeLoaderPath(const std::string& variant)
{
	return FileUtils::getDirectory(PlatformUtils::getExecutablePath()) + "/libfake_opencl_" + variant + ".so";
}

// Makes the process-wide binding over the full stand-in loader. Null when the machine has no
// working OpenCL behind it.
inline OpenCL* useFakeLoader()
{
	shutdownGlobalOpenCL();
	setGlobalOpenCLLibraryNames({ fakeLoaderPath("full") });
	return getGlobalOpenCL();
}

// Undoes useFakeLoader: the next binding is made over the system's loader again.
inline void stopUsingFakeLoader()
{
	shutdownGlobalOpenCL();
	setGlobalOpenCLLibraryNames(OpenCL::defaultLibraryNames());
}

// The stand-in loader's own functions, reached through the binding that loaded it.
class FakeLoaderControl
{
public:
	explicit FakeLoaderControl(OpenCL& opencl)
	{
		call_log = reinterpret_cast<const char* (*)()>(opencl.opencl_lib.getFuncPointer("fakeOpenCLCallLog"));
		clear_call_log = reinterpret_cast<void (*)()>(opencl.opencl_lib.getFuncPointer("fakeOpenCLClearCallLog"));
		fail = reinterpret_cast<void (*)(const char*, cl_int)>(opencl.opencl_lib.getFuncPointer("fakeOpenCLFail"));
	}

	// Names of the entry points called since the last clear, one per line.
	std::string callLog() const { return call_log(); }
	void clearCallLog() const { clear_call_log(); }

	// Number of calls of one entry point since the last clear.
	size_t callCount(const std::string& name) const
	{
		const std::string log = "\n" + callLog();
		const std::string line = "\n" + name + "\n";
		size_t n = 0;
		for(size_t pos = log.find(line); pos != std::string::npos; pos = log.find(line, pos + 1))
			++n;
		return n;
	}

	// The named entry point answers code until stopFailing.
	void failWith(const char* name, cl_int code) const { fail(name, code); }
	void stopFailing() const { fail(nullptr, CL_SUCCESS); }

private:
	const char* (*call_log)();
	void (*clear_call_log)();
	void (*fail)(const char*, cl_int);
};

// A command queue on a device of the context; with profiling when asked.
inline Reference<OpenCLCommandQueue> makeQueue(const Reference<OpenCLContext>& context, cl_device_id device, bool profiling)
{
	OpenCL& opencl = getInitialisedGlobalOpenCL();
	cl_int result = CL_SUCCESS;
	cl_command_queue queue = opencl.clCreateCommandQueue(context->opencl_context, device, profiling ? CL_QUEUE_PROFILING_ENABLE : 0, &result);
	if(!queue)
		throw Veltra::Exception("clCreateCommandQueue failed: " + OpenCL::errorString(result));
	return new OpenCLCommandQueue(context, device, queue);
}

// A test suite over the first device of the stand-in loader's binding, with a context on its
// platform. Its tests are skipped where the machine has no working OpenCL; each starts with no
// entry point failing and an empty call log.
class FakeLoaderDeviceTest : public testing::Test
{
protected:
	static void SetUpTestSuite()
	{
		opencl = useFakeLoader();
		if(!opencl || opencl->devices.empty())
			return;
		control.reset(new FakeLoaderControl(*opencl));
		device = opencl->devices[0];
		context = new OpenCLContext(device->opencl_platform_id);
	}

	static void TearDownTestSuite()
	{
		context = nullptr;
		device = nullptr;
		control.reset();
		stopUsingFakeLoader();
	}

	void SetUp() override
	{
		if(context.isNull())
			GTEST_SKIP() << "no usable OpenCL device on this machine: " << getGlobalOpenCLErrorMessage();
		control->stopFailing();
		control->clearCallLog();
	}

	void TearDown() override
	{
		if(control)
			control->stopFailing();
	}

	inline static OpenCL* opencl = nullptr;
	inline static std::unique_ptr<FakeLoaderControl> control;
	inline static Reference<OpenCLDevice> device;
	inline static Reference<OpenCLContext> context;
};

} // namespace OpenCLTestUtils
