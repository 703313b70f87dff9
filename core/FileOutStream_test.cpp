/*
 * Checks the output stream by comparing the exact bytes it leaves on disk, reading them back
 * through FileInStream, and provoking failures to open and to write. The write failures use
 * /dev/full, a Linux device that refuses every write for lack of space.
 */
#include "core/FileOutStream.h"

#include "core/Exception.h"
#include "core/FileInStream.h"
#include "core/FileUtils.h"

#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace
{

class FileOutStreamTest : public ::testing::Test
{
protected:
	TestUtils::TempDir tmp{"veltra_fileoutstream"};
	const std::string dir = tmp.path();
};

const auto streamError = [](auto&& f) { return TestUtils::messageOf<Veltra::Exception>(f); };

} // namespace

TEST_F(FileOutStreamTest, RoundTripWithExactBytes)
{
	const std::string path = dir + "/f.bin";
	FileUtils::writeEntireFile(path, std::string(100, 'z')); // truncated by the stream
	{
		// The scope ends before the file is read, so the destructor has flushed it.
		FileOutStream out(path);
		out.writeInt32(7);
		out.writeUInt32(0xA1B2C3D4u);
		out.writeStringLengthFirst("abc");
		out.writeStringLengthFirst("");
		out.writeData("\xFF\x00", 2);
	}
	// 21 bytes: two integers (8), length and text of "abc" (7), the empty string's length (4) and
	// two raw bytes. The explicit count keeps the embedded zeros.
	EXPECT_EQ(FileUtils::readEntireFile(path),
		std::string("\x07\x00\x00\x00" "\xD4\xC3\xB2\xA1" "\x03\x00\x00\x00" "abc" "\x00\x00\x00\x00" "\xFF\x00", 21));

	FileInStream in(path);
	EXPECT_EQ(in.readInt32(), 7);
	EXPECT_EQ(in.readUInt32(), 0xA1B2C3D4u);
	EXPECT_EQ(in.readStringLengthFirst(3), "abc");
	EXPECT_EQ(in.readStringLengthFirst(0), "");
	unsigned char tail[2];
	in.readData(tail, 2);
	EXPECT_EQ(tail[0], 0xFF);
	EXPECT_TRUE(in.endOfStream());
}

TEST_F(FileOutStreamTest, OpenFailure)
{
	// The parent directories don't exist, and opening a file doesn't create them.
	const std::string bad = dir + "/no/such/f.bin";
	EXPECT_EQ(streamError([&] { FileOutStream out(bad); }), "Failed to open file '" + bad + "' for writing.");
}

TEST_F(FileOutStreamTest, WriteFailuresAreReported)
{
	if(!FileUtils::fileExists("/dev/full"))
		GTEST_SKIP() << "no /dev/full";

	// Small writes sit in the stream's buffer: the failure shows when it is flushed on close.
	FileOutStream small("/dev/full");
	small.writeInt32(1);
	EXPECT_EQ(streamError([&] { small.close(); }), "Write to file failed.");
	// The file is closed by now, so this write fails at once instead of being buffered.
	EXPECT_EQ(streamError([&] { small.writeInt32(2); }), "Write to file failed.");

	// A block larger than the buffer goes straight to the file and fails at once.
	FileOutStream big("/dev/full");
	const std::string block(1 << 20, 'x');
	EXPECT_EQ(streamError([&] { big.writeData(block.data(), block.size()); }), "Write to file failed.");
}
