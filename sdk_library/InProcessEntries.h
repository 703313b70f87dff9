#pragma once

#include "sdk_client/VeltraContext.h"

#include <string>

struct CoreEnvironment;

namespace Veltra
{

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
