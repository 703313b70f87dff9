#pragma once

#include "core/FileUtils.h"
#include "core/PlatformUtils.h"

#include <string>

// The directory of the running benchmark program: the build puts the data files
// ("data/dirdata.bin" and the rest) beside the programs, so a benchmark started from anywhere,
// the project root included, finds them there (as the console program does).
inline std::string benchProgramDir()
{
	return FileUtils::getDirectory(PlatformUtils::getExecutablePath());
}
