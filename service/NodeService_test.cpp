// The service's operations in the test's own process: the error and log texts, the screen-saver
// query without an answer, and start, end and stop raced against each other.

#include "service/testsupport/ServiceSandbox.h"

#include <regex>

using namespace ServiceTest;
using namespace ServiceControl;

namespace
{

class NodeServiceTest : public testing::Test
{
protected:
	NodeServiceTest() { NodeService::setLogFilePath(tmp.file("nodeserv_log.txt")); }
	~NodeServiceTest() override { NodeService::setLogFilePath(NodeService::LOG_FILE_NAME); }

	std::string log() const { return readFile(tmp.file("nodeserv_log.txt")); }

	TestUtils::TempDir tmp{ "veltra_nodeserv" };
};

} // namespace

TEST_F(NodeServiceTest, ErrorTexts)
{
	const struct
	{
		int code;
		std::string text;
	} cases[] = {
		{ ENOENT, "No such file or directory\n (error code=2)" },
		{ EACCES, "Permission denied\n (error code=13)" },
		{ ERROR_FAILED_SERVICE_CONTROLLER_CONNECT, "The service process could not connect to the service controller.\n (error code=1063)" },
		{ 99999, "[Unknown (error code=99999)]" },
		{ -5, "[Unknown (error code=-5)]" },
	};
	for(const auto& c : cases)
	{
		errno = c.code;
		EXPECT_EQ(c.text, NodeService::lastErrorText()) << c.code;
	}
}

// A log line is the local time in asctime form, ": " (": ERROR: " for errors) and the message; the
// message goes to standard output (errors with "ERROR: " to standard error) as well.
TEST_F(NodeServiceTest, LogLines)
{
	testing::internal::CaptureStdout();
	testing::internal::CaptureStderr();
	NodeService::logInfo("Veltra process started.");
	NodeService::logError("CreateProcess failed: x");
	EXPECT_EQ("Veltra process started.\n", testing::internal::GetCapturedStdout());
	EXPECT_EQ("ERROR: CreateProcess failed: x\n", testing::internal::GetCapturedStderr());
	const std::string time = "(Mon|Tue|Wed|Thu|Fri|Sat|Sun) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 1-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}";
	EXPECT_TRUE(std::regex_match(log(), std::regex(time + ": Veltra process started.\n" + time + ": ERROR: CreateProcess failed: x\n"))) << log();

	// A log that cannot be opened is skipped.
	NodeService::setLogFilePath(tmp.file("no folder/nodeserv_log.txt"));
	testing::internal::CaptureStdout();
	NodeService::logInfo("still shown");
	EXPECT_EQ("still shown\n", testing::internal::GetCapturedStdout());
}

// No answer counts as not running and is logged once, until an answer comes again.
TEST_F(NodeServiceTest, AScreenSaverWithoutAnswerCountsAsOffAndIsLoggedOnce)
{
	ServiceSandbox sandbox(tmp.file("sandbox"));
	const std::string no_answer = ": ERROR: The screen saver did not answer (";
	{
		const TestUtils::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + tmp.file("no_bus")).c_str());
		for(int i = 0; i < 3; ++i)
			EXPECT_FALSE(NodeService::isScreenSaverRunning());
		EXPECT_EQ(1u, count(log(), no_answer)) << log();
	}
	sandbox.startBus();
	ASSERT_FALSE(HasFatalFailure());
	const TestUtils::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", sandbox.busAddress().c_str());
	sandbox.setScreenSaver(true);
	EXPECT_TRUE(NodeService::isScreenSaverRunning());
	sandbox.setScreenSaver(false);
	EXPECT_FALSE(NodeService::isScreenSaverRunning());
	EXPECT_EQ(2u, sandbox.queryTimes().size());
	sandbox.stopScreenSaver(); // the bus stays, nobody owns the name
	for(int i = 0; i < 2; ++i)
		EXPECT_FALSE(NodeService::isScreenSaverRunning());
	EXPECT_EQ(2u, count(log(), no_answer)) << log();
	EXPECT_EQ(2u, count(log(), "it counts as not running.\n")) << log();
}

