#pragma once

// A plug-in without a started SDK, a fresh host and a private application-data folder; as the
// subreaper of its descendants the test inherits each program the launcher starts once the
// starting process has ended, so that it can wait for the program to end.

#include "exporters/cveltra/fakehost/Host.h"
#include "exporters/cveltra/source/PreferencesPage.h"
#include "exporters/cveltra/source/VeltraSDK.h"

#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>

class LauncherFixture : public testing::Test
{
protected:
	void SetUp() override
	{
		fakehost::state().reset();
		rtEdition = false;
		ASSERT_EQ(0, ::prctl(PR_SET_CHILD_SUBREAPER, 1));
	}
	void TearDown() override { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }

	// The renderer directory preference, as the page stores it.
	static void setRendererDirectoryPreference(const std::string& dir)
	{
		getPreferencesContainer().set(PREF_RENDERER_DIRECTORY, fakehost::Filename{ dir });
	}

	// Waits for the one started program to end; its exit status, or -1.
	static int waitForProgram()
	{
		int status = 0;
		pid_t pid;
		while((pid = ::waitpid(-1, &status, 0)) < 0 && errno == EINTR)
		{}
		return pid > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	}

	// Whether this process has no child at all: nothing started, or everything reaped.
	static bool noChildren() { return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD; }

	TestUtils::TempDir tmp{ "veltra_c4d_launcher" };
	TestUtils::ScopedEnv config{ "XDG_CONFIG_HOME", tmp.file("config").c_str() };
};
