// The program cache on the machine's OpenCL (PoCL here), through the stand-in loader, which
// shows whether a program was compiled from source or made from a binary.

#include "opencl/ProgramCache.h"

#include "opencl/OpenCLBuffer.h"
#include "opencl/OpenCLContext.h"
#include "opencl/OpenCLKernel.h"
#include "opencl/OpenCLProgram.h"
#include "opencl/OpenCLTestUtils.h"
#include "opencl/ProgramCacheFiles.h"
#include "core/ChildProcess.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/PlatformUtils.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using TestUtils::messageOf;
using namespace OpenCLTestUtils;

namespace
{

// Carries the cache directory from runChild() to the ProgramCacheChild tests. Where it is unset,
// those tests skip themselves, so an ordinary run of the whole test program passes over them.
const char* const child_cache_dir_variable = "VELTRA_PROGRAM_CACHE_CHILD_DIR";

// SCALE is defined nowhere in the source, so this compiles only with options that set it, as
// add_options does.
const std::string add_source = "__kernel void add(__global int* v, int x)\n{\n\tv[get_global_id(0)] += x * SCALE;\n}\n";
const std::string add_options = "-DSCALE=1";

// Most tests here play several processes within one: a new ProgramCache has an empty memory and
// shares only the files with the one before. runChild() starts a real second process where that is
// not enough.
class ProgramCacheTest : public FakeLoaderDeviceTest
{
protected:
	// Finds the entry's file independently of ProgramCache. The platform version is read at the
	// time of the call, so a test that changes it must call this before putting the old one back.
	static std::string binaryPath(const std::string& cache_dir, const std::string& source, const std::string& options)
	{
		return programCacheBinaryPath(cache_dir, computeProgramKey(source, options, device->platform->version),
			computeDeviceTag(device->vendor_name, device->device_name));
	}

	// Asks for add_source only; a test with another source calls getOrBuildProgram() itself. The
	// build log is dropped here, and a failed build reaches the caller as an exception.
	static ProgramCacheResult getOrBuild(ProgramCache& cache, const std::string& cache_dir, const std::string& options = add_options)
	{
		ProgramCacheResult result;
		std::string log;
		cache.getOrBuildProgram(result, cache_dir, add_source, context, { device }, options, log);
		return result;
	}

	// With nothing in memory, a hit from this cache can only come from a file. In `*freshCache()`
	// the temporary reference keeps the cache alive to the end of the full expression; the program
	// in the result has its own reference.
	static Reference<ProgramCache> freshCache() { return new ProgramCache(); }

	// A new cache (the next process) takes the program from the files, silently, and it works.
	static void expectTakenFromTheCacheNext(const std::string& cache_dir)
	{
		// Cache warnings go to standard output, so empty output shows that no entry was removed or
		// refused on the way.
		testing::internal::CaptureStdout();
		const ProgramCacheResult next = getOrBuild(*freshCache(), cache_dir);
		EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
		EXPECT_TRUE(next.cache_hit);
		EXPECT_TRUE(works(next.program));
	}

	// True when the program's kernel adds as it should.
	static bool works(const Reference<OpenCLProgram>& program)
	{
		// A null program gives a plain test failure here instead of being handed to the kernel
		// below.
		if(program.isNull())
			return false;
		// The queue and the buffer are made in the program's own context, since OpenCL lets a
		// kernel work only with objects of its context.
		Reference<OpenCLCommandQueue> queue = makeQueue(program->context, device->opencl_device_id, false);
		OpenCLKernel kernel(program, "add", device->opencl_device_id, false);
		int32_t values[4] = { 1, 2, 3, 4 };
		OpenCLBuffer buffer;
		buffer.allocFrom(program->context, values, sizeof(values));
		kernel.setKernelArgBuffer(0, buffer.mem);
		// With SCALE=1 each value grows by 10 * 1, so 1, 2, 3, 4 become 11, 12, 13, 14.
		kernel.setKernelArgInt(1, 10);
		// Four work items, one for each element, since the kernel indexes v by its global id.
		kernel.launchKernel1D(queue->opencl_command_queue, 4);
		buffer.copyFromDevice(*queue, values, sizeof(values));
		return values[0] == 11 && values[1] == 12 && values[2] == 13 && values[3] == 14;
	}

