#include "render/drivers/CacheDirectories.h"

#include "core/FileUtils.h"
#include "core/PrintOutput.h"

const char* const cacheSubDirectoryNames[4] = { "tree_cache", "client_network_cache", "server_network_cache", "app_diffr_cache" };

void createCacheDirectories(const std::string& cache_dir, PrintOutput* out)
{
	try
	{
		// On an account where nothing has run yet the folders above the cache (the application
		// data folder, even the user's configuration folder) may be missing too: all are made.
		// The names are fixed here, never taken from a scene, so every path stays below cache_dir.
		for(const char* name : cacheSubDirectoryNames)
			FileUtils::createDirsForPath(FileUtils::join(cache_dir, name) + "/");
	}
	catch(FileUtils::FileUtilsExcep& e)
	{
		if(out)
			out->print("Warning: " + e.what());
	}
}
