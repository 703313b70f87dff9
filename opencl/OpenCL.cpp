#include "opencl/OpenCL.h"

#include "sdk/OpenCLDeviceInfo.h"
#include "core/ConPrint.h"
#include "core/Exception.h"
#include "core/Mutex.h"
#include "core/StringUtils.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

using Veltra::Exception;

namespace
{

// Names of the codes 0, -1..-19 and -30..-68 of the published headers.
const char* const core_error_names[] = {
	"CL_SUCCESS", "CL_DEVICE_NOT_FOUND", "CL_DEVICE_NOT_AVAILABLE", "CL_COMPILER_NOT_AVAILABLE",
	"CL_MEM_OBJECT_ALLOCATION_FAILURE", "CL_OUT_OF_RESOURCES", "CL_OUT_OF_HOST_MEMORY",
	"CL_PROFILING_INFO_NOT_AVAILABLE", "CL_MEM_COPY_OVERLAP", "CL_IMAGE_FORMAT_MISMATCH",
	"CL_IMAGE_FORMAT_NOT_SUPPORTED", "CL_BUILD_PROGRAM_FAILURE", "CL_MAP_FAILURE",
	"CL_MISALIGNED_SUB_BUFFER_OFFSET", "CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST",
	"CL_COMPILE_PROGRAM_FAILURE", "CL_LINKER_NOT_AVAILABLE", "CL_LINK_PROGRAM_FAILURE",
	"CL_DEVICE_PARTITION_FAILED", "CL_KERNEL_ARG_INFO_NOT_AVAILABLE",
};
const char* const invalid_error_names[] = { // from -30
	"CL_INVALID_VALUE", "CL_INVALID_DEVICE_TYPE", "CL_INVALID_PLATFORM", "CL_INVALID_DEVICE",
	"CL_INVALID_CONTEXT", "CL_INVALID_QUEUE_PROPERTIES", "CL_INVALID_COMMAND_QUEUE",
	"CL_INVALID_HOST_PTR", "CL_INVALID_MEM_OBJECT", "CL_INVALID_IMAGE_FORMAT_DESCRIPTOR",
	"CL_INVALID_IMAGE_SIZE", "CL_INVALID_SAMPLER", "CL_INVALID_BINARY", "CL_INVALID_BUILD_OPTIONS",
	"CL_INVALID_PROGRAM", "CL_INVALID_PROGRAM_EXECUTABLE", "CL_INVALID_KERNEL_NAME",
	"CL_INVALID_KERNEL_DEFINITION", "CL_INVALID_KERNEL", "CL_INVALID_ARG_INDEX",
	"CL_INVALID_ARG_VALUE", "CL_INVALID_ARG_SIZE", "CL_INVALID_KERNEL_ARGS",
	"CL_INVALID_WORK_DIMENSION", "CL_INVALID_WORK_GROUP_SIZE", "CL_INVALID_WORK_ITEM_SIZE",
	"CL_INVALID_GLOBAL_OFFSET", "CL_INVALID_EVENT_WAIT_LIST", "CL_INVALID_EVENT",
	"CL_INVALID_OPERATION", "CL_INVALID_GL_OBJECT", "CL_INVALID_BUFFER_SIZE", "CL_INVALID_MIP_LEVEL",
	"CL_INVALID_GLOBAL_WORK_SIZE", "CL_INVALID_PROPERTY", "CL_INVALID_IMAGE_DESCRIPTOR",
	"CL_INVALID_COMPILER_OPTIONS", "CL_INVALID_LINKER_OPTIONS", "CL_INVALID_DEVICE_PARTITION_COUNT",
};
const char* const khr_error_names[] = { // from -1000
	"CL_INVALID_GL_SHAREGROUP_REFERENCE_KHR", "CL_PLATFORM_NOT_FOUND_KHR", "CL_INVALID_D3D10_DEVICE_KHR",
	"CL_INVALID_D3D10_RESOURCE_KHR", "CL_D3D10_RESOURCE_ALREADY_ACQUIRED_KHR",
	"CL_D3D10_RESOURCE_NOT_ACQUIRED_KHR",
};

const size_t string_buffer_size = 131072; // one scratch buffer for every string query
const cl_uint max_platforms = 128;
const cl_uint max_devices_per_platform = 64;
const cl_device_info device_board_name_amd = 0x4038; // CL_DEVICE_BOARD_NAME_AMD

template <class T>
void resolve(DynamicLib& lib, T& func, const char* name)
{
	func = reinterpret_cast<T>(lib.getFuncPointer(name));
}

template <class T>
void tryResolve(DynamicLib& lib, T& func, const char* name)
{
	func = reinterpret_cast<T>(lib.tryGetFuncPointer(name));
}

std::string toString(uint64_t x) { return StringUtils::toString(x); }

// Runtime handles are printed as the numbers they are.
std::string handleToString(const void* handle) { return toString((uint64_t)(uintptr_t)handle); }

// Path of the loaded file that holds the given address.
std::string modulePathOf(const void* address)
{
	Dl_info info;
	if(dladdr(address, &info) == 0 || !info.dli_fname)
		throw Exception("GetModuleFileName failed.");
	return info.dli_fname;
}

} // namespace