	// Runs the test named by filter in a new process of this program, with the cache directory
	// in the child's variable; returns its standard output (and error).
	static std::string runChild(const std::string& filter, const std::string& cache_dir)
	{
		// Set in this process because the child inherits its environment, and unset again both
		// after a successful start and when starting throws.
		setenv(child_cache_dir_variable, cache_dir.c_str(), 1);
		const std::string exe = PlatformUtils::getExecutablePath();
		std::unique_ptr<ChildProcess> child;
		try
		{
			// The path is given twice: as the program to start and as element 0 of its arguments.
			child.reset(new ChildProcess(exe, { exe, "--gtest_filter=" + filter }));
		}
		catch(...)
		{
			unsetenv(child_cache_dir_variable);
			throw;
		}
		unsetenv(child_cache_dir_variable);
		std::string out, err;
		// The output is drained before the wait; a child blocked on a full pipe would otherwise
		// never exit.
		child->readAllRemainingOutput(out, err);
		// Exit code 0 alone proves little, since a skipped test gives it too. Callers therefore
		// also look for the line the child test prints.
		EXPECT_EQ(child->waitForExitCode(), 0) << out << err;
		return out + err;
	}

	// Goes through subdirectories, because entries lie below the cache directory and not directly
	// in it. The directory must exist, or the iterator throws.
	static size_t countFiles(const std::string& dir)
	{
		size_t n = 0;
		for(const auto& entry : std::filesystem::recursive_directory_iterator(dir))
			n += entry.is_regular_file() ? 1 : 0;
		return n;
	}

};

} // namespace


TEST_F(ProgramCacheTest, BuildsOnceThenServesFromMemoryAndDisk)
{
	TestUtils::TempDir tmp;
	const std::string path = binaryPath(tmp.path(), add_source, add_options);

	Reference<ProgramCache> cache = new ProgramCache();
	// Must not compile anything: the count of one source program below takes in this call as well.
	EXPECT_FALSE(cache->isProgramCached(tmp.path(), add_source, { device }, add_options));
	const ProgramCacheResult built = getOrBuild(*cache, tmp.path());
	EXPECT_FALSE(built.cache_hit);
	EXPECT_EQ(control->callCount("clCreateProgramWithSource"), 1u);
	EXPECT_TRUE(works(built.program));
	ASSERT_TRUE(FileUtils::fileExists(path));
	EXPECT_GT(FileUtils::readEntireFile(path).size(), 0u);
	EXPECT_EQ(countFiles(tmp.path()), 1u); // no temporary file left behind
	EXPECT_TRUE(cache->isProgramCached(tmp.path(), add_source, { device }, add_options));

	// Again through the same cache: the same program, without a runtime call.
	control->clearCallLog();
	// The log was cleared just before, since the first build and works() had filled it. An empty
	// log afterwards rules out even a query to the runtime.
	const ProgramCacheResult again = getOrBuild(*cache, tmp.path());
	EXPECT_TRUE(again.cache_hit);
	EXPECT_EQ(again.program, built.program);
	EXPECT_EQ(control->callLog(), "");

	// A new cache (as after a restart) makes it from the file.
	Reference<ProgramCache> fresh = new ProgramCache();
	EXPECT_TRUE(fresh->isProgramCached(tmp.path(), add_source, { device }, add_options));
	control->clearCallLog();
	const ProgramCacheResult loaded = getOrBuild(*fresh, tmp.path());
	EXPECT_TRUE(loaded.cache_hit);
	// Another object than the first: the two caches share no memory, only the file.
	EXPECT_NE(loaded.program, built.program);
	EXPECT_EQ(control->callCount("clCreateProgramWithBinary"), 1u);
	EXPECT_EQ(control->callCount("clCreateProgramWithSource"), 0u);
	EXPECT_TRUE(works(loaded.program));

	// So does another process.
	const std::string out = runChild("ProgramCacheChild.LoadsFromTheParentsCache", tmp.path());
	// Must match what the child test prints, character for character; the booleans appear there as
	// 1 and 0.
	EXPECT_NE(out.find("cache_hit=1 compiled_from_source=0 works=1\n"), std::string::npos) << out;
}

