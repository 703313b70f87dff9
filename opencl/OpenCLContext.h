#pragma once

#include "opencl/OpenCL.h"

// An OpenCL context spanning every device of one platform. Everything made in it holds a
// reference to it, so the runtime context is released after all of them.
class OpenCLContext : public ThreadSafeRefCounted
{
public:
	// Throws "clCreateContextFromType failed: <error name>".
	explicit OpenCLContext(cl_platform_id platform);
	~OpenCLContext();

	OpenCLContext(const OpenCLContext&) = delete;
	OpenCLContext& operator=(const OpenCLContext&) = delete;

	cl_context opencl_context = nullptr;
};

// A command queue on one device of a context, made by its user with clCreateCommandQueue and
// owned from then on. Used by one thread at a time.
class OpenCLCommandQueue : public ThreadSafeRefCounted
{
public:
	OpenCLCommandQueue(const Reference<OpenCLContext>& context, cl_device_id device, cl_command_queue queue);
	~OpenCLCommandQueue();

	OpenCLCommandQueue(const OpenCLCommandQueue&) = delete;
	OpenCLCommandQueue& operator=(const OpenCLCommandQueue&) = delete;

	cl_device_id opencl_device_id;
	cl_command_queue opencl_command_queue;
	Reference<OpenCLContext> context;
};

// The context and device a path tracer renders with and programs are built for. Destruction
// releases the device, then the context.
struct OpenCLDeviceContext
{
	Reference<OpenCLContext> context;
	Reference<OpenCLDevice> device;
};
