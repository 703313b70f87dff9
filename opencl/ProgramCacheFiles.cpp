/*
 * Turns a program's texts and a device's names into hashes, the hashes into a file path, and a
 * binary into a checked entry at that path. Saving and reading share the header offsets and
 * entryChecksum, so a change on one side has to be made on the other. Saving builds header and
 * binary in one buffer for a single atomic write; reading checks the size, then the header, then
 * the checksum, and only then copies anything out. No state is kept between calls.
 */
#include "opencl/ProgramCacheFiles.h"

#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/MemMappedFile.h"
#include "core/StringUtils.h"

#include <xxhash.h>

#include <cstring>
#include <memory>

#include <sys/stat.h>

namespace
{

const unsigned long long hash_seed = 1;

const char entry_magic[4] = { 'V', 'P', 'C', 'B' };
// Separate from the 6 in computeProgramKey: raising this one makes files at the same paths read as
// damaged, while changing that one moves every program to new paths.
const uint32_t entry_format = 2;
// Magic at 0 (4 bytes), format at 4 (4), length at 8 (8), checksum at 16 (8): 24 in all.
const size_t header_size = 24;

void putLittleEndian(unsigned char* dest, uint64_t value, size_t bytes)
{
	for(size_t i = 0; i < bytes; ++i)
		dest[i] = (unsigned char)(value >> (8 * i));
}

uint64_t getLittleEndian(const unsigned char* src, size_t bytes)
{
	uint64_t value = 0;
	// The cast comes before the shift because a plain byte promotes to int, too narrow for the
	// shifts of up to 56 bits.
	for(size_t i = 0; i < bytes; ++i)
		value |= (uint64_t)src[i] << (8 * i);
	return value;
}

// The entry's checksum covers the key and device tag it is saved under as well as the binary, so
// a whole, valid entry moved or copied under another name is refused there.
uint64_t entryChecksum(uint64_t key, uint64_t device_tag, const void* data, size_t size)
{
	std::unique_ptr<XXH64_state_t, decltype(&XXH64_freeState)> state(XXH64_createState(), &XXH64_freeState);
	XXH64_reset(state.get(), hash_seed);
	unsigned char names[16];
	putLittleEndian(names, key, 8);
	putLittleEndian(names + 8, device_tag, 8);
	XXH64_update(state.get(), names, sizeof(names));
	XXH64_update(state.get(), data, size);
	return XXH64_digest(state.get());
}

} // namespace

uint64_t computeProgramKey(const std::string& source, const std::string& options, const std::string& platform_version)
{
	std::unique_ptr<XXH64_state_t, decltype(&XXH64_freeState)> state(XXH64_createState(), &XXH64_freeState);
	XXH64_reset(state.get(), hash_seed);
	// The order of these updates is part of the key: swapping two would orphan the files already
	// saved.
	XXH64_update(state.get(), source.data(), source.size());
	XXH64_update(state.get(), options.data(), options.size());
	XXH64_update(state.get(), platform_version.data(), platform_version.size());
	// The key's format number: a change of what the files hold changes it, and so every key.
	const unsigned char format_version[4] = { 6, 0, 0, 0 };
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
	// The shift keeps the top six bits, 0 to 63: key 0x8000000000000000 gives 32, directory "20".
	return programCacheDir(cache_dir) + "/" + StringUtils::toHexString(key >> 58);
}

std::string programCacheBinaryPath(const std::string& cache_dir, uint64_t key, uint64_t device_tag)
{
	return programCacheBucketDir(cache_dir, key) + "/" + StringUtils::toHexString(key) + "_" + StringUtils::toHexString(device_tag);
}

void saveProgramBinary(const std::string& cache_dir, uint64_t key, uint64_t device_tag, const void* data, size_t size)
{
	// The cache folder itself may not be there yet (a user's first GPU render): the whole chain
	// is made.
	FileUtils::createDirsForPath(programCacheBucketDir(cache_dir, key) + "/");
	std::string entry(header_size + size, '\0');
	unsigned char* header = reinterpret_cast<unsigned char*>(&entry[0]);
	std::memcpy(header, entry_magic, 4);
	putLittleEndian(header + 4, entry_format, 4);
	putLittleEndian(header + 8, size, 8);
	putLittleEndian(header + 16, entryChecksum(key, device_tag, data, size), 8);
	if(size > 0)
		std::memcpy(header + header_size, data, size);
	FileUtils::writeEntireFileAtomically(programCacheBinaryPath(cache_dir, key, device_tag), entry.data(), entry.size());
}

ProgramBinaryState readProgramBinary(const std::string& path, uint64_t key, uint64_t device_tag, std::vector<unsigned char>* binary_out,
	std::string& problem_out)
{
	problem_out.clear();
	struct stat info;
	if(::stat(path.c_str(), &info) != 0)
		return ProgramBinaryState::Missing;
	const auto damaged = [&](const std::string& problem) {
		problem_out = problem;
		return ProgramBinaryState::Damaged;
	};
	if(!S_ISREG(info.st_mode))
		return damaged("not a regular file");
	const uint64_t file_size = (uint64_t)info.st_size;
	// Must precede the header reads and the subtraction of header_size below, which would wrap
	// around for a shorter file.
	if(file_size < header_size)
		return damaged("only " + std::to_string(file_size) + " bytes long, shorter than its header");
	if(file_size > header_size + MAX_PROGRAM_BINARY_SIZE)
		return damaged(std::to_string(file_size) + " bytes long, more than a program binary may be");
	try
	{
		MemMappedFile file(path);
		// The file may have been replaced since stat; the bounds below rely on file_size matching
		// the mapping.
		if(file.fileSize() != file_size)
			return damaged("changed while being read");
		const unsigned char* bytes = static_cast<const unsigned char*>(file.fileData());
		if(std::memcmp(bytes, entry_magic, 4) != 0 || getLittleEndian(bytes + 4, 4) != entry_format)
			return damaged("not a program cache entry");
		const uint64_t length = getLittleEndian(bytes + 8, 8);
		if(length == 0)
			return damaged("empty binary");
		// An 18-byte binary makes a 42-byte file; cut to 41, it announces 18 with 17 present.
		if(length != file_size - header_size)
			return damaged("binary of " + std::to_string(length) + " bytes announced, " + std::to_string(file_size - header_size) + " present");
		if(entryChecksum(key, device_tag, bytes + header_size, length) != getLittleEndian(bytes + 16, 8))
			return damaged("checksum mismatch: damaged, or another program's entry");
		// Reached only after every check, so a refused entry leaves the caller's vector as it was;
		// null asks for the check alone.
		if(binary_out)
			binary_out->assign(bytes + header_size, bytes + file_size);
		return ProgramBinaryState::Valid;
	}
	catch(Veltra::Exception& e)
	{
		return damaged(e.what());
	}
}
