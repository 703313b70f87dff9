#include "networking/ClientDiscoveryPacketSender.h"
#include "networking/DiscoveryPacketListener.h"

#include "networking/DiscoveryTestUtils.h"
#include "networking/Networking.h"
#include "networking/Packet.h"
#include "scene_io/Settings.h"
#include "core/Mutex.h"
#include "core/PlatformUtils.h"
#include "core/PrintOutput.h"
#include "core/TestUtils.h"
#include "core/ThreadManager.h"

#include <gtest/gtest.h>

#include <utility>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

using namespace DiscoveryTest;

namespace
{

const IPAddress loopback("127.0.0.1");

class RecordingPrintOutput : public PrintOutput
{
public:
	void print(const std::string& s) override { Lock l(mutex); lines.push_back(s); }
	void printStr(const std::string& s) override { print(s); }
	std::vector<std::string> get() { Lock l(mutex); return lines; }
	size_t count(const std::string& line) { const std::vector<std::string> v = get(); return (size_t)std::count(v.begin(), v.end(), line); }

	Mutex mutex;
	std::vector<std::string> lines;
};

std::vector<unsigned char> bytesOf(std::initializer_list<int32_t> ints)
{
	Packet p;
	for(int32_t i : ints)
		p.writeInt32(i);
	return p.getData();
}

std::vector<unsigned char> withExtra(std::vector<unsigned char> bytes, std::initializer_list<unsigned char> extra)
{
	bytes.insert(bytes.end(), extra);
	return bytes;
}

// True when nothing waits on the socket.
bool nothingWaiting(UDPSocket& s)
{
	UDPSocket::ReceiveBuffer buffer;
	IPAddress from;
	int32_t port;
	return s.readPacket(buffer, from, port) == 0;
}

void sendBytes(UDPSocket& from, const std::vector<unsigned char>& bytes, int32_t port)
{
	Packet p;
	p.writeData(bytes.data(), bytes.size());
	from.sendPacket(p, loopback, port);
}

std::unique_ptr<UDPSocket> loopbackSocket(uint16_t port = 0)
{
	std::unique_ptr<UDPSocket> s(new UDPSocket());
	s->setBlocking(false);
	s->bindToPort(port, loopback);
	return s;
}

double secondsSince(std::chrono::steady_clock::time_point t)
{
	return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// The loops wait at most 0.3 s for their queue, which a kill wakes at once; the bound leaves a
// loaded machine room while still catching a loop that waits far longer or blocks.
const double KILL_BOUND_S = 2.5;

// Keeps a message that is no kill in a discovery thread's queue while it lives: the loop's
// wait for its queue then ends at once, so the loop goes round every millisecond or so rather
// than every MESSAGE_WAIT_S. A round does what it does after a wait that timed out: one
// reading of the clock, one datagram taken.
class LoopWaker
{
public:
	explicit LoopWaker(const Reference<MessageableThread>& thread_) : thread(thread_), worker([this] { run(); }) {}
	~LoopWaker()
	{
		stop = true;
		worker.join();
	}

private:
	void run()
	{
		while(!stop.load())
		{
			if(thread->getMessageQueue().empty())
				thread->getMessageQueue().enqueue(new ThreadMessage());
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}
	}

	Reference<MessageableThread> thread;
	std::atomic<bool> stop{ false };
	std::thread worker;
};

class DiscoveryTestBase : public testing::Test
{
protected:
	void SetUp() override { Networking::createInstance(); }
	void TearDown() override
	{
		waker.reset();
		threads.killThreadsBlocking();
		Networking::destroyInstance();
	}

	// Makes the thread's loop go round without waiting out its queue wait, until stopWaking.
	void wake(const Reference<MessageableThread>& thread) { waker.reset(new LoopWaker(thread)); }
	// Before a kill is timed: the loop's own wait must take it.
	void stopWaking() { waker.reset(); }

	ThreadManager threads;
	std::unique_ptr<LoopWaker> waker;
};


// A sender whose requests go to a socket of the test, on loopback, with a clock of the test.
class SenderTest : public DiscoveryTestBase
{
protected:
	void SetUp() override
	{
		DiscoveryTestBase::SetUp();
		master = loopbackSocket();
		firstReplyPort = freePortRange(MasterDiscovery::NUM_REPLY_PORTS);
		ASSERT_NE(0, firstReplyPort);
		config.broadcastAddress = "127.0.0.1";
		config.port = master->getBoundPort();
		config.firstReplyPort = firstReplyPort;
		config.listenAddress = "unused";
	}

	// Starts the sender and two threads beside it in the same manager.
	void start()
	{
		sender = new ClientDiscoveryPacketSender(sink, config);
		sender->clock = [this] { const int64_t n = clockReads++; return readings ? readings(n) : now.load(); };
		for(Reference<DiscoveryPeer>& p : peers)
		{
			p = new DiscoveryPeer();
			threads.addThread(p);
		}
		threads.addThread(sender);
		wake(sender);
	}

	// The next request: 16 bytes, the magic, a reply port, which it returns, and an id, kept in
	// requestID (two int32) and never the one before.
	int32_t nextRequest()
	{
		const Datagram d = receive(*master);
		EXPECT_EQ(16u, d.bytes.size());
		if(d.bytes.size() != 16)
			return 0;
		Packet p(d.bytes.data(), d.bytes.size());
		EXPECT_EQ(MasterDiscovery::REQUEST_MAGIC, p.readInt32());
		replyAddress = d.sender;
		const int32_t port = p.readInt32();
		const int32_t high = p.readInt32();
		const std::pair<int32_t, int32_t> id(high, p.readInt32());
		EXPECT_NE(id, requestID);
		EXPECT_NE(id, std::make_pair(0, 0));
		requestID = id;
		return port;
	}

	// A reply with the master port and the id of the last request.
	std::vector<unsigned char> reply(int32_t master_port) const { return bytesOf({ 1234, master_port, requestID.first, requestID.second }); }

	// Lets the sender's loop go round a few times.
	void letIterationsPass()
	{
		const int64_t reads = clockReads.load();
		ASSERT_TRUE(waitUntil([&] { return clockReads.load() >= reads + 3; }));
	}

	std::unique_ptr<UDPSocket> master;
	int32_t firstReplyPort = 0;
	DiscoveryConfig config;
	RecordingSink sink;
	Reference<ClientDiscoveryPacketSender> sender;
	Reference<DiscoveryPeer> peers[2];
	std::atomic<double> now{ 1000.0 };
	std::atomic<int64_t> clockReads{ 0 };
	std::function<double(int64_t)> readings; // the n-th reading of the clock, in place of now
	IPAddress replyAddress;
	std::pair<int32_t, int32_t> requestID{ 0, 0 };
};


// A listener on a loopback port chosen by the system, answering with master port 4321.
class ListenerTest : public DiscoveryTestBase
{
protected:
	void start()
	{
		listener = new DiscoveryPacketListener(MASTER_PORT, log, config);
		threads.addThread(listener);
	}
	// Starts it, its loop woken, and waits until it listens.
	void startListening()
	{
		start();
		wake(listener);
		ASSERT_TRUE(waitUntil([&] { return listener->getListeningPort() != 0; }));
	}

	static const int32_t MASTER_PORT = 4321;
	DiscoveryConfig config = [] { DiscoveryConfig c; c.port = 0; c.broadcastAddress = "unused"; return c; }();
	RecordingPrintOutput log;
	Reference<DiscoveryPacketListener> listener;
};

} // namespace


TEST(DiscoveryConfig, FromSettingsAndTheListenAddress)
{
	Settings s;
	s.discovery_broadcast_address = "10.0.0.255";
	s.discovery_port = 9776;
	s.discovery_reply_port = 9100;
	s.network_listen_address = "::";
	const DiscoveryConfig c = DiscoveryConfig::fromSettings(s);
	EXPECT_EQ("10.0.0.255", c.broadcastAddress);
	EXPECT_EQ(9776, c.port);
	EXPECT_EQ(9100, c.firstReplyPort);
	EXPECT_EQ("::", c.listenAddress);

	// The defaults are the settings' defaults.
	const DiscoveryConfig d = DiscoveryConfig::fromSettings(Settings());
	const DiscoveryConfig built_in;
	EXPECT_EQ(built_in.broadcastAddress, d.broadcastAddress);
	EXPECT_EQ(built_in.port, d.port);
	EXPECT_EQ(built_in.firstReplyPort, d.firstReplyPort);
	EXPECT_EQ(built_in.listenAddress, d.listenAddress);

	const struct { const char* listen; const char* bound; IPAddress::Version version; } cases[] = {
		{ "127.0.0.1", "127.0.0.1", IPAddress::Version_4 },
		{ "192.168.1.5", "192.168.1.5", IPAddress::Version_4 },
		{ "::", "0.0.0.0", IPAddress::Version_4 }, // every interface
		{ "0.0.0.0", "0.0.0.0", IPAddress::Version_4 },
		{ "::ffff:127.0.0.1", "127.0.0.1", IPAddress::Version_4 },
		{ "::1", "::1", IPAddress::Version_6 }, // an IPv4 socket refuses it
	};
	for(const auto& k : cases)
	{
		DiscoveryConfig e;
		e.listenAddress = k.listen;
		const IPAddress a = e.listenIPv4Address();
		EXPECT_EQ(k.bound, a.toString()) << k.listen;
		EXPECT_EQ(k.version, a.getVersion()) << k.listen;
	}
	DiscoveryConfig named;
	named.listenAddress = "localhost";
	EXPECT_EQ("Invalid IP address string 'localhost'", TestUtils::messageOf<NetworkingExcep>([&] { named.listenIPv4Address(); }));
}


// The node's reply port is bound to loopback unless the listen-address setting opens the
// program to other hosts, whatever address the requests are broadcast to.
TEST(ClientDiscoveryReplyAddress, LoopbackUnlessTheSettingSaysOtherwise)
{
	DiscoveryConfig config; // the settings' defaults
	EXPECT_EQ("127.0.0.1", ClientDiscoveryPacketSender::replyBindAddress(IPAddress("255.255.255.255"), config).toString());
	EXPECT_EQ("127.0.0.1", ClientDiscoveryPacketSender::replyBindAddress(IPAddress("192.168.1.255"), config).toString());
	config.listenAddress = "not an address";
	EXPECT_EQ("127.0.0.1", ClientDiscoveryPacketSender::replyBindAddress(IPAddress("255.255.255.255"), config).toString());
	config.listenAddress = "::1";
	EXPECT_EQ("127.0.0.1", ClientDiscoveryPacketSender::replyBindAddress(IPAddress("255.255.255.255"), config).toString());
	// Opened to other hosts: a loopback broadcast still keeps it to loopback; another does not.
	config.listenAddress = "::";
	EXPECT_EQ("127.0.0.1", ClientDiscoveryPacketSender::replyBindAddress(IPAddress("127.0.0.1"), config).toString());
	EXPECT_NE("127.0.0.1", ClientDiscoveryPacketSender::replyBindAddress(IPAddress("255.255.255.255"), config).toString());
}


// The first request leaves at once, the next once the interval has passed, at the first
// iteration after that; each names the bound reply port.
TEST_F(SenderTest, RequestsAtOnceThenEveryInterval)
{
	start();
	EXPECT_EQ(firstReplyPort, nextRequest());
	EXPECT_EQ(std::vector<std::string>({ "ClientDiscoveryPacketSender thread started.\n", "\tListening on port " + std::to_string(firstReplyPort) + "\n" }),
		sink.logs());

	now = 1000.0 + ClientDiscoveryPacketSender::REQUEST_INTERVAL_S - 0.01;
	letIterationsPass();
	EXPECT_TRUE(nothingWaiting(*master));

	now = 1000.0 + ClientDiscoveryPacketSender::REQUEST_INTERVAL_S;
	EXPECT_EQ(firstReplyPort, nextRequest());
	letIterationsPass();
	EXPECT_TRUE(nothingWaiting(*master)); // one per interval

	now = 1000.0 + 3 * ClientDiscoveryPacketSender::REQUEST_INTERVAL_S;
	EXPECT_EQ(firstReplyPort, nextRequest());
	EXPECT_TRUE(sink.errors().empty());
	// Only loopback was asked, so replies are only taken there.
	EXPECT_EQ("127.0.0.1", replyAddress.toString());

	stopWaking();
	const auto t = std::chrono::steady_clock::now();
	threads.killThreadsBlocking();
	EXPECT_LT(secondsSince(t), KILL_BOUND_S);
}


// The interval counts from the reading that sent the request: time that passes during the send
// (a loaded machine) does not put the next request off.
TEST_F(SenderTest, TheIntervalCountsFromTheReadingThatSent)
{
	// The start, the first iteration, then the moment the send is over, then the interval.
	readings = [](int64_t n) {
		const double passed[] = { 0.0, 0.0, ClientDiscoveryPacketSender::REQUEST_INTERVAL_S - 0.01 };
		return 1000.0 + (n < 3 ? passed[n] : ClientDiscoveryPacketSender::REQUEST_INTERVAL_S);
	};
	start();
	EXPECT_EQ(firstReplyPort, nextRequest());
	EXPECT_EQ(firstReplyPort, nextRequest());
	letIterationsPass();
	EXPECT_TRUE(nothingWaiting(*master));
	EXPECT_TRUE(sink.errors().empty());
}


// A request that cannot be sent is logged and waits for the next interval like a sent one: a
// network that is down gives one line per interval, and the loop does not spin.
TEST_F(SenderTest, FailedRequestsWaitForTheNextInterval)
{
	config.port = 0; // no port to send to
	start();
	const std::string failure = "UDPSocketExcep: error while sending bytes over socket: invalid port 0\n";
	// (>= in the waits: a loop that retried at once would not stall the test.)
	ASSERT_TRUE(waitUntil([&] { return sink.countLog(failure) >= 1; }));
	letIterationsPass();
	EXPECT_EQ(1u, sink.countLog(failure));
	now = 1000.0 + ClientDiscoveryPacketSender::REQUEST_INTERVAL_S;
	EXPECT_TRUE(waitUntil([&] { return sink.countLog(failure) >= 2; }));
	letIterationsPass();
	EXPECT_EQ(2u, sink.countLog(failure));
	EXPECT_EQ(3u, threads.getNumThreads()); // still running
}


TEST_F(SenderTest, TakesTheFirstFreeReplyPort)
{
	std::unique_ptr<UDPSocket> held[2] = { loopbackSocket((uint16_t)firstReplyPort), loopbackSocket((uint16_t)(firstReplyPort + 1)) };
	start();
	EXPECT_EQ(firstReplyPort + 2, nextRequest());
	const std::string in_use = ": " + PlatformUtils::getErrorStringForCode(EADDRINUSE) + "\n";
	EXPECT_EQ(std::vector<std::string>({
			"ClientDiscoveryPacketSender thread started.\n",
			"UDPSocketExcep: Error binding socket to port " + std::to_string(firstReplyPort) + in_use,
			"UDPSocketExcep: Error binding socket to port " + std::to_string(firstReplyPort + 1) + in_use,
			"\tListening on port " + std::to_string(firstReplyPort + 2) + "\n" }),
		sink.logs());
	EXPECT_TRUE(sink.errors().empty());
}


// With every reply port taken the sender reports once and ends; the threads beside it go on.
TEST_F(SenderTest, EndsWhenNoReplyPortIsFree)
{
	std::vector<std::unique_ptr<UDPSocket>> held;
	for(int32_t i = 0; i < MasterDiscovery::NUM_REPLY_PORTS; ++i)
		held.push_back(loopbackSocket((uint16_t)(firstReplyPort + i)));
	start();
	ASSERT_TRUE(waitUntil([&] { return threads.getNumThreads() == 2; }));
	EXPECT_EQ(std::vector<std::string>({ "Failed to bind ClientDiscoveryPacketSender UDP listen socket to a port." }), sink.errors());
	const std::vector<std::string> logs = sink.logs();
	ASSERT_EQ(11u, logs.size());
	EXPECT_EQ("UDPSocketExcep: Error binding socket to port " + std::to_string(firstReplyPort + 9) + ": " +
		PlatformUtils::getErrorStringForCode(EADDRINUSE) + "\n", logs.back());
	EXPECT_TRUE(nothingWaiting(*master));

	// The others still take messages.
	threads.enqueueMessage(new MasterDiscoveredMessage("10.0.0.1", 1));
	EXPECT_TRUE(waitUntil([&] { return peers[0]->discovered().size() == 1 && peers[1]->discovered().size() == 1; }));
}


// A broadcast address that is no IPv4 address can never be asked: one error, and the end.
TEST_F(SenderTest, EndsOnABadBroadcastAddress)
{
	const struct { const char* address; const char* error; } cases[] = {
		{ "255.255.255", "NetworkingExcep: Invalid IP address string '255.255.255'" },
		{ "::1", "NetworkingExcep: the discovery broadcast address '::1' is not an IPv4 address" },
	};
	for(const auto& c : cases)
	{
		config.broadcastAddress = c.address;
		sink.messages.clear();
		start();
		ASSERT_TRUE(waitUntil([&] { return threads.getNumThreads() == 2; })) << c.address;
		EXPECT_EQ(std::vector<std::string>({ c.error }), sink.errors());
		EXPECT_TRUE(sink.logs().empty());
		threads.killThreadsBlocking();
	}
}


// Each reply is announced to every thread of the manager; malformed ones, and replies that
// answer no request of this sender, are logged and announce nothing, and the loop goes on.
TEST_F(SenderTest, RepliesReachEveryThreadOfTheManager)
{
	start();
	const int32_t reply_port = nextRequest();
	std::unique_ptr<UDPSocket> other_master = loopbackSocket();
	const std::string unasked = "UDPSocketExcep: Ignored a reply from 127.0.0.1 that answers no request of ours.\n";

	const struct { std::vector<unsigned char> bytes; std::string log; } malformed[] = {
		{ bytesOf({ 1235, 7777 }), "UDPSocketExcep: Protocol error.\n" },
		{ bytesOf({ 1234 }), "NetworkingExcep: read past end of packet.\n" },
		{ { 0, 0, 4 }, "NetworkingExcep: read past end of packet.\n" },
		{ bytesOf({ 1337, reply_port }), "UDPSocketExcep: Protocol error.\n" }, // a request is no reply
		{ bytesOf({ 1234, 0 }), "UDPSocketExcep: Protocol error: invalid master port 0.\n" },
		{ bytesOf({ 1234, 65536 + 7777 }), "UDPSocketExcep: Protocol error: invalid master port 73313.\n" },
		{ bytesOf({ 1234, -1 }), "UDPSocketExcep: Protocol error: invalid master port -1.\n" },
		{ bytesOf({ 1234, 7777 }), unasked }, // no id: unsolicited
		{ withExtra(bytesOf({ 1234, 7777 }), { 1, 2, 3 }), unasked },
		{ bytesOf({ 1234, 7777, requestID.first, requestID.second + 1 }), unasked },
		{ bytesOf({ 1234, 7777, 0, 0 }), unasked },
	};
	for(const auto& m : malformed)
		sendBytes(*master, m.bytes, reply_port);
	sendBytes(*master, reply(7777), reply_port);
	// Bytes after the first 16 are not read.
	sendBytes(*other_master, withExtra(reply(65535), { 0xFF, 0xFF, 0xFF }), reply_port);

	const std::vector<std::string> expected = { "127.0.0.1:7777", "127.0.0.1:65535" };
	for(Reference<DiscoveryPeer>& p : peers)
		EXPECT_TRUE(waitUntil([&] { return p->discovered().size() == 2; }));
	for(Reference<DiscoveryPeer>& p : peers)
		EXPECT_EQ(expected, p->discovered());

	std::vector<std::string> logs = sink.logs();
	logs.erase(logs.begin(), logs.begin() + 2); // the start lines
	std::vector<std::string> expected_logs;
	for(const auto& m : malformed)
		expected_logs.push_back(m.log);
	EXPECT_EQ(expected_logs, logs);
	EXPECT_TRUE(sink.errors().empty());

	// Answers go on being taken, and requests go on, after masters have answered; a late
	// answer to the request before the last still counts, one to the request before that not.
	const std::vector<unsigned char> to_first = reply(7001);
	now = 1000.0 + ClientDiscoveryPacketSender::REQUEST_INTERVAL_S;
	EXPECT_EQ(reply_port, nextRequest());
	sendBytes(*master, reply(7777), reply_port);
	sendBytes(*master, to_first, reply_port);
	EXPECT_TRUE(waitUntil([&] { return peers[1]->discovered().size() == 4; }));
	now = 1000.0 + 2 * ClientDiscoveryPacketSender::REQUEST_INTERVAL_S;
	EXPECT_EQ(reply_port, nextRequest());
	sendBytes(*master, to_first, reply_port);
	sendBytes(*master, reply(7002), reply_port);
	EXPECT_TRUE(waitUntil([&] { return peers[1]->discovered().size() == 5; }));
	EXPECT_EQ("127.0.0.1:7002", peers[1]->discovered().back());
	EXPECT_EQ(unasked, sink.logs().back());

	stopWaking();
	const auto t = std::chrono::steady_clock::now();
	threads.killThreadsBlocking();
	EXPECT_LT(secondsSince(t), KILL_BOUND_S);
}


// The reply goes to the request's address at the port the request names, not to its source
// port, leaves from the port the request went to, and carries the master's port and the
// request's id; a request without an id, as older slaves send, gets a reply without one.
TEST_F(ListenerTest, RepliesAtThePayloadPort)
{
	startListening();
	std::unique_ptr<UDPSocket> slave_reply = loopbackSocket();
	std::unique_ptr<UDPSocket> slave_request = loopbackSocket();
	const int32_t reply_port = slave_reply->getBoundPort();
	const int32_t port = listener->getListeningPort();

	testing::internal::CaptureStdout();
	sendBytes(*slave_request, bytesOf({ 1337, reply_port, 77, -5 }), port);
	const Datagram d = receive(*slave_reply);
	// Bytes after the first 16 are not read.
	sendBytes(*slave_request, withExtra(bytesOf({ 1337, reply_port, 77, -5 }), { 1, 2, 3, 4, 5 }), port);
	const Datagram e = receive(*slave_reply);
	sendBytes(*slave_request, bytesOf({ 1337, reply_port }), port);
	const Datagram old_slave = receive(*slave_reply);
	sendBytes(*slave_request, withExtra(bytesOf({ 1337, reply_port }), { 1, 2, 3, 4, 5 }), port); // no whole id
	const Datagram partial = receive(*slave_reply);
	const std::string out = testing::internal::GetCapturedStdout();

	EXPECT_EQ(bytesOf({ 1234, MASTER_PORT, 77, -5 }), d.bytes);
	EXPECT_EQ("127.0.0.1", d.sender.toString());
	EXPECT_EQ(port, d.senderPort);
	EXPECT_EQ(d.bytes, e.bytes);
	EXPECT_EQ(bytesOf({ 1234, MASTER_PORT }), old_slave.bytes);
	EXPECT_EQ(port, old_slave.senderPort);
	EXPECT_EQ(bytesOf({ 1234, MASTER_PORT }), partial.bytes);
	EXPECT_TRUE(nothingWaiting(*slave_request));
	const std::string line = "Got discovery packet from 127.0.0.1:" + std::to_string(reply_port) + ", replying...\n";
	EXPECT_EQ(line + line + line + line, out);

	stopWaking();
	const auto t = std::chrono::steady_clock::now();
	threads.killThreadsBlocking();
	EXPECT_LT(secondsSince(t), KILL_BOUND_S);
	EXPECT_EQ(std::vector<std::string>({ "Master Discovery Listener started.", "Master Discovery Listener terminated." }), log.get());
}


TEST_F(ListenerTest, MalformedRequestsArePrintedAndDropped)
{
	startListening();
	std::unique_ptr<UDPSocket> slave = loopbackSocket();
	const int32_t port = slave->getBoundPort();

	const struct { std::vector<unsigned char> bytes; std::string line; } malformed[] = {
		{ { 0, 0, 5, 57, 0, 0 }, "NetworkingExcep: read past end of packet." }, // 1337 and 2 bytes
		{ { 0, 0, 5 }, "NetworkingExcep: read past end of packet." },
		{ { 0, 0, 5, 58, 0, 0 }, "UDPSocketExcep: Protocol error." },
		{ bytesOf({ 1234, port }), "UDPSocketExcep: Protocol error." }, // a reply is no request
		{ bytesOf({ 1337, 0 }), "UDPSocketExcep: Protocol error: invalid reply port 0." },
		{ bytesOf({ 1337, 65536 + port }), "UDPSocketExcep: Protocol error: invalid reply port " + std::to_string(65536 + port) + "." },
		{ bytesOf({ 1337, -7100 }), "UDPSocketExcep: Protocol error: invalid reply port -7100." },
	};
	std::vector<std::string> expected = { "Master Discovery Listener started." };
	for(const auto& m : malformed)
	{
		sendBytes(*slave, m.bytes, listener->getListeningPort());
		expected.push_back(m.line);
	}
	// Still answering, and the bad ones sent nothing.
	sendBytes(*slave, bytesOf({ 1337, port }), listener->getListeningPort());
	EXPECT_EQ(bytesOf({ 1234, MASTER_PORT }), receive(*slave).bytes);
	EXPECT_TRUE(nothingWaiting(*slave));
	EXPECT_EQ(expected, log.get());
}


// Set-up failures are printed; the thread goes on until it is killed.
TEST_F(ListenerTest, SetUpFailuresArePrintedAndTheThreadGoesOn)
{
	std::unique_ptr<UDPSocket> held = loopbackSocket();
	const struct { int32_t port; const char* listen; std::string line; } cases[] = {
		{ held->getBoundPort(), "127.0.0.1",
			"UDPSocketExcep: Error binding socket to port " + std::to_string(held->getBoundPort()) + ": " + PlatformUtils::getErrorStringForCode(EADDRINUSE) },
		{ 0, "localhost", "NetworkingExcep: Invalid IP address string 'localhost'" },
		{ 0, "::1", "UDPSocketExcep: Error binding socket to port 0: " + PlatformUtils::getErrorStringForCode(EAFNOSUPPORT) },
		{ 70000, "127.0.0.1", "UDPSocketExcep: Error binding socket to port 70000: invalid port" },
	};
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.listen + std::string(" ") + std::to_string(c.port));
		log.lines.clear();
		config.port = c.port;
		config.listenAddress = c.listen;
		start();
		ASSERT_TRUE(waitUntil([&] { return log.get().size() >= 2; }));
		EXPECT_EQ(1u, threads.getNumThreads());
		EXPECT_EQ(0, listener->getListeningPort());