OpenCL::OpenCL(bool verbose_, const std::vector<std::string>& library_names_)
:	verbose(verbose_),
	library_names(library_names_)
{
	loadLibrary();
}


OpenCL::~OpenCL()
{
	// The devices' platform pointers die with this object; release the lists before the library.
	devices.clear();
	platforms.clear();
}


void OpenCL::loadLibrary()
{
	bool loaded = false;
	for(const std::string& name : library_names)
	{
		try
		{
			// The ICD loader keeps its platform list and the drivers it loaded (with their
			// threads) for the process; unloading it loses them and the next load starts over.
			opencl_lib.open(name, true);
			resolve(opencl_lib, clGetPlatformIDs, "clGetPlatformIDs");
			resolve(opencl_lib, clGetPlatformInfo, "clGetPlatformInfo");
			resolve(opencl_lib, clGetDeviceIDs, "clGetDeviceIDs");
			resolve(opencl_lib, clGetDeviceInfo, "clGetDeviceInfo");
			resolve(opencl_lib, clCreateContext, "clCreateContext");
			resolve(opencl_lib, clCreateContextFromType, "clCreateContextFromType");
			resolve(opencl_lib, clReleaseContext, "clReleaseContext");
			resolve(opencl_lib, clCreateCommandQueue, "clCreateCommandQueue");
			resolve(opencl_lib, clReleaseCommandQueue, "clReleaseCommandQueue");
			resolve(opencl_lib, clCreateBuffer, "clCreateBuffer");
			resolve(opencl_lib, clCreateImage, "clCreateImage");
			resolve(opencl_lib, clReleaseMemObject, "clReleaseMemObject");
			resolve(opencl_lib, clRetainEvent, "clRetainEvent");
			resolve(opencl_lib, clCreateProgramWithSource, "clCreateProgramWithSource");
			resolve(opencl_lib, clCreateProgramWithBinary, "clCreateProgramWithBinary");
			resolve(opencl_lib, clBuildProgram, "clBuildProgram");
			resolve(opencl_lib, clGetProgramBuildInfo, "clGetProgramBuildInfo");
			resolve(opencl_lib, clCreateKernel, "clCreateKernel");
			resolve(opencl_lib, clSetKernelArg, "clSetKernelArg");
			resolve(opencl_lib, clEnqueueWriteBuffer, "clEnqueueWriteBuffer");
			resolve(opencl_lib, clEnqueueReadBuffer, "clEnqueueReadBuffer");
			resolve(opencl_lib, clEnqueueMapBuffer, "clEnqueueMapBuffer");
			resolve(opencl_lib, clEnqueueUnmapMemObject, "clEnqueueUnmapMemObject");
			resolve(opencl_lib, clEnqueueNDRangeKernel, "clEnqueueNDRangeKernel");
			resolve(opencl_lib, clReleaseKernel, "clReleaseKernel");
			resolve(opencl_lib, clReleaseProgram, "clReleaseProgram");
			resolve(opencl_lib, clReleaseEvent, "clReleaseEvent");
			resolve(opencl_lib, clGetProgramInfo, "clGetProgramInfo");
			resolve(opencl_lib, clGetKernelWorkGroupInfo, "clGetKernelWorkGroupInfo");
			resolve(opencl_lib, clGetEventProfilingInfo, "clGetEventProfilingInfo");
			resolve(opencl_lib, clGetEventInfo, "clGetEventInfo");
			resolve(opencl_lib, clWaitForEvents, "clWaitForEvents");
			resolve(opencl_lib, clFinish, "clFinish");
			resolve(opencl_lib, clFlush, "clFlush");
			resolve(opencl_lib, clGetMemObjectInfo, "clGetMemObjectInfo");
			tryResolve(opencl_lib, clEnqueueFillBuffer, "clEnqueueFillBuffer"); // OpenCL 1.2; older runtimes lack it
			library_name = name;
			loaded = true;
			if(verbose)
				conPrint("Successfully loaded OpenCL functions from " + name);
			break;
		}
		catch(Exception& e)
		{
			if(verbose)
				conPrint("Error loading OpenCL library from " + name + ": " + e.what());
			// A library without one of the entry points is as good as none: try the next name.
			try
			{
				opencl_lib.close();
			}
			catch(Exception&)
			{
				opencl_lib.lib_handle = nullptr; // a library that will not unload stays mapped
			}
		}
	}
	if(!loaded)
		throw Exception("Failed to find OpenCL library.");
	initialised = true;
}