// Starts, ends (by the loop's check and directly) and a stop, raced many times: no node is ever
// ended twice, none is left running, and none starts once the service has stopped.
TEST_F(NodeServiceTest, StartEndAndStopRacedNeverEndANodeTwiceNorLeaveOne)
{
	const std::string install = tmp.file("install");
	std::filesystem::create_directories(install);
	::chmod(install.c_str(), 0755);
	std::filesystem::copy_file(VELTRA_LAUNCH_RECORDER, install + "/veltra_console");
	::chmod((install + "/veltra_console").c_str(), 0755);
	const TestUtils::ScopedEnv records("LAUNCH_RECORD_DIR", tmp.path().c_str());
	const TestUtils::ScopedEnv wait_for("LAUNCH_WAIT_FOR", tmp.file("never").c_str()); // the nodes run until ended
	// The loop's check finds no screen saver, so it ends what it finds.
	const TestUtils::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + tmp.file("no_bus")).c_str());

	size_t started_total = 0;
	for(int round = 0; round < 20; ++round)
	{
		SCOPED_TRACE(round);
		std::filesystem::remove(tmp.file("nodeserv_log.txt"));
		NodeService::enterRunningStateForTesting();
		std::atomic<int> starts_after_stop{ 0 };
		std::atomic<bool> stopped{ false }, finished{ false };
		testing::internal::CaptureStdout(); // the log's lines are echoed there
		std::thread starter([&] {
			while(!finished)
			{
				try
				{
					NodeService::startRenderNodeProcess(install);
				}
				catch(Veltra::Exception& e)
				{
					ADD_FAILURE() << e.what();
				}
				if(stopped)
					++starts_after_stop;
			}
		});
		std::thread ender([&] {
			while(!finished)
				try
				{
					NodeService::terminateVeltraProcess();
				}
				catch(Veltra::Exception& e)
				{
					ADD_FAILURE() << e.what();
				}
		});
		std::thread checker([&] {
			while(!finished)
				NodeService::checkScreenSaver();
		});
		EXPECT_TRUE(TestUtils::waitUntil([&] { return count(log(), ": Veltra process started.\n") >= 5; }, EVENT_BOUND_S));
		NodeService::serviceControlHandler(SERVICE_CONTROL_STOP);
		const size_t stopped_at = log().size(); // the stopped state is set by now
		stopped = true;
		EXPECT_TRUE(TestUtils::waitUntil([&] { return starts_after_stop >= 20; }, EVENT_BOUND_S));
		finished = true;
		starter.join();
		ender.join();
		checker.join();
		testing::internal::GetCapturedStdout();

		EXPECT_EQ(SERVICE_STOPPED, NodeService::currentState());
		EXPECT_EQ(0, NodeService::heldRenderNode());
		EXPECT_TRUE(childrenOf(::getpid()).empty()) << "a node was left";
		const std::string text = log();
		const size_t started = count(text, ": Veltra process started.\n");
		EXPECT_EQ(started, count(text, ": Veltra process terminated.\n")) << text;
		EXPECT_EQ(started, count(text, ": Attempting to terminate Veltra Process...\n")) << text;
		EXPECT_EQ(0u, count(text, "failed")) << text;
		EXPECT_NE(std::string::npos, text.find(": Stopping service...\n")) << text;
		EXPECT_EQ(std::string::npos, text.find("Attempting to start", stopped_at)) << text;
		started_total += started;
	}
	EXPECT_GE(started_total, 100u); // the race did start nodes
}

// A node that someone else has waited for (here: the system, as SIGCHLD is ignored) is no node of
// the service's any more: the failed end is logged, nothing is held, and the next check and start
// run as usual.
TEST_F(NodeServiceTest, ANodeWaitedForElsewhereIsNoLongerHeld)
{
	const std::string install = tmp.file("install");
	std::filesystem::create_directories(install);
	::chmod(install.c_str(), 0755);
	std::filesystem::copy_file(VELTRA_LAUNCH_RECORDER, install + "/veltra_console");
	::chmod((install + "/veltra_console").c_str(), 0755);
	const TestUtils::ScopedEnv records("LAUNCH_RECORD_DIR", tmp.path().c_str());
	const TestUtils::ScopedEnv wait_for("LAUNCH_WAIT_FOR", tmp.file("never").c_str());
	const TestUtils::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + tmp.file("no_bus")).c_str());
	testing::internal::CaptureStdout();
	testing::internal::CaptureStderr();
	NodeService::enterRunningStateForTesting();

	struct sigaction ignore{}, old{};
	ignore.sa_handler = SIG_IGN;
	::sigaction(SIGCHLD, &ignore, &old);
	NodeService::startRenderNodeProcess(install);
	EXPECT_NE(0, NodeService::heldRenderNode());
	NodeService::checkScreenSaver(); // no screen saver: the check ends the node, which the system has reaped
	::sigaction(SIGCHLD, &old, nullptr);
	EXPECT_EQ(0, NodeService::heldRenderNode());
	EXPECT_EQ(1u, count(log(), ": ERROR: CloseHandle failed: No child processes\n (error code=10)\n")) << log();

	NodeService::startRenderNodeProcess(install);
	EXPECT_NE(0, NodeService::heldRenderNode());
	NodeService::checkScreenSaver();
	EXPECT_EQ(0, NodeService::heldRenderNode());
	EXPECT_EQ(2u, count(log(), ": Veltra process started.\n")) << log();
	EXPECT_EQ(1u, count(log(), ": Veltra process terminated.\n")) << log();
	NodeService::serviceControlHandler(SERVICE_CONTROL_STOP);
	testing::internal::GetCapturedStdout();
	testing::internal::GetCapturedStderr();
	EXPECT_TRUE(childrenOf(::getpid()).empty());
}
