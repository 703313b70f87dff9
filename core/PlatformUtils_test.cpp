/*
 * Exercises the platform functions against the real system: folders on disk, environment
 * variables, child processes, threads and the processor. Tests that need special surroundings set
 * variables through ScopedEnv and work below a TempDir, and expected failures are compared by
 * message through errorOf. The working directory, the priority and the crypto locks belong to the
 * whole process, so the order of steps matters in their tests. Some checks depend on the
 * privileges of the run and are skipped or take another branch without them.
 */
#include "core/PlatformUtils.h"

#include "core/FileUtils.h"

#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace
{

using TestUtils::ScopedEnv;

// Calls f and gives the message of the exception it throws, or TestUtils::no_exception when there
// is none.
const auto errorOf = [](auto&& f) { return TestUtils::messageOf<PlatformUtils::PlatformUtilsExcep>(f); };

} // namespace

TEST(PlatformUtils, ErrorStrings)
{
	EXPECT_EQ(PlatformUtils::getErrorStringForCode(2), "No such file or directory (code 2)");
	// Neither this code nor -5 has a system message, so glibc's "Unknown error" text must be
	// replaced by the bracketed form.
	EXPECT_EQ(PlatformUtils::getErrorStringForCode(536870913), "[Unknown (error code=536870913)]");
	EXPECT_EQ(PlatformUtils::getErrorStringForCode(-5), "[Unknown (error code=-5)]");

	errno = EACCES;
	EXPECT_EQ(PlatformUtils::getLastErrorString(), "Permission denied (code 13)");
}

TEST(PlatformUtils, TempDirHasNoTrailingSeparator)
{
	{
		ScopedEnv e("TMPDIR", "/var/tmp/");
		EXPECT_EQ(PlatformUtils::getTempDirPath(), "/var/tmp");
	}
	{
		ScopedEnv e("TMPDIR", "/var/tmp");
		EXPECT_EQ(PlatformUtils::getTempDirPath(), "/var/tmp");
	}
	{
		ScopedEnv e("TMPDIR", nullptr);
		EXPECT_EQ(PlatformUtils::getTempDirPath(), "/tmp");
	}
}

TEST(PlatformUtils, PrivateTempDirIsMadeOnceAndOnlyTheUsersOwnFolderIsUsed)
{
	TestUtils::TempDir tmp("veltra_platform_test");
	ScopedEnv e("TMPDIR", tmp.path().c_str());
	const std::string dir = tmp.path() + "/veltra_temp_dir";
	// lstat looks at the name itself, so a link would not be mistaken for its target. A result of
	// 0 means the path could not be examined.
	auto mode = [](const std::string& path) {
		struct stat st;
		return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777u) : 0u;
	};

	// Made private, then reused with what it holds; a looser folder of the user is tightened.
	EXPECT_EQ(PlatformUtils::getPrivateTempDir("veltra_temp_dir"), dir);
	EXPECT_EQ(mode(dir), 0700u);
	FileUtils::writeEntireFile(dir + "/kept", std::string("x"));
	// chmod ignores the umask, so the folder really is open to everyone before the next call.
	ASSERT_EQ(0, ::chmod(dir.c_str(), 0777));
	EXPECT_EQ(PlatformUtils::getPrivateTempDir("veltra_temp_dir"), dir);
	EXPECT_EQ(mode(dir), 0700u);
	// The file shows that the folder was tightened in place and not made anew.
	EXPECT_TRUE(FileUtils::fileExists(dir + "/kept"));

	// Planted names are refused and left as they are.
	const std::string target = tmp.path() + "/target";
	FileUtils::createDir(target);
	// Differs from 0700 on purpose: if the link were followed and its target tightened, the mode
	// check below would notice.
	ASSERT_EQ(0, ::chmod(target.c_str(), 0755));
	ASSERT_EQ(0, ::symlink(target.c_str(), (tmp.path() + "/link").c_str()));
	EXPECT_EQ(errorOf([] { PlatformUtils::getPrivateTempDir("link"); }),
		"Refusing to use the temporary folder '" + tmp.path() + "/link': it is a symbolic link.");
	EXPECT_EQ(mode(target), 0755u);
	FileUtils::writeEntireFile(tmp.path() + "/file", std::string("x"));
	EXPECT_EQ(errorOf([] { PlatformUtils::getPrivateTempDir("file"); }),
		"Refusing to use the temporary folder '" + tmp.path() + "/file': it is not a directory.");

	// Another user's folder (only a privileged test run can make one).
	const std::string foreign = tmp.path() + "/foreign";
	FileUtils::createDir(foreign);
	// The group id of -1 leaves the group unchanged. Without the privilege chown fails and the
	// check is left out.
	if(::chown(foreign.c_str(), ::geteuid() + 4321, (gid_t)-1) == 0)
	{
		EXPECT_EQ(errorOf([] { PlatformUtils::getPrivateTempDir("foreign"); }),
			"Refusing to use the temporary folder '" + foreign + "': it belongs to another user.");
	}
}

