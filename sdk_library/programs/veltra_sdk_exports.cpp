// The four C entry points of libveltra_sdk.so; the version script beside this folder's
// CMake fragment keeps every other symbol of the library local.
#include "sdk_client/VeltraSDKExports.h"

#include "sdk_client/VeltraContext.h"
#include "sdk_library/InProcessEntries.h"
#include "render/drivers/GlobalLibrary.h"
#include "core/MyThread.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <exception>
#include <new>

#ifdef VELTRA_SDK_ENDS_TBB_WORKERS
#include <oneapi/tbb/global_control.h>

namespace
{
// Held from the first init to the last shutdown: it keeps the ray tracer's TBB worker threads
// joinable, so that the last shutdown can wait for them to leave the TBB library before a host
// unloads it (released without a handle, they end on their own, possibly after the unload).
oneapi::tbb::task_scheduler_handle tbb_workers;
} // namespace
#endif

namespace
{
// Keeps the ray tracer's libraries (TBB, Embree) mapped for the rest of the process once this
// library has loaded them: a worker thread that TBB has let go may still be on its way out
// through their code when a host unloads this library, and would then run into unmapped pages.
int pinRayTracerLibrary(struct dl_phdr_info* info, size_t, void*)
{
	const char* name = info->dlpi_name;
	if(!name || !*name)
		return 0;
	const char* base = std::strrchr(name, '/');
	base = base ? base + 1 : name;
	if(std::strncmp(base, "libtbb.so", 9) == 0 || std::strncmp(base, "libembree3.so", 13) == 0)
		if(void* handle = dlopen(name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE))
			dlclose(handle); // the library stays: it is marked never to be unloaded
	return 0;
}
} // namespace

int32_t veltraCreateInstance(const Veltra::String& name, Veltra::InterfaceBase** out)
{
	return Veltra::createInstanceInProcess(name, out);
}

int32_t veltraGlobalLibraryInit(const Veltra::String& base_dir, Veltra::String& error_out)
{
	// The in-process entry reports the core's own failures; nothing else may cross into the
	// host either, so every other exception becomes result 1 with its text.
	const char* reason = "unknown exception.";
	std::string what;
	try
	{
		const int32_t result = Veltra::globalLibraryInitInProcess(base_dir, error_out);
		dl_iterate_phdr(pinRayTracerLibrary, nullptr);
#ifdef VELTRA_SDK_ENDS_TBB_WORKERS
		if(result == Veltra::SDKResult_OK && !tbb_workers)
			tbb_workers = oneapi::tbb::task_scheduler_handle{ oneapi::tbb::attach{} };
#endif
		return result;
	}
	catch(std::bad_alloc&)
	{
		reason = "Memory allocation failure.";
	}
	catch(std::exception& e)
	{
		try { what = e.what(); reason = what.c_str(); } catch(...) {}
	}
	catch(...)
	{}
	try
	{
		error_out = reason;
	}
	catch(...)
	{} // no memory even for the reason: the result still says it failed
	return Veltra::SDKResult_Failed;
}

int32_t veltraGlobalLibraryShutdown()
{
	const int32_t result = Veltra::globalLibraryShutdownInProcess();
	// The host may unload the library next: the threads that have ended must be out of its code.
	if(globalLibraryInitCount() == 0)
	{
		MyThread::waitForFinishedThreadsToExit();
#ifdef VELTRA_SDK_ENDS_TBB_WORKERS
		// So must the ray tracer's worker threads. Where the process uses TBB elsewhere they
		// cannot be ended and stay (and TBB stays loaded under them).
		if(tbb_workers)
			oneapi::tbb::finalize(tbb_workers, std::nothrow);
#endif
	}
	return result;
}

void setMemAllocFunctions(const Veltra::MemAllocFunctions* functions)
{
	if(functions)
		Veltra::installMemAllocFunctions(*functions);
}
