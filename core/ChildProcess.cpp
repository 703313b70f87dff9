#include "core/ChildProcess.h"

#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/PlatformUtils.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using Veltra::Exception;

namespace
{

void closeFD(int& fd)
{
	if(fd != -1)
	{
		::close(fd);
		fd = -1;
	}
}

// Both ends are close-on-exec, so no pipe end leaks into this or any other child; the child's own
// ends are moved onto its standard handles by the spawn actions, which clears the flag there.
void makePipe(int& read_end, int& write_end)
{
	int fds[2];
	if(::pipe2(fds, O_CLOEXEC) != 0)
		throw Exception("CreatePipe failed: " + PlatformUtils::getLastErrorString());
	read_end = fds[0];
	write_end = fds[1];
}

} // namespace

ChildProcess::ChildProcess(const std::string& program_path, const std::vector<std::string>& args)
:	child_stdout_read(-1),
	child_stderr_read(-1),
	child_stdin_write(-1),
	process_handle(-1)
{
	int child_stderr_write = -1;
	int child_stdout_write = -1;
	int child_stdin_read = -1;
	try
	{
		makePipe(child_stderr_read, child_stderr_write);
		makePipe(child_stdout_read, child_stdout_write);
		makePipe(child_stdin_read, child_stdin_write);

		std::vector<char*> argv;
		for(const std::string& arg : args)
			argv.push_back(const_cast<char*>(arg.c_str()));
		argv.push_back(nullptr);

		posix_spawn_file_actions_t actions;
		posix_spawn_file_actions_init(&actions);
		posix_spawn_file_actions_adddup2(&actions, child_stdin_read, 0);
		posix_spawn_file_actions_adddup2(&actions, child_stdout_write, 1);
		posix_spawn_file_actions_adddup2(&actions, child_stderr_write, 2);

		// The child starts with default signal dispositions and an empty signal mask.
		posix_spawnattr_t attr;
		posix_spawnattr_init(&attr);
		sigset_t default_signals;
		sigemptyset(&default_signals);
		sigaddset(&default_signals, SIGPIPE);
		posix_spawnattr_setsigdefault(&attr, &default_signals);
		sigset_t empty_mask;
		sigemptyset(&empty_mask);
		posix_spawnattr_setsigmask(&attr, &empty_mask);
		posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

		pid_t pid = -1;
		const int res = ::posix_spawn(&pid, FileUtils::toOSPath(program_path).c_str(), &actions, &attr, argv.data(), environ);
		posix_spawnattr_destroy(&attr);
		posix_spawn_file_actions_destroy(&actions);
		if(res != 0)
			throw Exception("CreateProcess Failed: " + PlatformUtils::getErrorStringForCode(res));
		process_handle = pid;

		// Close the child's ends here, so that we see the end of each stream when the child closes it.
		closeFD(child_stderr_write);
		closeFD(child_stdout_write);
		closeFD(child_stdin_read);
	}
	catch(...)
	{
		closeFD(child_stderr_write);
		closeFD(child_stdout_write);
		closeFD(child_stdin_read);
		closeAll();
		throw;
	}
}

ChildProcess::~ChildProcess()
{
	closeAll();
	// Not waited for; but reap a child that has already ended so that it leaves no zombie.
	if(process_handle != -1)
		::waitpid(process_handle, nullptr, WNOHANG);
}

void ChildProcess::closeAll()
{
	closeFD(child_stdin_write);
	closeFD(child_stderr_read);
	closeFD(child_stdout_read);
}

void ChildProcess::readAllRemainingOutput(std::string& stdout_out, std::string& stderr_out)
{
	stdout_out.clear();
	stderr_out.clear();

	// Poll both pipes, so that a child filling one of them while we wait on the other never stalls.
	bool stdout_open = child_stdout_read != -1;
	bool stderr_open = child_stderr_read != -1;
	char buf[2048];
	while(stdout_open || stderr_open)
	{
		pollfd fds[2];
		int n = 0;
		int stdout_slot = -1;
		if(stdout_open) { fds[n].fd = child_stdout_read; fds[n].events = POLLIN; fds[n].revents = 0; stdout_slot = n++; }
		if(stderr_open) { fds[n].fd = child_stderr_read; fds[n].events = POLLIN; fds[n].revents = 0; n++; }

		const int res = ::poll(fds, (nfds_t)n, -1);
		if(res < 0)
		{
			if(errno == EINTR)
				continue;
			break; // read errors end the collection
		}

		for(int s = 0; s < n; ++s)
		{
			if(fds[s].revents == 0)
				continue;
			const bool is_stdout = s == stdout_slot;
			ssize_t num_read;
			do
				num_read = ::read(fds[s].fd, buf, sizeof(buf));
			while(num_read < 0 && errno == EINTR);

			if(num_read <= 0)
			{
				if(is_stdout) stdout_open = false;
				else stderr_open = false;
			}
			else
				(is_stdout ? stdout_out : stderr_out).append(buf, (size_t)num_read);
		}
	}
}

void ChildProcess::writeToStdIn(const void* data, size_t len)
{
	if(child_stdin_write == -1)
		throw Exception("Write to child process failed: the input pipe is closed.");

	// A child that closed its input must not end this process with SIGPIPE: block the signal for
	// this thread during the write and discard any that became pending because of it.
	sigset_t pipe_set, old_set;
	sigemptyset(&pipe_set);
	sigaddset(&pipe_set, SIGPIPE);
	pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
	sigset_t pending_before;
	sigpending(&pending_before);
	const bool was_pending = sigismember(&pending_before, SIGPIPE);

	const char* p = (const char*)data;
	size_t remaining = len;
	int error = 0;
	while(remaining > 0)
	{
		const ssize_t n = ::write(child_stdin_write, p, remaining);
		if(n < 0)
		{
			if(errno == EINTR)
				continue;
			error = errno;
			break;
		}
		p += n;
		remaining -= (size_t)n;
	}

	if(error == EPIPE && !was_pending)
	{
		const timespec zero = { 0, 0 };
		sigtimedwait(&pipe_set, nullptr, &zero);
	}
	pthread_sigmask(SIG_SETMASK, &old_set, nullptr);

	if(error != 0)
		throw Exception("Write to child process failed: " + PlatformUtils::getErrorStringForCode(error));
}

void ChildProcess::closeStdIn()
{
	closeFD(child_stdin_write);
}

int ChildProcess::waitForExitCode()
{
	if(process_handle == -1)
		throw Exception("No child process to wait for.");
	int status = 0;
	pid_t res;
	do
		res = ::waitpid(process_handle, &status, 0);
	while(res < 0 && errno == EINTR);
	if(res < 0)
		throw Exception("Waiting for child process failed: " + PlatformUtils::getLastErrorString());
	process_handle = -1;

	if(WIFEXITED(status))
		return WEXITSTATUS(status);
	if(WIFSIGNALED(status))
		return 128 + WTERMSIG(status);
	return -1;
}
