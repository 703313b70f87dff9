#include "sdk_client/VeltraContext.h"

#include "sdk_client/VeltraSDKExports.h"

#include "sdk/SDKMemory.h"
#include "core/Exception.h"
#include "core/FileUtils.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace Veltra
{

namespace
{

// This module's heap, handed to the SDK library so that the strings, vectors and objects that
// cross over are made and freed on one heap whichever side lets go of them. The hooks report
// failure with null; the library turns that into std::bad_alloc on its side.
void* hostAlloc(uint64_t size)
{
	try { return sdkMalloc((size_t)size); }
	catch(std::bad_alloc&) { return nullptr; }
}

void* hostAlignedAlloc(uint64_t size, uint64_t alignment)
{
	try { return sdkAlignedMalloc((size_t)size, (size_t)alignment); }
	catch(std::bad_alloc&) { return nullptr; }
}

void hostFree(void* ptr) { sdkFree(ptr); }
void hostAlignedFree(void* ptr) { sdkAlignedFree(ptr); }

bool isFile(const std::string& path)
{
	struct stat st;
	return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

VeltraContext::VeltraContext()
:	dllHandle(nullptr),
	createInstanceFunc(nullptr),
	globalInitFunc(nullptr),
	globalShutdownFunc(nullptr),
	library_started(false)
{}

VeltraContext::~VeltraContext()
{
	releaseLibrary();
}

void VeltraContext::releaseLibrary()
{
	if(!dllHandle)
		return;
	// Only a start of our own is balanced: the library's count is shared by every context
	// that loaded the same file, so a surplus shutdown would stop another context's library.
	if(library_started && globalShutdownFunc)
		globalShutdownFunc();
	library_started = false;
	createInstanceFunc = nullptr;
	globalInitFunc = nullptr;
	globalShutdownFunc = nullptr;
	::dlclose(dllHandle);
	dllHandle = nullptr;
}

int32_t VeltraContext::initialise(const String& sdk_dir, const String& app_data_path, String& error_out)
{
	basePath = sdk_dir;
	appDataPath = app_data_path;

	std::string path;
	int missing_errno = ENOENT;
	for(const char* name : { "libveltra_sdk.so", "libveltra_rt_sdk.so" })
	{
		const std::string candidate = FileUtils::join(sdk_dir.str(), name);
		errno = 0;
		if(isFile(candidate))
		{
			path = candidate;
			break;
		}
		if(errno != 0)
			missing_errno = errno;
	}
	if(path.empty())
	{
		error_out = String("Failed to load Veltra SDK DLL from '" + sdk_dir.str() + "' (Error code: " + std::strerror(missing_errno) + ")");
		return SDKResult_LibraryNotFound;
	}

	// Loaded by its full path, never through the loader's search, so that only this file loads.
	::dlerror();
	void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
	if(!handle)
	{
		const char* err = ::dlerror();
		error_out = String(err ? err : "unknown error");
		return SDKResult_LibraryNotLoaded;
	}
	dllHandle = handle;

	struct Entry { const char* name; void** target; };
	void* create = nullptr;
	void* init = nullptr;
	void* shutdown = nullptr;
	void* set_alloc = nullptr;
	// The allocator is installed before the start, so the start's error text is already made
	// on this module's heap.
	const Entry entries[] = { { "veltraCreateInstance", &create }, { "veltraGlobalLibraryInit", &init },
		{ "veltraGlobalLibraryShutdown", &shutdown }, { "setMemAllocFunctions", &set_alloc } };
	for(const Entry& e : entries)
	{
		*e.target = ::dlsym(handle, e.name);
		if(!*e.target)
		{
			releaseLibrary();
			error_out = String(std::string("unable to get address of procedure '") + e.name + "'");
			return SDKResult_Failed;
		}
	}

	const MemAllocFunctions functions = { hostAlloc, hostAlignedAlloc, hostFree, hostAlignedFree };
	((SetMemAllocFunctionsFunc)set_alloc)(&functions);

	String start_error;
	if(((GlobalInitFunc)init)(sdk_dir, start_error) != SDKResult_OK)
	{
		releaseLibrary();
		error_out = start_error;
		return SDKResult_Failed;
	}
	library_started = true;
	createInstanceFunc = (CreateInstanceFunc)create;
	globalInitFunc = (GlobalInitFunc)init;
	globalShutdownFunc = (GlobalShutdownFunc)shutdown;
	return SDKResult_OK;
}

} // namespace Veltra
