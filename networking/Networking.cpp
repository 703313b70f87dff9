/*
 * Asks the operating system for the host name on each call, through a fixed stack buffer, and
 * keeps no copy.
 */
#include "networking/Networking.h"

#include "core/PlatformUtils.h"

#include <unistd.h>

Networking::Networking()
{}

Networking::~Networking()
{}

const std::string Networking::getHostName()
{
	char buf[256];
	if(gethostname(buf, sizeof(buf)) != 0)
		throw NetworkingExcep("gethostname failed: " + PlatformUtils::getLastErrorString());
	buf[sizeof(buf) - 1] = '\0'; // a truncated name need not be terminated
	return std::string(buf);
}
