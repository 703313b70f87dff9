#include "core/Registry.h"

#include "core/FileUtils.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{

const char* const key = "Software\\Brusk Technologies\\Veltra Renderer";

class RegistryTest : public testing::Test
{
protected:
	void SetUp() override { Registry::setLocalMachineHivePath(tmp.file("machine/HKEY_LOCAL_MACHINE.ini")); }

	std::string query(Registry::Hive hive, const std::string& k, const std::string& name, size_t buffer = 1024, Registry::Status* status = nullptr)
	{
		std::string value = "stale";
		const Registry::Status s = Registry::queryString(hive, k, name, buffer, value);
		if(status)
			*status = s;
		return value;
	}

	TestUtils::TempDir tmp{ "veltra_registry" };
	TestUtils::ScopedEnv config{ "XDG_CONFIG_HOME", tmp.file("config").c_str() };
};

TEST_F(RegistryTest, HiveFiles)
{
	EXPECT_EQ(Registry::hiveFilePath(Registry::CurrentUser), tmp.file("config/Brusk Technologies/HKEY_CURRENT_USER.ini"));
	EXPECT_EQ(Registry::hiveFilePath(Registry::LocalMachine), tmp.file("machine/HKEY_LOCAL_MACHINE.ini"));
	ASSERT_EQ(Registry::Success, Registry::setString(Registry::LocalMachine, key, "InstallDirectory", "/opt/machine"));
	ASSERT_EQ(Registry::Success, Registry::setString(Registry::CurrentUser, key, "InstallDirectory", "/opt/user"));
	EXPECT_EQ(query(Registry::LocalMachine, key, "InstallDirectory"), "/opt/machine");
	EXPECT_EQ(query(Registry::CurrentUser, key, "InstallDirectory"), "/opt/user");
	EXPECT_EQ(FileUtils::readEntireFile(Registry::hiveFilePath(Registry::CurrentUser)),
		"[Software\\Brusk Technologies\\Veltra Renderer]\nInstallDirectory=/opt/user\n");
}

// Values of every kind read back as they were stored, beside other keys and values.
TEST_F(RegistryTest, StoredValuesReadBackUnchanged)
{
	const std::string values[] = { "", "/opt/veltra", "C:\\Program Files\\Veltra", "two\nlines\r\n", " padded ", "a=b", "\\n literally",
		"[not a key]", "# not a comment", "\xc3\xa9t\xc3\xa9 \xe2\x82\xac" };
	int i = 0;
	for(const std::string& v : values)
		ASSERT_EQ(Registry::Success, Registry::setString(Registry::CurrentUser, key, "Value" + std::to_string(i++), v));
	ASSERT_EQ(Registry::Success, Registry::setString(Registry::CurrentUser, "Software\\Other", "Value0", "other"));
	ASSERT_EQ(Registry::Success, Registry::setString(Registry::CurrentUser, key, "value1", "/replaced")); // names ignore case
	i = 0;
	for(const std::string& v : values)
	{
		const std::string name = "VALUE" + std::to_string(i++);
		EXPECT_EQ(query(Registry::CurrentUser, "software\\brusk technologies\\VELTRA RENDERER", name), i == 2 ? "/replaced" : v) << name;
	}
	EXPECT_EQ(query(Registry::CurrentUser, "Software\\Other", "Value0"), "other");
}

// A file written by hand: comments, blank lines, Windows line ends, spaces around names, a
// backslash path, a value before any key.
TEST_F(RegistryTest, HandWrittenFile)
{
	const std::string path = Registry::hiveFilePath(Registry::CurrentUser);
	FileUtils::createDirsForPath(path);
	FileUtils::writeEntireFile(path, std::string("Stray=ignored\r\n# comment\r\n; comment\r\n\r\n[ Software\\Brusk Technologies\\Veltra RT ]\r\n"
												 "  InstallDirectory = C:\\Veltra RT\r\nEmpty=\r\n[Software\\Brusk Technologies\\Veltra RT]\r\nLater=x\r\n"));
	EXPECT_EQ(query(Registry::CurrentUser, "Software\\Brusk Technologies\\Veltra RT", "InstallDirectory"), " C:\\Veltra RT");
	EXPECT_EQ(query(Registry::CurrentUser, "Software\\Brusk Technologies\\Veltra RT", "Empty"), "");
	EXPECT_EQ(query(Registry::CurrentUser, "Software\\Brusk Technologies\\Veltra RT", "Later"), "x");
	Registry::Status s;
	EXPECT_EQ(query(Registry::CurrentUser, "", "Stray", 1024, &s), "");
	EXPECT_EQ(s, Registry::FileNotFound);
}

