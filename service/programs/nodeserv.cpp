// nodeserv: the render-node service program (service/NodeService.h). It is started by the
// service-control manager; started by hand it says so and exits with 1.

#include "service/NodeService.h"
#include "service/scm/ServiceControl.h"

#include "core/Clock.h"
#include "core/FileUtils.h"
#include "core/PlatformUtils.h"
#include "core/Registry.h"

#include <cstdlib>
#include <iostream>

int main(int /*argc*/, char** /*argv*/)
{
	Clock::initialise();

	// Where the machine-wide settings are kept, when not at the usual place.
	if(const char* hive = std::getenv("VELTRA_LOCAL_MACHINE_HIVE"))
		if(hive[0] == '/')
			Registry::setLocalMachineHivePath(hive);

	try
	{
		const std::string app_data = PlatformUtils::getAppDataDirectory(NodeService::APP_DATA_FOLDER);
		NodeService::setLogFilePath(FileUtils::join(app_data, NodeService::LOG_FILE_NAME));
	}
	catch(PlatformUtils::PlatformUtilsExcep& e)
	{
		std::cerr << e.what() << std::endl;
		return 1;
	}

	const ServiceControl::ServiceTableEntry table[] = { { NodeService::SERVICE_NAME, NodeService::serviceMain }, { nullptr, nullptr } };
	if(ServiceControl::startServiceCtrlDispatcher(table))
		return 0;
	NodeService::logError("StartServiceCtrlDispatcher failed: " + NodeService::lastErrorText());
	return 1;
}
