#include "opencl/ProgramCacheFiles.h"

#include "core/FileUtils.h"
#include "core/StringUtils.h"

#include <xxhash.h>

#include <memory>

namespace
{

const unsigned long long hash_seed = 1;

// Another thread or process saving at the same time may make the directory first.
void makeDirUnlessPresent(const std::string& dir)
{
	if(FileUtils::isDirectory(dir))
		return;
	try
	{
		FileUtils::createDir(dir);
	}
	catch(FileUtils::FileUtilsExcep&)
	{
		if(!FileUtils::isDirectory(dir))
			throw;
	}
}

} // namespace

uint64_t computeProgramKey(const std::string& source, const std::string& options, const std::string& platform_version)
{
	std::unique_ptr<XXH64_state_t, decltype(&XXH64_freeState)> state(XXH64_createState(), &XXH64_freeState);
	XXH64_reset(state.get(), hash_seed);
	XXH64_update(state.get(), source.data(), source.size());
	XXH64_update(state.get(), options.data(), options.size());
	XXH64_update(state.get(), platform_version.data(), platform_version.size());
	// The key's format number: a change of what the files hold changes it, and so every key.
	const unsigned char format_version[4] = { 4, 0, 0, 0 };
	XXH64_update(state.get(), format_version, sizeof(format_version));
	return XXH64_digest(state.get());
}

uint64_t computeDeviceTag(const std::string& vendor_name, const std::string& device_name)
{
	const std::string text = vendor_name + "_" + device_name;
	return XXH64(text.data(), text.size(), hash_seed);
}

std::string programCacheDir(const std::string& cache_dir)
{
	return cache_dir + "/program_cache";
}

std::string programCacheBucketDir(const std::string& cache_dir, uint64_t key)
{
	return programCacheDir(cache_dir) + "/" + StringUtils::toHexString(key >> 58);
}

std::string programCacheBinaryPath(const std::string& cache_dir, uint64_t key, uint64_t device_tag)
{
	return programCacheBucketDir(cache_dir, key) + "/" + StringUtils::toHexString(key) + "_" + StringUtils::toHexString(device_tag);
}

void saveProgramBinary(const std::string& cache_dir, uint64_t key, uint64_t device_tag, const void* data, size_t size)
{
	makeDirUnlessPresent(programCacheDir(cache_dir));
	makeDirUnlessPresent(programCacheBucketDir(cache_dir, key));
	FileUtils::writeEntireFileAtomically(programCacheBinaryPath(cache_dir, key, device_tag), data, size);
}
