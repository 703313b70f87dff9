#include "render/drivers/CacheDirectories.h"

#include "core/FileUtils.h"
#include "core/PrintOutput.h"

const char* const cacheSubDirectoryNames[4] = { "tree_cache", "client_network_cache", "server_network_cache", "app_diffr_cache" };

void createCacheDirectories(const std::string& cache_dir, PrintOutput* out)
{
	try
	{
		if(!FileUtils::fileExists(cache_dir))
			FileUtils::createDir(cache_dir);

		// The names are fixed here, never taken from a scene, so every path stays below cache_dir.
		for(const char* name : cacheSubDirectoryNames)
		{
			const std::string path = FileUtils::join(cache_dir, name);
			if(!FileUtils::fileExists(path))
				FileUtils::createDir(path);
		}
	}
	catch(FileUtils::FileUtilsExcep& e)
	{
		if(out)
			out->print("Warning: " + e.what());
	}
}
