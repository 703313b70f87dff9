// The core entry in this process, with item runs that fail in ways the program's scene check
// does not.

#include "console/ConsoleEntry.h"
#include "render/drivers/CoreMain.h"
#include "render/drivers/GlobalLibrary.h"
#include "sdk_client/VeltraContext.h"
#include "sdk_library/InProcessEntries.h"

#include "core/ArgumentParser.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/StopSignals.h"
#include "scene_io/RenderQueue.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <new>

#include <signal.h>

namespace
{

// Matches the type of the renderItem hook, so the plain functions below can stand in for the real
// item render.
typedef int (*ItemRun)(CoreEnvironment&, const ArgumentParser&, RenderQueue&, std::ostream&);

int throwBadAlloc(CoreEnvironment&, const ArgumentParser&, RenderQueue&, std::ostream&) { throw std::bad_alloc(); }
// An int has no exception base class, so only a catch-all handler can stop it.
int throwInt(CoreEnvironment&, const ArgumentParser&, RenderQueue&, std::ostream&) { throw 42; }
int throwVeltra(CoreEnvironment&, const ArgumentParser&, RenderQueue& queue, std::ostream&)
{
	// The path in the message shows that the queue's current item was already set when the hook
	// ran.
	throw Veltra::Exception("item failed: " + queue.getCurrentItem()->scene_path);
}

// Global because the hook is a plain function pointer and can capture nothing; a test must zero it
// before its run.
int items_run = 0;
int raiseTermDuringItem(CoreEnvironment&, const ArgumentParser&, RenderQueue&, std::ostream&)
{
	++items_run;
	raise(SIGTERM); // the handlers the core entry installed only record it
	return 0;
}

// Runs coreMain with item_run in place of the render and hands back its status, with its standard
// error in err. The hooks are set before the call and are not restored afterwards, so a later test
// that needs others must set its own.
int runCore(ItemRun item_run, const std::vector<std::string>& args, std::string& err)
{
	CoreEntryHooks hooks;
	hooks.makeContext = Veltra::makeInProcessCoreContext;
	hooks.renderItem = item_run;
	setCoreEntryHooks(hooks);
	CoreEnvironment env;
	testing::internal::CaptureStderr();
	const int status = coreMain(env, args);
	err = testing::internal::GetCapturedStderr();
	return status;
}

} // namespace

TEST(CoreEntry, UnlistedExceptionsEndWithOneLine)
{
	TestUtils::TempDir tmp;
	TestUtils::ScopedEnv config("XDG_CONFIG_HOME", tmp.path().c_str());
	std::string err;

	// The scene file need not exist: the hook throws without opening it.
	EXPECT_EQ(runCore(throwBadAlloc, { "veltra_console", "/x/a.vls" }, err), 1);
	EXPECT_EQ(err, "Memory allocation failure.\n");

	EXPECT_EQ(runCore(throwInt, { "veltra_console", "/x/a.vls" }, err), 1);
	EXPECT_EQ(err, "Error: unknown exception.\n");

	// A Veltra::Exception fails its item only.
	EXPECT_EQ(runCore(throwVeltra, { "veltra_console", "/x/a.vls" }, err), 1);
	EXPECT_EQ(err, "item failed: /x/a.vls\n");

	// Three runs came before, so one shutdown may not be enough. Later tests expect a count of 0.
	while(globalLibraryInitCount() > 0) // the failure paths leave the library up
		globalLibraryShutdown();
}

TEST(CoreEntry, EmptyArgumentsAndNoContext)
{
	CoreEnvironment env;
	testing::internal::CaptureStderr();
	EXPECT_EQ(coreMain(env, {}), 1);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error, argc == 0\n");

	TestUtils::TempDir tmp;
	TestUtils::ScopedEnv config("XDG_CONFIG_HOME", tmp.path().c_str());
	// Default hooks carry no context maker and replace those an earlier test installed. Even "-v"
	// then ends with status 1.
	setCoreEntryHooks(CoreEntryHooks());
	testing::internal::CaptureStderr();
	EXPECT_EQ(coreMain(env, { "veltra_console", "-v" }), 1);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed initialising Veltra (error code:1):\nThis program has no in-process SDK context.\n");
	EXPECT_EQ(globalLibraryInitCount(), 0);
}

TEST(CoreEntry, ConsoleHooksMarkTheProcess)
{
	installConsoleCoreHooks();
	EXPECT_TRUE(isConsoleProcess());
}

// A stop request during the first item ends the queue: the later items are skipped and the
// status is 128 + the signal.
TEST(CoreEntry, StopSignalSkipsLaterItems)
{
	TestUtils::TempDir tmp;
	TestUtils::ScopedEnv config("XDG_CONFIG_HOME", tmp.path().c_str());
	FileUtils::writeEntireFile(tmp.file("q.vlq"), "<render_queue><item><scene_path>a.vls</scene_path></item>"
		"<item><scene_path>b.vls</scene_path></item></render_queue>");
	std::string err;
	items_run = 0;
	// SIGTERM is 15 on Linux, so the status is 143, although the hook itself returned 0.
	EXPECT_EQ(runCore(raiseTermDuringItem, { "veltra_console", tmp.file("q.vlq") }, err), 128 + SIGTERM);
	EXPECT_EQ(items_run, 1);
	EXPECT_EQ(stopSignalReceived(), SIGTERM);
	// The recorded signal outlives the run, so it is cleared once checked.
	clearStopSignal();
	EXPECT_EQ(globalLibraryInitCount(), 0);
	// Default handling returns, so that a later SIGTERM or Ctrl-C ends the test process again.
	signal(SIGTERM, SIG_DFL);
	signal(SIGINT, SIG_DFL);
}
