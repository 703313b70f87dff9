#include "opencl/OpenCL.h"

#include "core/ConPrint.h"
#include "core/Exception.h"
#include "core/Mutex.h"

#include <algorithm>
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

template <class T>
void resolve(DynamicLib& lib, T& func, const char* name)
{
	func = reinterpret_cast<T>(lib.getFuncPointer(name));
}

} // namespace


OpenCL::OpenCL(const std::vector<std::string>& library_names)
{
	for(const std::string& name : library_names)
	{
		try
		{
			opencl_lib.open(name);
			resolve(opencl_lib, clGetPlatformIDs, "clGetPlatformIDs");
			resolve(opencl_lib, clGetPlatformInfo, "clGetPlatformInfo");
			resolve(opencl_lib, clGetDeviceIDs, "clGetDeviceIDs");
			resolve(opencl_lib, clGetDeviceInfo, "clGetDeviceInfo");
			library_name = name;
			initialised = true;
			return;
		}
		catch(Exception&)
		{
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
	throw Exception("Failed to find OpenCL library.");
}


OpenCL::~OpenCL()
{
	// The devices' platform pointers die with this object; release the lists before the library.
	devices.clear();
	platforms.clear();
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

	platforms.clear();
	devices.clear();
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
		platformString(CL_PLATFORM_EXTENSIONS);
		platform->name = platformString(CL_PLATFORM_NAME);
		platform->version = platformString(CL_PLATFORM_VERSION);

		cl_device_id device_ids[max_devices_per_platform];
		cl_uint num_devices = 0;
		if(clGetDeviceIDs(platform_ids[p], CL_DEVICE_TYPE_ALL, max_devices_per_platform, device_ids, &num_devices) != CL_SUCCESS)
			throw Exception("clGetDeviceIDs failed");
		num_devices = std::min(num_devices, max_devices_per_platform);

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

			Reference<OpenCLDevice> device = new OpenCLDevice();
			device->platform = platform.getPointer();
			device->opencl_device_id = device_ids[d];
			device->opencl_platform_id = platform_ids[p];
			device->vendor_name = vendor;

			cl_device_type type = 0;
			deviceInfo(CL_DEVICE_TYPE, sizeof(type), &type);
			device->device_type = type;
			const std::string extensions = deviceString(CL_DEVICE_EXTENSIONS);
			// AMD GPUs name their chip in CL_DEVICE_NAME; the board name is what users recognise.
			const bool use_board_name = extensions.find("cl_amd_device_attribute_query") != std::string::npos && !device->isCPU();
			device->device_name = deviceString(use_board_name ? 0x4038 /* CL_DEVICE_BOARD_NAME_AMD */ : CL_DEVICE_NAME);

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
			deviceString(CL_DEVICE_VERSION);
			deviceString(CL_DRIVER_VERSION);
			deviceInfo(CL_DEVICE_MAX_CONSTANT_BUFFER_SIZE, sizeof(ulong_value), &ulong_value);
			cl_device_fp_config fp_config = 0;
			deviceInfo(CL_DEVICE_DOUBLE_FP_CONFIG, sizeof(fp_config), &fp_config);
			device->supports_doubles = fp_config != 0;

			platform->devices.push_back(device);
			devices.push_back(device);
		}
	}
	orderAndNumberDevices(devices);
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

Mutex global_opencl_mutex;
OpenCL* global_opencl = nullptr;
bool global_opencl_failed = false;
std::string global_opencl_error;
bool global_library_names_set = false;
std::vector<std::string> global_library_names;

} // namespace


OpenCL* getGlobalOpenCL()
{
	Lock lock(global_opencl_mutex);
	if(global_opencl)
		return global_opencl;
	if(global_opencl_failed)
		return nullptr;
	try
	{
		std::unique_ptr<OpenCL> opencl(new OpenCL(global_library_names_set ? global_library_names : OpenCL::defaultLibraryNames()));
		opencl->queryDevices();
		global_opencl = opencl.release();
		global_opencl_error.clear();
		return global_opencl;
	}
	catch(Exception& e)
	{
		conPrint("Error initialising OpenCL: " + e.what());
		global_opencl_error = e.what();
		global_opencl_failed = true;
		return nullptr;
	}
}


std::string getGlobalOpenCLErrorMessage()
{
	Lock lock(global_opencl_mutex);
	return global_opencl_error;
}


void shutdownGlobalOpenCL()
{
	Lock lock(global_opencl_mutex);
	delete global_opencl;
	global_opencl = nullptr;
	global_opencl_failed = false;
}


void setGlobalOpenCLLibraryNames(const std::vector<std::string>& names)
{
	Lock lock(global_opencl_mutex);
	global_library_names = names;
	global_library_names_set = true;
}
