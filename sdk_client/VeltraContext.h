#pragma once

#include "core/ThreadSafeRefCounted.h"
#include "sdk/VeltraString.h"

#include <cstdint>
#include <string>

namespace Veltra
{

class InterfaceBase;

// Result codes of the SDK's operations that can be rejected.
enum SDKResult : int32_t
{
	SDKResult_OK = 0,
	SDKResult_Failed = 1, // the reason is in the call's or object's error string
	SDKResult_NoSuchInterface = 3,
	SDKResult_NotInitialised = 12,   // "Veltra not initialised."
	SDKResult_PathsAlreadySet = 13,
	SDKResult_InvalidPriority = 19,
	SDKResult_LibraryNotFound = 20,   // no SDK library in the directory given to initialise
	SDKResult_SceneAlreadyGiven = 21, // "initialise with scene already called."
	SDKResult_LibraryNotLoaded = 22,  // the SDK library was found but the loader refused it
	SDKResult_SceneNotFinalised = 23  // "Scene graph not finalised."
};

typedef int32_t (*CreateInstanceFunc)(const String& name, InterfaceBase** out);
typedef int32_t (*GlobalInitFunc)(const String& base_path, String& error_out);
typedef int32_t (*GlobalShutdownFunc)();

// What a host holds to reach the renderer: the two directories and the three entry points,
// either the in-process ones (initInProcess) or those of the loaded SDK library (initialise).
// Objects are made by name through createInstanceFunc. Shared between threads through References.
class VeltraContext : public ThreadSafeRefCounted
{
public:
	// Empty paths, no entries.
	VeltraContext();
	// An in-process context frees its strings only. A context that loaded the SDK library shuts
	// the library down (when its start succeeded) and unloads it; objects made through it must
	// be gone by then.
	~VeltraContext() override;

	// Loads the SDK library from sdk_dir: "libveltra_sdk.so", else "libveltra_rt_sdk.so" (the
	// first that exists; only that directory is looked in). Stores both paths, resolves the
	// entry points, installs this module's allocator in the library and starts it with sdk_dir.
	// Results: 0; SDKResult_LibraryNotFound when neither file exists ("Failed to load Veltra SDK
	// DLL from '<dir>' (Error code: <system text>)"); SDKResult_LibraryNotLoaded with the
	// loader's text; SDKResult_Failed for a missing entry point ("unable to get address of
	// procedure '<name>'") or a failed start (the library's text). On failure the library is
	// unloaded again and no entry is bound. Called once, on a new context.
	int32_t initialise(const String& sdk_dir, const String& app_data_path, String& error_out);

	// Clears error_out, keeps both paths and points the entries at the in-process functions.
	// Never fails (returns SDKResult_OK); may be called again, replacing paths and entries.
	// Defined with the in-process entries in the SDK implementation library (sdk_library), which a
	// host that loads the shared library does not link.
	int32_t initInProcess(const String& base_path, const String& app_data_path, String& error_out);

	// Whether the create-instance, start and stop entries are all bound: handles can be made.
	bool isInitialised() const { return createInstanceFunc && globalInitFunc && globalShutdownFunc; }

	String basePath; // program directory (holds "data" and the other resources)
	String appDataPath; // the user's application-data directory of the renderer
	void* dllHandle; // the SDK library when loaded as one; null in process
	CreateInstanceFunc createInstanceFunc;
	GlobalInitFunc globalInitFunc;
	GlobalShutdownFunc globalShutdownFunc;

private:
	// Undoes initialise: shutdown when the start succeeded, then unload.
	void releaseLibrary();

	bool library_started; // initialise's start of the loaded library succeeded
};

} // namespace Veltra
