#include "networking/UDPSocket.h"
#include "networking/DiscoveryTestUtils.h"

#include "networking/Networking.h"
#include "networking/Packet.h"
#include "core/PlatformUtils.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace
{

using DiscoveryTest::Datagram;
using DiscoveryTest::receive;
using TestUtils::waitUntil;

std::string udpError(const std::function<void()>& f)
{
	return TestUtils::messageOf<UDPSocketExcep>(f);
}

const IPAddress loopback("127.0.0.1");

// A non-blocking socket on a loopback port chosen by the system.
std::unique_ptr<UDPSocket> boundSocket()
{
	std::unique_ptr<UDPSocket> s(new UDPSocket());
	s->setBlocking(false);
	s->bindToPort(0, loopback);
	return s;
}

class UDPSocketTest : public testing::Test
{
protected:
	void SetUp() override { Networking::createInstance(); }
	void TearDown() override { Networking::destroyInstance(); }
};

} // namespace


TEST(Packet, BigEndianIntegersAndReadsPastTheEnd)
{
	Packet p;
	p.writeInt32(1337);
	p.writeInt32(-2);
	p.writeData("xyz", 3);
	EXPECT_EQ(std::vector<unsigned char>({ 0, 0, 5, 57, 0xFF, 0xFF, 0xFF, 0xFE, 'x', 'y', 'z' }), p.getData());

	EXPECT_EQ(1337, p.readInt32());
	EXPECT_EQ(-2, p.readInt32());
	// Three bytes left: the read fails and the index stays, each time.
	for(int i = 0; i < 2; ++i)
		EXPECT_EQ("read past end of packet.", TestUtils::messageOf<NetworkingExcep>([&] { p.readInt32(); }));

	for(size_t size = 0; size < 4; ++size)
	{
		const unsigned char bytes[3] = { 1, 2, 3 };
		Packet short_packet(bytes, size);
		EXPECT_EQ("read past end of packet.", TestUtils::messageOf<NetworkingExcep>([&] { short_packet.readInt32(); })) << size;
	}
	const unsigned char received[5] = { 0x80, 0, 0, 1, 9 };
	Packet r(received, 5);
	EXPECT_EQ((int32_t)0x80000001, r.readInt32());
}


TEST_F(UDPSocketTest, DatagramsBetweenLoopbackSockets)
{
	std::unique_ptr<UDPSocket> receiver = boundSocket();
	std::unique_ptr<UDPSocket> sender = boundSocket();
	ASSERT_NE(0, receiver->getBoundPort());
	ASSERT_NE(receiver->getBoundPort(), sender->getBoundPort());

	// Nothing waiting: 0 at once.
	UDPSocket::ReceiveBuffer buffer;
	IPAddress from;
	int32_t from_port = -1;
	EXPECT_EQ(0u, receiver->readPacket(buffer, from, from_port));

	Packet p;
	p.writeInt32(1234);
	p.writeInt32(7777);
	sender->sendPacket(p, loopback, receiver->getBoundPort());
	const Datagram d = receive(*receiver);
	EXPECT_EQ(p.getData(), d.bytes);
	EXPECT_EQ("127.0.0.1", d.sender.toString());
	EXPECT_EQ(sender->getBoundPort(), d.senderPort);

	// One datagram per read, in order; an unbound sender gets a port of its own.
	UDPSocket unbound;
	for(int32_t i = 0; i < 3; ++i)
	{
		Packet q;
		q.writeInt32(i);
		unbound.sendPacket(q, loopback, receiver->getBoundPort());
	}
	for(unsigned char i = 0; i < 3; ++i)
	{
		const Datagram e = receive(*receiver);
		EXPECT_EQ(std::vector<unsigned char>({ 0, 0, 0, i }), e.bytes);
		EXPECT_NE(0, e.senderPort);
	}

	// A datagram longer than the buffer is cut to it.
	Packet big;
	std::vector<unsigned char> bytes(3000);
	for(size_t i = 0; i < bytes.size(); ++i)
		bytes[i] = (unsigned char)(i * 7);
	big.writeData(bytes.data(), bytes.size());
	sender->sendPacket(big, loopback, receiver->getBoundPort());
	EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + UDPSocket::MAX_DATAGRAM_SIZE), receive(*receiver).bytes);
}