TEST_F(RegistryTest, MissingAndTooLong)
{
	Registry::Status s;
	EXPECT_EQ(query(Registry::CurrentUser, key, "InstallDirectory", 1024, &s), ""); // no file
	EXPECT_EQ(s, Registry::FileNotFound);
	ASSERT_EQ(Registry::Success, Registry::setString(Registry::CurrentUser, key, "Fits", std::string(1023, 'a')));
	ASSERT_EQ(Registry::Success, Registry::setString(Registry::CurrentUser, key, "TooLong", std::string(1024, 'a')));
	const struct
	{
		std::string key, name;
		Registry::Status status;
		size_t length;
	} cases[] = {
		{ key, "Fits", Registry::Success, 1023 },
		{ key, "TooLong", Registry::MoreData, 0 },
		{ key, "Absent", Registry::FileNotFound, 0 },
		{ "Software\\Absent", "Fits", Registry::FileNotFound, 0 },
	};
	for(const auto& c : cases)
	{
		EXPECT_EQ(query(Registry::CurrentUser, c.key, c.name, 1024, &s).size(), c.length) << c.name;
		EXPECT_EQ(s, c.status) << c.name;
	}
}

// A reader never writes: a read-only file reads, and its content and time stay.
TEST_F(RegistryTest, ReadingLeavesTheFileAlone)
{
	ASSERT_EQ(Registry::Success, Registry::setString(Registry::CurrentUser, key, "InstallDirectory", "/opt/veltra"));
	const std::string path = Registry::hiveFilePath(Registry::CurrentUser);
	FileUtils::writeEntireFile(path, std::string("[") + key + "]\nInstallDirectory=/opt/veltra\n#end");
	::chmod(path.c_str(), 0444);
	struct stat before, after;
	ASSERT_EQ(0, ::stat(path.c_str(), &before));
	EXPECT_EQ(query(Registry::CurrentUser, key, "InstallDirectory"), "/opt/veltra");
	ASSERT_EQ(0, ::stat(path.c_str(), &after));
	EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
	EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
	EXPECT_EQ(FileUtils::readEntireFile(path), std::string("[") + key + "]\nInstallDirectory=/opt/veltra\n#end");
}

TEST_F(RegistryTest, NamesTheFileCannotHoldAreRefused)
{
	const struct
	{
		std::string key, name;
	} cases[] = { { "", "v" }, { "a]b", "v" }, { "a\nb", "v" }, { " a", "v" }, { key, "a=b" }, { key, "a\nb" }, { key, "#a" }, { key, " a" } };
	for(const auto& c : cases)
		EXPECT_EQ(Registry::InvalidParameter, Registry::setString(Registry::CurrentUser, c.key, c.name, "x")) << c.key << "/" << c.name;
	EXPECT_FALSE(FileUtils::fileExists(Registry::hiveFilePath(Registry::CurrentUser)));
}

} // namespace

// Opening a key tells a missing hive or key from a key that holds no such value.
TEST_F(RegistryTest, OpenKeyTellsAMissingKeyFromAMissingValue)
{
	EXPECT_EQ(Registry::FileNotFound, Registry::openKey(Registry::LocalMachine, key)); // no hive file yet
	ASSERT_EQ(Registry::Success, Registry::setString(Registry::LocalMachine, "Software\\Other", "InstallDirectory", "/opt/other"));
	EXPECT_EQ(Registry::FileNotFound, Registry::openKey(Registry::LocalMachine, key));
	ASSERT_EQ(Registry::Success, Registry::setString(Registry::LocalMachine, key, "Other", "x"));
	EXPECT_EQ(Registry::Success, Registry::openKey(Registry::LocalMachine, "SOFTWARE\\brusk technologies\\veltra renderer"));
	Registry::Status status;
	query(Registry::LocalMachine, key, "InstallDirectory", 1024, &status);
	EXPECT_EQ(Registry::FileNotFound, status);
}
