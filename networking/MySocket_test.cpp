#include "networking/MySocket.h"

#include "networking/LoopbackConnection.h"
#include "networking/Networking.h"
#include "core/PlatformUtils.h"
#include "core/SocketBufferOutStream.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <pthread.h>
#include <netinet/tcp.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

namespace
{

typedef std::chrono::steady_clock TestClock;

double secondsSince(TestClock::time_point start)
{
	return std::chrono::duration<double>(TestClock::now() - start).count();
}

// How long a thread woken by a shutdown may take on a loaded machine. Without the wake-up it
// would wait for ever, so any bound shows it.
const double WAKE_UP_BOUND_S = 5.0;

// Whether this host can listen on ::1 (containers often lack it).
bool haveIPv6Loopback()
{
	const int h = ::socket(AF_INET6, SOCK_STREAM, 0);
	if(h < 0)
		return false;
	sockaddr_in6 a;
	std::memset(&a, 0, sizeof(a));
	a.sin6_family = AF_INET6;
	a.sin6_addr = in6addr_loopback;
	const bool ok = ::bind(h, (const sockaddr*)&a, sizeof(a)) == 0;
	::close(h);
	return ok;
}

bool haveIPv6Sockets()
{
	const int h = ::socket(AF_INET6, SOCK_STREAM, 0);
	if(h < 0)
		return false;
	::close(h);
	return true;
}

typedef LoopbackConnection Connection;

class MySocketTest : public testing::Test
{
protected:
	void SetUp() override { Networking::createInstance(); }
	void TearDown() override { Networking::destroyInstance(); }
};

std::vector<unsigned char> readBytes(MySocket& s, size_t n)
{
	std::vector<unsigned char> v(n);
	s.readData(v.data(), n);
	return v;
}

// One value of each encoding, written the same way to a socket and to a message buffer.
template <class Stream>
void writeEncodingTable(Stream& s)
{
	s.writeInt32(-2);
	s.writeInt32(0x12345678);
	s.writeUInt32(0xFFFFFFFEu);
	s.writeUInt64((2ull << 32) | 1ull);
	s.writeUInt64(0x0102030405060708ull);
	s.writeData("abc", 4); // NUL-terminated: the text and its zero byte
	s.writeData("", 1);
	s.writeStringLengthFirst("hi");
	s.writeStringLengthFirst("");
}

const std::vector<unsigned char> encoding_table_bytes = {
	0xFF, 0xFF, 0xFF, 0xFE,
	0x12, 0x34, 0x56, 0x78,
	0xFF, 0xFF, 0xFF, 0xFE,
	0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, // low half first, each half big-endian
	0x05, 0x06, 0x07, 0x08, 0x01, 0x02, 0x03, 0x04,
	'a', 'b', 'c', 0x00,
	0x00,
	0x00, 0x00, 0x00, 0x02, 'h', 'i',
	0x00, 0x00, 0x00, 0x00
};

} // namespace


TEST_F(MySocketTest, ValuesTravelInTheWireEncoding)
{
	Connection c("127.0.0.1", "127.0.0.1");

	// The bytes on the wire are the encoding table's, and those a message buffer makes.
	writeEncodingTable(*c.client);
	EXPECT_EQ(readBytes(*c.server, encoding_table_bytes.size()), encoding_table_bytes);
	SocketBufferOutStream buffer(true);
	writeEncodingTable(buffer);
	EXPECT_EQ(buffer.buf, encoding_table_bytes);

	// Read back with the typed reads.
	c.client->writeData(buffer.buf.data(), buffer.buf.size());
	EXPECT_EQ(c.server->readInt32(), -2);
	EXPECT_EQ(c.server->readInt32(), 0x12345678);
	EXPECT_EQ(c.server->readUInt32(), 0xFFFFFFFEu);
	EXPECT_EQ(c.server->readUInt64(), (2ull << 32) | 1ull);
	EXPECT_EQ(c.server->readUInt64(), 0x0102030405060708ull);
	EXPECT_EQ(c.server->readNullTermString(3), "abc");
	EXPECT_EQ(c.server->readNullTermString(0), "");
	EXPECT_EQ(c.server->readStringLengthFirst(2), "hi");
	EXPECT_EQ(c.server->readStringLengthFirst(0), "");
	EXPECT_FALSE(c.server->endOfStream());

	// Extremes of each integer type, in both directions.
	const int32_t ints[] = { 0, 1, -1, INT32_MIN, INT32_MAX };
	const uint64_t longs[] = { 0, 1, 0xFFFFFFFFull, 0x100000000ull, UINT64_MAX };
	for(int32_t x : ints)
		c.server->writeInt32(x);
	for(uint64_t x : longs)
		c.server->writeUInt64(x);
	for(int32_t x : ints)
		EXPECT_EQ(c.client->readInt32(), x);
	for(uint64_t x : longs)
		EXPECT_EQ(c.client->readUInt64(), x);

	// A zero-length write sends nothing.
	c.client->writeData(nullptr, 0);
	c.client->writeUInt32(7);
	EXPECT_EQ(c.server->readUInt32(), 7u);
}

