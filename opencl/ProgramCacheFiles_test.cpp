#include "opencl/ProgramCacheFiles.h"

#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <set>
#include <unistd.h>

using TestUtils::messageOf;

namespace
{

uint64_t hashOf(const std::string& bytes) { return XXH64(bytes.data(), bytes.size(), 1); }

} // namespace

TEST(ProgramCacheFiles, KeyIsTheHashOfTheInputsAndTheFormatNumber)
{
	// The hash of the bytes in a row, with no separators, then 4 as four little-endian bytes:
	// what another program computing the key from the same texts must get.
	const std::string format("\x04\x00\x00\x00", 4);
	EXPECT_EQ(computeProgramKey("kernel src", "-DA=1", "OpenCL 3.0 PoCL"), hashOf("kernel src-DA=1OpenCL 3.0 PoCL" + format));
	EXPECT_EQ(computeProgramKey("", "", ""), hashOf(format));

	// Any change of source, options or platform version changes it.
	const uint64_t keys[] = {
		computeProgramKey("src", "", "OpenCL 3.0 PoCL 3.1"), computeProgramKey("src ", "", "OpenCL 3.0 PoCL 3.1"),
		computeProgramKey("src", "-DX", "OpenCL 3.0 PoCL 3.1"), computeProgramKey("src", "", "OpenCL 3.0 PoCL 3.2"),
		computeProgramKey("src", "", ""),
	};
	EXPECT_EQ(std::set<uint64_t>(std::begin(keys), std::end(keys)).size(), std::size(keys));
}

TEST(ProgramCacheFiles, DeviceTagAndPaths)
{
	EXPECT_EQ(computeDeviceTag("The pocl project", "cpu-haswell"), hashOf("The pocl project_cpu-haswell"));
	EXPECT_EQ(computeDeviceTag("a_b", "c"), computeDeviceTag("a", "b_c")); // the plain text, as written

	const struct { uint64_t key; uint64_t tag; const char* path; } table[] = {
		{ 0xFFFFFFFFFFFFFFFFull, 0xABCull, "/c/program_cache/3F/FFFFFFFFFFFFFFFF_ABC" },
		{ 0xFC00000000000000ull, 0, "/c/program_cache/3F/FC00000000000000_0" },
		{ 0x03FFFFFFFFFFFFFFull, 1, "/c/program_cache/0/3FFFFFFFFFFFFFF_1" }, // below 2^58
		{ 0x0400000000000000ull, 0x10, "/c/program_cache/1/400000000000000_10" },
		{ 0, 0, "/c/program_cache/0/0_0" },
		{ 0x8000000000000000ull, 0xDEADBEEFull, "/c/program_cache/20/8000000000000000_DEADBEEF" },
	};
	for(const auto& row : table)
	{
		EXPECT_EQ(programCacheBinaryPath("/c", row.key, row.tag), row.path);
		EXPECT_EQ(programCacheBucketDir("/c", row.key), FileUtils::getDirectory(row.path));
	}
	EXPECT_EQ(programCacheDir("/c"), "/c/program_cache");
}

TEST(ProgramCacheFiles, SavedBinariesAppearWhole)
{
	TestUtils::TempDir tmp;
	const uint64_t key = 0xF123456789ABCDEFull;
	const std::string path = programCacheBinaryPath(tmp.path(), key, 7);

	// The cache and bucket directories are made on the way.
	const std::string first(1000, 'a');
	saveProgramBinary(tmp.path(), key, 7, first.data(), first.size());
	EXPECT_EQ(FileUtils::readEntireFile(path), first);

	// A second save replaces the file and leaves nothing else in the bucket.
	const std::string second = "shorter";
	saveProgramBinary(tmp.path(), key, 7, second.data(), second.size());
	saveProgramBinary(tmp.path(), key, 8, second.data(), second.size());
	EXPECT_EQ(FileUtils::readEntireFile(path), second);
	std::vector<std::string> names = FileUtils::listDirectory(programCacheBucketDir(tmp.path(), key));
	std::set<std::string> entries(names.begin(), names.end());
	EXPECT_EQ(entries, (std::set<std::string>{ ".", "..", "F123456789ABCDEF_7", "F123456789ABCDEF_8" }));

	// A directory that cannot be made is the save's failure.
	FileUtils::writeEntireFile(tmp.file("blocked"), std::string("a file, not a directory"));
	const std::string message = messageOf<FileUtils::FileUtilsExcep>([&] { saveProgramBinary(tmp.file("blocked"), key, 7, "x", 1); });
	EXPECT_EQ(message.rfind("Failed to create directory '" + tmp.file("blocked") + "/program_cache': ", 0), 0u) << message;
}
