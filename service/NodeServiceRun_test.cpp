// The real nodeserv under the service-control stand-in: the screen saver starts and ends the
// render node, a node that ends by itself is replaced, and stop, shutdown and interrogate.

#include "service/testsupport/ServiceSandbox.h"

using namespace ServiceTest;
using namespace ServiceControl;

namespace
{

const std::string STARTED_BANNER = std::string(26, '=') + "Veltra Network Client Service Started" + std::string(26, '=');

class NodeServiceRun : public testing::Test
{
protected:
	void SetUp() override
	{
		sandbox.startBus();
		ASSERT_FALSE(HasFatalFailure());
	}

	// Starts the service with the screen saver on and waits for its node.
	pid_t startWithNode()
	{
		sandbox.setScreenSaver(true);
		sandbox.startService();
		EXPECT_TRUE(sandbox.waitForLog({ "Veltra process started." })) << sandbox.log();
		const std::vector<pid_t> nodes = sandbox.nodes();
		EXPECT_EQ(1u, nodes.size()) << sandbox.log();
		return nodes.empty() ? -1 : nodes[0];
	}

	// Two of the screen saver's recorded queries are never closer than the check period.
	void expectChecksApart()
	{
		const std::vector<double> times = sandbox.queryTimes();
		for(size_t i = 1; i < times.size(); ++i)
			EXPECT_GE(times[i] - times[i - 1], 5.0) << "queries " << i - 1 << " and " << i;
	}

	TestUtils::TempDir tmp{ "veltra_nodeserv" };
	ServiceSandbox sandbox{ tmp.path() };
};

} // namespace

// On: the start lines with the program's path, the stand-in console running with exactly "-n s"
// at a lowered priority. Off: the terminate lines, the node gone. Then a stop ends the service.
TEST_F(NodeServiceRun, TheScreenSaverStartsAndEndsTheNode)
{
	const pid_t node = startWithNode();
	ASSERT_GT(node, 0);
	const std::string program = sandbox.install() + "/veltra_console";
	EXPECT_TRUE(inOrder(sandbox.log(), { ": " + STARTED_BANNER + "\n", ": Attempting to start Veltra Process '" + program + "'...\n",
		": Veltra process started.\n" })) << sandbox.log();
	EXPECT_EQ(commandLine(node), (std::vector<std::string>{ program, "-n", "s" }));
	const std::vector<int> nice = threadNiceValues(node);
	ASSERT_FALSE(nice.empty());
	for(int n : nice)
		EXPECT_GE(n, 10);
	EXPECT_EQ(SERVICE_RUNNING, sandbox.query().current_state);

	sandbox.setScreenSaver(false);
	ASSERT_TRUE(sandbox.waitForLog({ "Veltra process started.", ": Attempting to terminate Veltra Process...\n", ": Veltra process terminated.\n" }))
		<< sandbox.log();
	EXPECT_FALSE(processExists(node));
	EXPECT_TRUE(sandbox.nodes().empty());

	ServiceStatus status;
	ASSERT_EQ(0, sandbox.control(SERVICE_CONTROL_STOP, status));
	EXPECT_EQ(SERVICE_STOPPED, status.current_state);
	EXPECT_EQ(0, sandbox.waitForServiceExit());
	EXPECT_EQ(0u, count(sandbox.log(), "ERROR"))  << sandbox.log();
	EXPECT_GE(sandbox.queryTimes().size(), 2u);
	expectChecksApart();
}

// A node that ends by itself no longer counts: the next check starts another.
TEST_F(NodeServiceRun, ANodeThatEndsByItselfIsReplaced)
{
	const pid_t first = startWithNode();
	ASSERT_GT(first, 0);
	std::ofstream(sandbox.releasePath()) << "go\n"; // the stand-in writes its record and ends
	ASSERT_TRUE(sandbox.waitForLogCount(": Veltra process started.\n", 2)) << sandbox.log();
	EXPECT_TRUE(inOrder(sandbox.log(), { "Veltra process started.", "Veltra process ended by itself with exit code 0.",
		"Attempting to start Veltra Process", "Veltra process started." })) << sandbox.log();
	EXPECT_FALSE(processExists(first));
	EXPECT_EQ(0u, count(sandbox.log(), "ERROR")) << sandbox.log();
	expectChecksApart();
}

// Stop and shutdown (SIGTERM) with a node running: the node is gone before the service's record
// reads stopped, and the program ends with 0. Interrogate changes nothing.
TEST_F(NodeServiceRun, StopAndShutdownEndTheNodeFirst)
{
	for(const bool by_signal : { false, true })
	{
		SCOPED_TRACE(by_signal ? "SIGTERM" : "stop");
		const pid_t node = startWithNode();
		ASSERT_GT(node, 0);

		ServiceStatus status;
		const std::string before = sandbox.log();
		ASSERT_EQ(0, sandbox.control(SERVICE_CONTROL_INTERROGATE, status));
		EXPECT_EQ(SERVICE_RUNNING, status.current_state);
		EXPECT_EQ(SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN, status.controls_accepted);
		EXPECT_EQ(0u, status.wait_hint);
		EXPECT_TRUE(processExists(node));
		EXPECT_EQ(before, sandbox.log());

		if(by_signal)
		{
			ASSERT_EQ(0, ::kill(sandbox.service_pid, SIGTERM));
			ASSERT_TRUE(TestUtils::waitUntil([&] { return sandbox.recordedState() == SERVICE_STOPPED; }, EVENT_BOUND_S));
		}
		else
		{
			ASSERT_EQ(0, sandbox.control(SERVICE_CONTROL_STOP, status));
			EXPECT_EQ(SERVICE_STOPPED, status.current_state);
			EXPECT_EQ(0u, status.win32_exit_code);
		}
		EXPECT_EQ(SERVICE_STOPPED, sandbox.recordedState());
		EXPECT_FALSE(processExists(node)); // ended and waited for before the stopped report
		EXPECT_TRUE(inOrder(sandbox.log(), { "Veltra process started.", ": Stopping service...\n", ": Attempting to terminate Veltra Process...\n",
			": Veltra process terminated.\n" })) << sandbox.log();
		EXPECT_EQ(0, sandbox.waitForServiceExit());
		EXPECT_EQ(SERVICE_STOPPED, sandbox.query().current_state);
		EXPECT_EQ(0u, count(sandbox.log(), "ERROR")) << sandbox.log();
		expectChecksApart();
		std::filesystem::remove(sandbox.logPath());
		std::filesystem::remove(sandbox.queriesPath());
	}
}

// A service killed outright cannot end its node: the node ends with it all the same.
TEST_F(NodeServiceRun, ANodeEndsWithItsServiceKilledOutright)
{
	const pid_t node = startWithNode();
	ASSERT_GT(node, 0);
	ASSERT_EQ(0, ::kill(sandbox.service_pid, SIGKILL));
	EXPECT_EQ(128 + SIGKILL, sandbox.waitForServiceExit());
	// Gone, or ended and left to the system to reap.
	EXPECT_TRUE(TestUtils::waitUntil([&] {
		const std::vector<std::string> f = statFields("/proc/" + std::to_string(node) + "/stat");
		return f.empty() || f[0] == "Z";
	}, EVENT_BOUND_S)) << sandbox.log();
}
