#include "core/FileHandle.h"

#include "core/Exception.h"
#include "core/PlatformUtils.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

TEST(FileHandle, WritesAndReadsThroughTheCFile)
{
	char templ[] = "/tmp/veltra_filehandle_XXXXXX";
	ASSERT_NE(mkdtemp(templ), nullptr);
	const std::string path = std::string(templ) + "/f.bin";
	{
		FileHandle out(path, "wb");
		ASSERT_NE(out.f, nullptr);
		EXPECT_EQ(std::fwrite("abc", 1, 3, out.f), 3u);
	} // closed here
	{
		FileHandle in(path, "rb");
		char buf[8] = {};
		EXPECT_EQ(std::fread(buf, 1, sizeof(buf), in.f), 3u);
		EXPECT_EQ(std::string(buf), "abc");
	}

	const std::string missing = std::string(templ) + "/missing";
	try
	{
		FileHandle in(missing, "rb");
		ADD_FAILURE() << "no exception";
	}
	catch(Veltra::Exception& e)
	{
		EXPECT_EQ(e.what(), "Failed to open file '" + missing + "': " + PlatformUtils::getErrorStringForCode(ENOENT));
	}

	std::error_code ec;
	std::filesystem::remove_all(templ, ec);
}
