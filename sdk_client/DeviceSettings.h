#pragma once

#include "core/Reference.h"
#include "sdk/OpenCLDeviceInfo.h"

#include <vector>

namespace Veltra
{

class VeltraContext;

// The OpenCL devices chosen for rendering, as the settings files hold them: the program
// directory's files (the context's SDK directory), then the user's "settings.xml" in the
// context's application-data directory. Reads and writes the files without a lock.
class DeviceSettings
{
public:
	explicit DeviceSettings(const Reference<VeltraContext>& context);

	// The selection in file order. Throws VeltraException "Error parsing settings: <reason>".
	std::vector<OpenCLDeviceInfo> getSelectedDevices() const;

	// Saves devices, in their order, as the selection in the user's "settings.xml" (an empty
	// list too: it overrides the program directory's); every other setting keeps its loaded
	// value. Throws VeltraException "Error modifying settings: <reason>"; the file is then as it
	// was.
	void setSelectedDevices(const std::vector<OpenCLDeviceInfo>& devices) const;

	Reference<VeltraContext> context;
};

} // namespace Veltra