void OpenCL::queryDevices()
{
	if(!initialised)
		throw Exception("OpenCL library not initialised");

	std::unique_ptr<char[]> buffer(new char[string_buffer_size]());
	auto getString = [&](size_t returned_size) {
		const size_t len = std::min(returned_size, string_buffer_size);
		return std::string(buffer.get(), strnlen(buffer.get(), len));
	};

	cl_platform_id platform_ids[max_platforms];
	cl_uint num_platforms = 0;
	const cl_int result = clGetPlatformIDs(max_platforms, platform_ids, &num_platforms);
	if(result != CL_SUCCESS)
		throw Exception("clGetPlatformIDs failed: " + errorString(result));
	num_platforms = std::min(num_platforms, max_platforms);

	if(verbose)
	{
		conPrint("OpenCL dynamic lib path: " + modulePathOf(reinterpret_cast<const void*>(clGetPlatformIDs)));
		conPrint("Num platforms: " + toString(num_platforms));
	}

	platforms.clear();
	devices.clear();
	uint64_t device_counter = 0;
	for(cl_uint p = 0; p < num_platforms; ++p)
	{
		Reference<OpenCLPlatform> platform = new OpenCLPlatform();
		platform->opencl_platform_id = platform_ids[p];
		platforms.push_back(platform);

		auto platformString = [&](cl_platform_info param) {
			size_t size = 0;
			if(clGetPlatformInfo(platform_ids[p], param, string_buffer_size, buffer.get(), &size) != CL_SUCCESS)
				throw Exception("clGetPlatformInfo failed");
			return getString(size);
		};
		const std::string vendor = platformString(CL_PLATFORM_VENDOR);
		const std::string extensions = platformString(CL_PLATFORM_EXTENSIONS);
		platform->name = platformString(CL_PLATFORM_NAME);
		platform->version = platformString(CL_PLATFORM_VERSION);
		if(verbose)
		{
			const std::string profile = platformString(CL_PLATFORM_PROFILE);
			const std::string rule(28, '=');
			conPrint("\n" + rule + "Platform " + rule);
			conPrint("platform_id: " + handleToString(platform_ids[p]));
			conPrint("platform_profile: " + profile);
			conPrint("platform_version: " + platform->version);
			conPrint("platform_name: " + platform->name);
			conPrint("platform_vendor: " + vendor);
			conPrint("platform_extensions: " + extensions);
		}

		cl_device_id device_ids[max_devices_per_platform];
		cl_uint num_devices = 0;
		const cl_int devices_result = clGetDeviceIDs(platform_ids[p], CL_DEVICE_TYPE_ALL, max_devices_per_platform, device_ids, &num_devices);
		// A platform without devices (an installed runtime whose hardware is absent) is listed
		// empty; failing here would take every other platform's devices away too.
		if(devices_result == CL_DEVICE_NOT_FOUND)
			num_devices = 0;
		else if(devices_result != CL_SUCCESS)
			throw Exception("clGetDeviceIDs failed");
		num_devices = std::min(num_devices, max_devices_per_platform);
		if(verbose)
			conPrint(toString(num_devices) + " device(s) found.");

		for(cl_uint d = 0; d < num_devices; ++d)
		{
			auto deviceInfo = [&](cl_device_info param, size_t size, void* out) {
				if(clGetDeviceInfo(device_ids[d], param, size, out, nullptr) != CL_SUCCESS)
					throw Exception("clGetDeviceInfo failed");
			};
			auto deviceString = [&](cl_device_info param) {
				size_t size = 0;
				if(clGetDeviceInfo(device_ids[d], param, string_buffer_size, buffer.get(), &size) != CL_SUCCESS)
					throw Exception("clGetDeviceInfo failed");
				return getString(size);
			};

			if(verbose)
			{
				conPrint("----------- Device " + toString(device_counter) + " -----------");
				conPrint("Device id: " + handleToString(device_ids[d]));
			}

			Reference<OpenCLDevice> device = new OpenCLDevice();
			device->platform = platform.getPointer();
			device->opencl_device_id = device_ids[d];
			device->opencl_platform_id = platform_ids[p];
			device->vendor_name = vendor;

			cl_device_type type = 0;
			deviceInfo(CL_DEVICE_TYPE, sizeof(type), &type);
			device->device_type = type;
			if(verbose)
			{
				const struct { cl_device_type bit; const char* name; } type_names[] = {
					{ CL_DEVICE_TYPE_CPU, "CL_DEVICE_TYPE_CPU" }, { CL_DEVICE_TYPE_GPU, "CL_DEVICE_TYPE_GPU" },
					{ CL_DEVICE_TYPE_ACCELERATOR, "CL_DEVICE_TYPE_ACCELERATOR" }, { CL_DEVICE_TYPE_DEFAULT, "CL_DEVICE_TYPE_DEFAULT" },
				};
				for(const auto& t : type_names)
					if(type & t.bit)
						conPrint(std::string("device_type: ") + t.name);
			}
			const std::string device_extensions = deviceString(CL_DEVICE_EXTENSIONS);
			// AMD GPUs name their chip in CL_DEVICE_NAME; the board name is what users recognise.
			const bool use_board_name = device_extensions.find("cl_amd_device_attribute_query") != std::string::npos && !device->isCPU();
			device->device_name = deviceString(use_board_name ? device_board_name_amd : CL_DEVICE_NAME);

			cl_ulong ulong_value = 0;
			cl_uint uint_value = 0;
			deviceInfo(CL_DEVICE_GLOBAL_MEM_SIZE, sizeof(ulong_value), &ulong_value);
			device->global_mem_size = ulong_value;
			deviceInfo(CL_DEVICE_MAX_MEM_ALLOC_SIZE, sizeof(ulong_value), &ulong_value);
			device->max_mem_alloc_size = ulong_value;
			deviceInfo(CL_DEVICE_MAX_COMPUTE_UNITS, sizeof(uint_value), &uint_value);
			device->max_compute_units = uint_value;
			deviceInfo(CL_DEVICE_MAX_CLOCK_FREQUENCY, sizeof(uint_value), &uint_value);
			device->max_clock_frequency = uint_value;
			const std::string device_version = deviceString(CL_DEVICE_VERSION);
			const std::string driver_version = deviceString(CL_DRIVER_VERSION);
			cl_ulong max_constant_buffer_size = 0;
			deviceInfo(CL_DEVICE_MAX_CONSTANT_BUFFER_SIZE, sizeof(max_constant_buffer_size), &max_constant_buffer_size);
			cl_device_fp_config fp_config = 0;
			deviceInfo(CL_DEVICE_DOUBLE_FP_CONFIG, sizeof(fp_config), &fp_config);
			device->supports_doubles = fp_config != 0;

			if(verbose)
			{
				const std::string profile = deviceString(CL_DEVICE_PROFILE);
				size_t max_work_group_size = 0;
				deviceInfo(CL_DEVICE_MAX_WORK_GROUP_SIZE, sizeof(max_work_group_size), &max_work_group_size);
				cl_uint dimensions = 0;
				deviceInfo(CL_DEVICE_MAX_WORK_ITEM_DIMENSIONS, sizeof(dimensions), &dimensions);
				std::vector<size_t> work_item_sizes(dimensions);
				if(dimensions > 0)
					deviceInfo(CL_DEVICE_MAX_WORK_ITEM_SIZES, sizeof(size_t) * dimensions, work_item_sizes.data());
				size_t image2d_max_width = 0;
				deviceInfo(CL_DEVICE_IMAGE2D_MAX_WIDTH, sizeof(image2d_max_width), &image2d_max_width);

				conPrint("device_name: " + device->device_name);
				conPrint("driver_version: " + driver_version);
				conPrint("device_profile: " + profile);
				conPrint("device_version: " + device_version);
				conPrint("device_max_compute_units: " + toString(device->max_compute_units));
				conPrint("device_max_work_group_size: " + toString((uint64_t)max_work_group_size));
				conPrint("device_max_work_item_dimensions: " + toString(dimensions));
				conPrint("device_image2d_max_width: " + toString((uint64_t)image2d_max_width));
				conPrint("device_max_constant_buffer_size: " + toString(max_constant_buffer_size));
				for(size_t i = 0; i < work_item_sizes.size(); ++i)
					conPrint("Dim " + toString((uint64_t)i) + " device_max_num_work_items: " + toString((uint64_t)work_item_sizes[i]));
				conPrint("device_max_clock_frequency: " + toString(device->max_clock_frequency) + " MHz");
				conPrint("device_global_mem_size: " + toString(device->global_mem_size) + " B");
			}

			platform->devices.push_back(device);
			devices.push_back(device);
			++device_counter;
		}
	}
	orderAndNumberDevices(devices);
}