// The second process of BuildsOnceThenServesFromMemoryAndDisk.
TEST(ProgramCacheChild, LoadsFromTheParentsCache)
{
	const char* cache_dir = std::getenv(child_cache_dir_variable);
	if(!cache_dir)
		GTEST_SKIP() << "runs as the second process of ProgramCacheTest.BuildsOnceThenServesFromMemoryAndDisk";
	OpenCL* cl = useFakeLoader();
	ASSERT_NE(cl, nullptr);
	const FakeLoaderControl control(*cl);
	Reference<OpenCLDevice> device = cl->devices[0];
	Reference<OpenCLContext> context = new OpenCLContext(device->opencl_platform_id);
	Reference<ProgramCache> cache = new ProgramCache();
	// Drops the calls made while listing devices and making the context, so the count below covers
	// getOrBuildProgram() alone.
	control.clearCallLog();
	ProgramCacheResult result;
	std::string log;
	cache->getOrBuildProgram(result, cache_dir, add_source, context, { device }, add_options, log);
	const size_t compiled = control.callCount("clCreateProgramWithSource");
	OpenCLKernel kernel(result.program, "add", device->opencl_device_id, false);
	// Here "works" means only that the kernel could be created; nothing is run, unlike in the
	// fixture's works().
	std::cout << "cache_hit=" << result.cache_hit << " compiled_from_source=" << compiled << " works=" << (kernel.kernel != nullptr) << "\n";
}

TEST_F(ProgramCacheTest, OtherOptionsOrDriverGiveOtherFiles)
{
	TestUtils::TempDir tmp;
	Reference<ProgramCache> cache = new ProgramCache();
	EXPECT_FALSE(getOrBuild(*cache, tmp.path(), "-DSCALE=1").cache_hit);
	// The trailing space means nothing to the compiler, but the key is made from the options as
	// text, so this is another program with its own file.
	const ProgramCacheResult other_options = getOrBuild(*cache, tmp.path(), "-DSCALE=1 ");
	EXPECT_FALSE(other_options.cache_hit);
	EXPECT_TRUE(FileUtils::fileExists(binaryPath(tmp.path(), add_source, "-DSCALE=1 ")));
	EXPECT_EQ(countFiles(tmp.path()), 2u);

	// Another driver version of the same platform.
	const std::string version = device->platform->version;
	// The source and "-DSCALE=1" were already built above, so only the version differs now; a hit
	// would mean that the key leaves it out.
	device->platform->version = version + " (updated)";
	const ProgramCacheResult other_driver = getOrBuild(*cache, tmp.path());
	// Worked out while the changed version is still in place, as binaryPath() reads it from the
	// device. The old version returns right after, before the checks.
	const std::string other_driver_path = binaryPath(tmp.path(), add_source, add_options);
	device->platform->version = version;
	EXPECT_FALSE(other_driver.cache_hit);
	EXPECT_TRUE(FileUtils::fileExists(other_driver_path));
	EXPECT_EQ(countFiles(tmp.path()), 3u);
	// The programs in memory are told apart as the files are: three keys, three entries.
	EXPECT_EQ(cache->programs.size(), 3u);
}