TEST_F(MySocketTest, NullTerminatedStringLimit)
{
	Connection c("127.0.0.1", "127.0.0.1");

	c.client->writeData("abcdefghij", 11); // exactly the maximum
	EXPECT_EQ(c.server->readNullTermString(10), "abcdefghij");

	c.client->writeData("abcdefghijk", 12); // one byte more
	c.client->writeInt32(42);
	try
	{
		c.server->readNullTermString(10);
		ADD_FAILURE() << "no exception";
	}
	catch(MySocketExcep& e)
	{
		EXPECT_EQ(e.what(), "String too long");
		EXPECT_EQ(e.excepType(), MySocketExcep::Other);
	}
	// It stopped at the eleventh byte: the terminator and what follows are still there.
	EXPECT_EQ(readBytes(*c.server, 1), std::vector<unsigned char>(1, 0));
	EXPECT_EQ(c.server->readInt32(), 42);

	// Strings longer than what arrives at once, back to back: each ends at its own terminator.
	std::string long_text(100000, 'x');
	for(size_t i = 0; i < long_text.size(); ++i)
		long_text[i] = (char)('a' + i % 26);
	std::thread writer([&]() {
		for(int i = 0; i < 2; ++i)
			c.client->writeData(long_text.c_str(), long_text.size() + 1);
		c.client->writeData("z", 2);
		c.client->writeData(long_text.c_str(), long_text.size() + 1);
		c.client->writeInt32(43);
	});
	EXPECT_EQ(c.server->readNullTermString(long_text.size()), long_text);
	EXPECT_EQ(c.server->readNullTermString(long_text.size()), long_text);
	EXPECT_EQ(c.server->readNullTermString(1), "z");
	try
	{
		c.server->readNullTermString(long_text.size() - 1);
		ADD_FAILURE() << "no exception";
	}
	catch(MySocketExcep& e)
	{
		EXPECT_EQ(e.what(), "String too long");
	}
	EXPECT_EQ(readBytes(*c.server, 1), std::vector<unsigned char>(1, 0)); // one past the limit is the whole text here
	EXPECT_EQ(c.server->readInt32(), 43);
	writer.join();
}

TEST_F(MySocketTest, AnnouncedLengthsAboveTheMaximumAreRefused)
{
	Connection c("127.0.0.1", "127.0.0.1");

	c.client->writeUInt64(1000);
	c.client->writeUInt64(1001);
	c.client->writeUInt64(1ull << 40);
	c.client->writeUInt32(UINT32_MAX);
	c.client->writeUInt32(5);
	EXPECT_EQ(c.server->readUInt64AtMost(1000, "File size"), 1000u);
	const struct { uint64_t max; std::string text; } refusals[] = {
		{ 1000, "File size too large: 1001 (at most 1000)" },
		{ 1ull << 32, "File size too large: 1099511627776 (at most 4294967296)" },
	};
	for(const auto& r : refusals)
	{
		try
		{
			c.server->readUInt64AtMost(r.max, "File size");
			ADD_FAILURE() << "no exception";
		}
		catch(MySocketExcep& e)
		{
			EXPECT_EQ(e.what(), r.text);
			EXPECT_EQ(e.excepType(), MySocketExcep::Other);
		}
	}
	try
	{
		c.server->readUInt32AtMost(1 << 20, "Path count");
		ADD_FAILURE() << "no exception";
	}
	catch(MySocketExcep& e)
	{
		EXPECT_EQ(e.what(), "Path count too large: 4294967295 (at most 1048576)");
	}
	EXPECT_EQ(c.server->readUInt32AtMost(5, "Path count"), 5u);
}

