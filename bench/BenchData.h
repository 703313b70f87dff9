#pragma once

#include "core/FileUtils.h"
#include "core/PlatformUtils.h"

#include <algorithm>
#include <string>
#include <vector>

// The directory of the running benchmark program: the build puts the data files
// ("data/dirdata.bin" and the rest) beside the programs, so a benchmark started from anywhere,
// the project root included, finds them there (as the console program does).
inline std::string benchProgramDir()
{
	return FileUtils::getDirectory(PlatformUtils::getExecutablePath());
}

// The middle value of v (the mean of the two middle ones for an even count); 0 for none.
inline double median(std::vector<double> v)
{
	if(v.empty())
		return 0;
	std::sort(v.begin(), v.end());
	const size_t n = v.size();
	return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}
