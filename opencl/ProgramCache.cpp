#include "opencl/ProgramCache.h"

#include "opencl/OpenCLContext.h"
#include "opencl/OpenCLProgram.h"
#include "opencl/ProgramCacheFiles.h"
#include "core/ConPrint.h"
#include "core/Exception.h"
#include "core/FileUtils.h"

using Veltra::Exception;

namespace
{

uint64_t programKey(const std::string& source, const std::string& options, const std::vector<Reference<OpenCLDevice>>& devices)
{
	if(devices.empty())
		throw Exception("No OpenCL device to build the program for.");
	return computeProgramKey(source, options, devices[0]->platform->version);
}

std::string binaryPath(const std::string& cache_dir, uint64_t key, const OpenCLDevice& device)
{
	return programCacheBinaryPath(cache_dir, key, computeDeviceTag(device.vendor_name, device.device_name));
}

// A damaged entry (cut short, overwritten, not ours) is never handed to the runtime, which may
// crash on it: it is removed, with one line naming it, and the program is built again.
void removeDamagedEntry(const std::string& path, const std::string& problem)
{
	std::string line = "Warning: removed damaged OpenCL program cache entry '" + path + "' (" + problem + "); the program is built again.";
	try
	{
		FileUtils::deleteFile(path);
	}
	catch(FileUtils::FileUtilsExcep& e)
	{
		line = "Warning: damaged OpenCL program cache entry '" + path + "' (" + problem + ") could not be removed: " + e.what() +
			"; the program is built again.";
	}
	conPrint(line);
}

// Missing or damaged (then removed): false. Valid: true, with the binary when binary_out is given.
bool usableEntry(const std::string& path, std::vector<unsigned char>* binary_out)
{
	std::string problem;
	const ProgramBinaryState state = readProgramBinary(path, binary_out, problem);
	if(state == ProgramBinaryState::Damaged)
		removeDamagedEntry(path, problem);
	return state == ProgramBinaryState::Valid;
}

} // namespace


ProgramCache::ProgramCache() {}

ProgramCache::~ProgramCache() {}


bool ProgramCache::isProgramCached(const std::string& cache_dir, const std::string& source, const std::vector<Reference<OpenCLDevice>>& devices,
	const std::string& options)
{
	const uint64_t key = programKey(source, options, devices);
	{
		Lock lock(mutex);
		if(programs.count(key))
			return true;
	}

	for(const Reference<OpenCLDevice>& device : devices)
		if(!usableEntry(binaryPath(cache_dir, key, *device), nullptr))
			return false;
	return true;
}


Reference<OpenCLProgram> ProgramCache::loadFromBinaries(const std::string& cache_dir, uint64_t key, const Reference<OpenCLContext>& context,
	const std::vector<Reference<OpenCLDevice>>& devices, const std::string& options)
{
	std::vector<cl_device_id> device_ids;
	std::vector<std::vector<unsigned char>> binaries;
	for(const Reference<OpenCLDevice>& device : devices)
	{
		binaries.emplace_back();
		if(!usableEntry(binaryPath(cache_dir, key, *device), &binaries.back()))
			return Reference<OpenCLProgram>();
		device_ids.push_back(device->opencl_device_id);
	}

	std::vector<size_t> lengths;
	std::vector<const unsigned char*> pointers;
	for(const std::vector<unsigned char>& binary : binaries)
	{
		lengths.push_back(binary.size());
		pointers.push_back(binary.data());
	}

	OpenCL& opencl = getInitialisedGlobalOpenCL();
	cl_int result = CL_SUCCESS;
	cl_program handle = opencl.clCreateProgramWithBinary(context->opencl_context, (cl_uint)device_ids.size(), device_ids.data(), lengths.data(),
		pointers.data(), /*binary_status=*/nullptr, &result);
	Reference<OpenCLProgram> program = new OpenCLProgram(handle, context); // owned at once, released on failure
	if(result != CL_SUCCESS)
		throw Exception("clCreateProgramWithBinary failed: " + OpenCL::errorString(result));

	result = opencl.clBuildProgram(handle, (cl_uint)device_ids.size(), device_ids.data(), options.c_str(), /*pfn_notify=*/nullptr, /*user_data=*/nullptr);
	if(result != CL_SUCCESS)
		throw Exception("clBuildProgram failed: " + OpenCL::errorString(result));
	return program;
}


void ProgramCache::saveBinaries(const std::string& cache_dir, uint64_t key, OpenCLProgram& program, const std::vector<Reference<OpenCLDevice>>& devices)
{
	std::vector<ProgramDeviceBinary> binaries;
	program.getProgramBinaries(binaries);
	for(const ProgramDeviceBinary& binary : binaries)
	{
		if(binary.binary.empty())
			continue; // a device of the context the program was not built for
		const OpenCLDevice* device = nullptr;
		for(const Reference<OpenCLDevice>& d : devices)
			if(d->opencl_device_id == binary.device)
			{
				device = d.getPointer();
				break;
			}
		if(!device)
			throw Exception("Failed to find device.");
		saveProgramBinary(cache_dir, key, computeDeviceTag(device->vendor_name, device->device_name), binary.binary.data(), binary.binary.size());
	}
}


void ProgramCache::store(uint64_t key, const Reference<OpenCLProgram>& program)
{
	Lock lock(mutex);
	programs[key] = program; // another thread's program for the key, stored meanwhile, is released
}


void ProgramCache::getOrBuildProgram(ProgramCacheResult& result_out, const std::string& cache_dir, const std::string& source,
	const Reference<OpenCLContext>& context, const std::vector<Reference<OpenCLDevice>>& devices, const std::string& options,
	std::string& build_log_out)
{
	const uint64_t key = programKey(source, options, devices);
	{
		Lock lock(mutex);
		const auto it = programs.find(key);
		if(it != programs.end())
		{
			result_out.program = it->second;
			result_out.cache_hit = true;
			return;
		}
	}

	try
	{
		Reference<OpenCLProgram> program = loadFromBinaries(cache_dir, key, context, devices, options);
		if(program.nonNull())
		{
			store(key, program);
			result_out.program = program;
			result_out.cache_hit = true;
			return;
		}
	}
	catch(Exception& e)
	{
		conPrint("Warning: failed building OpenCL program from cache: " + e.what());
	}

	// From source; a failure here is the caller's.
	Reference<OpenCLProgram> program = getInitialisedGlobalOpenCL().buildProgram(source, context, devices, options, build_log_out);

	try
	{
		saveBinaries(cache_dir, key, *program, devices);
	}
	catch(Exception& e) // FileUtils::FileUtilsExcep among them
	{
		conPrint("Warning: failed saving OpenCL binaries to cache: " + e.what());
	}

	store(key, program);
	result_out.program = program;
	result_out.cache_hit = false;
}
