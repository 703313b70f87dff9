#pragma once

#include <cstdint>
#include <string>

class ArgumentParser;

struct HostnameAndPort
{
	std::string hostname;
	int32_t port;
};

// Splits "host", "host:port", "[ipv6]", "[ipv6]:port" or a bare IPv6 address (more than one
// colon, never with a port). The port is 0 where none is given, where it has no digits or
// does not fit in an int32; otherwise the optionally signed digits after the colon, up to
// the first other character. An opening bracket without a closing one gives "" and 0.
HostnameAndPort parseHostnameAndPort(const std::string& s);

// The same, with default_port in place of a port of 0.
HostnameAndPort parseHostnameAndPort(int32_t default_port, const std::string& s);

// The master named by the option "-h" (its first value), with 7777 in place of a missing or 0
// port; the empty host and 7777 when the option is absent.
HostnameAndPort getMasterHostnameAndPort(const ArgumentParser& args);
