/*
 * Resolves the root directories once, at construction, and later tests paths against that list.
 * contains() hands its argument on as given, so callers canonicalise first.
 */
#include "render/spectral/AllowedPathRoots.h"

#include "core/Exception.h"
#include "core/FileUtils.h"

AllowedPathRoots::AllowedPathRoots(const std::vector<std::string>& given)
{
	for(const std::string& d : given)
	{
		try
		{
			dirs.push_back(FileUtils::getCanonicalOSPath(d));
		}
		catch(FileUtils::FileUtilsExcep& e)
		{
			throw Veltra::Exception("Invalid allowed directory '" + d + "': " + e.what());
		}
	}
}

bool AllowedPathRoots::contains(const std::string& canonical_path) const
{
	// Without this test an empty list would fall through to false and refuse every path.
	if(dirs.empty())
		return true;
	for(const std::string& d : dirs)
		if(FileUtils::isInsideDirectory(d, canonical_path))
			return true;
	return false;
}

std::string AllowedPathRoots::outsideMessage(const std::string& path)
{
	return "Refusing to read '" + path + "': it lies outside the allowed directories.";
}