TEST_F(ProgramCacheTest, DamagedEntriesAreRemovedAndRebuilt)
{
	// Each of these once crashed the runtime it was handed to, or took memory without bound.
	const struct { const char* what; std::function<void(const std::string& path, const std::string& good)> damage; const char* problem; } table[] = {
		{ "cut short", [](const std::string& path, const std::string& good) { FileUtils::writeEntireFile(path, good.substr(0, good.size() / 2)); },
			"binary of " },
		{ "zeroed", [](const std::string& path, const std::string& good) { FileUtils::writeEntireFile(path, std::string(good.size(), '\0')); },
			"not a program cache entry" },
		{ "random", [](const std::string& path, const std::string& good) {
			 std::string bytes = good; // a well-formed header over changed bytes
			 // A fixed start value gives the same damage in every run.
			 uint32_t x = 12345;
			 // The first 24 bytes stay as they were, so the header still reads well and the
			 // checksum has to find the damage. Each step takes the top byte of a 32-bit value,
			 // whose overflow simply wraps around.
			 for(size_t i = 24; i < bytes.size(); ++i)
				 bytes[i] = (char)((x = x * 1664525u + 1013904223u) >> 24);
			 FileUtils::writeEntireFile(path, bytes);
		 }, "checksum mismatch: damaged, or another program's entry" },
		{ "empty file", [](const std::string& path, const std::string&) { FileUtils::writeEntireFile(path, std::string()); }, "only 0 bytes long" },
		{ "empty binary", [](const std::string& path, const std::string&) {
			 // Written by the cache's own save function, so the entry is well formed and only its
			 // lack of content can be objected to.
			 const uint64_t key = computeProgramKey(add_source, add_options, device->platform->version);
			 // The entry lies three levels below the cache directory, so three steps up from its
			 // path lead back there. A change to the depth of the layout must be followed here.
			 saveProgramBinary(FileUtils::getDirectory(FileUtils::getDirectory(FileUtils::getDirectory(path))), key,
				 computeDeviceTag(device->vendor_name, device->device_name), "", 0);
		 }, "empty binary" },
	};
	for(const auto& row : table)
	{
		SCOPED_TRACE(row.what);
		// Each row gets its own directory, so no damage carries over to the next.
		TestUtils::TempDir tmp;
		const std::string path = binaryPath(tmp.path(), add_source, add_options);
		ASSERT_TRUE(works(getOrBuild(*freshCache(), tmp.path()).program));
		// Both rounds below start from this copy. The first one removes the file, so the damage
		// functions write it whole instead of editing what is on disk.
		const std::string good = FileUtils::readEntireFile(path);
		// The problem text goes between the two parts. A row may give only its beginning, as
		// "binary of " does, so the tests compare the start and the end separately.
		const std::string line_start = "Warning: removed damaged OpenCL program cache entry '" + path + "' (";
		const std::string line_end = "); the program is built again.\n";

		// The check removes it, with one line naming it and what is wrong.
		row.damage(path, good);
		testing::internal::CaptureStdout();
		EXPECT_FALSE(freshCache()->isProgramCached(tmp.path(), add_source, { device }, add_options));
		std::string out = testing::internal::GetCapturedStdout();
		// Searching backwards from position 0 can match only there, so this asks whether the
		// output starts with the text.
		EXPECT_EQ(out.rfind(line_start + row.problem, 0), 0u) << out;
		EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
		EXPECT_FALSE(FileUtils::fileExists(path));

		// Met when the program is asked for: built again, the entry replaced by a good one.
		row.damage(path, good);
		testing::internal::CaptureStdout();
		const ProgramCacheResult result = getOrBuild(*freshCache(), tmp.path());
		out = testing::internal::GetCapturedStdout();
		EXPECT_EQ(out.rfind(line_start + row.problem, 0), 0u) << out;
		// The first line_end found must also be the last thing in the output, so nothing follows
		// the warning.
		EXPECT_EQ(out.size() - line_end.size(), out.find(line_end)) << out;
		EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
		EXPECT_FALSE(result.cache_hit);
		EXPECT_TRUE(works(result.program));
		std::string problem;
		// Reads the new entry through the file functions, without a ProgramCache, so it is judged
		// apart from the code that rebuilt it.
		EXPECT_EQ(readProgramBinary(path, computeProgramKey(add_source, add_options, device->platform->version),
			computeDeviceTag(device->vendor_name, device->device_name), nullptr, problem), ProgramBinaryState::Valid) << problem;

		expectTakenFromTheCacheNext(tmp.path());
	}
}

TEST_F(ProgramCacheTest, ABinaryTheRuntimeRefusesIsRebuiltAndReplaced)
{
	// A whole entry, but not a binary of this runtime: refused by it.
	TestUtils::TempDir tmp;
	const std::string bad(4096, '\x5A');
	const uint64_t key = computeProgramKey(add_source, add_options, device->platform->version);
	// Saved in the regular way with the right key and tag, so the entry passes the file checks and
	// only the runtime can object to its content.
	saveProgramBinary(tmp.path(), key, computeDeviceTag(device->vendor_name, device->device_name), bad.data(), bad.size());
	const std::string path = binaryPath(tmp.path(), add_source, add_options);
	const std::string entry = FileUtils::readEntireFile(path);

	Reference<ProgramCache> cache = new ProgramCache();
	// True although the program cannot be made from it: this check judges the entry and not what
	// the runtime thinks of it. A true answer is thus no promise of a cache hit.
	EXPECT_TRUE(cache->isProgramCached(tmp.path(), add_source, { device }, add_options));
	testing::internal::CaptureStdout();
	const ProgramCacheResult result = getOrBuild(*cache, tmp.path());
	const std::string out = testing::internal::GetCapturedStdout();
	// Only the start is compared; the reason that follows is left open.
	EXPECT_EQ(out.rfind("Warning: failed building OpenCL program from cache: ", 0), 0u) << out;
	EXPECT_FALSE(result.cache_hit);
	EXPECT_TRUE(works(result.program));

	// Replaced by a good binary, which the next process takes.
	EXPECT_NE(FileUtils::readEntireFile(path), entry);
	expectTakenFromTheCacheNext(tmp.path());
}

