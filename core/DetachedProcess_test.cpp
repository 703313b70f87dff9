#include "core/DetachedProcess.h"

#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/TestUtils.h"
#include "core/testsupport/LaunchRecord.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

using TestUtils::LaunchRecord;

namespace
{

// The stand-in program under a name of the test's choosing, its records in the same directory.
// As the children's subreaper this process inherits the started programs when their starter
// ends, so that a test can wait for one to end instead of guessing how long it takes.
class DetachedProcessTest : public testing::Test
{
protected:
	void SetUp() override
	{
		ASSERT_EQ(0, ::prctl(PR_SET_CHILD_SUBREAPER, 1));
		std::filesystem::create_symlink(VELTRA_LAUNCH_RECORDER, program);
	}
	void TearDown() override { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }

	// Waits for the started program to end (it is this process's child by now) and reads its record.
	LaunchRecord finish(pid_t pid)
	{
		int status = -1;
		while(::waitpid(pid, &status, 0) < 0 && errno == EINTR)
		{}
		EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
		return LaunchRecord::read(tmp.path(), "recorder");
	}

	TestUtils::TempDir tmp{ "veltra_detached" };
	const std::string program = tmp.file("the recorder");
	TestUtils::ScopedEnv record_dir{ "LAUNCH_RECORD_DIR", tmp.path().c_str() };
};

// Whatever the arguments hold, each arrives as one unchanged argument: no shell sees them.
TEST_F(DetachedProcessTest, ArgumentsArriveUnchanged)
{
	const std::vector<std::string> args = { "recorder", "/path with spaces/scene.vls", "\"quoted\" and 'single'", "a & b | c; d",
		"100% %PATH%", "$(touch " + tmp.file("injected") + ")", "`id`", "line one\nline two", "-leading-dash", "", "back\\slash", "*" };
	const LaunchRecord r = finish(startDetachedProcess(program, args, false));
	ASSERT_TRUE(r.valid);
	EXPECT_EQ(r.args, args);
	EXPECT_FALSE(FileUtils::fileExists(tmp.file("injected")));
}

TEST_F(DetachedProcessTest, WorkingDirectory)
{
	char own[4096];
	ASSERT_NE(nullptr, ::getcwd(own, sizeof(own)));
	const std::string dir = tmp.file("work dir");
	FileUtils::createDir(dir);
	for(const std::string& wanted : { std::string(), dir })
	{
		const LaunchRecord r = finish(startDetachedProcess(program, { "recorder" }, false, wanted));
		ASSERT_TRUE(r.valid);
		EXPECT_EQ(r.cwd, wanted.empty() ? std::string(own) : dir);
	}
	const std::string message = TestUtils::messageOf<Veltra::Exception>([&] { startDetachedProcess(program, { "recorder" }, false, tmp.file("absent")); });
	EXPECT_NE(std::string::npos, message.find("No such file or directory")) << message;
}

TEST_F(DetachedProcessTest, BelowNormalRaisesTheNiceValue)
{
	errno = 0;
	const int own = ::getpriority(PRIO_PROCESS, 0);
	ASSERT_EQ(0, errno);
	for(const bool below_normal : { false, true })
	{
		SCOPED_TRACE(below_normal);
		const LaunchRecord r = finish(startDetachedProcess(program, { "recorder" }, below_normal));
		ASSERT_TRUE(r.valid);
		EXPECT_EQ(r.nice, below_normal ? std::max(own, 10) : own);
	}
	// The starter's own priority is left as it was.
	EXPECT_EQ(own, ::getpriority(PRIO_PROCESS, 0));
}

// The call returns while the program still runs, leaves no child of its own behind, and hands
// the program none of the caller's open files.
TEST_F(DetachedProcessTest, ReturnsAtOnceAndLeavesNoZombie)
{
	const std::string release = tmp.file("release");
	const TestUtils::ScopedEnv wait_for("LAUNCH_WAIT_FOR", release.c_str());
	const int inherited = ::open("/dev/null", O_RDONLY); // no close-on-exec
	ASSERT_GE(inherited, 0);
	const pid_t pid = startDetachedProcess(program, { "recorder" }, false);
	::close(inherited);

	// The program waits for the release file, so it has not ended, and the starting process has
	// already been reaped: no child of this process has ended yet.
	siginfo_t info{};
	ASSERT_EQ(0, ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT));
	EXPECT_EQ(0, info.si_pid);
	EXPECT_FALSE(LaunchRecord::read(tmp.path(), "recorder").valid);

