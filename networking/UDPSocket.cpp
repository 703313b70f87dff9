/*
 * Wraps one IPv4 datagram socket, which the constructor opens and the destructor closes. Addresses
 * and ports are checked before they go into a sockaddr_in, with the port in network byte order.
 * Sending needs no earlier bind, since the system then picks a local port. Reading treats a few
 * system errors as "nothing arrived", so a polling caller sees exceptions only for other failures.
 */
#include "networking/UDPSocket.h"

#include "networking/Networking.h"
#include "networking/Packet.h"
#include "core/PlatformUtils.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace
{

std::string errorText(int code)
{
	return PlatformUtils::getErrorStringForCode(code);
}

} // namespace


UDPSocket::UDPSocket()
:	handle(-1),
	boundPort(0)
{
	if(Networking::isNull())
		throw UDPSocketExcep("Networking not inited or destroyed.");
	// Close-on-exec keeps the descriptor out of programs this process starts, which could
	// otherwise hold the port after the socket is closed here.
	handle = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	if(handle == -1)
		throw UDPSocketExcep("could not create a socket");
}

UDPSocket::~UDPSocket()
{
	if(handle != -1)
	{
		::shutdown(handle, SHUT_WR); // fails harmlessly on an unconnected socket
		::close(handle);
	}
}

void UDPSocket::bindToPort(uint16_t port, const IPAddress& address)
{
	// Takes the error code as an argument, so errno is read before building the message can change
	// it.
	const auto bindFailed = [&](int err) {
		return UDPSocketExcep("Error binding socket to port " + std::to_string(port) + ": " + errorText(err));
	};
	if(address.getVersion() != IPAddress::Version_4)
		throw bindFailed(EAFNOSUPPORT);

	sockaddr_in a;
	std::memset(&a, 0, sizeof(a));
	a.sin_family = AF_INET;
	a.sin_port = htons(port);
	std::memcpy(&a.sin_addr, address.getBytes(), 4);
	if(::bind(handle, (const sockaddr*)&a, sizeof(a)) != 0)
		throw bindFailed(errno);

	// Set only after a successful bind, so a failed one leaves the earlier value.
	boundPort = port;
	if(port == 0)
	{
		// For port 0 the system chose the port, so ask which one; if that fails, boundPort stays
		// 0.
		sockaddr_in bound;
		socklen_t len = sizeof(bound);
		if(::getsockname(handle, (sockaddr*)&bound, &len) == 0)
			boundPort = ntohs(bound.sin_port);
	}
}

IPAddress UDPSocket::localAddressTowards(const IPAddress& address, int32_t port)
{
	if(address.getVersion() != IPAddress::Version_4 || port < 1 || port > 65535)
		return IPAddress();
	UDPSocket probe;
	// Without this, connecting to a broadcast address is refused and the result would be 0.0.0.0.
	probe.enableBroadcast();
	sockaddr_in a;
	std::memset(&a, 0, sizeof(a));
	a.sin_family = AF_INET;
	a.sin_port = htons((uint16_t)port);
	std::memcpy(&a.sin_addr, address.getBytes(), 4);
	// Connecting a datagram socket sends nothing: it only picks the route and source address.
	if(::connect(probe.handle, (const sockaddr*)&a, sizeof(a)) != 0)
		return IPAddress();
	sockaddr_in local;
	socklen_t len = sizeof(local);
	if(::getsockname(probe.handle, (sockaddr*)&local, &len) != 0)
		return IPAddress();
	return IPAddress((const sockaddr&)local);
}

void UDPSocket::setBlocking(bool blocking)
{
	const int flags = ::fcntl(handle, F_GETFL, 0);
	// Changes only O_NONBLOCK and writes the other status flags back as they were.
	if(flags == -1 || ::fcntl(handle, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK)) == -1)
		throw UDPSocketExcep("setBlocking() failed. Error code: " + PlatformUtils::getLastErrorString());
}

void UDPSocket::enableBroadcast()
{
	const int on = 1;
	(void)::setsockopt(handle, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
}

void UDPSocket::sendPacket(const Packet& packet, const IPAddress& address, int32_t port)
{
	const std::string failed = "error while sending bytes over socket: ";
	if(address.getVersion() != IPAddress::Version_4)
		throw UDPSocketExcep(failed + errorText(EAFNOSUPPORT));
	// A port that does not fit would otherwise be cut to 16 bits and reach another service.
	if(port < 1 || port > 65535)
		throw UDPSocketExcep(failed + "invalid port " + std::to_string(port));

	sockaddr_in a;
	std::memset(&a, 0, sizeof(a));
	a.sin_family = AF_INET;
	a.sin_port = htons((uint16_t)port);
	std::memcpy(&a.sin_addr, address.getBytes(), 4);

	const std::vector<unsigned char>& data = packet.getData();
	const ssize_t sent = ::sendto(handle, data.data(), data.size(), MSG_NOSIGNAL, (const sockaddr*)&a, sizeof(a));
	if(sent < 0)
		throw UDPSocketExcep(failed + PlatformUtils::getLastErrorString());
	// A datagram goes out whole or not at all, so a short count is an error and the rest is not
	// sent separately.
	if((size_t)sent != data.size())
		throw UDPSocketExcep("error: could not get all bytes in one packet.");
}

size_t UDPSocket::readPacket(ReceiveBuffer& buffer, IPAddress& sender_address, int32_t& sender_port)
{
	sockaddr_storage from;
	std::memset(&from, 0, sizeof(from));
	socklen_t from_len = sizeof(from);
	// One call takes one datagram; bytes beyond the buffer are dropped, not kept for the next
	// read.
	const ssize_t got = ::recvfrom(handle, buffer.data(), buffer.size(), 0, (sockaddr*)&from, &from_len);
	if(got < 0)
	{
		// Saved first, because later calls may overwrite errno.
		const int err = errno;
		// ECONNREFUSED: an ICMP port-unreachable answer to an earlier send, reported once.
		if(err == EAGAIN || err == EWOULDBLOCK || err == ECONNREFUSED || err == EINTR)
			return 0;
		throw UDPSocketExcep("error while reading from socket: error code == " + errorText(err));
	}
	// Reached only when a datagram arrived; the early return of 0 leaves both sender arguments
	// untouched. An empty datagram also returns 0, but sets them.
	sender_address = IPAddress((const sockaddr&)from);
	sender_port = from.ss_family == AF_INET ? ntohs(((const sockaddr_in&)from).sin_port) : ntohs(((const sockaddr_in6&)from).sin6_port);
	return (size_t)got;
}
