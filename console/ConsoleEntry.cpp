#include "console/ConsoleEntry.h"

#include "console/SceneCheck.h"
#include "render/drivers/CoreMain.h"
#include "sdk/interface/VeltraContext.h"

#include "core/FileUtils.h"
#include "core/PlatformUtils.h"
#include "core/PrintOutput.h"

#include <vector>

int checkSceneForCore(const std::string& scene_path)
{
	StandardPrintOutput out;
	StandardErrorPrintOutput err;
	std::vector<std::string> search_dirs = { FileUtils::getDirectory(scene_path) };
	try
	{
		search_dirs.push_back(FileUtils::getDirectory(PlatformUtils::getExecutablePath()));
	}
	catch(PlatformUtils::PlatformUtilsExcep&)
	{} // the scene's own directory is enough

	const int result = checkSceneFile(scene_path, search_dirs, out, err);
	if(result == 0)
		out.print("Rendering is not available in this build yet: the scene was read and checked only.");
	return result;
}

void installConsoleCoreHooks()
{
	markConsoleProcess();
	CoreEntryHooks hooks;
	hooks.makeContext = Veltra::makeInProcessCoreContext;
	hooks.checkScene = checkSceneForCore;
	setCoreEntryHooks(hooks);
}
