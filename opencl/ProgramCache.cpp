#include "opencl/ProgramCache.h"

#include "opencl/OpenCLContext.h"
#include "opencl/OpenCLProgram.h"
#include "opencl/ProgramCacheFiles.h"
#include "core/ConPrint.h"
#include "core/Exception.h"
#include "core/FileUtils.h"

#include <algorithm>
#include <cstring>
#include <set>

using Veltra::Exception;

namespace
{

uint64_t programKey(const std::string& source, const std::string& options, const std::vector<Reference<OpenCLDevice>>& devices)
{
	if(devices.empty())
		throw Exception("No OpenCL device to build the program for.");
	return computeProgramKey(source, options, devices[0]->platform->version);
}

uint64_t deviceTag(const OpenCLDevice& device)
{
	return computeDeviceTag(device.vendor_name, device.device_name);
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
bool usableEntry(const std::string& cache_dir, uint64_t key, const OpenCLDevice& device, std::vector<unsigned char>* binary_out)
{
	std::string problem;
	const uint64_t tag = deviceTag(device);
	const std::string path = programCacheBinaryPath(cache_dir, key, tag);
	const ProgramBinaryState state = readProgramBinary(path, key, tag, binary_out, problem);
	if(state == ProgramBinaryState::Damaged)
		removeDamagedEntry(path, problem);
	return state == ProgramBinaryState::Valid;
}

bool identifierChar(char c)
{
	return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The names of the kernels the source declares as "__kernel void name(" or "kernel void name("
// (a kernel made by a macro is not seen).
std::set<std::string> declaredKernelNames(const std::string& source)
{
	std::set<std::string> names;
	const auto skipSpace = [&](size_t i) {
		while(i < source.size() && (source[i] == ' ' || source[i] == '\t' || source[i] == '\n' || source[i] == '\r'))
			++i;
		return i;
	};
	for(size_t at = source.find("kernel"); at != std::string::npos; at = source.find("kernel", at + 6))
	{
		const size_t start = at >= 2 && source.compare(at - 2, 2, "__") == 0 ? at - 2 : at;
		if((start > 0 && identifierChar(source[start - 1])) || (at + 6 < source.size() && identifierChar(source[at + 6])))
			continue;
		size_t i = skipSpace(at + 6);
		if(source.compare(i, 4, "void") != 0 || (i + 4 < source.size() && identifierChar(source[i + 4])))
			continue;
		i = skipSpace(i + 4);
		const size_t name_start = i;
		while(i < source.size() && identifierChar(source[i]))
			++i;
		const std::string name = source.substr(name_start, i - name_start);
		if(!name.empty() && skipSpace(i) < source.size() && source[skipSpace(i)] == '(')
			names.insert(name);
	}
	return names;
}

// The kernels the runtime finds in a built program; empty when it does not say.
std::set<std::string> programKernelNames(cl_program program)
{
	OpenCL& opencl = getInitialisedGlobalOpenCL();
	size_t size = 0;
	if(!opencl.clGetProgramInfo || opencl.clGetProgramInfo(program, CL_PROGRAM_KERNEL_NAMES, 0, nullptr, &size) != CL_SUCCESS || size == 0)
		return {};
	std::string text(size, '\0');
	if(opencl.clGetProgramInfo(program, CL_PROGRAM_KERNEL_NAMES, size, &text[0], nullptr) != CL_SUCCESS)
		return {};
	text.resize(std::strlen(text.c_str()));
	std::set<std::string> names;
	size_t begin = 0;
	while(begin <= text.size())
	{
		const size_t end = std::min(text.find(';', begin), text.size());
		if(end > begin)
			names.insert(text.substr(begin, end - begin));
		begin = end + 1;
	}
	return names;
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
		if(!usableEntry(cache_dir, key, *device, nullptr))
			return false;
	return true;
}


Reference<OpenCLProgram> ProgramCache::loadFromBinaries(const std::string& cache_dir, uint64_t key, const std::string& source,
	const Reference<OpenCLContext>& context, const std::vector<Reference<OpenCLDevice>>& devices, const std::string& options)
{
	std::vector<cl_device_id> device_ids;
	std::vector<std::vector<unsigned char>> binaries;
	for(const Reference<OpenCLDevice>& device : devices)
	{
		binaries.emplace_back();
		if(!usableEntry(cache_dir, key, *device, &binaries.back()))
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

	// A binary the runtime takes may still be another program's (an entry written by something
	// else under this name): then none of the source's kernels is in it, every kernel lookup would
	// fail, and the program is built again from its source instead.
	const std::set<std::string> declared = declaredKernelNames(source);
	const std::set<std::string> found = programKernelNames(handle);
	if(!declared.empty() && !found.empty() &&
		std::none_of(declared.begin(), declared.end(), [&](const std::string& name) { return found.count(name) != 0; }))
		throw Exception("the cached program holds none of its source's kernels (" + *declared.begin() + ", ...): it is another program's.");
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
		Reference<OpenCLProgram> program = loadFromBinaries(cache_dir, key, source, context, devices, options);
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