// Valid entries swapped between two programs: each is refused under the other's name and
// rebuilt, so every later render still works (before, each render failed looking up a kernel).
TEST_F(ProgramCacheTest, EntriesSwappedBetweenProgramsAreRebuilt)
{
	TestUtils::TempDir tmp;
	ASSERT_TRUE(works(getOrBuild(*freshCache(), tmp.path(), "-DSCALE=1").program));
	ASSERT_TRUE(works(getOrBuild(*freshCache(), tmp.path(), "-DSCALE=1 ").program));
	const std::string a = binaryPath(tmp.path(), add_source, "-DSCALE=1"), b = binaryPath(tmp.path(), add_source, "-DSCALE=1 ");
	// Both entries are read before either is written; otherwise the second write would put back
	// what the first had just stored.
	const std::string a_entry = FileUtils::readEntireFile(a), b_entry = FileUtils::readEntireFile(b);
	FileUtils::writeEntireFile(a, b_entry);
	FileUtils::writeEntireFile(b, a_entry);

	// The first pass repairs only a, so b still holds the foreign entry when its turn comes.
	for(const std::string& path : { a, b })
	{
		testing::internal::CaptureStdout();
		const ProgramCacheResult result = getOrBuild(*freshCache(), tmp.path(), path == a ? "-DSCALE=1" : "-DSCALE=1 ");
		const std::string out = testing::internal::GetCapturedStdout();
		// The bytes of each entry are undamaged. That they are refused shows that the check takes
		// in which program an entry belongs to.
		EXPECT_EQ(out, "Warning: removed damaged OpenCL program cache entry '" + path +
			"' (checksum mismatch: damaged, or another program's entry); the program is built again.\n");
		EXPECT_FALSE(result.cache_hit);
		EXPECT_TRUE(works(result.program));
	}
	// Looks at the entry for add_options, which is a; that of b was checked only by its rebuild.
	expectTakenFromTheCacheNext(tmp.path());
}

// An entry written under a program's name by something else, valid as an entry and taken by
// the runtime, whose program holds none of the source's kernels: built again once from the
// source and replaced; the next process takes the good one.
TEST_F(ProgramCacheTest, ACachedProgramWithoutItsKernelsIsRebuiltOnce)
{
	// A separate directory keeps the entry stored for mul out of the one under test.
	TestUtils::TempDir other_dir;
	const std::string mul_source = "__kernel void mul(__global int* v, int x)\n{\n\tv[get_global_id(0)] *= x;\n}\n";
	ProgramCacheResult mul;
	std::string log;
	freshCache()->getOrBuildProgram(mul, other_dir.path(), mul_source, context, { device }, add_options, log);
	ASSERT_TRUE(mul.program.nonNull());
	std::vector<ProgramDeviceBinary> binaries;
	mul.program->getProgramBinaries(binaries);
	// The context was asked to build for one device, so there is one binary; element 0 is used
	// below without a further check.
	ASSERT_EQ(binaries.size(), 1u);

	TestUtils::TempDir tmp;
	const uint64_t key = computeProgramKey(add_source, add_options, device->platform->version);
	// The binary of mul goes under the key of add. Key, tag and checksum all agree and the runtime
	// accepts it, so only a look at its kernels can tell that it is the wrong program.
	saveProgramBinary(tmp.path(), key, computeDeviceTag(device->vendor_name, device->device_name), binaries[0].binary.data(), binaries[0].binary.size());
	const std::string planted = FileUtils::readEntireFile(binaryPath(tmp.path(), add_source, add_options));

	testing::internal::CaptureStdout();
	const ProgramCacheResult result = getOrBuild(*freshCache(), tmp.path());
	const std::string out = testing::internal::GetCapturedStdout();
	EXPECT_EQ(out, "Warning: failed building OpenCL program from cache: the cached program holds none of its source's kernels (add, ...): it is another program's.\n");
	EXPECT_FALSE(result.cache_hit);
	EXPECT_TRUE(works(result.program));
	// Without the replacement, each later process would meet the planted entry and compile again.
	EXPECT_NE(FileUtils::readEntireFile(binaryPath(tmp.path(), add_source, add_options)), planted);
	expectTakenFromTheCacheNext(tmp.path());
}

