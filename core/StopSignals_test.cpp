#include "core/StopSignals.h"

#include "core/FileUtils.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

// Each case runs in a child so that the handlers and the forced exit stay out of the test process.
// Without a grace time a second request ends the process at once.
TEST(StopSignals, FirstIsRecordedSecondEndsAtOnce)
{
	for(const int sig : { SIGINT, SIGTERM })
	{
		const pid_t pid = fork();
		ASSERT_NE(pid, -1);
		if(pid == 0)
		{
			installStopSignalHandlers(0);
			installStopSignalHandlers(0); // idempotent
			if(stopSignalReceived() != 0)
				_exit(1);
			raise(sig);
			if(stopSignalReceived() != sig)
				_exit(2);
			raise(sig == SIGINT ? SIGTERM : SIGINT); // a second, of either kind: ends here
			_exit(3);
		}
		int status = 0;
		ASSERT_EQ(waitpid(pid, &status, 0), pid);
		ASSERT_TRUE(WIFEXITED(status));
		// 128 + the second signal's number: 130 for SIGINT, 143 for SIGTERM.
		EXPECT_EQ(WEXITSTATUS(status), 128 + (sig == SIGINT ? SIGTERM : SIGINT)) << sig;
	}

	const pid_t pid = fork();
	ASSERT_NE(pid, -1);
	if(pid == 0)
	{
		installStopSignalHandlers();
		raise(SIGTERM);
		clearStopSignal();
		raise(SIGTERM); // after clearing: a first one again
		_exit(stopSignalReceived() == SIGTERM ? 0 : 1);
	}
	int status = 0;
	ASSERT_EQ(waitpid(pid, &status, 0), pid);
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A second request within the grace time is the first delivered twice: the stop under way goes
// on. One after the grace time ends the process with the notice on standard error.
TEST(StopSignals, SecondWithinGraceIsIgnoredLaterOneEndsWithNotice)
{
	int pipe_fds[2];
	ASSERT_EQ(pipe(pipe_fds), 0);
	const pid_t pid = fork();
	ASSERT_NE(pid, -1);
	if(pid == 0)
	{
		dup2(pipe_fds[1], STDERR_FILENO);
		installStopSignalHandlers(3600);
		setForcedStopNotice("not saved");
		raise(SIGTERM);
		raise(SIGTERM); // back to back, as timeout and a process-group signal deliver it
		raise(SIGINT);
		if(stopSignalReceived() != SIGTERM)
			_exit(1);
		installStopSignalHandlers(0); // the grace time is over
		raise(SIGINT);
		_exit(2);
	}
	close(pipe_fds[1]);
	std::string err;
	char buf[256];
	for(ssize_t n; (n = read(pipe_fds[0], buf, sizeof(buf))) > 0;)
		err.append(buf, (size_t)n);
	close(pipe_fds[0]);
	int status = 0;
	ASSERT_EQ(waitpid(pid, &status, 0), pid);
	ASSERT_TRUE(WIFEXITED(status));
	EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT);
	EXPECT_EQ(err, "not saved\n");
}

// While nothing is there to save, the first request ends the process too, with the notice.
TEST(StopSignals, FirstEndsAtOnceWhileSet)
{
	const pid_t pid = fork();
	ASSERT_NE(pid, -1);
	if(pid == 0)
	{
		installStopSignalHandlers();
		setForcedStopNotice("nothing rendered");
		setStopEndsAtOnce(true);
		setStopEndsAtOnce(false);
		raise(SIGTERM); // only recorded
		if(stopSignalReceived() != SIGTERM)
			_exit(1);
		clearStopSignal();
		setStopEndsAtOnce(true);
		raise(SIGINT);
		_exit(2);
	}
	int status = 0;
	ASSERT_EQ(waitpid(pid, &status, 0), pid);
	ASSERT_TRUE(WIFEXITED(status));
	EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT);
}

