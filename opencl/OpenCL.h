#pragma once

#ifndef CL_TARGET_OPENCL_VERSION
#define CL_TARGET_OPENCL_VERSION 120
#endif
#include <CL/cl.h>

#include "core/DynamicLib.h"
#include "core/Reference.h"
#include "core/ThreadSafeRefCounted.h"

#include <cstdint>
#include <string>
#include <vector>

class OpenCLDevice;

class OpenCLPlatform : public ThreadSafeRefCounted
{
public:
	std::string name;    // CL_PLATFORM_NAME
	std::string version; // CL_PLATFORM_VERSION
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
// So far it takes the entry points that enumerating platforms and devices needs.
class OpenCL
{
public:
	// Loads the first library of the candidate names that opens and has every entry point.
	// Throws Veltra::Exception("Failed to find OpenCL library.") when none does.
	explicit OpenCL(const std::vector<std::string>& library_names = defaultLibraryNames());
	~OpenCL();

	OpenCL(const OpenCL&) = delete;
	OpenCL& operator=(const OpenCL&) = delete;

	// Fills platforms and devices; call once, right after construction. Throws
	// Veltra::Exception naming the failed call; a platform without devices fails too.
	void queryDevices();

	// The symbolic name of an OpenCL error code, or "Unknown OpenCL error".
	static std::string errorString(cl_int code);

	// The ICD loader's names.
	static std::vector<std::string> defaultLibraryNames();

	decltype(&::clGetPlatformIDs) clGetPlatformIDs = nullptr;
	decltype(&::clGetPlatformInfo) clGetPlatformInfo = nullptr;
	decltype(&::clGetDeviceIDs) clGetDeviceIDs = nullptr;
	decltype(&::clGetDeviceInfo) clGetDeviceInfo = nullptr;

	DynamicLib opencl_lib;
	std::string library_name; // the candidate that loaded
	bool initialised = false;
	std::vector<Reference<OpenCLPlatform>> platforms;  // enumeration order
	std::vector<Reference<OpenCLDevice>> devices;      // ordered and numbered, see orderAndNumberDevices
};

// Sorts by vendor_name, then device_name (byte-wise; stable, so equal devices keep their
// enumeration order) and numbers each run of equal names 0, 1, ... in that order.
void orderAndNumberDevices(std::vector<Reference<OpenCLDevice>>& devices);

// The process-wide binding, made on first use under one lock and enumerated. Null when OpenCL
// cannot be used: the failure is printed once ("Error initialising OpenCL: " + message), kept
// for getGlobalOpenCLErrorMessage, and every later call returns null at once until
// shutdownGlobalOpenCL.
OpenCL* getGlobalOpenCL();

// The message of the failed creation; empty when none.
std::string getGlobalOpenCLErrorMessage();

// The library shutdown's part: destroys the binding if made and forgets a failure, so the next
// getGlobalOpenCL starts over.
void shutdownGlobalOpenCL();

// Library names the next creation of the process-wide binding tries (defaultLibraryNames()
// until set); lets tests run without an OpenCL library on a machine that has one.
void setGlobalOpenCLLibraryNames(const std::vector<std::string>& names);
