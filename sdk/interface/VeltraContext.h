#pragma once

#include "core/ThreadSafeRefCounted.h"
#include "sdk/VeltraString.h"

#include <cstdint>
#include <string>

struct CoreEnvironment;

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
	SDKResult_SceneAlreadyGiven = 21, // "initialise with scene already called."
	SDKResult_SceneNotFinalised = 23  // "Scene graph not finalised."
};

typedef int32_t (*CreateInstanceFunc)(const String& name, InterfaceBase** out);
typedef int32_t (*GlobalInitFunc)(const String& base_path, String& error_out);
typedef int32_t (*GlobalShutdownFunc)();

// What a host holds to reach the renderer: the two directories and the three entry points,
// either the in-process ones (initInProcess) or those of the loaded SDK library. Objects are
// made by name through createInstanceFunc. Shared between threads through References.
class VeltraContext : public ThreadSafeRefCounted
{
public:
	// Empty paths, no entries.
	VeltraContext();
	// Frees the strings only: it neither shuts the library down nor unloads a module.
	~VeltraContext() override;

	// Clears error_out, keeps both paths and points the entries at the in-process functions.
	// Never fails (returns SDKResult_OK); may be called again, replacing paths and entries.
	int32_t initInProcess(const String& base_path, const String& app_data_path, String& error_out);

	String basePath; // program directory (holds "data" and the other resources)
	String appDataPath; // the user's application-data directory of the renderer
	void* dllHandle; // the SDK library when loaded as one; null in process
	CreateInstanceFunc createInstanceFunc;
	GlobalInitFunc globalInitFunc;
	GlobalShutdownFunc globalShutdownFunc;
};

// In-process create-instance entry (the SDK library exports it as veltraCreateInstance). A name
// of the table (same length, same bytes) gives SDKResult_OK and a new object with count 0 in
// *out; any other name gives SDKResult_NoSuchInterface and null. The eight names:
// "VeltraInterface", "ToneMapperDLLAPI", "ImageSaverDLLAPI", "HardwareInfoDLLAPI",
// "MaterialSerialisationDLLAPI", "ImageMapDLLAPI", "TextureManagerDLLAPI" and
// "DataManagerDLLAPI".
int32_t createInstanceInProcess(const String& name, InterfaceBase** out);

// globalLibraryInit of the core with base_path. A Veltra::Exception becomes SDKResult_Failed
// with its message in error_out; on success error_out is left alone.
int32_t globalLibraryInitInProcess(const String& base_path, String& error_out);

// globalLibraryShutdown of the core; always SDKResult_OK.
int32_t globalLibraryShutdownInProcess();

// The core entry's context maker: a new in-process context for env's two directories, stored
// in env.context (releasing any previous one).
int makeInProcessCoreContext(CoreEnvironment& env, std::string& error_out);

} // namespace Veltra
