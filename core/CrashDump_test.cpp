#include "core/CrashDump.h"

#include "core/FileUtils.h"

#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{

class CrashDumpTest : public ::testing::Test
{
protected:

	void makeFile(const std::string& name)
	{
		FileUtils::createDirsForPath(dumps + "/");
		FileUtils::writeEntireFile(dumps + "/" + name, std::string("dump"));
	}

	TestUtils::TempDir tmp{"veltra_crashdump_test"};
	const std::string appdata = tmp.path();
	const std::string dumps = appdata + "/crash dumps";
};

} // namespace

TEST_F(CrashDumpTest, NoFolderGivesEmptyResult)
{
	const CrashDumpInfo info = findNewCrashDump(appdata, 0);
	EXPECT_EQ(info.path, "");
	EXPECT_EQ(info.created_time, 0u);
}

TEST_F(CrashDumpTest, ReturnsFirstListedDumpNewerThanTheGivenTime)
{
	makeFile("a.dmp");
	makeFile("b.DMP");
	makeFile("c.txt");

	const std::vector<std::string> listed = FileUtils::listFilesWithExtension(dumps, "dmp");
	ASSERT_EQ(listed.size(), 2u);

	const CrashDumpInfo info = findNewCrashDump(appdata, 0);
	EXPECT_EQ(info.path, listed[0]);
	EXPECT_EQ(info.created_time, FileUtils::getFileCreatedTime(listed[0]));
}

TEST_F(CrashDumpTest, DumpWithTheGivenTimeIsNotNew)
{
	makeFile("only.dmp");
	const uint64_t t = FileUtils::getFileCreatedTime(dumps + "/only.dmp");

	EXPECT_EQ(findNewCrashDump(appdata, t).path, "");
	EXPECT_EQ(findNewCrashDump(appdata, t).created_time, 0u);
	EXPECT_EQ(findNewCrashDump(appdata, t - 1).path, dumps + "/only.dmp");
}
