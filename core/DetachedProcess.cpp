#include "core/DetachedProcess.h"

#include "core/Exception.h"
#include "core/PlatformUtils.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{

// Reads up to size bytes of a child's report from the pipe, until the pipe closes; answers how
// many came.
size_t readReport(int fd, void* report, size_t size)
{
	size_t got = 0;
	while(got < size)
	{
		const ssize_t n = ::read(fd, (char*)report + got, size - got);
		if(n < 0 && errno == EINTR)
			continue;
		if(n <= 0)
			break;
		got += (size_t)n;
	}
	return got;
}

// What the intermediate process reports back: the spawn's result and the program's id.
struct SpawnReport
{
	int error;
	pid_t pid;
};

constexpr int BELOW_NORMAL_NICE = 10;

} // namespace

int spawnOrphan(const char* path, const posix_spawn_file_actions_t* actions, const posix_spawnattr_t* attr, char* const argv[],
	char* const envp[], bool below_normal, pid_t& pid_out)
{
	// The program is started by a short-lived intermediate process, which is reaped here at once;
	// the program is then an orphan that the system's init process reaps when it ends. Everything
	// the intermediate needs is made before the fork: after it only system calls are made.
	pid_out = -1;
	int report_pipe[2];
	if(::pipe2(report_pipe, O_CLOEXEC) != 0)
		return errno;

	// No signal handler of the caller may run in the intermediate process.
	sigset_t all_signals, old_mask;
	sigfillset(&all_signals);
	pthread_sigmask(SIG_SETMASK, &all_signals, &old_mask);
	const pid_t intermediate = ::fork();
	if(intermediate == 0)
	{
		::close(report_pipe[0]);
		if(below_normal)
		{
			errno = 0;
			const int current = ::getpriority(PRIO_PROCESS, 0);
			if(errno != 0 || current < BELOW_NORMAL_NICE)
				::setpriority(PRIO_PROCESS, 0, BELOW_NORMAL_NICE);
		}
		SpawnReport report{ 0, -1 };
		report.error = ::posix_spawn(&report.pid, path, actions, attr, argv, envp);
		ssize_t written;
		do
			written = ::write(report_pipe[1], &report, sizeof(report));
		while(written < 0 && errno == EINTR);
		::_exit(0);
	}
	const int fork_error = errno;
	pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
	::close(report_pipe[1]);
	if(intermediate < 0)
	{
		::close(report_pipe[0]);
		return fork_error;
	}

	SpawnReport report{ ECHILD, -1 };
	const size_t got = readReport(report_pipe[0], &report, sizeof(report));
	::close(report_pipe[0]);
	// A caller that ignores SIGCHLD has its children reaped by the system: ECHILD then.
	while(::waitpid(intermediate, nullptr, 0) < 0 && errno == EINTR)
	{}

	if(got < sizeof(report))
		return SPAWN_NO_REPORT;
	pid_out = report.pid;
	return report.error;
}

pid_t startDetachedProcess(const std::string& program_path, const std::vector<std::string>& args, bool below_normal,
	const std::string& working_dir)
{
	std::vector<char*> argv;
	for(const std::string& arg : args)
		argv.push_back(const_cast<char*>(arg.c_str()));
	argv.push_back(nullptr);

	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_addclosefrom_np(&actions, 3); // no handle of the host's leaks into the program
	if(!working_dir.empty())
		posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());

	posix_spawnattr_t attr;
	posix_spawnattr_init(&attr);
	sigset_t all_signals;
	sigfillset(&all_signals);
	posix_spawnattr_setsigdefault(&attr, &all_signals);
	sigset_t empty_mask;
	sigemptyset(&empty_mask);
	posix_spawnattr_setsigmask(&attr, &empty_mask);
	posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

	pid_t pid = -1;
	const int error = spawnOrphan(program_path.c_str(), &actions, &attr, argv.data(), environ, below_normal, pid);
	posix_spawnattr_destroy(&attr);
	posix_spawn_file_actions_destroy(&actions);
	if(error == SPAWN_NO_REPORT)
		throw Veltra::Exception("CreateProcess Failed: the starting process ended without a report");
	if(error != 0)
		throw Veltra::Exception("CreateProcess Failed: " + PlatformUtils::getErrorStringForCode(error));
	return pid;
}

