#pragma once

#include "opencl/OpenCL.h"
#include "core/Mutex.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class OpenCLContext;
class OpenCLProgram;

struct ProgramCacheResult
{
	Reference<OpenCLProgram> program;
	bool cache_hit = false; // from memory or from the binary files, not compiled from source now
};

// The built programs of one device context, in memory and as binary files on disk (see
// ProgramCacheFiles.h for their names and contents). A changed source, option text or driver
// gives a new key, and old files are simply not asked for again. The only files deleted here
// are damaged ones: each is removed with the line "Warning: removed damaged OpenCL program
// cache entry '<path>' (<what is wrong>); the program is built again." and counts as missing.
//
// The mutex guards only the map: files are read and written and programs compiled without
// it, so two threads asking for one key at once may both build, and both get a program.
//
// Every call takes a non-empty device list, all of one platform, whose context was made for
// that platform; the cache directory exists.
class ProgramCache : public ThreadSafeRefCounted
{
public:
	ProgramCache();
	~ProgramCache();

	// True when the program is in memory or every device has a valid binary file.
	bool isProgramCached(const std::string& cache_dir, const std::string& source, const std::vector<Reference<OpenCLDevice>>& devices,
		const std::string& options);

	// The program from memory, else from the binary files, else built from source (then its
	// binaries are saved). Files the runtime refuses print "Warning: failed building OpenCL program from
	// cache: ..." and are rebuilt; a failed save prints "Warning: failed saving OpenCL
	// binaries to cache: ..." and the program is still returned. Throws only when the build
	// from source fails, with the devices' logs in build_log_out.
	void getOrBuildProgram(ProgramCacheResult& result_out, const std::string& cache_dir, const std::string& source,
		const Reference<OpenCLContext>& context, const std::vector<Reference<OpenCLDevice>>& devices, const std::string& options,
		std::string& build_log_out);

	Mutex mutex;
	std::map<uint64_t, Reference<OpenCLProgram>> programs; // by program key; no eviction

private:
	// The program from the files when every device has one; null when a file is missing.
	// Throws when the runtime refuses the binaries, or the program they make is not the source's.
	Reference<OpenCLProgram> loadFromBinaries(const std::string& cache_dir, uint64_t key, const std::string& source,
		const Reference<OpenCLContext>& context, const std::vector<Reference<OpenCLDevice>>& devices, const std::string& options);
	void saveBinaries(const std::string& cache_dir, uint64_t key, OpenCLProgram& program, const std::vector<Reference<OpenCLDevice>>& devices);
	void store(uint64_t key, const Reference<OpenCLProgram>& program);
};

// The program cache and context that all program builds of one device context share. The last
// release lets go of the context, then the cache.
class OpenCLBuildResources : public ThreadSafeRefCounted
{
public:
	Reference<ProgramCache> program_cache;
	Reference<OpenCLContext> context;
};
