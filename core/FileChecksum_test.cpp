/*
 * Checks the file checksum against fixed values, for sensitivity to content and for its two error
 * texts. The fixture gives each test its own temporary directory, where the test writes the files
 * it then hashes by path.
 */
#include "core/FileChecksum.h"

#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/PlatformUtils.h"

#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace
{

class FileChecksumTest : public ::testing::Test
{
protected:
	// Must stay above dir, which is initialised from it.
	TestUtils::TempDir tmp{"veltra_checksum"};
	const std::string dir = tmp.path();
};

std::string checksumError(const std::string& path)
{
	return TestUtils::messageOf<Veltra::Exception>([&] { FileChecksum::fileChecksum(path); });
}

} // namespace

TEST_F(FileChecksumTest, KnownValuesOfSeedOne)
{
	// Reference values of XXH64 with seed 1, which render nodes compare across machines.
	struct Case { std::string bytes; uint64_t checksum; };
	std::string bytes_0_to_99;
	for(int i = 0; i < 100; ++i)
		bytes_0_to_99.push_back((char)i);
	const Case cases[] = {
		{ "a",           0xDEC2BC81C3CD46C6ull },
		{ "abc",         0xBEA9CA8199328908ull },
		{ bytes_0_to_99, 0x3D19A3A2098A7023ull }, // long enough for the 32-byte stripes
	};
	for(const Case& c : cases)
	{
		FileUtils::writeEntireFile(dir + "/f", c.bytes);
		EXPECT_EQ(FileChecksum::fileChecksum(dir + "/f"), c.checksum) << c.bytes.size() << " bytes";
	}
}

TEST_F(FileChecksumTest, EqualBytesEqualChecksumsAndEveryByteCounts)
{
	std::string big(1 << 20, 'x');
	FileUtils::writeEntireFile(dir + "/a", big);
	FileUtils::writeEntireFile(dir + "/b", big);
	// Only the last of the 1,048,576 bytes changes, so a hash that missed the tail would make /a
	// and /c equal.
	big.back() = 'y';
	FileUtils::writeEntireFile(dir + "/c", big);

	EXPECT_EQ(FileChecksum::fileChecksum(dir + "/a"), FileChecksum::fileChecksum(dir + "/b"));
	EXPECT_NE(FileChecksum::fileChecksum(dir + "/a"), FileChecksum::fileChecksum(dir + "/c"));
}

TEST_F(FileChecksumTest, Errors)
{
	FileUtils::writeEntireFile(dir + "/empty", std::string());
	EXPECT_EQ(checksumError(dir + "/empty"), "Failed to compute checksum over file '" + dir + "/empty, file is empty.");
	// The reason is looked up from ENOENT, so the test doesn't depend on the system's wording.
	EXPECT_EQ(checksumError(dir + "/missing"), "Failed to open file '" + dir + "/missing': " + PlatformUtils::getErrorStringForCode(ENOENT));
}
