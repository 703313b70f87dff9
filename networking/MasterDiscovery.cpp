/*
 * Copies the discovery fields out of the settings unchecked; the listen address stays text until
 * listenIPv4Address parses it, so bad text throws there.
 */
#include "networking/MasterDiscovery.h"

#include "scene_io/Settings.h"

#include <cstring>

DiscoveryConfig DiscoveryConfig::fromSettings(const Settings& settings)
{
	DiscoveryConfig c;
	c.broadcastAddress = settings.discovery_broadcast_address;
	c.port = settings.discovery_port;
	c.firstReplyPort = settings.discovery_reply_port;
	c.listenAddress = settings.network_listen_address;
	return c;
}

IPAddress DiscoveryConfig::listenIPv4Address() const
{
	const IPAddress a(listenAddress);
	// Past this return the address is IPv6, so the comparisons below have 16 bytes to read.
	if(a.getVersion() == IPAddress::Version_4)
		return a;

	static const unsigned char zeros[16] = {};
	static const unsigned char v4_mapped_prefix[12] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF };
	if(std::memcmp(a.getBytes(), zeros, 16) == 0)
		return IPAddress(); // every interface
	if(std::memcmp(a.getBytes(), v4_mapped_prefix, 12) == 0)
	{
		const unsigned char* b = a.getBytes() + 12;
		return IPAddress(std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." + std::to_string(b[3]));
	}
	return a;
}
