// Zip extraction on arbitrary bytes: it extracts inside the target directory or throws its own
// exception (or the file layer's) and leaves no target behind.

#include "fuzz/FuzzInput.h"
#include "scene_io/VeltraScenePacker.h"
#include "core/FileUtils.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	const std::string path = FuzzInput::writeFile("input.zip", data, size);
	const std::string target = FuzzInput::workDir() + "/out";
	bool failed = false;
	try
	{
		VeltraScenePacker::extractZip(path, target);
	}
	catch(VeltraScenePackerExcep&)
	{
		failed = true;
	}
	catch(FileUtils::FileUtilsExcep&)
	{
		failed = true;
	}
	if(failed && FileUtils::fileExists(target))
		std::abort();
	if(FileUtils::fileExists(target))
		FileUtils::deleteDirectoryRecursive(target);
	return 0;
}
