#include "console/ConsoleEntry.h"

#include "render/drivers/CoreMain.h"
#include "sdk/interface/CommandLineRender.h"
#include "sdk/interface/VeltraContext.h"

void installConsoleCoreHooks()
{
	markConsoleProcess();
	CoreEntryHooks hooks;
	hooks.makeContext = Veltra::makeInProcessCoreContext;
	hooks.renderItem = runRenderFromCommandLine;
	hooks.runNetworkNode = runNetworkRenderNode;
	setCoreEntryHooks(hooks);
}
