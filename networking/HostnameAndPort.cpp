/*
 * The one-argument parser splits the text and reports port 0 whenever it finds no usable number.
 * The other two functions build on that 0 and replace it with a default, so a port written as 0
 * cannot be told from a missing one. No host is looked up and no port range is checked here:
 * callers can get an empty host, a negative port or one above 65535.
 */
#include "networking/HostnameAndPort.h"

#include "core/ArgumentParser.h"
#include "core/Parser.h"

namespace
{

int32_t parsePort(const std::string& s, size_t start)
{
	// Text that ends in its colon arrives here with start equal to the size, 8 for "render1:".
	if(start >= s.size())
		return 0;
	Parser parser(s.data() + start, s.size() - start);
	int32_t port = 0;
	if(!parser.parseInt(port))
		return 0;
	return port;
}

} // namespace

HostnameAndPort parseHostnameAndPort(const std::string& s)
{
	HostnameAndPort result{std::string(), 0};

	if(!s.empty() && s[0] == '[')
	{
		const size_t close = s.find(']', 1);
		if(close == std::string::npos)
			return result;
		// For "[::1]:8000" close is 4, so the host is the 3 characters from index 1 and the port
		// starts at index 6.
		result.hostname = s.substr(1, close - 1);
		if(close + 1 < s.size() && s[close + 1] == ':')
			result.port = parsePort(s, close + 2);
		return result;
	}

	const size_t colon = s.find(':');
	if(colon != std::string::npos && s.find(':', colon + 1) != std::string::npos)
	{
		result.hostname = s; // a bare IPv6 address has no room for a port
		return result;
	}

	// Without a colon, colon is npos and substr takes the whole text.
	result.hostname = s.substr(0, colon);
	if(colon != std::string::npos)
		result.port = parsePort(s, colon + 1);
	return result;
}

HostnameAndPort parseHostnameAndPort(int32_t default_port, const std::string& s)
{
	HostnameAndPort result = parseHostnameAndPort(s);
	if(result.port == 0)
		result.port = default_port;
	return result;
}

HostnameAndPort getMasterHostnameAndPort(const ArgumentParser& args)
{
	const int32_t default_port = 7777;
	if(!args.isArgPresent("-h"))
		return HostnameAndPort{std::string(), default_port};
	return parseHostnameAndPort(default_port, args.getArgStringValue("-h"));
}