	FileUtils::writeEntireFile(release, std::string());
	const LaunchRecord r = finish(pid);
	ASSERT_TRUE(r.valid);
	EXPECT_EQ(r.pid, pid);
	EXPECT_EQ(r.descriptors, 0);
	// Nothing else is left to reap.
	EXPECT_EQ(-1, ::waitpid(-1, nullptr, WNOHANG));
	EXPECT_EQ(ECHILD, errno);
}

// Without a subreaper the program's parent is not the starter: nobody here waits for it.
TEST_F(DetachedProcessTest, TheProgramIsNotTheCallersChild)
{
	::prctl(PR_SET_CHILD_SUBREAPER, 0);
	const std::string release = tmp.file("release");
	const TestUtils::ScopedEnv wait_for("LAUNCH_WAIT_FOR", release.c_str());
	startDetachedProcess(program, { "recorder" }, false);
	FileUtils::writeEntireFile(release, std::string());
	ASSERT_TRUE(TestUtils::waitUntil([&] { return LaunchRecord::read(tmp.path(), "recorder").valid; }, 120));
	const LaunchRecord r = LaunchRecord::read(tmp.path(), "recorder");
	EXPECT_NE(r.ppid, ::getpid());
	EXPECT_EQ(-1, ::waitpid(-1, nullptr, WNOHANG));
}

TEST_F(DetachedProcessTest, AProgramThatCannotStartThrowsWithTheReason)
{
	const std::string not_executable = tmp.file("plain file");
	FileUtils::writeEntireFile(not_executable, std::string("#!/bin/sh\n"));
	::chmod(not_executable.c_str(), 0644);
	const struct
	{
		std::string path;
		const char* reason;
	} cases[] = { { tmp.file("absent"), "No such file or directory" }, { not_executable, "Permission denied" } };
	for(const auto& c : cases)
	{
		const std::string message = TestUtils::messageOf<Veltra::Exception>([&] { startDetachedProcess(c.path, { "absent" }, false); });
		EXPECT_EQ(0u, message.find("CreateProcess Failed: ")) << message;
		EXPECT_NE(std::string::npos, message.find(c.reason)) << message;
	}
	EXPECT_EQ(-1, ::waitpid(-1, nullptr, WNOHANG));
}

} // namespace

namespace
{

// A held program is the caller's own child: it runs with exactly its arguments, at the nice
// value asked for (kept when already higher), with none of the caller's files, until the caller
// waits for it.
TEST_F(DetachedProcessTest, AHeldProgramIsTheCallersChildAtTheNiceValue)
{
	errno = 0;
	const int own = ::getpriority(PRIO_PROCESS, 0);
	ASSERT_EQ(0, errno);
	const int inherited = ::open("/dev/null", O_RDONLY); // no close-on-exec
	ASSERT_GE(inherited, 0);
	const std::vector<std::string> args = { "recorder", "-n", "s", "a; b $(x)" };
	const HeldProcessStart started = startHeldProcess(program, args, 10);
	::close(inherited);
	ASSERT_EQ(HeldProcessStart::Started, started.outcome) << started.error;
	ASSERT_GT(started.pid, 0);
	const LaunchRecord r = finish(started.pid);
	ASSERT_TRUE(r.valid);
	EXPECT_EQ(r.args, args);
	EXPECT_EQ(r.ppid, ::getpid());
	EXPECT_EQ(r.nice, std::max(own, 10));
	EXPECT_EQ(r.descriptors, 0);
	EXPECT_EQ(own, ::getpriority(PRIO_PROCESS, 0));
}

// A program that cannot run gives the system's reason and leaves no child behind.
TEST_F(DetachedProcessTest, AHeldProgramThatCannotStartLeavesNoChild)
{
	const std::string not_executable = tmp.file("plain file");
	FileUtils::writeEntireFile(not_executable, std::string("#!/bin/sh\n"));
	::chmod(not_executable.c_str(), 0644);
	const struct
	{
		std::string path;
		int error;
	} cases[] = { { tmp.file("absent"), ENOENT }, { not_executable, EACCES } };
	for(const auto& c : cases)
	{
		const HeldProcessStart started = startHeldProcess(c.path, { "absent" }, 10);
		EXPECT_EQ(HeldProcessStart::StartFailed, started.outcome) << c.path;
		EXPECT_EQ(c.error, started.error) << c.path;
		EXPECT_EQ(-1, started.pid);
	}
	EXPECT_EQ(-1, ::waitpid(-1, nullptr, WNOHANG));
	EXPECT_EQ(ECHILD, errno);
}

} // namespace
