#include "opencl/OpenCLContext.h"

#include "core/Exception.h"

OpenCLContext::OpenCLContext(cl_platform_id platform)
{
	OpenCL& opencl = getInitialisedGlobalOpenCL();
	const cl_context_properties properties[] = { CL_CONTEXT_PLATFORM, (cl_context_properties)platform, 0 };
	cl_int result = CL_SUCCESS;
	opencl_context = opencl.clCreateContextFromType(properties, CL_DEVICE_TYPE_ALL, /*pfn_notify=*/nullptr, /*user_data=*/nullptr, &result);
	if(!opencl_context)
		throw Veltra::Exception("clCreateContextFromType failed: " + OpenCL::errorString(result));
}

OpenCLContext::~OpenCLContext()
{
	// A library already shut down took its objects with it.
	if(OpenCL* opencl = getExistingGlobalOpenCL())
		opencl->clReleaseContext(opencl_context); // nothing to do about a failure here
}


OpenCLCommandQueue::OpenCLCommandQueue(const Reference<OpenCLContext>& context_, cl_device_id device, cl_command_queue queue)
:	opencl_device_id(device),
	opencl_command_queue(queue),
	context(context_)
{}

OpenCLCommandQueue::~OpenCLCommandQueue()
{
	if(opencl_command_queue)
		if(OpenCL* opencl = getExistingGlobalOpenCL())
			opencl->clReleaseCommandQueue(opencl_command_queue);
	// The context reference goes after the queue.
}
