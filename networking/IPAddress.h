#pragma once

#include <cstdint>
#include <string>

struct sockaddr;

// An IPv4 or IPv6 address as a value. An IPv4 address sits in the first 4 bytes, in network
// order.
class IPAddress
{
public:
	enum Version
	{
		Version_4,
		Version_6
	};

	// 0.0.0.0
	IPAddress();
	// From a socket address: AF_INET gives IPv4, any other family the 16 bytes of an IPv6 one.
	explicit IPAddress(const sockaddr& sock_addr);
	// From numeric text: text with a colon is IPv6, other text IPv4. Throws NetworkingExcep
	// "Invalid IP address string '<text>'".
	explicit IPAddress(const std::string& numeric_text);

	Version getVersion() const { return version; }
	const unsigned char* getBytes() const { return address; }

	// The numeric form. Throws NetworkingExcep "inet_ntop failed: ...".
	const std::string toString() const;

	// "10.0.0.5:7777", or "[::1]:7777" for an IPv6 address.
	static const std::string toStringWithPort(const IPAddress& address, int32_t port);

	bool operator==(const IPAddress& other) const;
	bool operator!=(const IPAddress& other) const { return !(*this == other); }

private:
	unsigned char address[16];
	Version version;
};
