/*
 * Binds the plug-in to the SDK library: loadVeltraSDK picks the directory, creates the shared
 * context and initialises it, and queryOpenCLDevices then reads the device list through that
 * context. The load therefore has to run first; without an initialised context the query returns
 * and leaves openCLDevices as it was. Failures handled here end as console lines, not as return
 * values, so callers learn the outcome from sdkContext.
 */
#include "exporters/cveltra/source/VeltraSDK.h"

#include "exporters/cveltra/fakehost/Host.h"
#include "exporters/cveltra/source/RendererLauncher.h"
#include "sdk_client/HardwareInfo.h"
#include "sdk/VeltraException.h"

#include "core/FileUtils.h"

Reference<Veltra::VeltraContext> sdkContext;
bool rtEdition = false;
std::vector<Veltra::OpenCLDeviceInfo> openCLDevices;

#ifndef VELTRA_DEV_SDK_DIR
#define VELTRA_DEV_SDK_DIR ""
#endif

std::string chooseSDKDirectory(const std::string& dev_dir, const std::string& plugin_dir)
{
	// The directory test lets a build that names a development folder still run where that folder
	// is absent.
	if(!dev_dir.empty() && FileUtils::isDirectory(dev_dir))
		return dev_dir;
	return FileUtils::join(plugin_dir, "veltra_x64");
}

std::string developmentSDKDirectory()
{
	return VELTRA_DEV_SDK_DIR;
}

std::string getSDKDirectory()
{
	return chooseSDKDirectory(VELTRA_DEV_SDK_DIR, fakehost::pluginDirectory());
}

void loadVeltraSDK()
{
	const std::string dir = getSDKDirectory();
	fakehost::printConsole("Loading veltra from: " + dir);

	std::string app_data;
	try
	{
		app_data = FileUtils::join(getAppDataDirectory(), "Veltra Renderer");
	}
	catch(WinUtils::VeltraUtilsExcep& e)
	{
		fakehost::printConsole("Failed to get veltra application data dir: " + e.what());
		fakehost::printConsole("Failed to initialised Veltra.");
		return;
	}

	sdkContext = new Veltra::VeltraContext();
	Veltra::String error;
	const int32_t code = sdkContext->initialise(Veltra::String(dir), Veltra::String(app_data), error);
	if(code != 0)
	{
		fakehost::printConsole("Failed initialising Veltra sdk (error code:" + std::to_string(code) + "):");
		fakehost::printConsole(error.str());
	}
	// Decided by the files in dir alone, so it is set even when initialise failed.
	rtEdition = !FileUtils::fileExists(FileUtils::join(dir, "libveltra_sdk.so"));
	if(code == 0 && sdkContext->isInitialised())
		fakehost::printConsole(rtEdition ? "Successfully initialised Veltra RT." : "Successfully initialised Veltra Renderer.");
}

void queryOpenCLDevices()
{
	if(sdkContext.isNull() || !sdkContext->isInitialised())
		return;
	try
	{
		Veltra::HardwareInfo info(*sdkContext);
		Veltra::Handle<Veltra::OpenCLDeviceList> list = info.getOpenCLDevices();
		// Copies the devices out, replacing earlier ones, so the vector does not depend on the
		// list handle's lifetime.
		openCLDevices.assign(list->devices.data(), list->devices.data() + list->devices.size());
	}
	catch(Veltra::Exception& e)
	{
		fakehost::printConsole("Failed to query OpenCL devices: " + e.what());
	}
}
