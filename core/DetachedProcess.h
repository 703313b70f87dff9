#pragma once

#include <spawn.h>
#include <string>
#include <sys/types.h>
#include <vector>

// Starts another program that runs on by itself: the caller neither waits for it nor hears when
// it ends, and it leaves no zombie behind. The program is started directly from an argument
// vector, never through a shell, so each argument arrives unchanged whatever it holds.
//
// program_path is run as given (no search path). args is the program's whole argument vector;
// args[0] is the name the program sees as its own. It starts in working_dir (the caller's current
// directory when empty) and inherits the environment and the standard input, output and error,
// but no other open file. below_normal
// raises the program's nice value to 10 (it is left when already higher). The program starts
// with default signal dispositions and an empty signal mask.
//
// Returns the started program's process id. Throws Veltra::Exception "CreateProcess Failed: "
// with the system's reason when it cannot be started (a missing or non-executable file, a
// working directory that cannot be entered).
pid_t startDetachedProcess(const std::string& program_path, const std::vector<std::string>& args, bool below_normal,
	const std::string& working_dir = std::string());

// The step every detached start shares, for callers that prepare their own file actions,
// attributes and environment: posix_spawn run in a short-lived intermediate process that is
// reaped at once, so the program is an orphan that leaves no zombie. below_normal raises its nice
// value to 10 first. Returns 0 with the program's id in pid_out, the system's error code, or
// SPAWN_NO_REPORT when the intermediate process ended without saying how the start went.
constexpr int SPAWN_NO_REPORT = -1;
int spawnOrphan(const char* path, const posix_spawn_file_actions_t* actions, const posix_spawnattr_t* attr, char* const argv[],
	char* const envp[], bool below_normal, pid_t& pid_out);

// What startHeldProcess reports.
struct HeldProcessStart
{
	enum Outcome
	{
		Started,
		StartFailed, // the program could not be run (error: the reason, e.g. ENOENT or EACCES)
		PriorityFailed // its nice value could not be raised: it never ran and has been waited for
	};
	Outcome outcome;
	pid_t pid; // the program's process id when Started, else -1
	int error; // the system error of the failed step, else 0
};

// Starts a program that the caller keeps as its own child: the caller ends it and waits for it
// (waitpid), and can tell when it has ended by itself. As with startDetachedProcess it is started
// from an argument vector, never through a shell, with default signal dispositions, an empty
// signal mask and no open file beyond the standard three. Its nice value is raised to at least
// nice_value before it runs, so every thread it will start has it too. It never outlives its
// holder: the system kills it (SIGKILL) when the thread that started it ends, or the caller's
// process, however that ends (a holder killed outright cannot end it itself).
HeldProcessStart startHeldProcess(const std::string& program_path, const std::vector<std::string>& args, int nice_value);
