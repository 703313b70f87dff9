/*
 * Hashes a whole file through a memory mapping, in one call.
 */
#include "core/FileChecksum.h"

#include "core/Exception.h"
#include "core/MemMappedFile.h"

#include <xxhash.h>

namespace FileChecksum
{

uint64_t fileChecksum(const std::string& path)
{
	MemMappedFile file(path);
	// An empty file throws here, before its data is hashed.
	if(file.size == 0)
		throw Veltra::Exception("Failed to compute checksum over file '" + path + ", file is empty.");
	return XXH64(file.data, (size_t)file.size, /*seed=*/1);
}

} // namespace FileChecksum