TEST_F(MySocketTest, PeerClosingInsideAnInteger)
{
	Connection c("127.0.0.1", "127.0.0.1");

	c.client->writeData("\x01\x02\x03", 3);
	c.client->ungracefulShutdown(); // nothing unread on its side: an orderly close
	try
	{
		c.server->readInt32();
		ADD_FAILURE() << "no exception";
	}
	catch(MySocketExcep& e)
	{
		EXPECT_EQ(e.what(), "Connection Closed.");
		EXPECT_EQ(e.excepType(), MySocketExcep::ConnectionClosed);
	}
	char buf[16];
	EXPECT_EQ(c.server->readSomeBytes(buf, sizeof(buf)), 0u);
	c.server->waitForGracefulDisconnect(); // returns at once
}

TEST_F(MySocketTest, LargeWriteReachesASlowReaderIntact)
{
	Connection c("127.0.0.1", "127.0.0.1");

	// 20 MiB: more than two send calls' worth, and far more than the socket buffers hold.
	const size_t size = 20 * 1024 * 1024;
	std::vector<unsigned char> data(size);
	uint32_t state = 12345;
	for(size_t i = 0; i < size; ++i)
	{
		state = state * 1664525u + 1013904223u;
		data[i] = (unsigned char)(state >> 24);
	}

	std::future<std::string> writer = std::async(std::launch::async, [&] {
		try
		{
			c.client->writeData(data.data(), size);
			return std::string();
		}
		catch(MySocketExcep& e)
		{
			return e.what();
		}
	});

	// A slow start, so that the writer finds the buffers full, then the rest in one exact read.
	std::vector<unsigned char> received(size);
	size_t got = 0;
	for(int i = 0; i < 20; ++i)
	{
		got += c.server->readSomeBytes(received.data() + got, 4096);
		std::this_thread::sleep_for(std::chrono::milliseconds(2));
	}
	c.server->readData(received.data() + got, size - got);

	EXPECT_EQ(writer.get(), "");
	EXPECT_TRUE(received == data);
}

TEST_F(MySocketTest, Readable)
{
	Connection c("127.0.0.1", "127.0.0.1");

	// Idle: waits the whole time-out.
	TestClock::time_point start = TestClock::now();
	EXPECT_FALSE(c.server->readable(0.1));
	EXPECT_GE(secondsSince(start), 0.09);

	c.client->writeUInt32(1);
	start = TestClock::now();
	EXPECT_TRUE(c.server->readable(100.0));
	EXPECT_LT(secondsSince(start), WAKE_UP_BOUND_S);
	EXPECT_EQ(c.server->readUInt32(), 1u);

	// A closed peer counts as readable; the read then tells.
	c.client->ungracefulShutdown();
	start = TestClock::now();
	EXPECT_TRUE(c.server->readable(100.0));
	EXPECT_LT(secondsSince(start), WAKE_UP_BOUND_S);
	char buf[4];
	EXPECT_EQ(c.server->readSomeBytes(buf, sizeof(buf)), 0u);

	// A peer that aborts the connection leaves an error on the socket, which is the message.
	{
		MySocket listener;
		listener.bindAndListen(0, "127.0.0.1");
		const int peer = ::socket(AF_INET, SOCK_STREAM, 0);
		ASSERT_GE(peer, 0);
		sockaddr_in a;
		std::memset(&a, 0, sizeof(a));
		a.sin_family = AF_INET;
		a.sin_port = htons((uint16_t)listener.getLocalPort());
		a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		ASSERT_EQ(::connect(peer, (const sockaddr*)&a, sizeof(a)), 0);
		MySocketRef server = listener.acceptConnection();
		const linger abort_on_close = { 1, 0 };
		ASSERT_EQ(setsockopt(peer, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof(abort_on_close)), 0);
		::close(peer); // a reset, not an orderly close
		try
		{
			server->readable(100.0);
			ADD_FAILURE() << "no exception";
		}
		catch(MySocketExcep& e)
		{
			EXPECT_EQ(e.what(), PlatformUtils::getErrorStringForCode(ECONNRESET));
			EXPECT_EQ(e.excepType(), MySocketExcep::Other);
		}
	}

	// A socket without a handle cannot be waited on.
	try
	{
		c.client->readable(0.0);
		ADD_FAILURE() << "no exception";
	}
	catch(MySocketExcep& e)
	{
		EXPECT_EQ(e.what(), "select failed: " + PlatformUtils::getErrorStringForCode(EBADF));
	}
}