TEST_F(ProgramCacheTest, HugeSparseEntryIsRemovedWithoutBeingRead)
{
	TestUtils::TempDir tmp;
	const std::string path = binaryPath(tmp.path(), add_source, add_options);
	ASSERT_TRUE(works(getOrBuild(*freshCache(), tmp.path()).program));
	// Widened before the shift, as 4 << 30 = 4294967296 does not fit an int. That number returns
	// in the warning expected below.
	ASSERT_EQ(::truncate(path.c_str(), (off_t)4 << 30), 0); // 4 GB, nearly all of it a hole

	// A process's peak memory never goes down, so what earlier tests used here would blur the
	// measurement; a new process starts afresh.
	const std::string out = runChild("ProgramCacheChild.TakesTheParentsDamagedCache", tmp.path());
	EXPECT_NE(out.find("Warning: removed damaged OpenCL program cache entry '" + path + "' (4294967296 bytes long, more than a program binary may be)"),
		std::string::npos) << out;
	EXPECT_NE(out.find("cache_hit=0 works=1\n"), std::string::npos) << out;
	const size_t at = out.find("peak_kb=");
	ASSERT_NE(at, std::string::npos) << out;
	// Skips the 8 characters of "peak_kb=" and reads up to the end of the line. The limit is 1024
	// * 1024 kB, a quarter of the entry's size, so reading the whole entry into memory would
	// exceed it.
	EXPECT_LT(std::stoll(out.substr(at + 8)), 1024ll * 1024) << out; // below 1 GB
	std::string problem;
	EXPECT_EQ(readProgramBinary(path, computeProgramKey(add_source, add_options, device->platform->version),
		computeDeviceTag(device->vendor_name, device->device_name), nullptr, problem), ProgramBinaryState::Valid) << problem;
}

// The second process of HugeSparseEntryIsRemovedWithoutBeingRead: its own peak memory counts.
TEST(ProgramCacheChild, TakesTheParentsDamagedCache)
{
	const char* cache_dir = std::getenv(child_cache_dir_variable);
	if(!cache_dir)
		GTEST_SKIP() << "runs as the second process of ProgramCacheTest.HugeSparseEntryIsRemovedWithoutBeingRead";
	OpenCL* cl = useFakeLoader();
	ASSERT_NE(cl, nullptr);
	Reference<OpenCLDevice> device = cl->devices[0];
	Reference<OpenCLContext> context = new OpenCLContext(device->opencl_platform_id);
	Reference<ProgramCache> cache = new ProgramCache();
	// Comes first, so this check is what meets the huge entry. It removes the file, and the
	// request after it finds none and compiles.
	const bool cached = cache->isProgramCached(cache_dir, add_source, { device }, add_options);
	ProgramCacheResult result;
	std::string log;
	cache->getOrBuildProgram(result, cache_dir, add_source, context, { device }, add_options, log);
	OpenCLKernel kernel(result.program, "add", device->opencl_device_id, false);
	std::cout << "cached=" << cached << " cache_hit=" << result.cache_hit << " works=" << (kernel.kernel != nullptr) << "\n";
	// Read last, so the peak covers both the check and the build. Without this file no "peak_kb="
	// line is printed, and the parent's test fails.
	std::ifstream status("/proc/self/status");
	// VmHWM is the peak resident memory in kB. The number is read after the 6 characters of its
	// label; stoll passes over the blanks before it and stops at the unit.
	for(std::string line; std::getline(status, line);)
		if(line.rfind("VmHWM:", 0) == 0)
			std::cout << "peak_kb=" << std::stoll(line.substr(6)) << "\n";
}

