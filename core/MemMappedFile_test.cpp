/*
 * Maps real files from a temporary directory and checks size and contents, the empty file, the
 * exact error texts, and a view held while its file is replaced.
 */
#include "core/MemMappedFile.h"

#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/PlatformUtils.h"

#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace
{

class MemMappedFileTest : public ::testing::Test
{
protected:
	// Must stay declared before dir, which is initialised from it; members are constructed in
	// declaration order.
	TestUtils::TempDir tmp{"veltra_memmap"};
	const std::string dir = tmp.path();
};

std::string mapError(const std::string& path)
{
	return TestUtils::messageOf<Veltra::Exception>([&] { MemMappedFile file(path); });
}

} // namespace

TEST_F(MemMappedFileTest, MapsWholeFile)
{
	std::string contents(100000, '\0');
	// The cast wraps at 256, so index 36 gives byte 252 and index 37 gives 3. All byte values
	// occur, including zero.
	for(size_t i = 0; i < contents.size(); ++i)
		contents[i] = (char)(i * 7);
	FileUtils::writeEntireFile(dir + "/f", contents);

	MemMappedFile file(dir + "/f");
	ASSERT_EQ(file.size, contents.size());
	ASSERT_NE(file.data, nullptr);
	EXPECT_EQ(std::memcmp(file.data, contents.data(), contents.size()), 0);
}

TEST_F(MemMappedFileTest, EmptyFileMapsNothing)
{
	FileUtils::writeEntireFile(dir + "/empty", std::string());
	// The constructor returns before mmap, which rejects a length of zero.
	MemMappedFile file(dir + "/empty");
	EXPECT_EQ(file.size, 0u);
	EXPECT_EQ(file.data, nullptr);
}

TEST_F(MemMappedFileTest, FailuresNameTheFileAndTheSystemError)
{
	EXPECT_EQ(mapError(dir + "/missing"), "Failed to open file '" + dir + "/missing': " + PlatformUtils::getErrorStringForCode(ENOENT));
	// A directory opens on this platform but is no file to map.
	EXPECT_EQ(mapError(dir), "Failed to open file '" + dir + "': " + PlatformUtils::getErrorStringForCode(EISDIR));
}

TEST_F(MemMappedFileTest, MappingOutlivesRenameOfTheFile)
{
	// Files are replaced by renaming a new file over them; a reader's view stays intact.
	FileUtils::writeEntireFile(dir + "/f", std::string("old bytes"));
	MemMappedFile file(dir + "/f");
	// The mapping holds on to the old file's data after its name points elsewhere. Overwriting the
	// file in place could show through the shared mapping.
	FileUtils::writeEntireFileAtomically(dir + "/f", "new", 3);
	EXPECT_EQ(std::string((const char*)file.data, (size_t)file.size), "old bytes");
}
