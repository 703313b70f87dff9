/*
 * Writes a file through one handle, reads it back through another, then checks the error for a
 * missing file.
 */
#include "core/FileHandle.h"

#include "core/Exception.h"
#include "core/PlatformUtils.h"

#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

TEST(FileHandle, WritesAndReadsThroughTheCFile)
{
	TestUtils::TempDir tmp("veltra_filehandle");
	const std::string path = tmp.file("f.bin");
	{
		// The inner scope matters: its end closes the file, which flushes the three bytes before
		// they are read.
		FileHandle out(path, "wb");
		ASSERT_NE(out.f, nullptr);
		EXPECT_EQ(std::fwrite("abc", 1, 3, out.f), 3u);
	} // closed here
	{
		FileHandle in(path, "rb");
		// Zero-filled, so the bytes read end in a terminator.
		char buf[8] = {};
		EXPECT_EQ(std::fread(buf, 1, sizeof(buf), in.f), 3u);
		EXPECT_EQ(std::string(buf), "abc");
	}

	const std::string missing = tmp.file("missing");
	try
	{
		FileHandle in(missing, "rb");
		ADD_FAILURE() << "no exception";
	}
	catch(Veltra::Exception& e)
	{
		EXPECT_EQ(e.what(), "Failed to open file '" + missing + "': " + PlatformUtils::getErrorStringForCode(ENOENT));
	}

}