TEST_F(UDPSocketTest, Failures)
{
	std::unique_ptr<UDPSocket> held = boundSocket();
	const uint16_t port = held->getBoundPort();
	UDPSocket s;
	EXPECT_EQ("Error binding socket to port " + std::to_string(port) + ": " + PlatformUtils::getErrorStringForCode(EADDRINUSE),
		udpError([&] { s.bindToPort(port, loopback); }));
	// Every interface includes the loopback one.
	EXPECT_EQ("Error binding socket to port " + std::to_string(port) + ": " + PlatformUtils::getErrorStringForCode(EADDRINUSE),
		udpError([&] { s.bindToPort(port); }));
	EXPECT_EQ(0, s.getBoundPort());
	EXPECT_EQ("Error binding socket to port 0: " + PlatformUtils::getErrorStringForCode(EAFNOSUPPORT),
		udpError([&] { s.bindToPort(0, IPAddress("::1")); }));

	Packet p;
	p.writeInt32(1);
	const std::string send_failed = "error while sending bytes over socket: ";
	EXPECT_EQ(send_failed + PlatformUtils::getErrorStringForCode(EAFNOSUPPORT), udpError([&] { s.sendPacket(p, IPAddress("::1"), port); }));
	for(int32_t bad_port : { 0, -1, 65536, 65536 + (int32_t)port })
		EXPECT_EQ(send_failed + "invalid port " + std::to_string(bad_port), udpError([&] { s.sendPacket(p, loopback, bad_port); }));

	Networking::destroyInstance();
	EXPECT_EQ("Networking not inited or destroyed.", udpError([&] { UDPSocket after; }));
	Networking::createInstance();
}


// The system may report that an earlier datagram found no receiver on the next read. That is
// the peer's state, not the socket's: the read gives nothing and the socket keeps working.
TEST_F(UDPSocketTest, UnreachablePeerIsNoReadError)
{
	std::unique_ptr<UDPSocket> s = boundSocket();
	// Ask for such reports on this unconnected socket too (Linux gives them only then).
	const int on = 1;
	ASSERT_EQ(0, setsockopt(s->getSocketHandle(), IPPROTO_IP, IP_RECVERR, &on, sizeof(on)));

	uint16_t closed_port;
	{
		std::unique_ptr<UDPSocket> gone = boundSocket();
		closed_port = gone->getBoundPort();
	}
	Packet p;
	p.writeInt32(1337);
	s->sendPacket(p, loopback, closed_port);

	pollfd pfd;
	pfd.fd = s->getSocketHandle();
	pfd.events = 0;
	ASSERT_TRUE(waitUntil([&] { pfd.revents = 0; return ::poll(&pfd, 1, 0) == 1 && (pfd.revents & POLLERR); }));

	UDPSocket::ReceiveBuffer buffer;
	IPAddress from;
	int32_t from_port = -1;
	EXPECT_EQ(0u, s->readPacket(buffer, from, from_port));

	std::unique_ptr<UDPSocket> other = boundSocket();
	other->sendPacket(p, loopback, s->getBoundPort());
	EXPECT_EQ(p.getData(), receive(*s).bytes);
}


// The address datagrams to a destination leave from: loopback for any loopback address (the
// slave's reply socket is bound there, not on every interface), none for what no route takes.
TEST_F(UDPSocketTest, LocalAddressTowardsADestination)
{
	EXPECT_EQ("127.0.0.1", UDPSocket::localAddressTowards(IPAddress("127.0.0.1"), 7776).toString());
	EXPECT_EQ("127.0.0.1", UDPSocket::localAddressTowards(IPAddress("127.255.255.255"), 7776).toString());
	EXPECT_EQ("0.0.0.0", UDPSocket::localAddressTowards(IPAddress("127.0.0.1"), 0).toString());
	EXPECT_EQ("0.0.0.0", UDPSocket::localAddressTowards(IPAddress("::1"), 7776).toString());
}