TEST_F(ProgramCacheTest, AFailedSaveStillGivesTheProgram)
{
	// A cache directory nothing can be made in (chmod binds everyone but the superuser, for whom
	// a read-only file system stands in).
	TestUtils::TempDir tmp;
	std::string cache_dir = tmp.path();
	if(geteuid() == 0)
		cache_dir = "/proc";
	else
		ASSERT_EQ(chmod(cache_dir.c_str(), 0555), 0);

	for(int process = 0; process < 2; ++process) // every new cache builds again
	{
		Reference<ProgramCache> cache = new ProgramCache();
		testing::internal::CaptureStdout();
		const ProgramCacheResult result = getOrBuild(*cache, cache_dir);
		const std::string out = testing::internal::GetCapturedStdout();
		// The system's reason after the colon is left out, since it differs between a directory
		// without write permission and /proc.
		EXPECT_EQ(out.rfind("Warning: failed saving OpenCL binaries to cache: Failed to create directory '" + cache_dir + "/program_cache': ", 0), 0u) << out;
		EXPECT_FALSE(result.cache_hit);
		EXPECT_TRUE(works(result.program));
		EXPECT_EQ(getOrBuild(*cache, cache_dir).program, result.program); // kept in memory
	}
	// Writable again, so the failure provoked next is not that of the directory. This names tmp
	// and not cache_dir, which may be /proc.
	chmod(tmp.path().c_str(), 0755);

	// A binary that cannot be read back from the runtime.
	control->failWith("clGetProgramInfo", CL_INVALID_PROGRAM);
	testing::internal::CaptureStdout();
	const ProgramCacheResult result = getOrBuild(*freshCache(), tmp.path());
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warning: failed saving OpenCL binaries to cache: clGetProgramInfo failed: CL_INVALID_PROGRAM\n");
	// The loader keeps failing the named call until told to stop, for the whole process, so this
	// comes before the program is used and before other tests run.
	control->stopFailing();
	EXPECT_FALSE(result.cache_hit);
	EXPECT_TRUE(works(result.program));
	// Not even a temporary or partial file stays when the binary could not be fetched.
	EXPECT_EQ(countFiles(tmp.path()), 0u);
}

TEST_F(ProgramCacheTest, AFailedBuildStoresNothing)
{
	TestUtils::TempDir tmp;
	Reference<ProgramCache> cache = new ProgramCache();
	ProgramCacheResult result;
	std::string log;
	// `missing` is declared nowhere, so the compiler has to name it in its log.
	const std::string broken = "__kernel void add(__global int* v) { v[0] = missing; }\n";
	EXPECT_EQ(messageOf<Veltra::Exception>([&] { cache->getOrBuildProgram(result, tmp.path(), broken, context, { device }, "", log); }),
		"clBuildProgram failed: CL_BUILD_PROGRAM_FAILURE");
	// The log is filled in although the call throws, so a caller can show the compiler's message
	// next to the exception.
	EXPECT_NE(log.find("missing"), std::string::npos) << log;
	EXPECT_TRUE(result.program.isNull());
	EXPECT_TRUE(cache->programs.empty());
	// Even the cache's own directory is not made before there is something to store.
	EXPECT_FALSE(FileUtils::fileExists(programCacheDir(tmp.path())));
	EXPECT_FALSE(cache->isProgramCached(tmp.path(), broken, { device }, ""));
}

TEST_F(ProgramCacheTest, ManyThreadsAskingForOneKeyAllGetPrograms)
{
	TestUtils::TempDir tmp;
	Reference<ProgramCache> cache = new ProgramCache();
	// Sized before the threads start: each one writes only its own element and neither vector
	// grows, so no lock is needed.
	std::vector<ProgramCacheResult> results(16);
	std::vector<std::string> errors(results.size());
	{
		std::vector<std::thread> threads;
		for(size_t i = 0; i < results.size(); ++i)
			threads.emplace_back([&, i] {
				// An exception leaving a thread's function would end the whole process, so it is
				// kept as text and checked after the joins.
				try
				{
					results[i] = getOrBuild(*cache, tmp.path());
				}
				catch(Veltra::Exception& e)
				{
					errors[i] = e.what();
				}
			});
		for(std::thread& t : threads)
			t.join();
	}
	for(size_t i = 0; i < results.size(); ++i)
	{
		EXPECT_EQ(errors[i], "") << i;
		EXPECT_TRUE(works(results[i].program)) << i;
	}
	// How many threads compiled is left open; what counts is that one program stays in memory and
	// one file on disk.
	EXPECT_EQ(cache->programs.size(), 1u);
	EXPECT_EQ(countFiles(tmp.path()), 1u);

	// What the racing writers left is one whole binary.
	const ProgramCacheResult next = getOrBuild(*freshCache(), tmp.path());
	EXPECT_TRUE(next.cache_hit);
	EXPECT_TRUE(works(next.program));
}
