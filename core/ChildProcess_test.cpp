#include "core/ChildProcess.h"

#include "core/Exception.h"
#include "core/PlatformUtils.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <memory>
#include <string>
#include <unistd.h>

// This test program also serves as the child: with VELTRA_CHILD_TEST_MODE set it does the job
// named there and exits before the tests start.
namespace
{

void writeAll(int fd, const char* data, size_t len)
{
	while(len > 0)
	{
		const ssize_t n = ::write(fd, data, len);
		if(n <= 0)
			_exit(100);
		data += n;
		len -= (size_t)n;
	}
}

struct ChildMode
{
	ChildMode()
	{
		const char* mode = std::getenv("VELTRA_CHILD_TEST_MODE");
		if(!mode)
			return;
		if(std::strcmp(mode, "flood") == 0)
		{
			// 1 MB to each stream, interleaved, so that either pipe fills while the other is waited on.
			std::string out_chunk(4096, 'o'), err_chunk(4096, 'e');
			for(int i = 0; i < 256; ++i)
			{
				writeAll(1, out_chunk.data(), out_chunk.size());
				writeAll(2, err_chunk.data(), err_chunk.size());
			}
			_exit(3);
		}
		if(std::strcmp(mode, "stderr_first") == 0)
		{
			std::string chunk(1 << 20, 'e');
			writeAll(2, chunk.data(), chunk.size());
			writeAll(1, "done", 4);
			_exit(0);
		}
		if(std::strcmp(mode, "echo") == 0)
		{
			char buf[4096];
			ssize_t n;
			while((n = ::read(0, buf, sizeof(buf))) > 0)
				writeAll(1, buf, (size_t)n);
			_exit(0);
		}
		if(std::strcmp(mode, "args") == 0)
		{
			std::string line;
			std::string cmdline;
			FILE* f = std::fopen("/proc/self/cmdline", "rb");
			int c;
			while(f && (c = std::fgetc(f)) != EOF)
				cmdline.push_back(c == 0 ? '|' : (char)c);
			if(f)
				std::fclose(f);
			writeAll(1, cmdline.data(), cmdline.size());
			_exit(0);
		}
		if(std::strcmp(mode, "fds") == 0)
		{
			// Reports which descriptors above the standard three are open.
			std::string open_fds;
			for(int fd = 3; fd < 1024; ++fd)
				if(fcntl(fd, F_GETFD) != -1)
					open_fds += std::to_string(fd) + ",";
			writeAll(1, open_fds.data(), open_fds.size());
			_exit(0);
		}
		if(std::strcmp(mode, "exit_now") == 0)
			_exit(0);
		_exit(99);
	}
} child_mode;

std::vector<std::string> childArgs(std::vector<std::string> extra = {})
{
	const std::string exe = PlatformUtils::getExecutablePath();
	extra.insert(extra.begin(), exe);
	return extra;
}

// Starts this program as a child in the given mode.
class ChildInMode
{
public:
	ChildInMode(const char* mode, std::vector<std::string> extra_args = {})
	{
		setenv("VELTRA_CHILD_TEST_MODE", mode, 1);
		try
		{
			const std::vector<std::string> args = childArgs(extra_args);
			process = std::make_unique<ChildProcess>(args[0], args);
		}
		catch(...)
		{
			unsetenv("VELTRA_CHILD_TEST_MODE");
			throw;
		}
		unsetenv("VELTRA_CHILD_TEST_MODE");
	}