namespace
{

// Runs body in a child with the handlers installed and no grace time; returns its exit status
// (-1 when it did not exit).
int exitStatusOfChild(const std::function<void()>& body)
{
	const pid_t pid = fork();
	if(pid == 0)
	{
		installStopSignalHandlers(0);
		body();
		_exit(0);
	}
	int status = 0;
	if(pid == -1 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
		return -1;
	return WEXITSTATUS(status);
}

std::vector<std::string> entries(const std::string& dir)
{
	std::vector<std::string> names;
	for(const std::string& name : FileUtils::listDirectory(dir))
		if(name != "." && name != "..")
			names.push_back(name);
	std::sort(names.begin(), names.end());
	return names;
}

} // namespace

// A stop that ends the process in the middle of a save removes the save's temporary file and
// leaves the output as it was, whether the output is a file (temporary file beside it) or a
// FIFO (temporary file in the temporary folder).
TEST(StopSignals, ForcedStopMidSaveLeavesNoTemporaryFile)
{
	TestUtils::TempDir dir;
	const std::string out = dir.path() + "/out.png";
	const std::string fifo = dir.path() + "/pipe.png";
	const std::string temp_dir = dir.path() + "/tmp";
	FileUtils::createDir(temp_dir);
	FileUtils::writeEntireFile(out, std::string("earlier picture"));
	ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

	for(const std::string& target : { out, fifo })
	{
		SCOPED_TRACE(target);
		const int status = exitStatusOfChild([&] {
			setenv("TMPDIR", temp_dir.c_str(), 1);
			FileUtils::writeOutputFile(target, [](const std::string& temp_path) {
				FileUtils::writeEntireFile(temp_path, std::string("half a pict"));
				raise(SIGTERM); // the stop requested
				raise(SIGTERM); // and asked again: ends here
			});
		});
		EXPECT_EQ(status, 128 + SIGTERM);
		EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{ "out.png", "pipe.png", "tmp" }));
		EXPECT_TRUE(entries(temp_dir).empty());
		EXPECT_EQ(FileUtils::readEntireFile(out), "earlier picture");
	}

	// A file whose write has ended is the writer's again: a later forced stop leaves it.
	const std::string kept = dir.path() + "/kept";
	EXPECT_EQ(exitStatusOfChild([&] {
		{
			FileUtils::writeEntireFile(kept, std::string("k"));
			const RemovedOnForcedStop while_writing(kept);
		}
		raise(SIGINT);
		raise(SIGINT);
	}), 128 + SIGINT);
	EXPECT_TRUE(FileUtils::fileExists(kept));

	// The temporary file is kept for removal from before it is made: a stop the moment it is
	// there (before the write starts) removes it too; a name another writer's file already has
	// is not kept, and that file stays.
	const std::string taken = out + "_temp";
	FileUtils::writeEntireFile(taken, std::string("another writer's"));
	EXPECT_EQ(exitStatusOfChild([&] {
		RemovedOnForcedStop removed_on_stop;
		const std::string temp_path = FileUtils::reserveTemporaryPath(out, removed_on_stop);
		if(temp_path == taken || !FileUtils::fileExists(temp_path))
			_exit(3);
		raise(SIGTERM);
		raise(SIGTERM);
	}), 128 + SIGTERM);
	EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{ "kept", "out.png", "out.png_temp", "pipe.png", "tmp" }));
	EXPECT_EQ(FileUtils::readEntireFile(taken), "another writer's");
}

// A FIFO nobody reads does not hold a stopped program: once a stop is requested the write gives
// up, naming the output. Held writes wait for send(), so that a writer can let go of its locks
// first; until then nothing reaches the reader.
TEST(StopSignals, AStopGivesUpAFifoNobodyReads)
{
	TestUtils::TempDir dir;
	const std::string fifo = dir.path() + "/pipe.png";
	ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
	const int status = exitStatusOfChild([&] {
		alarm(60); // a write that waits for ever fails the case instead of holding it
		raise(SIGTERM); // the stop, recorded
		std::string message;
		try
		{
			FileUtils::writeOutputFile(fifo, [](const std::string& temp_path) { FileUtils::writeEntireFile(temp_path, std::string("picture")); });
		}
		catch(FileUtils::FileUtilsExcep& e)
		{
			message = e.what();
		}
		_exit(message == "Gave up writing to '" + fifo + "': nothing read it after the stop request." ? 10 : 11);
	});
	EXPECT_EQ(status, 10);

	// Held: written out by send() only, to a reader that is there by then.
	const int held_status = exitStatusOfChild([&] {
		FileUtils::HeldSpecialFileWrites held;
		FileUtils::writeOutputFile(fifo, [](const std::string& temp_path) { FileUtils::writeEntireFile(temp_path, std::string("picture")); });
		const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
		char buf[16];
		const ssize_t before = ::read(reader, buf, sizeof(buf)); // no writer yet: end of file
		held.send();
		const ssize_t after = ::read(reader, buf, sizeof(buf));
		_exit(before == 0 && after == 7 && std::string(buf, 7) == "picture" ? 10 : 11);
	});
	EXPECT_EQ(held_status, 10);
}
