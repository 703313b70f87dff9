#include "core/DynamicLib.h"

#include "core/Exception.h"
#include "core/FileUtils.h"

#include <dlfcn.h>

using Veltra::Exception;

DynamicLib::~DynamicLib()
{
	if(lib_handle)
		::dlclose(lib_handle); // a failure cannot be reported from here
}

void DynamicLib::open(const std::string& path, bool keep_loaded)
{
	::dlerror(); // clear any earlier message
	void* handle = ::dlopen(FileUtils::toOSPath(path).c_str(), RTLD_NOW | RTLD_LOCAL | (keep_loaded ? RTLD_NODELETE : 0));
	if(!handle)
	{
		// The loader's own text says what was wrong (missing file, missing dependency, wrong format).
		const char* err = ::dlerror();
		throw Exception("Failed to open dynamic library '" + path + "': " + (err ? err : "unknown error"));
	}
	lib_handle = handle;
}

void* DynamicLib::getFuncPointer(const std::string& name)
{
	if(!lib_handle)
		throw Exception("No library open.");
	::dlerror();
	void* f = ::dlsym(lib_handle, name.c_str());
	if(!f)
		throw Exception("Failed to get pointer to function '" + name + "'");
	return f;
}

void* DynamicLib::tryGetFuncPointer(const std::string& name)
{
	if(!lib_handle)
		throw Exception("No library open.");
	return ::dlsym(lib_handle, name.c_str());
}

void DynamicLib::close()
{
	if(!lib_handle)
		return;
	if(::dlclose(lib_handle) != 0)
		throw Exception("FreeLibrary failed");
	lib_handle = nullptr;
}
