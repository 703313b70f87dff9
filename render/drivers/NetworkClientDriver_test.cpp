// The render node's driver: which threads it starts for the master given on the command line
// or found by discovery.

#include "render/drivers/NetworkClientDriver.h"

#include "render/drivers/CommandLineOptions.h"
#include "render/drivers/DriverTestUtils.h"
#include "render/integrators/RenderThreadMessages.h"
#include "networking/DiscoveryTestUtils.h"
#include "networking/MasterDiscovery.h"
#include "networking/MySocket.h"
#include "networking/Networking.h"
#include "core/TestUtils.h"
#include "core/ThreadSafeQueue.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace
{

class NetworkClientDriverTest : public ::testing::Test
{
protected:
	void SetUp() override { Networking::createInstance(); }
	void TearDown() override { Networking::destroyInstance(); }
};

} // namespace


// With broadcasting on, discovery runs beside the node's thread unless "-h" names the master;
// with it off, never. The thread count is read once the driver has taken a message from its
// queue, that is, once it has started all it starts.
TEST_F(NetworkClientDriverTest, DiscoveryRunsOnlyWithoutAGivenMasterAndWithBroadcastingOn)
{
	int32_t closed_port;
	{
		MySocketRef s = new MySocket();
		s->bindAndListen(0, "127.0.0.1");
		closed_port = s->getLocalPort();
		s->ungracefulShutdown();
	}
	const int32_t discovery_port = DiscoveryTest::freePortRange(1);
	const int32_t reply_port = DiscoveryTest::freePortRange(MasterDiscovery::NUM_REPLY_PORTS);
	ASSERT_NE(discovery_port, 0);
	ASSERT_NE(reply_port, 0);

	struct Case
	{
		bool with_host;
		bool broadcast;
		size_t threads;
	};
	const Case cases[] = { { true, true, 1 }, { false, true, 2 }, { false, false, 1 } };
	for(const Case& c : cases)
	{
		SCOPED_TRACE(std::string(c.with_host ? "-h, " : "no -h, ") + (c.broadcast ? "broadcasting" : "not broadcasting"));
		TestUtils::TempDir app_data;
		std::ofstream(app_data.file("settings.xml")) << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<settings>"
			"<do_master_search_broadcast>" << (c.broadcast ? "true" : "false") << "</do_master_search_broadcast>"
			"<discovery_broadcast_address>127.0.0.1</discovery_broadcast_address>"
			"<discovery_port>" << discovery_port << "</discovery_port>"
			"<discovery_reply_port>" << reply_port << "</discovery_reply_port></settings>\n";

		std::vector<std::string> words = { "veltra", "-n", "s" };
		if(c.with_host) // nobody listens there: the node keeps trying
		{
			words.push_back("-h");
			words.push_back("127.0.0.1:" + std::to_string(closed_port));
		}
		DriverTest::RecordingSink sink;
		ThreadSafeQueue<ThreadMessageRef> incoming;
		NetworkClientDriver driver(DriverTest::programDir(), app_data.path(), buildCommandLineOptionSyntax(words), &incoming, &sink, nullptr);
		int status = -1;
		std::thread runner([&] { status = driver.run(); });

		incoming.enqueue(new RenderControlMessage(RenderControlMessage::Pause));
		EXPECT_TRUE(TestUtils::waitUntil([&] { return incoming.empty(); }, 60));
		EXPECT_EQ(driver.getThreadManager().getNumThreads(), c.threads);

		incoming.enqueue(new KillThreadMessage());
		runner.join();
		EXPECT_EQ(status, 0);
		EXPECT_EQ(driver.getThreadManager().getNumThreads(), 0u);
		EXPECT_TRUE(sink.logHas("Waiting for a render master.\n"));
	}
}
