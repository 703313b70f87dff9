#pragma once

// A plug-in without a started SDK, a fresh host and a private application-data folder; as the
// subreaper of its descendants the test inherits each program the launcher starts once the
// starting process has ended, so that it can wait for the program to end.

#include "exporters/cveltra/fakehost/Host.h"
#include "exporters/cveltra/source/PreferencesPage.h"
#include "exporters/cveltra/source/VeltraSDK.h"
#include "exporters/cveltra/source/testsupport/ChildPrograms.h"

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

	static void setRendererDirectoryPreference(const std::string& dir) { ::setRendererDirectoryPreference(dir); }
	static int waitForProgram() { return waitForChildProgram(); }
	static bool noChildren() { return hasNoChildProcess(); }

	TestUtils::TempDir tmp{ "veltra_c4d_launcher" };
	TestUtils::ScopedEnv config{ "XDG_CONFIG_HOME", tmp.file("config").c_str() };
};
