// The real programs on loopback: a console master ("-n m") that nodes find by discovery, and
// nodeserv, whose installation is the build's own program folder. While the screen saver runs,
// the console node the service starts joins the master; when it ends, the node is gone and the
// master goes on.

#include "service/testsupport/LoopbackMaster.h"

using namespace ServiceTest;
using namespace ServiceControl;

TEST(NodeServiceLoopback, TheServicesNodeJoinsAMasterWhileTheScreenSaverRuns)
{
	TestUtils::TempDir tmp{ "veltra_nodeserv" };
	ServiceSandbox sandbox(tmp.file("service"));
	const std::string bin = FileUtils::getDirectory(VELTRA_CONSOLE);
	sandbox.setInstallDirectory(bin);

	LoopbackMaster master(tmp.file("master"), sandbox.configHome(), tmp.path()); // the node's settings are the service's
	ASSERT_TRUE(master.started()) << "no free loopback ports";
	sandbox.startBus();
	sandbox.setScreenSaver(true);
	if(!testing::Test::HasFatalFailure())
		sandbox.startService();
	const pid_t node = testing::Test::HasFatalFailure() ? -1 : waitForJoinedNode(sandbox, master, bin);
	if(node > 0)
	{
		// The node works on threads of its own: every one runs at the lowered priority, its render
		// threads too, which lower themselves when they start (never above their process). A frame
		// of the node's at the master means they have started.
		EXPECT_TRUE(master.logHas({ "Receiving frame from 127.0.0.1:" })) << master.log();
		EXPECT_TRUE(TestUtils::waitUntil([&] { return threadNiceValues(node).size() > 1; }, EVENT_BOUND_S));
		const std::vector<int> nice = threadNiceValues(node);
		for(int n : nice)
			EXPECT_GE(n, 10);

		sandbox.setScreenSaver(false);
		EXPECT_TRUE(sandbox.waitForLog({ "Veltra process started.", "Attempting to terminate Veltra Process...", "Veltra process terminated." }))
			<< sandbox.log();
		EXPECT_FALSE(processExists(node));
		// The master sees its node go and renders on.
		EXPECT_TRUE(master.logHas({ "Slave disconnected.", "Dropping connection to slave." })) << master.log();
		std::this_thread::sleep_for(std::chrono::milliseconds(500));
		EXPECT_TRUE(master.running()) << "the master has ended";
	}

	ServiceStatus status;
	EXPECT_EQ(0, sandbox.control(SERVICE_CONTROL_STOP, status));
	EXPECT_EQ(0, sandbox.waitForServiceExit());
	EXPECT_EQ(0u, count(sandbox.log(), "ERROR")) << sandbox.log();

	EXPECT_EQ(128 + SIGTERM, master.stop()) << master.out << master.err;
}
