#include "console/ConsoleEntry.h"
#include "render/drivers/CoreMain.h"
#include "sdk_client/VeltraContext.h"

#include <string>
#include <vector>

// The arguments reach the core as the bytes they are (UTF-8 on Linux).
int main(int argc, char** argv)
{
	installConsoleCoreHooks();
	CoreEnvironment env;
	const int result = coreMain(env, std::vector<std::string>(argv, argv + argc));
	env.context = Reference<Veltra::VeltraContext>();
	return result;
}
