#include "console/SceneCheck.h"
#include "scene_io/models/MeshFileLoader.h"

#include "core/FileUtils.h"
#include "core/GlobalData.h"
#include "core/PlatformUtils.h"
#include "core/PrintOutput.h"

#include <string>
#include <vector>

int main(int argc, char** argv)
{
	installMeshFileLoader();
	StandardPrintOutput out;
	out.print("Veltra v" + versionString + ", " + buildPlatformText);

	if(argc != 2)
	{
		out.print("Usage: veltra_console <scene.vls>");
		return 1;
	}

	const std::string scene_path = argv[1];
	std::vector<std::string> search_dirs = { FileUtils::getDirectory(scene_path) };
	try
	{
		search_dirs.push_back(FileUtils::getDirectory(PlatformUtils::getExecutablePath()));
	}
	catch(PlatformUtils::PlatformUtilsExcep&)
	{} // the scene's own directory is enough

	const int result = checkSceneFile(scene_path, search_dirs, out);
	if(result == 0)
		out.print("Rendering is not available in this build yet: the scene was read and checked only.");
	return result;
}