namespace
{

// What a held child reports before it runs the program; nothing when the program runs.
struct HeldChildReport
{
	int outcome;
	int error;
};

// In the child between fork and exec only system calls are made.
[[noreturn]] void runHeldChild(int report_fd, const char* path, char* const* argv, int nice_value, pid_t holder)
{
	// The holder ends it, but a holder killed outright never does: the kernel ends it then. The
	// holder may have died before this was set; then it is no one's to end.
	::prctl(PR_SET_PDEATHSIG, SIGKILL);
	if(::getppid() != holder)
		::_exit(127);

	struct sigaction default_action;
	std::memset(&default_action, 0, sizeof(default_action));
	default_action.sa_handler = SIG_DFL;
	for(int sig = 1; sig < NSIG; ++sig)
		::sigaction(sig, &default_action, nullptr); // SIGKILL, SIGSTOP and glibc's own ones refuse: fine
	sigset_t empty_mask;
	sigemptyset(&empty_mask);
	::sigprocmask(SIG_SETMASK, &empty_mask, nullptr);

	HeldChildReport report{ HeldProcessStart::Started, 0 };
	errno = 0;
	const int current = ::getpriority(PRIO_PROCESS, 0);
	if((errno != 0 || current < nice_value) && ::setpriority(PRIO_PROCESS, 0, nice_value) != 0)
		report = HeldChildReport{ HeldProcessStart::PriorityFailed, errno };
	else
	{
		// No handle of the starter's leaks into the program; the report pipe closes on exec.
		if(report_fd > 3)
			::syscall(SYS_close_range, 3u, (unsigned)report_fd - 1, 0u);
		::syscall(SYS_close_range, (unsigned)report_fd + 1, ~0u, 0u);
		::execv(path, argv);
		report = HeldChildReport{ HeldProcessStart::StartFailed, errno };
	}
	ssize_t written;
	do
		written = ::write(report_fd, &report, sizeof(report));
	while(written < 0 && errno == EINTR);
	::_exit(127);
}

} // namespace

HeldProcessStart startHeldProcess(const std::string& program_path, const std::vector<std::string>& args, int nice_value)
{
	std::vector<char*> argv;
	for(const std::string& arg : args)
		argv.push_back(const_cast<char*>(arg.c_str()));
	argv.push_back(nullptr);

	int report_pipe[2];
	if(::pipe2(report_pipe, O_CLOEXEC) != 0)
		return HeldProcessStart{ HeldProcessStart::StartFailed, -1, errno };

	const pid_t holder = ::getpid();
	// No signal handler of the caller may run in the child before it resets them.
	sigset_t all_signals, old_mask;
	sigfillset(&all_signals);
	pthread_sigmask(SIG_SETMASK, &all_signals, &old_mask);
	const pid_t pid = ::fork();
	if(pid == 0)
	{
		::close(report_pipe[0]);
		runHeldChild(report_pipe[1], program_path.c_str(), argv.data(), nice_value, holder);
	}
	const int fork_error = errno;
	pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
	::close(report_pipe[1]);
	if(pid < 0)
	{
		::close(report_pipe[0]);
		return HeldProcessStart{ HeldProcessStart::StartFailed, -1, fork_error };
	}

	HeldChildReport report{ HeldProcessStart::Started, 0 };
	const size_t got = readReport(report_pipe[0], &report, sizeof(report));
	::close(report_pipe[0]);
	if(got == 0)
		return HeldProcessStart{ HeldProcessStart::Started, pid, 0 }; // the pipe closed on exec
	while(::waitpid(pid, nullptr, 0) < 0 && errno == EINTR)
	{}
	if(got < sizeof(report))
		return HeldProcessStart{ HeldProcessStart::StartFailed, -1, ECHILD };
	return HeldProcessStart{ (HeldProcessStart::Outcome)report.outcome, -1, report.error };
}
