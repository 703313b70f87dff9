#pragma once

#ifndef CL_TARGET_OPENCL_VERSION
#define CL_TARGET_OPENCL_VERSION 120
#endif
#include <CL/cl.h>

#include "core/DynamicLib.h"
#include "core/Reference.h"
#include "core/ThreadSafeRefCounted.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Veltra
{
struct OpenCLDeviceInfo;
}
class OpenCLContext;
class OpenCLDevice;
class OpenCLProgram;

class OpenCLPlatform : public ThreadSafeRefCounted
{
public:
	std::string name;    // CL_PLATFORM_NAME
	std::string version; // CL_PLATFORM_VERSION; part of the program cache key
	std::vector<Reference<OpenCLDevice>> devices; // in the runtime's order
	cl_platform_id opencl_platform_id = nullptr;
};

class OpenCLDevice : public ThreadSafeRefCounted
{
public:
	// True when the CPU bit of the device type is set (devices may also carry the default bit).
	bool isCPU() const { return (device_type & CL_DEVICE_TYPE_CPU) != 0; }

	OpenCLPlatform* platform = nullptr; // not owning; valid while the enumerating OpenCL lives
	cl_device_id opencl_device_id = nullptr;
	cl_platform_id opencl_platform_id = nullptr;
	uint64_t device_type = 0; // CL_DEVICE_TYPE bits
	std::string device_name;
	std::string vendor_name; // the platform's vendor, not the device's own
	// Index among the devices with equal device_name and vendor_name, from 0. With the two
	// names it identifies the device across runs (the settings store the three).
	int64_t id = 0;
	uint64_t global_mem_size = 0;    // bytes
	uint64_t max_mem_alloc_size = 0; // bytes
	uint64_t max_compute_units = 0;
	uint64_t max_clock_frequency = 0; // MHz
	bool supports_doubles = false;
};

// The binding to the OpenCL loader library, loaded at run time by name: the program never links
// against OpenCL. Every OpenCL call goes through the entry points held here.
class OpenCL
{
public:
	// Loads the first library of the candidate names that opens and has every mandatory entry
	// point. Throws Veltra::Exception("Failed to find OpenCL library.") when none does.
	// verbose prints each candidate's outcome here and the device report in queryDevices.
	explicit OpenCL(bool verbose, const std::vector<std::string>& library_names = defaultLibraryNames());
	~OpenCL();

	OpenCL(const OpenCL&) = delete;
	OpenCL& operator=(const OpenCL&) = delete;

	// Tries library_names in order; sets initialised. Run by the constructor.
	void loadLibrary();

	// Fills platforms and devices (printing the report when verbose); call once, right after
	// construction. Throws Veltra::Exception naming the failed call. A platform that has no
	// devices is listed without any.
	void queryDevices();

	// For each description in order, the first device with its device_name, vendor_name and id;
	// descriptions that match nothing add nothing, repeated ones add the device again.
	std::vector<Reference<OpenCLDevice>> getSelectedDevices(const Veltra::OpenCLDeviceInfo* descriptions, size_t num_descriptions) const;
	std::vector<Reference<OpenCLDevice>> getSelectedDevices(const std::vector<Veltra::OpenCLDeviceInfo>& descriptions) const;

	// Builds the source for the devices (all made in the context's platform). On a failed build
	// the devices' logs are left in build_log_out and "clBuildProgram failed: <name>" is thrown.
	Reference<OpenCLProgram> buildProgram(const std::string& source, const Reference<OpenCLContext>& context,
		const std::vector<Reference<OpenCLDevice>>& devices, const std::string& options, std::string& build_log_out);

	// The build log of one device of a program.
	std::string getBuildLog(cl_program program, cl_device_id device);

	// The symbolic name of an OpenCL error code, or "Unknown OpenCL error".
	static std::string errorString(cl_int code);

	// The ICD loader's names.
	static std::vector<std::string> defaultLibraryNames();