// A wait that another thread can end through a descriptor of its own (an eventfd): data on
// the socket still wins, and the descriptor is left as it is.
TEST_F(MySocketTest, ReadableUnlessWoken)
{
	Connection c("127.0.0.1", "127.0.0.1");
	const int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
	ASSERT_GE(wake, 0);
	const uint64_t one = 1;
	uint64_t count = 0;

	// Not woken: as readable.
	EXPECT_FALSE(c.server->readableUnlessWoken(0.05, wake));
	EXPECT_FALSE(c.server->readableUnlessWoken(0.05, -1));

	// Woken from another thread while waiting, nothing to read: the wait ends, false.
	std::thread waker([&] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); EXPECT_EQ(::write(wake, &one, sizeof(one)), 8); });
	TestClock::time_point start = TestClock::now();
	EXPECT_FALSE(c.server->readableUnlessWoken(100.0, wake));
	EXPECT_LT(secondsSince(start), WAKE_UP_BOUND_S);
	waker.join();
	// Still woken (not read by the wait): the next wait ends at once too.
	EXPECT_FALSE(c.server->readableUnlessWoken(100.0, wake));

	// Data and a wake: true.
	c.client->writeUInt32(7);
	EXPECT_TRUE(c.server->readableUnlessWoken(100.0, wake));
	EXPECT_EQ(::read(wake, &count, sizeof(count)), 8);
	EXPECT_EQ(count, 1u);
	EXPECT_TRUE(c.server->readableUnlessWoken(100.0, wake));
	EXPECT_EQ(c.server->readUInt32(), 7u);
	EXPECT_FALSE(c.server->readableUnlessWoken(0.0, wake));
	::close(wake);
}


TEST_F(MySocketTest, PeerAddresses)
{
	// An IPv4 listener and client.
	{
		Connection c("127.0.0.1", "127.0.0.1");
		EXPECT_EQ(c.server->getOtherEndIPAddress().toString(), "127.0.0.1");
		EXPECT_EQ(c.server->getOtherEndPort(), c.client->getLocalPort());
		EXPECT_EQ(c.client->getOtherEndIPAddress().toString(), "127.0.0.1");
		EXPECT_EQ(c.client->getOtherEndPort(), c.port);
	}

	if(!haveIPv6Sockets())
		GTEST_SKIP() << "this host makes no IPv6 sockets, so there is no dual-stack listener";

	// A dual-stack listener (limited to IPv4 loopback) sees an IPv4 client IPv4-mapped.
	{
		Connection c("::ffff:127.0.0.1", "127.0.0.1");
		const IPAddress& peer = c.server->getOtherEndIPAddress();
		EXPECT_EQ(peer.getVersion(), IPAddress::Version_6);
		EXPECT_EQ(peer.toString(), "::ffff:127.0.0.1");
		const int32_t client_port = c.client->getLocalPort();
		EXPECT_EQ(c.server->getOtherEndPort(), client_port);
		EXPECT_EQ(IPAddress::toStringWithPort(peer, client_port), "[::ffff:127.0.0.1]:" + std::to_string(client_port));
		c.client->writeUInt32(99);
		EXPECT_EQ(c.server->readUInt32(), 99u);
	}

	if(!haveIPv6Loopback())
		GTEST_SKIP() << "this host has no ::1";
	{
		Connection c("::1", "::1");
		EXPECT_EQ(c.server->getOtherEndIPAddress().toString(), "::1");
		EXPECT_EQ(IPAddress::toStringWithPort(c.client->getOtherEndIPAddress(), c.port), "[::1]:" + std::to_string(c.port));
		c.server->writeUInt64(5);
		EXPECT_EQ(c.client->readUInt64(), 5u);
	}
}

