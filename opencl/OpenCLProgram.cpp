#include "opencl/OpenCLProgram.h"

#include "opencl/OpenCLContext.h"
#include "core/Exception.h"

using Veltra::Exception;

OpenCLProgram::OpenCLProgram(cl_program program_, const Reference<OpenCLContext>& context_)
:	program(program_),
	context(context_)
{}

OpenCLProgram::~OpenCLProgram()
{
	if(program)
		if(OpenCL* opencl = getExistingGlobalOpenCL())
			opencl->clReleaseProgram(program);
	// The context reference goes after the program.
}

void OpenCLProgram::getProgramInfo(cl_program_info param_name, size_t value_size, void* value)
{
	const cl_int result = getInitialisedGlobalOpenCL().clGetProgramInfo(program, param_name, value_size, value, /*param_value_size_ret=*/nullptr);
	if(result != CL_SUCCESS)
		throw Exception("clGetProgramInfo failed: " + OpenCL::errorString(result));
}

void OpenCLProgram::getProgramBinaries(std::vector<ProgramDeviceBinary>& binaries_out)
{
	cl_uint num_devices = 0;
	getProgramInfo(CL_PROGRAM_NUM_DEVICES, sizeof(num_devices), &num_devices);
	std::vector<cl_device_id> device_ids(num_devices);
	std::vector<size_t> sizes(num_devices);
	if(num_devices > 0)
	{
		getProgramInfo(CL_PROGRAM_DEVICES, sizeof(cl_device_id) * num_devices, device_ids.data());
		getProgramInfo(CL_PROGRAM_BINARY_SIZES, sizeof(size_t) * num_devices, sizes.data());
	}

	binaries_out.resize(num_devices);
	std::vector<unsigned char*> pointers(num_devices);
	for(cl_uint i = 0; i < num_devices; ++i)
	{
		binaries_out[i].device = device_ids[i];
		binaries_out[i].binary.assign(sizes[i], 0);
		pointers[i] = binaries_out[i].binary.data();
	}
	if(num_devices > 0)
		getProgramInfo(CL_PROGRAM_BINARIES, sizeof(unsigned char*) * num_devices, pointers.data());
}


Reference<OpenCLProgram> OpenCL::buildProgram(const std::string& source, const Reference<OpenCLContext>& context,
	const std::vector<Reference<OpenCLDevice>>& devices, const std::string& options, std::string& build_log_out)
{
	// One piece per line, each with its line feed; the text after the last line feed is the last.
	std::vector<const char*> pieces;
	std::vector<size_t> lengths;
	for(size_t begin = 0; begin < source.size();)
	{
		const size_t line_feed = source.find('\n', begin);
		const size_t end = line_feed == std::string::npos ? source.size() : line_feed + 1;
		pieces.push_back(source.data() + begin);
		lengths.push_back(end - begin);
		begin = end;
	}

	cl_int result = CL_SUCCESS;
	cl_program handle = clCreateProgramWithSource(context->opencl_context, (cl_uint)pieces.size(), pieces.data(), lengths.data(), &result);
	// Owned at once, so that every failure below releases it.
	Reference<OpenCLProgram> program = new OpenCLProgram(handle, context);
	if(result != CL_SUCCESS)
		throw Exception("clCreateProgramWithSource failed: " + errorString(result));

	std::vector<cl_device_id> device_ids;
	for(const Reference<OpenCLDevice>& device : devices)
		device_ids.push_back(device->opencl_device_id);

	result = clBuildProgram(handle, (cl_uint)device_ids.size(), device_ids.data(), options.c_str(), /*pfn_notify=*/nullptr, /*user_data=*/nullptr);
	if(result != CL_SUCCESS)
	{
		build_log_out.clear();
		for(cl_device_id device : device_ids)
		{
			try
			{
				build_log_out += getBuildLog(handle, device);
			}
			catch(Exception& e)
			{
				build_log_out += "[Failed to get build log: " + e.what() + "]";
				break;
			}
		}
		throw Exception("clBuildProgram failed: " + errorString(result));
	}
	return program;
}


std::string OpenCL::getBuildLog(cl_program program, cl_device_id device)
{
	size_t size = 0;
	cl_int result = clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, 0, nullptr, &size);
	if(result != CL_SUCCESS)
		throw Exception("clGetProgramBuildInfo failed: " + errorString(result));
	if(size == 0)
		return std::string();

	std::string log(size, '\0');
	result = clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, size, log.data(), nullptr);
	if(result != CL_SUCCESS)
		throw Exception("clGetProgramBuildInfo failed: " + errorString(result));
	// The runtime counts the string's terminator; it is not part of the log (and would sit
	// between the logs of two devices).
	if(!log.empty() && log.back() == '\0')
		log.pop_back();
	return log;
}
