#pragma once

#include "core/Reference.h"
#include "sdk/OpenCLDeviceInfo.h"
#include "sdk_client/VeltraContext.h"

#include <string>
#include <vector>

// The plug-in's binding of the SDK library, made at start and read-only afterwards.

// The context every SDK handle is made from; empty when the application-data directory is
// unknown. A context that is not initialised stays held: users test isInitialised.
extern Reference<Veltra::VeltraContext> sdkContext;
// True when the SDK directory holds no "libveltra_sdk.so" (only the RT edition is installed).
extern bool rtEdition;
// The OpenCL devices the library reported at start, in its order.
extern std::vector<Veltra::OpenCLDeviceInfo> openCLDevices;

// The directory the library is loaded from: the development SDK directory when this build names
// one and it exists, else the plug-in's "veltra_x64" folder.
std::string getSDKDirectory();
// The development SDK directory this build names (a build setting; empty when it names none).
std::string developmentSDKDirectory();
// As getSDKDirectory, for a given development directory (empty: none) and plug-in directory.
std::string chooseSDKDirectory(const std::string& dev_dir, const std::string& plugin_dir);

// Loads and starts the library from getSDKDirectory, printing the outcome; never stops start-up.
void loadVeltraSDK();
// Fills openCLDevices from the library (nothing without an initialised context).
void queryOpenCLDevices();