TEST_F(MySocketTest, ConnectFailures)
{
	// A port that was just free again: nobody listens on it.
	int32_t port;
	{
		MySocket probe;
		probe.bindAndListen(0, "127.0.0.1");
		port = probe.getLocalPort();
	}
	const std::string refused = PlatformUtils::getErrorStringForCode(ECONNREFUSED);
	const std::string address_text = "127.0.0.1:" + std::to_string(port);

	try
	{
		MySocket s("127.0.0.1", port);
		ADD_FAILURE() << "connected";
	}
	catch(MySocketExcep& e)
	{
		EXPECT_EQ(e.what(), "Could not connect to '127.0.0.1' (" + address_text + "): " + refused);
		EXPECT_EQ(e.excepType(), MySocketExcep::ConnectFailed);
	}

	// Without a host name the message names the address alone.
	MySocket s;
	try
	{
		s.connectToAddress(IPAddress("127.0.0.1"), "", port);
		ADD_FAILURE() << "connected";
	}
	catch(MySocketExcep& e)
	{
		EXPECT_EQ(e.what(), "Could not connect to " + address_text + ": " + refused);
		EXPECT_EQ(e.excepType(), MySocketExcep::ConnectFailed);
	}

	// A port outside 16 bits is refused rather than cut to another port.
	try
	{
		MySocket t("127.0.0.1", 65536 + port);
		ADD_FAILURE() << "connected";
	}
	catch(MySocketExcep& e)
	{
		EXPECT_EQ(e.what(), "Could not connect to '127.0.0.1' (127.0.0.1:" + std::to_string(65536 + port) + "): invalid port");
		EXPECT_EQ(e.excepType(), MySocketExcep::ConnectFailed);
	}

	// No connecting without the library started.
	Networking::destroyInstance();
	try
	{
		MySocket t("127.0.0.1", port);
		ADD_FAILURE() << "connected";
	}
	catch(MySocketExcep& e)
	{
		EXPECT_EQ(e.what(), "Networking not inited or destroyed.");
		EXPECT_EQ(e.excepType(), MySocketExcep::Other);
	}
}

TEST_F(MySocketTest, ListenFailures)
{
	MySocket first;
	first.bindAndListen(0, "127.0.0.1");
	const int32_t port = first.getLocalPort();

	// A port in use may come free; an address that is not this host's never does: its kind says so.
	const struct { std::string address; int32_t port; std::string text; MySocketExcep::ExcepType kind; } cases[] = {
		{ "127.0.0.1", port, "Failed to bind to address 127.0.0.1, port " + std::to_string(port) + ": " + PlatformUtils::getErrorStringForCode(EADDRINUSE),
			MySocketExcep::Other },
		// An address of the documentation range, which this host does not have.
		{ "203.0.113.7", 0, "Failed to bind to address 203.0.113.7, port 0: " + PlatformUtils::getErrorStringForCode(EADDRNOTAVAIL),
			MySocketExcep::AddressNotAvailable },
	};
	for(const auto& c : cases)
	{
		MySocket second;
		try
		{
			second.bindAndListen(c.port, c.address);
			ADD_FAILURE() << "bound " << c.address;
		}
		catch(MySocketExcep& e)
		{
			EXPECT_EQ(e.what(), c.text);
			EXPECT_EQ(e.excepType(), c.kind) << c.address;
		}
	}

	// Listening again replaces the old handle.
	first.bindAndListen(0, "127.0.0.1");
	const int32_t new_port = first.getLocalPort();
	MySocket client("127.0.0.1", new_port);
	MySocketRef accepted = first.acceptConnection();
	EXPECT_EQ(accepted->getOtherEndPort(), client.getLocalPort());
	accepted->ungracefulShutdown();
}

// A listener restarted at once (a master killed and started again) binds its port although
// the connections it closed first still linger in TIME_WAIT there.
TEST_F(MySocketTest, PortOfAnEndedListenerIsBoundAgainAtOnce)
{
	int32_t port;
	{
		Connection c;
		port = c.port;
		c.server->ungracefulShutdown(); // the listener's side closes first: its port holds the TIME_WAIT
		char b;
		EXPECT_EQ(c.client->readSomeBytes(&b, 1), 0u);
		c.listener->ungracefulShutdown();
	}
	MySocket again;
	again.bindAndListen(port, "127.0.0.1");
	EXPECT_EQ(again.getLocalPort(), port);
}

