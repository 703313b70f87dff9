#pragma once

#include "sdk/SDKMemory.h"
#include "sdk/VeltraString.h"

#include <cstdint>

namespace Veltra { class InterfaceBase; }

// The whole export surface of the SDK shared library libveltra_sdk.so. A host loads the library,
// resolves these four names, calls veltraGlobalLibraryInit, installs its allocator with
// setMemAllocFunctions before exchanging any string, vector or object, creates objects by name,
// releases them, and calls veltraGlobalLibraryShutdown once for each successful init.
extern "C"
{

// As createInstanceInProcess: 0 and a new object with count 0, or 3 and null for an unknown name.
int32_t veltraCreateInstance(const Veltra::String& name, Veltra::InterfaceBase** out);

// Counted start of the library for the installation directory that holds "data". 0 on success;
// on any failure 1 with the reason in error_out (no exception leaves the library).
int32_t veltraGlobalLibraryInit(const Veltra::String& base_dir, Veltra::String& error_out);

// Counted stop; always 0. A call without a matching init does nothing.
int32_t veltraGlobalLibraryShutdown();

// Installs the host's allocator: the plain pair serves SDK string and vector blocks, the aligned
// pair VeltraSDKAllocator. Null entries keep the built-in routines.
void setMemAllocFunctions(const Veltra::MemAllocFunctions* functions);

}

typedef void (*SetMemAllocFunctionsFunc)(const Veltra::MemAllocFunctions* functions);
