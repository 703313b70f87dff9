/*
 * Converts between socket addresses, numeric text and a 16-byte array with a version beside it.
 * Each constructor zeroes the whole array before filling it, because equality compares all 16
 * bytes even for IPv4, which sets just 4. The version then selects the address family when the
 * bytes are turned back into text.
 */
#include "networking/IPAddress.h"

#include "networking/Networking.h"
#include "core/PlatformUtils.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

IPAddress::IPAddress()
:	version(Version_4)
{
	std::memset(address, 0, sizeof(address));
}

IPAddress::IPAddress(const sockaddr& sock_addr)
{
	std::memset(address, 0, sizeof(address));
	if(sock_addr.sa_family == AF_INET)
	{
		version = Version_4;
		std::memcpy(address, &((const sockaddr_in&)sock_addr).sin_addr, 4);
	}
	else
	{
		version = Version_6;
		// The cast reads beyond a plain sockaddr, so for a family other than AF_INET the caller's
		// object must be as large as a sockaddr_in6.
		std::memcpy(address, &((const sockaddr_in6&)sock_addr).sin6_addr, 16);
	}
}

IPAddress::IPAddress(const std::string& numeric_text)
{
	std::memset(address, 0, sizeof(address));
	// No name lookup happens: "render1" has no colon, is tried as IPv4 and is rejected.
	const bool is_v6 = numeric_text.find(':') != std::string::npos;
	version = is_v6 ? Version_6 : Version_4;
	const int res = inet_pton(is_v6 ? AF_INET6 : AF_INET, numeric_text.c_str(), address);
	// inet_pton returns 0 for malformed text and -1 for an unsupported family; only the latter
	// sets errno, so only it reports the system error.
	if(res == 0)
		throw NetworkingExcep("Invalid IP address string '" + numeric_text + "'");
	if(res < 0)
		throw NetworkingExcep("inet_pton failed: " + PlatformUtils::getLastErrorString());
}

const std::string IPAddress::toString() const
{
	char buf[65];
	if(!inet_ntop(version == Version_4 ? AF_INET : AF_INET6, address, buf, sizeof(buf)))
		throw NetworkingExcep("inet_ntop failed: " + PlatformUtils::getLastErrorString());
	return std::string(buf);
}

const std::string IPAddress::toStringWithPort(const IPAddress& address, int32_t port)
{
	if(address.version == Version_4)
		return address.toString() + ":" + std::to_string(port);
	// The brackets keep the port's colon apart from those of the address, and parseHostnameAndPort
	// reads this form back.
	return "[" + address.toString() + "]:" + std::to_string(port);
}

bool IPAddress::operator==(const IPAddress& other) const
{
	return version == other.version && std::memcmp(address, other.address, sizeof(address)) == 0;
}