std::vector<Reference<OpenCLDevice>> OpenCL::getSelectedDevices(const Veltra::OpenCLDeviceInfo* descriptions, size_t num_descriptions) const
{
	std::vector<Reference<OpenCLDevice>> selected;
	for(size_t i = 0; i < num_descriptions; ++i)
	{
		const Veltra::OpenCLDeviceInfo& description = descriptions[i];
		for(const Reference<OpenCLDevice>& device : devices)
			if(device->device_name == description.deviceName.str() && device->vendor_name == description.vendorName.str() &&
				device->id == (int64_t)description.id) // the settings keep the id unsigned
			{
				selected.push_back(device);
				break;
			}
	}
	return selected;
}


std::vector<Reference<OpenCLDevice>> OpenCL::getSelectedDevices(const std::vector<Veltra::OpenCLDeviceInfo>& descriptions) const
{
	return getSelectedDevices(descriptions.data(), descriptions.size());
}


std::string OpenCL::errorString(cl_int code)
{
	if(code <= 0 && code >= -19)
		return core_error_names[-code];
	if(code <= -30 && code >= -68)
		return invalid_error_names[-30 - code];
	if(code <= -1000 && code >= -1005)
		return khr_error_names[-1000 - code];
	return "Unknown OpenCL error";
}


