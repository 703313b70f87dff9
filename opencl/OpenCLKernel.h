#pragma once

#include "opencl/OpenCL.h"

#include <cstdint>
#include <string>

class OpenCLProgram;

// A kernel of a built program, for one device. Holds its program (and through it the
// context). Arguments are set and launches made by one thread at a time.
class OpenCLKernel : public ThreadSafeRefCounted
{
public:
	// Creates the kernel and reads its preferred work-group size multiple on the device.
	// Throws "Failed to created kernel '<name>': <error name>".
	OpenCLKernel(const Reference<OpenCLProgram>& program, const std::string& kernel_name, cl_device_id device, bool profiling);
	~OpenCLKernel();

	OpenCLKernel(const OpenCLKernel&) = delete;
	OpenCLKernel& operator=(const OpenCLKernel&) = delete;

	void createKernel(cl_device_id device);

	// Neither reads nor changes next_arg_index.
	void setKernelArgInt(size_t index, int32_t value);
	void setKernelArgFloat(size_t index, float value);
	void setKernelArgBuffer(size_t index, cl_mem buffer);

	// Enqueues the kernel over 1 to 3 dimensions of global sizes (whole multiples of work_group_size_multiple,
	// which callers see to). Returns its execution time in seconds when profiling (waiting for
	// it), else 0 at once. The queue must have profiling enabled when profiling is set.
	double launchKernel(cl_command_queue queue, size_t num_dimensions, const size_t* global_work_size);
	double launchKernel1D(cl_command_queue queue, size_t global_work_size);
	double launchKernel2D(cl_command_queue queue, size_t global_work_size_x, size_t global_work_size_y);

	std::string kernel_name;
	cl_kernel kernel;
	uint64_t work_group_size_multiple; // preferred by the device, or 64 when it does not say
	uint64_t local_work_size[3];       // (multiple, 1, 1) once made
	bool use_local_work_size;          // false lets the runtime choose
	uint64_t next_arg_index;           // for callers setting arguments one after another
	double total_exec_time;            // seconds, sum over the profiled launches
	bool profiling;
	Reference<OpenCLProgram> program;

private:
	void setKernelArg(size_t index, size_t value_size, const void* value);
};
