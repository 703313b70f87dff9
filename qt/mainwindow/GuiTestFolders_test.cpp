// The GUI test programs give each test its own application-data and temporary folder.

#include <QDir>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{

// Carried from the first test to the second, so both must run in that order within one process.
std::string left_data_file, left_tmp_file, first_data_dir, first_tmp_dir;

std::string env(const char* name)
{
	// An unset variable gives null, which a std::string cannot be built from; it reads as empty
	// here.
	const char* v = getenv(name);
	return v ? v : "";
}

} // namespace

TEST(GuiTestFolders, ATestWritesIntoItsOwnFolders)
{
	const std::string data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString();
	const std::string tmp = QDir::tempPath().toStdString();
	EXPECT_EQ(data, env("XDG_DATA_HOME"));
	EXPECT_EQ(tmp, std::filesystem::temp_directory_path().string());
	ASSERT_TRUE(std::filesystem::is_directory(data));
	ASSERT_TRUE(std::filesystem::is_directory(tmp));

	// Set only once both folders are known to exist; a failed assertion above leaves these empty
	// and the next test skips.
	first_data_dir = data;
	first_tmp_dir = tmp;
	left_data_file = data + "/left_behind.txt";
	left_tmp_file = tmp + "/left_behind.txt";
	std::ofstream(left_data_file) << "x";
	std::ofstream(left_tmp_file) << "x";
	// Had the write failed, the next test would find no file and prove nothing.
	ASSERT_TRUE(std::filesystem::exists(left_data_file));
}

TEST(GuiTestFolders, TheNextTestDoesNotSeeWhatTheLastLeft)
{
	if(first_data_dir.empty())
		GTEST_SKIP() << "needs ATestWritesIntoItsOwnFolders to run first";
	// A folder emptied and reused would pass the file checks below, but not these.
	EXPECT_NE(env("XDG_DATA_HOME"), first_data_dir);
	EXPECT_NE(QDir::tempPath().toStdString(), first_tmp_dir);
	EXPECT_FALSE(std::filesystem::exists(left_data_file));
	EXPECT_FALSE(std::filesystem::exists(left_tmp_file));
}