std::vector<std::string> OpenCL::defaultLibraryNames()
{
	// The ICD loader's run-time name first; the unversioned link name exists only with the
	// development package.
	return { "libOpenCL.so.1", "libOpenCL.so" };
}


void orderAndNumberDevices(std::vector<Reference<OpenCLDevice>>& devices)
{
	std::stable_sort(devices.begin(), devices.end(), [](const Reference<OpenCLDevice>& a, const Reference<OpenCLDevice>& b) {
		if(a->vendor_name != b->vendor_name)
			return a->vendor_name < b->vendor_name;
		return a->device_name < b->device_name;
	});
	for(size_t i = 0; i < devices.size(); ++i)
	{
		const bool same_as_previous = i > 0 && devices[i]->device_name == devices[i - 1]->device_name &&
			devices[i]->vendor_name == devices[i - 1]->vendor_name;
		devices[i]->id = same_as_previous ? devices[i - 1]->id + 1 : 0;
	}
}


namespace
{

// Creation, failure and shutdown happen under the mutex; the made object is also published
// through the atomic, so that the calls of render threads take no lock.
Mutex global_opencl_mutex;
std::atomic<OpenCL*> global_opencl{ nullptr };
bool global_opencl_failed = false;
std::string global_opencl_error;
bool global_library_names_set = false;
std::vector<std::string> global_library_names;

} // namespace


OpenCL* getGlobalOpenCL()
{
	if(OpenCL* made = global_opencl.load(std::memory_order_acquire))
		return made;

	Lock lock(global_opencl_mutex);
	if(OpenCL* made = global_opencl.load(std::memory_order_relaxed))
		return made;
	if(global_opencl_failed)
		return nullptr;
	try
	{
		std::unique_ptr<OpenCL> opencl(new OpenCL(/*verbose=*/false, global_library_names_set ? global_library_names : OpenCL::defaultLibraryNames()));
		opencl->queryDevices();
		global_opencl_error.clear();
		global_opencl.store(opencl.release(), std::memory_order_release);
		return global_opencl.load(std::memory_order_relaxed);
	}
	catch(Exception& e)
	{
		conPrint("Error initialising OpenCL: " + e.what());
		global_opencl_error = e.what();
		global_opencl_failed = true;
		return nullptr;
	}
}


OpenCL* getExistingGlobalOpenCL()
{
	return global_opencl.load(std::memory_order_acquire);
}


OpenCL& getInitialisedGlobalOpenCL()
{
	OpenCL* opencl = global_opencl.load(std::memory_order_acquire);
	if(!opencl)
		throw Exception("OpenCL library not initialised");
	return *opencl;
}


std::string getGlobalOpenCLErrorMessage()
{
	Lock lock(global_opencl_mutex);
	return global_opencl_error;
}


void shutdownGlobalOpenCL()
{
	Lock lock(global_opencl_mutex);
	delete global_opencl.exchange(nullptr, std::memory_order_acq_rel);
	global_opencl_failed = false;
}


void setGlobalOpenCLLibraryNames(const std::vector<std::string>& names)
{
	Lock lock(global_opencl_mutex);
	global_library_names = names;
	global_library_names_set = true;
}
