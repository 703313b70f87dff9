#pragma once

#include "opencl/OpenCL.h"

#include <cstddef>
#include <vector>

class OpenCLContext;

// The compiled program binary of one device.
struct ProgramDeviceBinary
{
	cl_device_id device;
	std::vector<unsigned char> binary;
};

// A built OpenCL program. Holds its context, so the context is released after the program.
class OpenCLProgram : public ThreadSafeRefCounted
{
public:
	// Takes over the handle (which may be null).
	OpenCLProgram(cl_program program, const Reference<OpenCLContext>& context);
	~OpenCLProgram();

	OpenCLProgram(const OpenCLProgram&) = delete;
	OpenCLProgram& operator=(const OpenCLProgram&) = delete;

	// One clGetProgramInfo; throws "clGetProgramInfo failed: <error name>".
	void getProgramInfo(cl_program_info param_name, size_t value_size, void* value);

	// The binaries of every device the program was built for, in the program's device order.
	void getProgramBinaries(std::vector<ProgramDeviceBinary>& binaries_out);

	cl_program program;
	Reference<OpenCLContext> context;
};
