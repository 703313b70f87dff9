#pragma once

#include <string>

// A shared library loaded at run time. Opened and closed by one thread; function addresses taken
// from it may be used from any thread while the library stays loaded. Errors are Veltra::Exception.
class DynamicLib
{
public:
	DynamicLib() : lib_handle(nullptr) {}
	~DynamicLib(); // closes the library; a failure to free it is ignored here

	DynamicLib(const DynamicLib&) = delete;
	DynamicLib& operator=(const DynamicLib&) = delete;

	// Loads the library (a bare file name uses the system's library search; '\\' separates like
	// '/'). Called with no library
	// open. Throws "Failed to open dynamic library '<path>': <system text>" and stays closed.
	// With keep_loaded the library stays in the process after close: for loaders that bring in
	// drivers with threads and process-lifetime state of their own, which are not made to be
	// unloaded (unloading them loses that state, and a later load builds it again).
	void open(const std::string& path, bool keep_loaded = false);

	// Address of an exported symbol; the caller casts it to the function type it expects.
	// Throws "No library open." or "Failed to get pointer to function '<name>'".
	void* getFuncPointer(const std::string& name);

	// As getFuncPointer, but a missing symbol gives null: for optional functions.
	// Throws "No library open." only.
	void* tryGetFuncPointer(const std::string& name);

	// Does nothing when closed. Throws "FreeLibrary failed" (keeping the handle) on failure.
	void close();

	void* lib_handle;
};
