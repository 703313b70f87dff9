#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// Starts another program that runs on by itself: the caller neither waits for it nor hears when
// it ends, and it leaves no zombie behind. The program is started directly from an argument
// vector, never through a shell, so each argument arrives unchanged whatever it holds.
//
// program_path is run as given (no search path). args is the program's whole argument vector;
// args[0] is the name the program sees as its own. It inherits the environment, the current
// directory and the standard input, output and error, but no other open file. below_normal
// raises the program's nice value to 10 (it is left when already higher). The program starts
// with default signal dispositions and an empty signal mask.
//
// Returns the started program's process id. Throws Veltra::Exception "CreateProcess Failed: "
// with the system's reason when it cannot be started (a missing or non-executable file).
pid_t startDetachedProcess(const std::string& program_path, const std::vector<std::string>& args, bool below_normal);
