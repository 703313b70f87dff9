#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

// Another program started with its standard input, output and error connected to pipes held
// here. The program is started directly from an argument vector, never through a shell.
// The starter must keep reading while the child writes, since a full pipe blocks the child.
// One thread owns the object. Errors are Veltra::Exception.
class ChildProcess
{
public:
	// program_path is run as given (no search path; '\\' separates like '/'). args is the child's
	// whole argument vector; by convention args[0] is the program path again. Throws
	// "CreatePipe failed: ..." or "CreateProcess Failed: ..." with the system error text.
	ChildProcess(const std::string& program_path, const std::vector<std::string>& args);

	// Closes the pipe ends. It neither waits for nor ends a running child (a child that has
	// already ended is reaped).
	~ChildProcess();

	ChildProcess(const ChildProcess&) = delete;
	ChildProcess& operator=(const ChildProcess&) = delete;

	// Clears both strings, then reads both output streams to their ends (the child closing them,
	// normally by ending). Both streams are drained together, so a child filling either pipe
	// never stalls. Read errors end a stream's collection.
	void readAllRemainingOutput(std::string& stdout_out, std::string& stderr_out);

	// Writes all bytes to the child's standard input. A child that has closed its input gives an
	// exception, not a signal. Throws Veltra::Exception "Write to child process failed: ...".
	void writeToStdIn(const void* data, size_t len);
	// Closes our end of the child's standard input, so that the child sees the end of its input.
	void closeStdIn();

	// Waits for the child to end and returns its exit code (128 + signal number when a signal
	// ended it). Throws Veltra::Exception when there is no child to wait for.
	int waitForExitCode();

	int child_stdout_read;
	int child_stderr_read;
	int child_stdin_write;
	pid_t process_handle; // -1 when no child is held (or it has been waited for)

private:
	void closeAll();
};
