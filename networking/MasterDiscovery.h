#pragma once

// Render slaves find render masters by UDP: a slave sends a request to a broadcast address,
// each master that takes it replies with the port on which it accepts slaves.
//
// Request, slave to master, 16 bytes: int32 REQUEST_MAGIC, int32 the slave's reply port, two
// int32 of a request id the slave chose at random. Reply, master to slave, 16 bytes: int32
// REPLY_MAGIC, int32 the master's TCP port, the request's id; it leaves from the port the
// request went to and goes to the request's source address at the reply port the request
// names. A slave takes only replies that carry the id of one of its last requests. Integers
// are big-endian; bytes after the first 16 are ignored.
// Older slaves send 8-byte requests without an id: they get 8-byte replies, as before.

#include "networking/IPAddress.h"
#include "core/ThreadMessage.h"

#include <cstddef>
#include <cstdint>
#include <string>

class Settings;

namespace MasterDiscovery
{

const int32_t REQUEST_MAGIC = 1337;
const int32_t REPLY_MAGIC = 1234;
const int32_t NUM_REPLY_PORTS = 10;
const size_t REQUEST_SIZE_WITHOUT_ID = 8;
const size_t SIZE_WITH_ID = 16;

} // namespace MasterDiscovery


// Where discovery requests go and where their replies come back.
struct DiscoveryConfig
{
	std::string broadcastAddress = "255.255.255.255"; // numeric IPv4, where slaves send requests
	int32_t port = 7776;           // masters take requests here (0 in tests: one the system chooses)
	int32_t firstReplyPort = 7100; // a slave binds the first free of this and the nine after it
	// The address a master takes requests on: "127.0.0.1" keeps it to this host, "::" or
	// "0.0.0.0" takes every interface; the master's network_listen_address, so a master is only
	// found where it serves.
	std::string listenAddress = "127.0.0.1";

	static DiscoveryConfig fromSettings(const Settings& settings);

	// listenAddress as the IPv4 address to bind ("::" gives 0.0.0.0). Throws NetworkingExcep
	// for text that is no numeric address; an IPv6 address other than "::" is returned as it
	// is, which an IPv4 socket then refuses to bind.
	IPAddress listenIPv4Address() const;
};


// A render master answered a discovery request. Posted to every thread of the slave's
// manager; the address is only where to connect, nothing else is taken from the reply.
class MasterDiscoveredMessage : public ThreadMessage
{
public:
	MasterDiscoveredMessage(const std::string& address_, int32_t port_) : address(address_), port(port_) {}

	const std::string debugName() const override { return "MasterDiscoveredMessage"; }

	std::string address; // numeric IPv4, e.g. "192.168.1.20"
	int32_t port;        // the master's TCP port
};
