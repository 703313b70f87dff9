#include "core/ScopedTempDir.h"

#include "core/FileUtils.h"
#include "core/PlatformUtils.h"

#include <stdlib.h>
#include <vector>

namespace ScopedTempDirImpl
{

std::string make(const std::string& prefix, std::string& error_out)
{
	const std::string pattern = PlatformUtils::getTempDirPath() + "/" + prefix + "XXXXXX";
	std::vector<char> buf(pattern.begin(), pattern.end());
	buf.push_back(0);
	if(!::mkdtemp(buf.data())) // Mode 0700, unique name.
	{
		error_out = "Failed to create a temporary directory in '" + PlatformUtils::getTempDirPath() + "': " +
			PlatformUtils::getLastErrorString();
		return std::string();
	}
	return buf.data();
}

void remove(const std::string& path) noexcept
{
	try
	{
		FileUtils::deleteDirectoryRecursive(path);
	}
	catch(...)
	{
	}
}

} // namespace ScopedTempDirImpl