	// Collects both streams; fails (and kills the child to unblock) if that takes more than 20 s.
	bool collect(std::string& out, std::string& err)
	{
		auto result = std::async(std::launch::async, [&] { process->readAllRemainingOutput(out, err); });
		if(result.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
		{
			kill(process->process_handle, SIGKILL);
			result.wait();
			return false;
		}
		return true;
	}

	std::unique_ptr<ChildProcess> process;
};

} // namespace

TEST(ChildProcess, CollectsLargeOutputOfBothStreamsWithoutStalling)
{
	for(const char* mode : { "flood", "stderr_first" })
	{
		ChildInMode child(mode);
		std::string out = "stale", err = "stale";
		ASSERT_TRUE(child.collect(out, err)) << mode << ": collection stalled";
		if(std::strcmp(mode, "flood") == 0)
		{
			EXPECT_EQ(out, std::string(1 << 20, 'o'));
			EXPECT_EQ(err, std::string(1 << 20, 'e'));
			EXPECT_EQ(child.process->waitForExitCode(), 3);
		}
		else
		{
			EXPECT_EQ(out, "done");
			EXPECT_EQ(err, std::string(1 << 20, 'e'));
			EXPECT_EQ(child.process->waitForExitCode(), 0);
		}
	}
}

TEST(ChildProcess, ChildThatPrintsNothingGivesEmptyTexts)
{
	ChildInMode child("exit_now");
	std::string out = "stale", err = "stale";
	ASSERT_TRUE(child.collect(out, err));
	EXPECT_EQ(out, "");
	EXPECT_EQ(err, "");
	EXPECT_EQ(child.process->waitForExitCode(), 0);
}

TEST(ChildProcess, ArgumentsArriveUnchangedWithoutAShell)
{
	const std::vector<std::string> extra = { "a b", "x\"y", "a\\\"b", "trail\\", "$(echo no)", "*", "" };
	ChildInMode child("args", extra);
	std::string out, err;
	ASSERT_TRUE(child.collect(out, err));
	std::string expected = PlatformUtils::getExecutablePath() + "|";
	for(const std::string& a : extra)
		expected += a + "|";
	EXPECT_EQ(out, expected);
}

TEST(ChildProcess, FeedsStandardInput)
{
	ChildInMode child("echo");
	const std::string input = std::string(10000, 'i') + "end";
	child.process->writeToStdIn(input.data(), input.size());
	child.process->closeStdIn();
	std::string out, err;
	ASSERT_TRUE(child.collect(out, err));
	EXPECT_EQ(out, input);
	EXPECT_EQ(child.process->waitForExitCode(), 0);
}

TEST(ChildProcess, WritingToAChildThatClosedItsInputThrowsInsteadOfKillingUs)
{
	ChildInMode child("exit_now");
	EXPECT_EQ(child.process->waitForExitCode(), 0);
	const std::string input(100000, 'x');
	try
	{
		child.process->writeToStdIn(input.data(), input.size());
		FAIL() << "write to a closed pipe succeeded";
	}
	catch(Veltra::Exception& e)
	{
		EXPECT_EQ(e.what().rfind("Write to child process failed: Broken pipe", 0), 0u) << e.what();
	}
}

TEST(ChildProcess, StarterPipeEndsAreNotInherited)
{
	ChildInMode other("echo"); // its pipe ends are open in this process while the next child starts
	ChildInMode child("fds");
	std::string out, err;
	ASSERT_TRUE(child.collect(out, err));
	for(const int fd : { other.process->child_stdout_read, other.process->child_stderr_read, other.process->child_stdin_write,
		child.process->child_stdout_read, child.process->child_stderr_read, child.process->child_stdin_write })
		EXPECT_EQ(("," + out).find("," + std::to_string(fd) + ","), std::string::npos) << "descriptor " << fd << " leaked; open: " << out;
	other.process->closeStdIn();
	EXPECT_EQ(other.process->waitForExitCode(), 0);
}

TEST(ChildProcess, ProgramPathMayUseBackslashes)
{
	std::string exe = PlatformUtils::getExecutablePath();
	for(char& c : exe)
		if(c == '/')
			c = '\\';
	setenv("VELTRA_CHILD_TEST_MODE", "exit_now", 1);
	std::unique_ptr<ChildProcess> process;
	try
	{
		process = std::make_unique<ChildProcess>(exe, std::vector<std::string>{ exe });
	}
	catch(Veltra::Exception& e)
	{
		ADD_FAILURE() << e.what();
	}
	unsetenv("VELTRA_CHILD_TEST_MODE");
	ASSERT_TRUE(process);
	EXPECT_EQ(process->waitForExitCode(), 0);
}

TEST(ChildProcess, MissingProgramFails)
{
	try
	{
		ChildProcess p("/nonexistent/program", { "/nonexistent/program" });
		FAIL();
	}
	catch(Veltra::Exception& e)
	{
		EXPECT_EQ(e.what(), "CreateProcess Failed: No such file or directory (code 2)");
	}
}