		const auto t = std::chrono::steady_clock::now();
		threads.killThreadsBlocking();
		EXPECT_LT(secondsSince(t), KILL_BOUND_S);
		std::vector<std::string> lines = log.get();
		EXPECT_EQ("Master Discovery Listener started.", lines.front());
		EXPECT_EQ("Master Discovery Listener terminated.", lines.back());
		EXPECT_EQ(1u, std::count(lines.begin(), lines.end(), c.line));
	}
	// The held port's owner still has it to itself.
	EXPECT_TRUE(nothingWaiting(*held));
}


// A sender and a listener on loopback: the sender's manager learns the master's address and
// port.
TEST_F(ListenerTest, SenderFindsTheListener)
{
	startListening();
	RecordingSink sink;
	DiscoveryConfig c;
	c.broadcastAddress = "127.0.0.1";
	c.port = listener->getListeningPort();
	c.firstReplyPort = freePortRange(MasterDiscovery::NUM_REPLY_PORTS);
	ASSERT_NE(0, c.firstReplyPort);
	Reference<DiscoveryPeer> peer = new DiscoveryPeer();
	threads.addThread(peer);
	testing::internal::CaptureStdout();
	threads.addThread(new ClientDiscoveryPacketSender(sink, c));
	const bool found = waitUntil([&] { return !peer->discovered().empty(); });
	threads.killThreadsBlocking();
	testing::internal::GetCapturedStdout();
	ASSERT_TRUE(found);
	EXPECT_EQ("127.0.0.1:" + std::to_string(MASTER_PORT), peer->discovered().front());
}
