#include "console/ConsoleEntry.h"

#include "render/drivers/CoreMain.h"
#include "sdk_library/CommandLineRender.h"
#include "sdk_client/VeltraContext.h"
#include "sdk_library/InProcessEntries.h"

#include <signal.h>

void installConsoleCoreHooks()
{
	markConsoleProcess();
	// A write past the file-size limit fails with an error the save reports (and its "_temp"
	// file is removed) instead of ending the process with the render lost.
	signal(SIGXFSZ, SIG_IGN);
	CoreEntryHooks hooks;
	hooks.makeContext = Veltra::makeInProcessCoreContext;
	hooks.renderItem = runRenderFromCommandLine;
	hooks.runNetworkNode = runNetworkRenderNode;
	setCoreEntryHooks(hooks);
}