	// Entry points, in load order. All but clEnqueueFillBuffer are present once loaded.
	decltype(&::clGetPlatformIDs) clGetPlatformIDs = nullptr;
	decltype(&::clGetPlatformInfo) clGetPlatformInfo = nullptr;
	decltype(&::clGetDeviceIDs) clGetDeviceIDs = nullptr;
	decltype(&::clGetDeviceInfo) clGetDeviceInfo = nullptr;
	decltype(&::clCreateContext) clCreateContext = nullptr;
	decltype(&::clCreateContextFromType) clCreateContextFromType = nullptr;
	decltype(&::clReleaseContext) clReleaseContext = nullptr;
	decltype(&::clCreateCommandQueue) clCreateCommandQueue = nullptr;
	decltype(&::clReleaseCommandQueue) clReleaseCommandQueue = nullptr;
	decltype(&::clCreateBuffer) clCreateBuffer = nullptr;
	decltype(&::clCreateImage) clCreateImage = nullptr;
	decltype(&::clReleaseMemObject) clReleaseMemObject = nullptr;
	decltype(&::clRetainEvent) clRetainEvent = nullptr;
	decltype(&::clCreateProgramWithSource) clCreateProgramWithSource = nullptr;
	decltype(&::clCreateProgramWithBinary) clCreateProgramWithBinary = nullptr;
	decltype(&::clBuildProgram) clBuildProgram = nullptr;
	decltype(&::clGetProgramBuildInfo) clGetProgramBuildInfo = nullptr;
	decltype(&::clCreateKernel) clCreateKernel = nullptr;
	decltype(&::clSetKernelArg) clSetKernelArg = nullptr;
	decltype(&::clEnqueueWriteBuffer) clEnqueueWriteBuffer = nullptr;
	decltype(&::clEnqueueReadBuffer) clEnqueueReadBuffer = nullptr;
	decltype(&::clEnqueueMapBuffer) clEnqueueMapBuffer = nullptr;
	decltype(&::clEnqueueUnmapMemObject) clEnqueueUnmapMemObject = nullptr;
	decltype(&::clEnqueueNDRangeKernel) clEnqueueNDRangeKernel = nullptr;
	decltype(&::clReleaseKernel) clReleaseKernel = nullptr;
	decltype(&::clReleaseProgram) clReleaseProgram = nullptr;
	decltype(&::clReleaseEvent) clReleaseEvent = nullptr;
	decltype(&::clGetProgramInfo) clGetProgramInfo = nullptr;
	decltype(&::clGetKernelWorkGroupInfo) clGetKernelWorkGroupInfo = nullptr;
	decltype(&::clGetEventProfilingInfo) clGetEventProfilingInfo = nullptr;
	decltype(&::clGetEventInfo) clGetEventInfo = nullptr;
	decltype(&::clWaitForEvents) clWaitForEvents = nullptr;
	decltype(&::clFinish) clFinish = nullptr;
	decltype(&::clFlush) clFlush = nullptr;
	decltype(&::clGetMemObjectInfo) clGetMemObjectInfo = nullptr;
	decltype(&::clEnqueueFillBuffer) clEnqueueFillBuffer = nullptr; // optional: null when the runtime lacks it

	DynamicLib opencl_lib;
	std::string library_name; // the candidate that loaded
	bool initialised = false;
	bool verbose;
	std::vector<std::string> library_names; // candidates, tried in order
	std::vector<Reference<OpenCLPlatform>> platforms;  // enumeration order
	std::vector<Reference<OpenCLDevice>> devices;      // ordered and numbered, see orderAndNumberDevices
};

// Sorts by vendor_name, then device_name (byte-wise; stable, so equal devices keep their
// enumeration order) and numbers each run of equal names 0, 1, ... in that order.
void orderAndNumberDevices(std::vector<Reference<OpenCLDevice>>& devices);

// The process-wide binding, made on first use under one lock and enumerated. Null when OpenCL
// cannot be used: the failure is printed once ("Error initialising OpenCL: " + message), kept
// for getGlobalOpenCLErrorMessage, and every later call returns null at once until
// shutdownGlobalOpenCL. Once made, a call takes no lock.
OpenCL* getGlobalOpenCL();

// The process-wide binding if it is made, never making it; for the object wrappers, whose
// releases must not load a library that has been shut down.
OpenCL* getExistingGlobalOpenCL();

// The made process-wide binding, for work on objects made through it. Throws
// Veltra::Exception("OpenCL library not initialised") when there is none.
OpenCL& getInitialisedGlobalOpenCL();

// The message of the failed creation; empty when none.
std::string getGlobalOpenCLErrorMessage();

// The library shutdown's part: destroys the binding if made and forgets a failure, so the next
// getGlobalOpenCL starts over.
void shutdownGlobalOpenCL();

// Library names the next creation of the process-wide binding tries (defaultLibraryNames()
// until set); lets tests run without an OpenCL library on a machine that has one.
void setGlobalOpenCLLibraryNames(const std::vector<std::string>& names);
