#pragma once

#include "networking/IPAddress.h"
#include "core/Exception.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

class Packet;

// Failures of datagram sockets and of the discovery threads.
class UDPSocketExcep : public Veltra::Exception
{
public:
	UDPSocketExcep(const std::string& s_) : Veltra::Exception(s_) {}
};

// An IPv4 datagram socket. Every failure throws UDPSocketExcep.
class UDPSocket
{
public:
	// Longer datagrams are cut to this size when read.
	static const size_t MAX_DATAGRAM_SIZE = 1024;
	typedef std::array<unsigned char, MAX_DATAGRAM_SIZE> ReceiveBuffer;

	// Throws "Networking not inited or destroyed." when the library is not started, "could not
	// create a socket" when the system refuses one.
	UDPSocket();
	// Shuts the sending direction, then closes.
	~UDPSocket();

	UDPSocket(const UDPSocket&) = delete;
	UDPSocket& operator=(const UDPSocket&) = delete;

	// Binds to port (0: one the system chooses) on address, an IPv4 one; the default, 0.0.0.0,
	// is every local address.
	void bindToPort(uint16_t port, const IPAddress& address = IPAddress());
	// The port bound to, 0 before.
	uint16_t getBoundPort() const { return boundPort; }

	// Switches reads to return at once when nothing waits (false) or to wait (true).
	void setBlocking(bool blocking);
	// Lets the socket send to broadcast addresses. Failure is not reported: a socket that may
	// not broadcast still sends to single hosts.
	void enableBroadcast();

	// Sends the whole packet as one datagram to an IPv4 address.
	void sendPacket(const Packet& packet, const IPAddress& address, int32_t port);

	// Takes one waiting datagram (its first MAX_DATAGRAM_SIZE bytes): returns its size and
	// its sender. Returns 0 when none waits on a non-blocking socket, and also when the
	// system reports that an earlier datagram from this socket found no receiver: that is
	// no fault of this socket, which stays bound and usable.
	size_t readPacket(ReceiveBuffer& buffer, IPAddress& sender_address, int32_t& sender_port);

	// The local IPv4 address datagrams to address:port leave from (the interface the system's
	// routes pick; broadcast addresses allowed); 0.0.0.0 when the system names none.
	static IPAddress localAddressTowards(const IPAddress& address, int32_t port);

	// The system's handle, -1 when there is none.
	int getSocketHandle() const { return handle; }

private:
	int handle;
	uint16_t boundPort;
};
