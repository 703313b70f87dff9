/*
 * Reads and replaces the OpenCL device selection kept in the settings files. Both methods load the
 * files afresh on each call and hold no copy, and both rethrow a core Exception as a
 * VeltraException with a prefix naming the failed operation.
 */
#include "sdk_client/DeviceSettings.h"

#include "sdk_client/VeltraContext.h"
#include "sdk/VeltraException.h"
#include "scene_io/Settings.h"

#include "core/Exception.h"
#include "core/FileUtils.h"

namespace Veltra
{

DeviceSettings::DeviceSettings(const Reference<VeltraContext>& context_)
:	context(context_)
{}

std::vector<OpenCLDeviceInfo> DeviceSettings::getSelectedDevices() const
{
	try
	{
		return Settings::load(context->basePath.str(), context->appDataPath.str()).selected_opencl_devices;
	}
	catch(Exception& e)
	{
		throw VeltraException(String("Error parsing settings: " + e.what()));
	}
}

void DeviceSettings::setSelectedDevices(const std::vector<OpenCLDeviceInfo>& devices) const
{
	try
	{
		// Starts from the loaded settings, so the save below writes their other values back along
		// with the new selection.
		Settings settings = Settings::load(context->basePath.str(), context->appDataPath.str());
		settings.selected_opencl_devices = devices;
		// A host on an account where nothing has rendered yet has no data folder.
		const std::string path = FileUtils::join(context->appDataPath.str(), "settings.xml");
		FileUtils::createDirsForPath(path);
		settings.save(path);
	}
	catch(Exception& e)
	{
		throw VeltraException(String("Error modifying settings: " + e.what()));
	}
}

} // namespace Veltra
