// A render master run as the built console program answers discovery requests on loopback.

#include "console/ConsoleTestUtils.h"

#include "networking/ClientDiscoveryPacketSender.h"
#include "networking/DiscoveryTestUtils.h"
#include "networking/MySocket.h"
#include "networking/Networking.h"
#include "networking/Packet.h"
#include "core/ThreadManager.h"

#include <filesystem>

#include <signal.h>

using namespace DiscoveryTest;

namespace
{

const std::string cornell_box = VELTRA_SOURCE_DIR "/examples/cornell_box.vls";

class ConsoleDiscovery : public ConsoleProgram
{
protected:
	// The sockets made in the test body need the networking instance, so the fixture creates it
	// before the body runs and destroys it after the body's locals are gone.
	ConsoleDiscovery() { Networking::createInstance(); }
	~ConsoleDiscovery() override { Networking::destroyInstance(); }
};

} // namespace

TEST_F(ConsoleDiscovery, MasterAnswersASenderWithItsPort)
{
	// Binding to port 0 lets the system pick free ports. Both sockets close at the end of the
	// block, so the master can bind the same numbers.
	int32_t tcp_port, discovery_port;
	{
		MySocketRef tcp = new MySocket();
		tcp->bindAndListen(0, "127.0.0.1");
		tcp_port = tcp->getLocalPort();
		UDPSocket udp;
		udp.bindToPort(0, IPAddress("127.0.0.1"));
		discovery_port = udp.getBoundPort();
	}
	const int32_t reply_port = freePortRange(MasterDiscovery::NUM_REPLY_PORTS);
	ASSERT_NE(0, reply_port);

	std::filesystem::create_directories(tmp.file("config/Veltra Renderer"));
	// Written before the master starts, so that it comes up with the chosen ports and with
	// broadcasts confined to loopback.
	writeFile(tmp.file("config/Veltra Renderer/settings.xml"), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<settings>"
		"<do_master_search_broadcast>true</do_master_search_broadcast>"
		"<discovery_broadcast_address>127.0.0.1</discovery_broadcast_address>"
		"<discovery_port>" + std::to_string(discovery_port) + "</discovery_port>"
		"<discovery_reply_port>" + std::to_string(reply_port) + "</discovery_reply_port></settings>\n");
	std::unique_ptr<ChildProcess> master = start({ cornell_box, "-n", "m", "-p", std::to_string(tcp_port) });

	// Once the master answers a request of the test's own, a sender's first request finds it.
	{
		UDPSocket probe;
		// Without blocking, a read with no reply returns at once and the loop can send again; a
		// datagram sent before the master listens is simply lost.
		probe.setBlocking(false);
		probe.bindToPort(0, IPAddress("127.0.0.1"));
		Packet request;
		request.writeInt32(MasterDiscovery::REQUEST_MAGIC);
		// The request carries the port for the answer, here the probe's own rather than one of the
		// reply ports.
		request.writeInt32(probe.getBoundPort());
		UDPSocket::ReceiveBuffer buffer;
		IPAddress from;
		int32_t from_port;
		EXPECT_TRUE(waitUntil([&] {
			probe.sendPacket(request, IPAddress("127.0.0.1"), discovery_port);
			std::this_thread::sleep_for(std::chrono::milliseconds(50));
			return probe.readPacket(buffer, from, from_port) > 0;
		}));
	}

	ThreadManager threads;
	RecordingSink sink;
	// The test's own reference keeps the peer readable after its thread has been killed.
	Reference<DiscoveryPeer> peer = new DiscoveryPeer();
	threads.addThread(peer);
	DiscoveryConfig config;
	config.broadcastAddress = "127.0.0.1";
	config.port = discovery_port;
	config.firstReplyPort = reply_port;
	threads.addThread(new ClientDiscoveryPacketSender(sink, config));
	EXPECT_TRUE(waitUntil([&] { return !peer->discovered().empty(); }));
	threads.killThreadsBlocking();

	kill(master->process_handle, SIGTERM);
	RunResult r;
	// Drained before waiting, since a child blocked on a full pipe would never exit. The status
	// 143 is 128 + 15, SIGTERM's number.
	master->readAllRemainingOutput(r.out, r.err);
	EXPECT_EQ(143, master->waitForExitCode()) << r.out << r.err;

	ASSERT_FALSE(peer->discovered().empty());
	EXPECT_EQ("127.0.0.1:" + std::to_string(tcp_port), peer->discovered().front());
	EXPECT_EQ(1u, count(r.out, "Master Discovery Listener started.\n")) << r.out;
	// At least one, as the sender may ask repeatedly; the probe's requests name another port and
	// do not count.
	EXPECT_LE(1u, count(r.out, "Got discovery packet from 127.0.0.1:" + std::to_string(reply_port) + ", replying...\n")) << r.out;
}
