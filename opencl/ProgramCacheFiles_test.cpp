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

// The checksum of an entry: of the key and the tag (little-endian), then the binary.
uint64_t checksumOf(uint64_t key, uint64_t tag, const std::string& binary)
{
	std::string bytes;
	for(uint64_t v : { key, tag })
		for(int i = 0; i < 8; ++i)
			bytes += (char)(v >> (8 * i));
	return hashOf(bytes + binary);
}

// The binary of a valid entry of key and tag; "" (with a failure) otherwise.
std::string binaryIn(const std::string& path, uint64_t key, uint64_t tag)
{
	std::vector<unsigned char> binary;
	std::string problem;
	EXPECT_EQ(readProgramBinary(path, key, tag, &binary, problem), ProgramBinaryState::Valid) << problem;
	return std::string(binary.begin(), binary.end());
}

} // namespace

TEST(ProgramCacheFiles, KeyIsTheHashOfTheInputsAndTheFormatNumber)
{
	// The hash of the bytes in a row, with no separators, then 6 as four little-endian bytes:
	// what another program computing the key from the same texts must get.
	const std::string format("\x06\x00\x00\x00", 4);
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
	EXPECT_EQ(binaryIn(path, key, 7), first);

	// A second save replaces the file and leaves nothing else in the bucket.
	const std::string second = "shorter";
	saveProgramBinary(tmp.path(), key, 7, second.data(), second.size());
	saveProgramBinary(tmp.path(), key, 8, second.data(), second.size());
	EXPECT_EQ(binaryIn(path, key, 7), second);
	std::vector<std::string> names = FileUtils::listDirectory(programCacheBucketDir(tmp.path(), key));
	std::set<std::string> entries(names.begin(), names.end());
	EXPECT_EQ(entries, (std::set<std::string>{ ".", "..", "F123456789ABCDEF_7", "F123456789ABCDEF_8" }));

	// A cache folder whose parents are not there yet is made with them.
	const std::string fresh = tmp.file("home/.local/share/Veltra/cache");
	saveProgramBinary(fresh, key, 7, first.data(), first.size());
	EXPECT_EQ(binaryIn(programCacheBinaryPath(fresh, key, 7), key, 7), first);

	// A directory that cannot be made is the save's failure.
	FileUtils::writeEntireFile(tmp.file("blocked"), std::string("a file, not a directory"));
	const std::string message = messageOf<FileUtils::FileUtilsExcep>([&] { saveProgramBinary(tmp.file("blocked"), key, 7, "x", 1); });
	EXPECT_EQ(message.rfind("Failed to create directory '" + tmp.file("blocked") + "/program_cache': ", 0), 0u) << message;
}

TEST(ProgramCacheFiles, EntriesHoldTheirLengthAndChecksum)
{
	TestUtils::TempDir tmp;
	const std::string binary = "a runtime's binary";
	saveProgramBinary(tmp.path(), 1, 2, binary.data(), binary.size());
	const std::string path = programCacheBinaryPath(tmp.path(), 1, 2);
	const std::string entry = FileUtils::readEntireFile(path);

	// "VPCB", format 2, the length and the checksum, little-endian, then the binary as it was.
	std::string header("VPCB\x02\0\0\0", 8);
	for(uint64_t v : { (uint64_t)binary.size(), checksumOf(1, 2, binary) })
		for(int i = 0; i < 8; ++i)
			header += (char)(v >> (8 * i));
	EXPECT_EQ(entry, header + binary);

	const struct { const char* what; std::string content; const char* problem; } table[] = {
		{ "cut in the header", entry.substr(0, 10), "only 10 bytes long, shorter than its header" },
		{ "cut in the binary", entry.substr(0, entry.size() - 1), "binary of 18 bytes announced, 17 present" },
		{ "one more byte", entry + "x", "binary of 18 bytes announced, 19 present" },
		{ "zeroed", std::string(entry.size(), '\0'), "not a program cache entry" },
		{ "another format", "VPCB\x03" + entry.substr(5), "not a program cache entry" },
		{ "the format before", "VPCB\x01" + entry.substr(5), "not a program cache entry" },
		{ "a bare binary (the old files)", binary + std::string(24, 'b'), "not a program cache entry" },
		{ "one byte changed", entry.substr(0, entry.size() - 1) + "?", "checksum mismatch: damaged, or another program's entry" },
		{ "empty binary", header.substr(0, 8) + std::string(16, '\0'), "empty binary" },
	};
	for(const auto& row : table)
	{
		SCOPED_TRACE(row.what);
		FileUtils::writeEntireFile(path, row.content);
		std::vector<unsigned char> out = { 1 };
		std::string problem;
		EXPECT_EQ(readProgramBinary(path, 1, 2, &out, problem), ProgramBinaryState::Damaged);
		EXPECT_EQ(problem, row.problem);
		EXPECT_EQ(out, std::vector<unsigned char>{ 1 }); // untouched
	}

	// Longer than any binary may be: refused by its length alone, without reading (4 GB of hole).
	FileUtils::writeEntireFile(path, entry);
	ASSERT_EQ(::truncate(path.c_str(), (off_t)4 << 30), 0);
	std::string problem;
	EXPECT_EQ(readProgramBinary(path, 1, 2, nullptr, problem), ProgramBinaryState::Damaged);
	EXPECT_EQ(problem, "4294967296 bytes long, more than a program binary may be");

	EXPECT_EQ(readProgramBinary(tmp.file("none"), 1, 2, nullptr, problem), ProgramBinaryState::Missing);
	EXPECT_EQ(readProgramBinary(tmp.path(), 1, 2, nullptr, problem), ProgramBinaryState::Damaged);
	EXPECT_EQ(problem, "not a regular file");
}

// A whole, valid entry is valid only under the key and device tag it was saved for: moved or
// copied to another program's or device's name, it is refused there.
TEST(ProgramCacheFiles, AnEntryIsBoundToItsKeyAndDevice)
{
	TestUtils::TempDir tmp;
	const std::string binary = "a runtime's binary";
	saveProgramBinary(tmp.path(), 1, 2, binary.data(), binary.size());
	const std::string path = programCacheBinaryPath(tmp.path(), 1, 2);
	EXPECT_EQ(binaryIn(path, 1, 2), binary);
	const struct { uint64_t key; uint64_t tag; } others[] = { { 3, 2 }, { 1, 4 }, { 2, 1 } };
	for(const auto& other : others)
	{
		std::string problem;
		EXPECT_EQ(readProgramBinary(path, other.key, other.tag, nullptr, problem), ProgramBinaryState::Damaged) << other.key << " " << other.tag;
		EXPECT_EQ(problem, "checksum mismatch: damaged, or another program's entry");
	}
}
