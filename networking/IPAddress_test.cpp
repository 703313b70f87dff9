/*
 * Checks address conversion and host-and-port splitting, mostly through tables whose rows hold an
 * input and its expected results. The address tests go from text and from socket structures to
 * bytes and back. The host tests run each text through the parser with and without a default port,
 * then repeat the main forms through a parsed command line. No test opens a socket or resolves a
 * name.
 */
#include "networking/IPAddress.h"

#include "networking/HostnameAndPort.h"
#include "networking/Networking.h"
#include "core/ArgumentParser.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

TEST(IPAddress, FromTextAndBack)
{
	// The canonical column is what inet_ntop writes, which can differ from the input: the run of
	// zero groups in the fourth row shrinks to "::". The last row stays IPv6 although it embeds an
	// IPv4 address.
	const struct { std::string text; IPAddress::Version version; std::string canonical; } cases[] = {
		{ "10.0.0.5", IPAddress::Version_4, "10.0.0.5" },
		{ "127.0.0.1", IPAddress::Version_4, "127.0.0.1" },
		{ "::1", IPAddress::Version_6, "::1" },
		{ "fe80:0:0:0:0:0:0:2", IPAddress::Version_6, "fe80::2" },
		{ "::ffff:10.0.0.5", IPAddress::Version_6, "::ffff:10.0.0.5" },
	};
	for(const auto& c : cases)
	{
		const IPAddress a(c.text);
		EXPECT_EQ(a.getVersion(), c.version) << c.text;
		EXPECT_EQ(a.toString(), c.canonical);
		// Parsing the canonical text must give an equal address, even where the input was spelled
		// differently.
		EXPECT_EQ(IPAddress(a.toString()), a);
	}

	// IPv4 bytes in network order at the start.
	const IPAddress v4("10.0.0.5");
	const unsigned char* b = v4.getBytes();
	EXPECT_EQ(b[0], 10);
	EXPECT_EQ(b[3], 5);

	EXPECT_EQ(IPAddress::toStringWithPort(IPAddress("10.0.0.5"), 7777), "10.0.0.5:7777");
	EXPECT_EQ(IPAddress::toStringWithPort(IPAddress("::1"), 7777), "[::1]:7777");

	// In order: empty text, too few parts, a part above 255, a host name, a digit that is not
	// hexadecimal, and too few groups without "::".
	for(const std::string bad : { "", "10.0.0", "10.0.0.256", "render1", "::g", "1:2:3" })
	{
		try
		{
			IPAddress a(bad);
			// ADD_FAILURE records the failure without throwing, so the remaining texts are still
			// tried.
			ADD_FAILURE() << "accepted '" << bad << "'";
		}
		catch(NetworkingExcep& e)
		{
			EXPECT_EQ(e.what(), "Invalid IP address string '" + bad + "'");
		}
	}
}

TEST(IPAddress, FromSocketAddress)
{
	sockaddr_in v4;
	std::memset(&v4, 0, sizeof(v4));
	v4.sin_family = AF_INET;
	v4.sin_addr.s_addr = htonl(0x0A000005);
	EXPECT_EQ(IPAddress((const sockaddr&)v4), IPAddress("10.0.0.5"));

	sockaddr_in6 v6;
	std::memset(&v6, 0, sizeof(v6));
	v6.sin6_family = AF_INET6;
	v6.sin6_addr = in6addr_loopback;
	const IPAddress a((const sockaddr&)v6);
	EXPECT_EQ(a.getVersion(), IPAddress::Version_6);
	EXPECT_EQ(a.toString(), "::1");
	// Both are loopback addresses, but different versions never compare equal.
	EXPECT_NE(a, IPAddress("127.0.0.1"));
}

TEST(HostnameAndPort, Parse)
{
	// The last two columns differ only where the parsed port is 0: -80 is kept, while 2147483648,
	// one past the int32 maximum, fails to parse and becomes 7777.
	const struct { std::string text; std::string host; int32_t port; int32_t port_with_default; } cases[] = {
		{ "render1", "render1", 0, 7777 },
		{ "render1:7000", "render1", 7000, 7000 },
		{ "render1:", "render1", 0, 7777 },
		{ "render1:0", "render1", 0, 7777 },
		{ "render1:abc", "render1", 0, 7777 },
		{ "render1:+80", "render1", 80, 80 },
		{ "render1:-80", "render1", -80, -80 },
		{ "render1:80x", "render1", 80, 80 },
		{ "render1:2147483647", "render1", 2147483647, 2147483647 },
		{ "render1:2147483648", "render1", 0, 7777 },
		{ "render1:99999999999", "render1", 0, 7777 },
		{ "render1:+", "render1", 0, 7777 },
		{ "10.0.0.5:7000", "10.0.0.5", 7000, 7000 },
		{ ":7000", "", 7000, 7000 },
		{ "[::1]:8000", "::1", 8000, 8000 },
		{ "[::1]", "::1", 0, 7777 },
		{ "[::1]8000", "::1", 0, 7777 },
		{ "[::1]:", "::1", 0, 7777 },
		{ "[fe80::2]:7000", "fe80::2", 7000, 7000 },
		{ "[::1", "", 0, 7777 },
		{ "fe80::1", "fe80::1", 0, 7777 },
		{ "::1", "::1", 0, 7777 },
		{ "", "", 0, 7777 },
	};
	for(const auto& c : cases)
	{
		const HostnameAndPort r = parseHostnameAndPort(c.text);
		EXPECT_EQ(r.hostname, c.host) << c.text;
		EXPECT_EQ(r.port, c.port) << c.text;
		const HostnameAndPort d = parseHostnameAndPort(7777, c.text);
		EXPECT_EQ(d.hostname, c.host) << c.text;
		EXPECT_EQ(d.port, c.port_with_default) << c.text;
	}
}

TEST(HostnameAndPort, MasterFromCommandLine)
{
	// The second option lets a row carry an argument while "-h" is absent.
	const ArgumentParser::SyntaxMap syntax = { { "-h", { ArgumentType_string } }, { "-n", { ArgumentType_string } } };
	const struct { std::vector<std::string> args; std::string host; int32_t port; } cases[] = {
		{ { "prog", "-h", "render1" }, "render1", 7777 },
		{ { "prog", "-h", "render1:7000" }, "render1", 7000 },
		{ { "prog", "-h", "[fe80::2]:7000" }, "fe80::2", 7000 },
		{ { "prog", "-h", "render1:0" }, "render1", 7777 },
		{ { "prog", "-h", "render1:" }, "render1", 7777 },
		{ { "prog", "-h", "fe80::2" }, "fe80::2", 7777 },
		{ { "prog", "-n", "s" }, "", 7777 },
		{ { "prog" }, "", 7777 },
	};
	for(const auto& c : cases)
	{
		const ArgumentParser args(c.args, syntax);
		const HostnameAndPort r = getMasterHostnameAndPort(args);
		// The last argument labels a failure, so each row needs at least the program name: back()
		// on an empty vector is undefined.
		EXPECT_EQ(r.hostname, c.host) << c.args.back();
		EXPECT_EQ(r.port, c.port) << c.args.back();
	}
}
