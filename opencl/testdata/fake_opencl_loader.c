/* A stand-in OpenCL loader for the binding's tests. Every entry point forwards to the
 * system's loader (libOpenCL.so.1), after noting the call in a log the tests read. A test
 * may make one entry point fail with a chosen code instead of forwarding. Variants of this
 * library are linked without one chosen symbol (by a version script), to show how the
 * binding treats a runtime that lacks it. */

#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>

#include <dlfcn.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

static pthread_once_t real_once = PTHREAD_ONCE_INIT;
static void* real_lib;

static void openReal(void) { real_lib = dlopen("libOpenCL.so.1", RTLD_NOW | RTLD_LOCAL); }

static void* realSymbol(const char* name)
{
	pthread_once(&real_once, openReal);
	void* f = real_lib ? dlsym(real_lib, name) : NULL;
	if(!f)
		abort(); /* the tests need the real loader behind this one */
	return f;
}

static pthread_mutex_t log_mutex = PTHREAD_MUTEX_INITIALIZER;
static char call_log[1 << 16];
static size_t call_log_len;
static char failing_name[64];
static cl_int failing_code;

/* Notes the call; returns non-zero when it is to fail with failing_code. */
static int noteCall(const char* name)
{
	pthread_mutex_lock(&log_mutex);
	const size_t n = strlen(name);
	if(call_log_len + n + 2 < sizeof(call_log))
	{
		memcpy(call_log + call_log_len, name, n);
		call_log[call_log_len + n] = '\n';
		call_log_len += n + 1;
		call_log[call_log_len] = 0;
	}
	const int fail = failing_name[0] != 0 && strcmp(failing_name, name) == 0;
	pthread_mutex_unlock(&log_mutex);
	return fail;
}

/* The calls made since the last clear, one name per line. The text stays valid until the
 * next clear. */
const char* fakeOpenCLCallLog(void) { return call_log; }

void fakeOpenCLClearCallLog(void)
{
	pthread_mutex_lock(&log_mutex);
	call_log_len = 0;
	call_log[0] = 0;
	pthread_mutex_unlock(&log_mutex);
}

/* Makes the named entry point (one returning cl_int) answer code from now on; NULL stops it. */
void fakeOpenCLFail(const char* name, cl_int code)
{
	pthread_mutex_lock(&log_mutex);
	failing_name[0] = 0;
	if(name && strlen(name) < sizeof(failing_name))
		strcpy(failing_name, name);
	failing_code = code;
	pthread_mutex_unlock(&log_mutex);
}

/* Entry points answering cl_int may be made to fail, and those making an object that report
 * through an error-code argument (null and the code); the others only forward. */
