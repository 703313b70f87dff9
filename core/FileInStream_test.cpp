/*
 * Exercises the mapped input stream at its edges: the exact end, an empty file, oversized counts
 * and repositioning. Each test writes a small file through the fixture, opens a stream on it, and
 * checks both the error text and where the read position ends up.
 */
#include "core/FileInStream.h"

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

class FileInStreamTest : public ::testing::Test
{
protected:
	std::string write(const std::string& bytes)
	{
		const std::string path = dir + "/f.bin";
		FileUtils::writeEntireFile(path, bytes);
		return path;
	}
	// Declared before dir, which takes its path.
	TestUtils::TempDir tmp{"veltra_fileinstream"};
	const std::string dir = tmp.path();
};

const auto streamError = [](auto&& f) { return TestUtils::messageOf<Veltra::Exception>(f); };

} // namespace

TEST_F(FileInStreamTest, FileOfOneValue)
{
	// The length is explicit because the bytes include zeros. Read lowest byte first, 2A 00 00 80
	// gives 0x8000002A.
	FileInStream s(write(std::string("\x2A\x00\x00\x80", 4)));
	EXPECT_FALSE(s.endOfStream());
	EXPECT_EQ(s.readUInt32(), 0x8000002Au);
	EXPECT_TRUE(s.endOfStream());
	EXPECT_EQ(streamError([&] { s.readInt32(); }), "Read past end of file.");
	EXPECT_EQ(s.getReadIndex(), 4u);
}

TEST_F(FileInStreamTest, EmptyFileIsAtTheEndAtOnce)
{
	FileInStream s(write(""));
	EXPECT_TRUE(s.endOfStream());
	// Zero bytes may be read at the end, even into a null destination.
	s.readData(nullptr, 0);
	char c;
	EXPECT_EQ(streamError([&] { s.readData(&c, 1); }), "Read past end of file.");
	EXPECT_EQ(streamError([&] { s.readUInt32(); }), "Read past end of file.");
}

TEST_F(FileInStreamTest, HugeCountsFailInsteadOfWrappingTheBoundsCheck)
{
	FileInStream s(write("12345678"));
	s.readUInt32();
	// The position is 4 here, so 4 + (UINT64_MAX - 3) wraps to 0 and would pass a check that adds
	// the two. The count 5 is one more than the bytes left.
	for(const uint64_t count : { UINT64_MAX, UINT64_MAX - 3, (uint64_t)1 << 63, (uint64_t)5 })
	{
		char dest[8];
		EXPECT_EQ(streamError([&] { s.readData(dest, count); }), "Read past end of file.") << count;
		EXPECT_EQ(s.getReadIndex(), 4u);
	}
	char rest[4];
	s.readData(rest, 4);
	EXPECT_EQ(std::string(rest, 4), "5678");
}

TEST_F(FileInStreamTest, ReadPosition)
{
	FileInStream s(write("abcdefgh"));
	EXPECT_EQ(s.fileSize(), 8u);
	s.setReadIndex(6);
	EXPECT_EQ(std::string((const char*)s.currentReadPtr(), 2), "gh");
	s.setReadIndex(8); // the end itself is a valid position
	EXPECT_TRUE(s.endOfStream());
	EXPECT_EQ(streamError([&] { s.setReadIndex(9); }), "Invalid read index for setReadIndex().");
	// The rejected move left the position at 8.
	EXPECT_EQ(s.getReadIndex(), 8u);
}

TEST_F(FileInStreamTest, MissingFileGivesTheMappingsMessage)
{
	const std::string missing = dir + "/missing";
	EXPECT_EQ(streamError([&] { FileInStream s(missing); }),
		"Failed to open file '" + missing + "': " + PlatformUtils::getErrorStringForCode(ENOENT));
}
