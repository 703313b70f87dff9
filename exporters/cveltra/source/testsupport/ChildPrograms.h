#pragma once

// For tests that start the renderer's programs through the launcher: the renderer directory
// preference and waiting for the started programs (the test process being the subreaper of its
// descendants, PR_SET_CHILD_SUBREAPER).

#include "exporters/cveltra/fakehost/Host.h"
#include "exporters/cveltra/source/PreferencesPage.h"

#include <sys/wait.h>

#include <cerrno>
#include <string>

// The renderer directory preference, as the page stores it.
inline void setRendererDirectoryPreference(const std::string& dir)
{
	getPreferencesContainer().set(PREF_RENDERER_DIRECTORY, fakehost::Filename{ dir });
}

// Waits for the one started program to end; its exit status, or -1.
inline int waitForChildProgram()
{
	int status = 0;
	pid_t pid;
	while((pid = ::waitpid(-1, &status, 0)) < 0 && errno == EINTR)
	{}
	return pid > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whether this process has no child at all: nothing started, or everything reaped.
inline bool hasNoChildProcess() { return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD; }