TEST(PlatformUtils, AppDataDirectoryIsCreatedOnFirstUse)
{
	TestUtils::TempDir tmp("veltra_platform_test");
	{
		// Neither "config" nor "deeper" exists yet, so the missing parents have to be created as
		// well.
		ScopedEnv e("XDG_CONFIG_HOME", (tmp.path() + "/config/deeper").c_str());
		const std::string dir = PlatformUtils::getAppDataDirectory("Veltra");
		EXPECT_EQ(dir, tmp.path() + "/config/deeper/Veltra");
		EXPECT_TRUE(FileUtils::isDirectory(dir));
		// The second call finds the folder in place and must return the same path without an
		// error.
		EXPECT_EQ(PlatformUtils::getAppDataDirectory("Veltra"), dir);
	}
	{
		// Without the XDG setting the directory lies under ~/.config.
		ScopedEnv e("XDG_CONFIG_HOME", nullptr);
		ScopedEnv h("HOME", tmp.path().c_str());
		EXPECT_EQ(PlatformUtils::getAppDataDirectory("App"), tmp.path() + "/.config/App");
		EXPECT_TRUE(FileUtils::isDirectory(tmp.path() + "/.config/App"));
	}
	{
		// A file standing where a directory must go is reported, not ignored.
		FileUtils::writeEntireFile(tmp.path() + "/blocker", std::string("x"));
		ScopedEnv e("XDG_CONFIG_HOME", (tmp.path() + "/blocker").c_str());
		// Only the presence of an error is checked, since its wording comes from FileUtils.
		EXPECT_NE(errorOf([] { PlatformUtils::getAppDataDirectory("Veltra"); }), TestUtils::no_exception);
	}
}

TEST(PlatformUtils, ExecutableAndCurrentDirectory)
{
	const std::string exe = PlatformUtils::getExecutablePath();
	// This is the name of the test program itself, so renaming its build target requires a change
	// here.
	EXPECT_EQ(FileUtils::getFilename(exe), "core_PlatformUtils_test");
	EXPECT_EQ(exe[0], '/');

	TestUtils::TempDir tmp("veltra_platform_test");
	const std::string old_dir = PlatformUtils::getCurrentDir();
	ASSERT_EQ(chdir(tmp.path().c_str()), 0);
	const std::string cur = PlatformUtils::getCurrentDir();
	// Goes back before the result is checked, so that a mismatch does not leave later tests in the
	// temporary folder.
	ASSERT_EQ(chdir(old_dir.c_str()), 0);
	// getcwd reports a path with links resolved, so it is compared with the canonical form of the
	// folder.
	EXPECT_EQ(cur, FileUtils::getCanonicalName(tmp.path()));
}

TEST(PlatformUtils, EnvironmentVariables)
{
	{
		ScopedEnv e("VELTRA_TEST_VAR", "some value");
		EXPECT_EQ(PlatformUtils::getEnvironmentVariable("VELTRA_TEST_VAR"), "some value");
	}
	// Unset and empty must lead to the same message.
	for(const char* value : { (const char*)nullptr, "" })
	{
		ScopedEnv e("VELTRA_TEST_VAR", value);
		EXPECT_EQ(errorOf([] { PlatformUtils::getEnvironmentVariable("VELTRA_TEST_VAR"); }),
			"getEnvironmentVariable failed: No such file or directory (code 2)");
	}
}

