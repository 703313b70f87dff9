#include "opencl/OpenCLBuffer.h"

#include "opencl/OpenCLContext.h"
#include "core/Exception.h"

using Veltra::Exception;

OpenCLBuffer::OpenCLBuffer() : size(0), mem(nullptr) {}

OpenCLBuffer::~OpenCLBuffer()
{
	context = Reference<OpenCLContext>();
	if(mem)
		if(OpenCL* opencl = getExistingGlobalOpenCL())
			opencl->clReleaseMemObject(mem); // nothing can be reported from here
}

void OpenCLBuffer::allocate(const Reference<OpenCLContext>& new_context, size_t new_size, cl_mem_flags flags, void* host_ptr)
{
	if(mem || context.nonNull())
		free();

	if(new_size != 0)
	{
		cl_int result = CL_SUCCESS;
		cl_mem new_mem = getInitialisedGlobalOpenCL().clCreateBuffer(new_context->opencl_context, flags, new_size, host_ptr, &result);
		if(result != CL_SUCCESS)
			throw Exception("clCreateBuffer failed: " + OpenCL::errorString(result));
		mem = new_mem;
	}
	size = new_size;
	context = new_context;
}

void OpenCLBuffer::alloc(const Reference<OpenCLContext>& new_context, size_t new_size, cl_mem_flags flags)
{
	allocate(new_context, new_size, flags, /*host_ptr=*/nullptr);
}

void OpenCLBuffer::allocFrom(const Reference<OpenCLContext>& new_context, const void* src, size_t new_size)
{
	// The runtime only reads the host memory (it copies it).
	allocate(new_context, new_size, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, const_cast<void*>(src));
}

void OpenCLBuffer::free()
{
	context = Reference<OpenCLContext>();
	cl_mem old_mem = mem;
	// Empty before the release, so that a failed release is not tried again by the destructor.
	mem = nullptr;
	size = 0;
	if(old_mem)
	{
		const cl_int result = getInitialisedGlobalOpenCL().clReleaseMemObject(old_mem);
		if(result != CL_SUCCESS)
			throw Exception("clReleaseMemObject failed: " + OpenCL::errorString(result));
	}
}

void OpenCLBuffer::copyToDevice(const OpenCLCommandQueue& queue, const void* src, size_t num_bytes)
{
	copyToDeviceAtOffset(queue, /*offset=*/0, src, num_bytes, /*blocking=*/false);
}

void OpenCLBuffer::copyToDeviceAtOffset(const OpenCLCommandQueue& queue, size_t offset, const void* src, size_t num_bytes, bool blocking)
{
	if(num_bytes == 0)
		return;
	const cl_int result = getInitialisedGlobalOpenCL().clEnqueueWriteBuffer(queue.opencl_command_queue, mem, blocking ? CL_TRUE : CL_FALSE,
		offset, num_bytes, src, /*num_events_in_wait_list=*/0, /*event_wait_list=*/nullptr, /*event=*/nullptr);
	if(result != CL_SUCCESS)
		throw Exception("clEnqueueWriteBuffer failed: " + OpenCL::errorString(result));
}

void OpenCLBuffer::copyFromDevice(const OpenCLCommandQueue& queue, void* dst, size_t num_bytes)
{
	const cl_int result = getInitialisedGlobalOpenCL().clEnqueueReadBuffer(queue.opencl_command_queue, mem, CL_TRUE, /*offset=*/0, num_bytes,
		dst, /*num_events_in_wait_list=*/0, /*event_wait_list=*/nullptr, /*event=*/nullptr);
	if(result != CL_SUCCESS)
		throw Exception("clEnqueueReadBuffer failed: " + OpenCL::errorString(result));
}