// A peer that stops sending or reading fails the call after the time limit, and the close of a
// connection whose peer keeps it open does not wait for the peer.
TEST_F(MySocketTest, TimeLimitsEndStalledTransfersAndCloses)
{
	Connection c;
	c.server->setTimeLimit(0.2);
	const TestClock::time_point start = TestClock::now();
	try
	{
		c.server->readInt32();
		ADD_FAILURE() << "read returned";
	}
	catch(MySocketExcep& e)
	{
		EXPECT_EQ(std::string(e.what()), "Read failed: timed out");
		EXPECT_EQ(e.excepType(), MySocketExcep::Other);
	}
	EXPECT_LT(secondsSince(start), WAKE_UP_BOUND_S);

	// The client never reads: the send buffers fill and the write stalls.
	std::vector<char> big(64 << 20);
	try
	{
		c.server->writeData(big.data(), big.size());
		ADD_FAILURE() << "write returned";
	}
	catch(MySocketExcep& e)
	{
		EXPECT_EQ(std::string(e.what()), "write failed: timed out");
	}

	// The client's end goes while the accepted end stays open and silent.
	const TestClock::time_point close_start = TestClock::now();
	c.client = MySocketRef();
	EXPECT_LT(secondsSince(close_start), WAKE_UP_BOUND_S);
}

// A signal that interrupts a blocked receive (as a stop and continue of the process does to one
// with a time limit) is no failure: the receive goes on.
TEST_F(MySocketTest, InterruptedReceiveGoesOn)
{
	struct sigaction action, previous;
	std::memset(&action, 0, sizeof(action));
	action.sa_handler = [](int) {};
	sigemptyset(&action.sa_mask);
	action.sa_flags = 0; // no restart: the receive returns EINTR
	ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

	Connection c;
	c.server->setTimeLimit(WAKE_UP_BOUND_S * 4);
	std::promise<pthread_t> reader_thread;
	std::future<int32_t> value = std::async(std::launch::async, [&]() {
		reader_thread.set_value(pthread_self());
		return c.server->readInt32();
	});
	const pthread_t reader = reader_thread.get_future().get();
	for(int i = 0; i < 5; ++i)
	{
		std::this_thread::sleep_for(std::chrono::milliseconds(20)); // most land while it waits in recv
		pthread_kill(reader, SIGUSR1);
	}
	c.client->writeInt32(1234);
	EXPECT_EQ(value.get(), 1234);
	sigaction(SIGUSR1, &previous, nullptr);
}

TEST_F(MySocketTest, UngracefulShutdownEndsBlockedCalls)
{
	// A blocked accept ends with kind Interrupted, which listeners take as a stop on purpose.
	{
		MySocket listener;
		listener.bindAndListen(0, "127.0.0.1");
		std::future<MySocketExcep> accepting = std::async(std::launch::async, [&] {
			try
			{
				listener.acceptConnection();
				return MySocketExcep("accepted");
			}
			catch(MySocketExcep& e)
			{
				return e;
			}
		});
		std::this_thread::sleep_for(std::chrono::milliseconds(50)); // most likely blocked by now; either way works
		const TestClock::time_point start = TestClock::now();
		listener.ungracefulShutdown();
		ASSERT_EQ(accepting.wait_for(std::chrono::duration<double>(WAKE_UP_BOUND_S)), std::future_status::ready);
		EXPECT_LT(secondsSince(start), WAKE_UP_BOUND_S);
		const MySocketExcep e = accepting.get();
		EXPECT_EQ(e.excepType(), MySocketExcep::Interrupted) << e.what();
		EXPECT_EQ(e.what().rfind("accept failed: ", 0), 0u) << e.what();
	}

	// A blocked read ends too.
	{
		Connection c("127.0.0.1", "127.0.0.1");
		std::future<std::string> reading = std::async(std::launch::async, [&] {
			try
			{
				c.server->readInt32();
				return std::string("read a value");
			}
			catch(MySocketExcep& e)
			{
				return e.what();
			}
		});
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
		const TestClock::time_point start = TestClock::now();
		c.server->ungracefulShutdown();
		ASSERT_EQ(reading.wait_for(std::chrono::duration<double>(WAKE_UP_BOUND_S)), std::future_status::ready);
		EXPECT_LT(secondsSince(start), WAKE_UP_BOUND_S);
		EXPECT_NE(reading.get(), "read a value");
	}
}

