#include "render/drivers/CacheDirectories.h"

#include "core/FileUtils.h"
#include "core/PrintOutput.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

TEST(CacheDirectoriesTest, MadeUnderTheRootAndThenLeftAlone)
{
	TestUtils::TempDir dir;
	const std::string cache = dir.file("cache");
	BufferedPrintOutput out;
	createCacheDirectories(cache, &out);
	EXPECT_TRUE(out.lines.empty());
	for(const char* name : { "tree_cache", "client_network_cache", "server_network_cache", "app_diffr_cache" })
		EXPECT_TRUE(FileUtils::isDirectory(FileUtils::join(cache, name))) << name;
	EXPECT_EQ(FileUtils::listDirectory(cache).size(), 4u + 2u); // and "." and ".."

	// All present: nothing changes, nothing is printed.
	FileUtils::writeEntireFile(FileUtils::join(cache, "tree_cache/kept"), std::string("x"));
	createCacheDirectories(cache, &out);
	EXPECT_TRUE(out.lines.empty());
	EXPECT_TRUE(FileUtils::fileExists(FileUtils::join(cache, "tree_cache/kept")));
}

TEST(CacheDirectoriesTest, FirstFailureWarnsOnceAndStops)
{
	TestUtils::TempDir dir;

	// A root that is a file: the first sub-directory fails and the rest are not tried.
	BufferedPrintOutput out2;
	const std::string file_root = dir.file("plain_file");
	FileUtils::writeEntireFile(file_root, std::string("x"));
	createCacheDirectories(file_root, &out2);
	ASSERT_EQ(out2.lines.size(), 1u);
	EXPECT_EQ(out2.lines[0].rfind("Warning: Failed to create directory '", 0), 0u) << out2.lines[0];
	EXPECT_NE(out2.lines[0].find("tree_cache"), std::string::npos) << out2.lines[0];

	// Without a print output the failure is silent.
	EXPECT_NO_THROW(createCacheDirectories(file_root + "/below", nullptr));
}

// A fresh account: neither the configuration folder nor the application's data folder exists.
TEST(CacheDirectoriesTest, MadeWithTheFoldersAboveIt)
{
	TestUtils::TempDir dir;
	const std::string cache = dir.file("config/Veltra Renderer/cache");
	BufferedPrintOutput out;
	createCacheDirectories(cache, &out);
	EXPECT_TRUE(out.lines.empty()) << out.lines[0];
	for(const char* name : { "tree_cache", "client_network_cache", "server_network_cache", "app_diffr_cache" })
		EXPECT_TRUE(FileUtils::isDirectory(FileUtils::join(cache, name))) << name;
}