TEST(PlatformUtils, ExecuteReturnsTheCommandsStatus)
{
	// The raw wait status of this command would be 3 * 256 = 768, so the check proves that the
	// exit code was extracted.
	EXPECT_EQ(PlatformUtils::execute("exit 3"), 3);
	EXPECT_EQ(PlatformUtils::execute("true"), 0);
}

TEST(PlatformUtils, FileBrowserFailureIsReported)
{
	TestUtils::TempDir tmp("veltra_platform_test");
	// The search then finds no xdg-open and fails with ENOENT, the 2 in the message, and no window
	// opens during the test.
	ScopedEnv e("PATH", tmp.path().c_str()); // no file browser launcher to be found
	EXPECT_EQ(errorOf([] { PlatformUtils::openFileBrowserWindowAtLocation("C:\\a\\b.png"); }),
		"openFileBrowserWindowAtLocation Failed: error code: 2");
}

TEST(PlatformUtils, CPUInfo)
{
	PlatformUtils::CPUInfo info;
	PlatformUtils::getCPUInfo(info);
	EXPECT_EQ(std::strlen(info.vendor), 12u);
	EXPECT_TRUE(info.sse2); // every x86-64 processor has it
	EXPECT_GT(info.family, 0);
	// The field has 49 bytes, so a length below 49 means the terminator lies within it.
	EXPECT_LT(std::strlen(info.proc_brand), 49u);
}

TEST(PlatformUtils, ProcessPriorityAppliesToEveryThread)
{
	errno = 0;
	const int initial = getpriority(PRIO_PROCESS, 0);
	// Nice values rise as priority falls. From a start above 10, BelowNormal would raise the
	// priority, which can need a privilege.
	if(initial > 10)
		GTEST_SKIP() << "started below the priority under test";
	PlatformUtils::setProcessPriority(7); // unknown values change nothing
	EXPECT_EQ(getpriority(PRIO_PROCESS, 0), initial);

	// A thread that already runs must be lowered too, not just the calling thread.
	std::atomic<pid_t> tid(0);
	std::atomic<bool> stop(false);
	// Publishes the kernel's thread id, which getpriority expects, and keeps the thread alive
	// until its value has been read.
	std::thread t([&] { tid = (pid_t)syscall(SYS_gettid); while(!stop) std::this_thread::yield(); });
	// The wait is essential: an id of 0 means the calling thread to getpriority, so the later
	// check would pass without testing the other thread.
	while(tid == 0)
		std::this_thread::yield();

	PlatformUtils::setProcessPriority(PlatformUtils::BelowNormal);
	EXPECT_EQ(getpriority(PRIO_PROCESS, 0), 10);
	EXPECT_EQ(getpriority(PRIO_PROCESS, (id_t)tid.load()), 10);
	// Has to come before join, because the thread ends only when it sees the flag.
	stop = true;
	t.join();

	// Raising the priority again needs the privilege to do so.
	const std::string err = errorOf([] { PlatformUtils::setProcessPriority(PlatformUtils::Normal); });
	// With the privilege the nice value returns to 0. Without it the process stays at 10, and a
	// start above 0 has only the message prefix checked.
	if(err == TestUtils::no_exception)
		EXPECT_EQ(getpriority(PRIO_PROCESS, 0), 0);
	else if(initial > 0)
		EXPECT_EQ(err.rfind("SetPriorityClass failed: ", 0), 0u) << err;
	else
		EXPECT_EQ(err, "SetPriorityClass failed: Permission denied (code 13)");
}

TEST(CryptoLibraryLocks, InitIsIdempotentAndShutdownAllowsReinit)
{
	CryptoLibraryLocks::init();
	const int n = CryptoLibraryLocks::getNumLocks();
	EXPECT_GT(n, 0);
	// A repeated init must keep the array that exists, as the library may be using it.
	CryptoLibraryLocks::init();
	EXPECT_EQ(CryptoLibraryLocks::getNumLocks(), n);
	CryptoLibraryLocks::shutdown();
	EXPECT_EQ(CryptoLibraryLocks::getNumLocks(), 0);
	// shutdown has cleared both the pointer and the count, so this builds a new array of the same
	// size.
	CryptoLibraryLocks::init();
	EXPECT_EQ(CryptoLibraryLocks::getNumLocks(), n);
	CryptoLibraryLocks::shutdown();
}