TEST_F(MySocketTest, WritingToAVanishedPeerRaisesAndTheProcessLives)
{
	// The default action of SIGPIPE ends the process: the write must not raise it.
	struct sigaction default_action = {};
	default_action.sa_handler = SIG_DFL;
	sigemptyset(&default_action.sa_mask);
	struct sigaction before;
	sigaction(SIGPIPE, &default_action, &before);

	Connection c("127.0.0.1", "127.0.0.1");
	c.server->ungracefulShutdown();

	// The first writes may still be taken by the system; the peer's reset fails a later one.
	const std::vector<unsigned char> block(65536, 7);
	std::string message;
	MySocketExcep::ExcepType kind = MySocketExcep::ConnectFailed;
	for(int i = 0; i < 1000 && message.empty(); ++i)
	{
		try
		{
			c.client->writeData(block.data(), block.size());
		}
		catch(MySocketExcep& e)
		{
			message = e.what();
			kind = e.excepType();
		}
	}
	sigaction(SIGPIPE, &before, nullptr);

	EXPECT_EQ(message.rfind("write failed: ", 0), 0u) << message;
	EXPECT_EQ(kind, MySocketExcep::Other);
}

TEST_F(MySocketTest, SocketOptions)
{
	Connection c("127.0.0.1", "127.0.0.1");
	const int h = c.client->getSocketHandle();
	const auto option = [&](int level, int name) {
		int value = -1;
		socklen_t len = sizeof(value);
		EXPECT_EQ(getsockopt(h, level, name, &value, &len), 0);
		return value;
	};

	c.client->setNoDelayEnabled(true);
	EXPECT_NE(option(IPPROTO_TCP, TCP_NODELAY), 0);
	c.client->setNoDelayEnabled(false);
	EXPECT_EQ(option(IPPROTO_TCP, TCP_NODELAY), 0);

	c.client->enableTCPKeepAlive(5.0f);
	EXPECT_NE(option(SOL_SOCKET, SO_KEEPALIVE), 0);
	EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPIDLE), 5);
	EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPINTVL), 1);
	EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPCNT), 10);
	c.client->enableTCPKeepAlive(0.5f); // the system's whole seconds: at least 1
	EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPIDLE), 1);

	c.client->setAddressReuseEnabled(true);
	EXPECT_NE(option(SOL_SOCKET, SO_REUSEADDR), 0);
	c.client->setAddressReuseEnabled(false);
	EXPECT_EQ(option(SOL_SOCKET, SO_REUSEADDR), 0);

	// On a socket without a handle each option fails with its own text.
	MySocket none;
	const std::string bad_handle = PlatformUtils::getErrorStringForCode(EBADF);
	const std::pair<std::function<void()>, std::string> failures[] = {
		{ [&] { none.setNoDelayEnabled(true); }, "setsockopt failed, error: " + bad_handle },
		{ [&] { none.enableTCPKeepAlive(5.0f); }, "WSAIoctl failed, error: " + bad_handle },
		{ [&] { none.setAddressReuseEnabled(true); }, "setsockopt failed to set SO_REUSEADDR, error: " + bad_handle },
	};
	for(const auto& f : failures)
	{
		try
		{
			f.first();
			ADD_FAILURE() << "no exception for " << f.second;
		}
		catch(MySocketExcep& e)
		{
			EXPECT_EQ(e.what(), f.second);
			EXPECT_EQ(e.excepType(), MySocketExcep::Other);
		}
	}
}

TEST(Networking, HostNameIsTheSystems)
{
	Networking::createInstance();
	char expected[256] = {};
	ASSERT_EQ(gethostname(expected, sizeof(expected) - 1), 0);
	EXPECT_EQ(Networking::getInstance().getHostName(), std::string(expected));
	Networking::destroyInstance();
	EXPECT_TRUE(Networking::isNull());
}