#define FORWARD_INT(name, params, args) \
	CL_API_ENTRY cl_int CL_API_CALL name params \
	{ \
		if(noteCall(#name)) \
			return failing_code; \
		return ((__typeof__(&name))realSymbol(#name)) args; \
	}

#define FORWARD_MAKE(ret, name, params, args, errcode) \
	CL_API_ENTRY ret CL_API_CALL name params \
	{ \
		if(noteCall(#name)) \
		{ \
			if(errcode) \
				*errcode = failing_code; \
			return NULL; \
		} \
		return ((__typeof__(&name))realSymbol(#name)) args; \
	}

#define FORWARD(ret, name, params, args) \
	CL_API_ENTRY ret CL_API_CALL name params \
	{ \
		noteCall(#name); \
		return ((__typeof__(&name))realSymbol(#name)) args; \
	}

FORWARD_INT(clGetPlatformIDs, (cl_uint n, cl_platform_id* p, cl_uint* np), (n, p, np))
FORWARD_INT(clGetPlatformInfo, (cl_platform_id p, cl_platform_info i, size_t s, void* v, size_t* r), (p, i, s, v, r))
FORWARD_INT(clGetDeviceIDs, (cl_platform_id p, cl_device_type t, cl_uint n, cl_device_id* d, cl_uint* nd), (p, t, n, d, nd))
FORWARD_INT(clGetDeviceInfo, (cl_device_id d, cl_device_info i, size_t s, void* v, size_t* r), (d, i, s, v, r))
FORWARD(cl_context, clCreateContext,
	(const cl_context_properties* p, cl_uint n, const cl_device_id* d, void(CL_CALLBACK* f)(const char*, const void*, size_t, void*), void* u, cl_int* e),
	(p, n, d, f, u, e))
FORWARD(cl_context, clCreateContextFromType,
	(const cl_context_properties* p, cl_device_type t, void(CL_CALLBACK* f)(const char*, const void*, size_t, void*), void* u, cl_int* e),
	(p, t, f, u, e))
FORWARD_INT(clReleaseContext, (cl_context c), (c))
FORWARD_MAKE(cl_command_queue, clCreateCommandQueue, (cl_context c, cl_device_id d, cl_command_queue_properties p, cl_int* e), (c, d, p, e), e)
FORWARD_INT(clReleaseCommandQueue, (cl_command_queue q), (q))
FORWARD_MAKE(cl_mem, clCreateBuffer, (cl_context c, cl_mem_flags f, size_t s, void* h, cl_int* e), (c, f, s, h, e), e)
FORWARD(cl_mem, clCreateImage, (cl_context c, cl_mem_flags f, const cl_image_format* fmt, const cl_image_desc* d, void* h, cl_int* e),
	(c, f, fmt, d, h, e))
FORWARD_INT(clReleaseMemObject, (cl_mem m), (m))
FORWARD_INT(clRetainEvent, (cl_event e), (e))
FORWARD(cl_program, clCreateProgramWithSource, (cl_context c, cl_uint n, const char** s, const size_t* l, cl_int* e), (c, n, s, l, e))
FORWARD(cl_program, clCreateProgramWithBinary,
	(cl_context c, cl_uint n, const cl_device_id* d, const size_t* l, const unsigned char** b, cl_int* st, cl_int* e), (c, n, d, l, b, st, e))
FORWARD_INT(clBuildProgram,
	(cl_program p, cl_uint n, const cl_device_id* d, const char* o, void(CL_CALLBACK* f)(cl_program, void*), void* u), (p, n, d, o, f, u))
FORWARD_INT(clGetProgramBuildInfo, (cl_program p, cl_device_id d, cl_program_build_info i, size_t s, void* v, size_t* r), (p, d, i, s, v, r))
FORWARD(cl_kernel, clCreateKernel, (cl_program p, const char* n, cl_int* e), (p, n, e))
FORWARD_INT(clSetKernelArg, (cl_kernel k, cl_uint i, size_t s, const void* v), (k, i, s, v))
FORWARD_INT(clEnqueueWriteBuffer,
	(cl_command_queue q, cl_mem m, cl_bool b, size_t o, size_t s, const void* p, cl_uint n, const cl_event* w, cl_event* e), (q, m, b, o, s, p, n, w, e))
FORWARD_INT(clEnqueueReadBuffer,
	(cl_command_queue q, cl_mem m, cl_bool b, size_t o, size_t s, void* p, cl_uint n, const cl_event* w, cl_event* e), (q, m, b, o, s, p, n, w, e))
FORWARD_MAKE(void*, clEnqueueMapBuffer,
	(cl_command_queue q, cl_mem m, cl_bool b, cl_map_flags f, size_t o, size_t s, cl_uint n, const cl_event* w, cl_event* e, cl_int* r),
	(q, m, b, f, o, s, n, w, e, r), r)
FORWARD_INT(clEnqueueUnmapMemObject, (cl_command_queue q, cl_mem m, void* p, cl_uint n, const cl_event* w, cl_event* e), (q, m, p, n, w, e))
FORWARD_INT(clEnqueueNDRangeKernel,
	(cl_command_queue q, cl_kernel k, cl_uint d, const size_t* o, const size_t* g, const size_t* l, cl_uint n, const cl_event* w, cl_event* e),
	(q, k, d, o, g, l, n, w, e))
FORWARD_INT(clReleaseKernel, (cl_kernel k), (k))
FORWARD_INT(clReleaseProgram, (cl_program p), (p))
FORWARD_INT(clReleaseEvent, (cl_event e), (e))
FORWARD_INT(clGetProgramInfo, (cl_program p, cl_program_info i, size_t s, void* v, size_t* r), (p, i, s, v, r))
FORWARD_INT(clGetKernelWorkGroupInfo, (cl_kernel k, cl_device_id d, cl_kernel_work_group_info i, size_t s, void* v, size_t* r), (k, d, i, s, v, r))
FORWARD_INT(clGetEventProfilingInfo, (cl_event e, cl_profiling_info i, size_t s, void* v, size_t* r), (e, i, s, v, r))
FORWARD_INT(clGetEventInfo, (cl_event e, cl_event_info i, size_t s, void* v, size_t* r), (e, i, s, v, r))
FORWARD_INT(clWaitForEvents, (cl_uint n, const cl_event* e), (n, e))
FORWARD_INT(clFinish, (cl_command_queue q), (q))
FORWARD_INT(clFlush, (cl_command_queue q), (q))
FORWARD_INT(clGetMemObjectInfo, (cl_mem m, cl_mem_info i, size_t s, void* v, size_t* r), (m, i, s, v, r))
FORWARD_INT(clEnqueueFillBuffer,
	(cl_command_queue q, cl_mem m, const void* p, size_t ps, size_t o, size_t s, cl_uint n, const cl_event* w, cl_event* e), (q, m, p, ps, o, s, n, w, e))
