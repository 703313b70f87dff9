/*
 * Wraps one kernel of a built program: creation, arguments, launch and, when asked for, timing.
 * The constructor makes the kernel and takes the device's preferred group size as the first local
 * dimension. The typed setters all go through setKernelArg, and the 1D and 2D launches through
 * launchKernel. Arguments stay set between launches, so a caller sets again only what has changed.
 */
#include "opencl/OpenCLKernel.h"

#include "opencl/OpenCLProgram.h"
#include "core/ConPrint.h"
#include "core/Exception.h"
#include "core/StringUtils.h"

#include <algorithm>
#include <cassert>

using Veltra::Exception;

// The sizes given here are placeholders that createKernel replaces. When createKernel throws, the
// destructor does not run, but then no kernel exists that would need a release.
OpenCLKernel::OpenCLKernel(const Reference<OpenCLProgram>& program_, const std::string& kernel_name_, cl_device_id device, bool profiling_)
:	kernel_name(kernel_name_),
	kernel(nullptr),
	work_group_size_multiple(1),
	local_work_size{ 1, 1, 1 },
	use_local_work_size(true),
	next_arg_index(0),
	total_exec_time(0),
	profiling(profiling_),
	program(program_)
{
	createKernel(device);
}

OpenCLKernel::~OpenCLKernel()
{
	// Without a loaded library there is nothing to release the kernel with, so its handle is
	// simply dropped. A failing release is only printed, because a destructor must not throw.
	if(kernel)
		if(OpenCL* opencl = getExistingGlobalOpenCL())
		{
			const cl_int result = opencl->clReleaseKernel(kernel);
			if(result != CL_SUCCESS)
				conPrint("Warning: clReleaseKernel failed: " + OpenCL::errorString(result));
		}
	// The program reference goes after the kernel.
}

void OpenCLKernel::createKernel(cl_device_id device)
{
	OpenCL& opencl = getInitialisedGlobalOpenCL();
	cl_int result = CL_SUCCESS;
	kernel = opencl.clCreateKernel(program->program, kernel_name.c_str(), &result);
	if(!kernel)
		throw Exception("Failed to created kernel '" + kernel_name + "': " + OpenCL::errorString(result));

	size_t multiple = 0;
	if(opencl.clGetKernelWorkGroupInfo(kernel, device, CL_KERNEL_PREFERRED_WORK_GROUP_SIZE_MULTIPLE, sizeof(multiple), &multiple, nullptr) != CL_SUCCESS)
		multiple = 64; // a size every device handles
	work_group_size_multiple = multiple;
	local_work_size[0] = multiple;
	local_work_size[1] = 1;
	local_work_size[2] = 1;
}

void OpenCLKernel::setKernelArg(size_t index, size_t value_size, const void* value)
{
	// The runtime copies the value during the call, so the setters can pass the address of their
	// own parameter.
	const cl_int result = getInitialisedGlobalOpenCL().clSetKernelArg(kernel, (cl_uint)index, value_size, value);
	if(result != CL_SUCCESS)
		throw Exception("Failed to set kernel arg for kernel '" + kernel_name + "', index " + StringUtils::toString((uint64_t)index) + ": " +
			OpenCL::errorString(result));
}

void OpenCLKernel::setKernelArgInt(size_t index, int32_t value) { setKernelArg(index, sizeof(value), &value); }

void OpenCLKernel::setKernelArgFloat(size_t index, float value) { setKernelArg(index, sizeof(value), &value); }

// A buffer argument is the handle itself, passed by address with the handle's size. A buffer
// allocated anew has another handle and must be set again.
void OpenCLKernel::setKernelArgBuffer(size_t index, cl_mem buffer) { setKernelArg(index, sizeof(buffer), &buffer); }

double OpenCLKernel::launchKernel(cl_command_queue queue, size_t num_dimensions, const size_t* global_work_size)
{
	assert(num_dimensions >= 1 && num_dimensions <= 3);
	OpenCL& opencl = getInitialisedGlobalOpenCL();
	size_t local_size[3] = { 1, 1, 1 };
	// A local size may not exceed the global one: with a multiple of 64, a launch of 1 item gets a
	// local size of 1, and a launch of 256 keeps 64.
	for(size_t d = 0; d < num_dimensions && d < 3; ++d)
		local_size[d] = std::min<size_t>(global_work_size[d], local_work_size[d]);

	// The event is asked for only when profiling; otherwise the runtime makes none and there is
	// nothing to release.
	cl_event event = nullptr;
	cl_int result = opencl.clEnqueueNDRangeKernel(queue, kernel, (cl_uint)num_dimensions, /*global_work_offset=*/nullptr, global_work_size,
		use_local_work_size ? local_size : nullptr, /*num_events_in_wait_list=*/0, /*event_wait_list=*/nullptr, profiling ? &event : nullptr);
	if(result != CL_SUCCESS)
		throw Exception("clEnqueueNDRangeKernel failed for kernel '" + kernel_name + "': " + OpenCL::errorString(result));
	if(!profiling)
		return 0;

	auto check = [&](cl_int r, const char* call) {
		if(r != CL_SUCCESS)
			throw Exception(std::string(call) + " failed for kernel '" + kernel_name + "': " + OpenCL::errorString(r));
	};
	cl_ulong start = 0;
	cl_ulong end = 0;
	try
	{
		check(opencl.clWaitForEvents(1, &event), "clWaitForEvents");
		check(opencl.clGetEventProfilingInfo(event, CL_PROFILING_COMMAND_START, sizeof(start), &start, nullptr), "clGetEventProfilingInfo");
		check(opencl.clGetEventProfilingInfo(event, CL_PROFILING_COMMAND_END, sizeof(end), &end, nullptr), "clGetEventProfilingInfo");
	}
	catch(Exception&)
	{
		opencl.clReleaseEvent(event); // the event is of no further use either way
		throw;
	}
	// Outside the try block, so that a failing release is reported without the handler releasing
	// the event a second time.
	check(opencl.clReleaseEvent(event), "clReleaseEvent");

	// Profiling times are in nanoseconds: a difference of 2500000 becomes 0.0025 seconds.
	const double time = ((double)end - (double)start) * 1.0e-9;
	total_exec_time += time;
	return time;
}

double OpenCLKernel::launchKernel1D(cl_command_queue queue, size_t global_work_size)
{
	return launchKernel(queue, 1, &global_work_size);
}

// Only the first dimension is grouped by the preferred multiple; the second has a local size of 1
// unless the caller changed local_work_size.
double OpenCLKernel::launchKernel2D(cl_command_queue queue, size_t global_work_size_x, size_t global_work_size_y)
{
	const size_t global_work_size[2] = { global_work_size_x, global_work_size_y };
	return launchKernel(queue, 2, global_work_size);
}
