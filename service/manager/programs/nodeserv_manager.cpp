// nodeserv_manager: the window that installs, shows and removes the render-node service
// (service/manager/ServiceManager.h). "--start-service <name> --state-directory <dir>" starts
// an installed service instead, as the service's autostart entry does at login.

#include "service/manager/ServiceManager.h"

#include "core/Registry.h"

#include <QApplication>

#include <cstdlib>
#include <cstring>
#include <iostream>

int main(int argc, char** argv)
{
	// Where the machine-wide settings are kept, when not at the usual place (as for nodeserv).
	if(const char* hive = std::getenv("VELTRA_LOCAL_MACHINE_HIVE"))
		if(hive[0] == '/')
			Registry::setLocalMachineHivePath(hive);

	if(argc > 1 && std::strcmp(argv[1], "--start-service") == 0)
	{
		if(argc != 5 || std::strcmp(argv[3], "--state-directory") != 0)
		{
			std::cerr << "Usage: nodeserv_manager --start-service <name> --state-directory <directory>" << std::endl;
			return 1;
		}
		const std::string error = ServiceManager::startServiceAtLogin(argv[2], argv[4]);
		if(!error.empty())
		{
			std::cerr << error << std::endl;
			return 1;
		}
		return 0;
	}

	QApplication app(argc, argv);
	ServiceManager window;
	window.show();
	window.raise();
	return app.exec();
}
