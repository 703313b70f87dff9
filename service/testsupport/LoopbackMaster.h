#pragma once

// A console master ("-n m") on loopback that render nodes find by discovery, for the checks that
// run the real programs: the ports are chosen at run time, and the node's settings (in the
// service's configuration folder) name the same discovery ports.

#include "service/testsupport/ServiceSandbox.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <random>

namespace ServiceTest
{

// Whether a socket of the type can be bound to the loopback port (0: any); the port bound.
inline int bindLoopback(int type, int port)
{
	const int fd = ::socket(AF_INET, type, 0);
	if(fd < 0)
		return 0;
	sockaddr_in address{};
	address.sin_family = AF_INET;
	address.sin_port = htons((uint16_t)port);
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	socklen_t length = sizeof(address);
	int bound = 0;
	if(::bind(fd, (sockaddr*)&address, sizeof(address)) == 0 && ::getsockname(fd, (sockaddr*)&address, &length) == 0)
		bound = ntohs(address.sin_port);
	::close(fd);
	return bound;
}

// The first of n consecutive loopback ports free for UDP (and TCP), 0 when none was found.
inline int freePorts(int n)
{
	std::mt19937 random(std::random_device{}());
	for(int attempt = 0; attempt < 200; ++attempt)
	{
		const int first = 20000 + (int)(random() % 30000);
		bool all = true;
		for(int p = first; p < first + n && all; ++p)
			all = bindLoopback(SOCK_DGRAM, p) == p && bindLoopback(SOCK_STREAM, p) == p;
		if(all)
			return first;
	}
	return 0;
}

inline void writeSettings(const std::string& config_home, const std::string& elements)
{
	std::filesystem::create_directories(config_home + "/Veltra Renderer");
	std::ofstream(config_home + "/Veltra Renderer/settings.xml") << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<settings>" << elements << "</settings>\n";
}


class LoopbackMaster
{
public:
	// The master's settings and log go to master_config; node_config_home gets the node's settings.
	LoopbackMaster(const std::string& master_config_, const std::string& node_config_home, const std::string& home) : master_config(master_config_)
	{
		const int tcp_port = freePorts(1);
		const int discovery_port = freePorts(1);
		const int reply_port = freePorts(10);
		if(!tcp_port || !discovery_port || !reply_port)
			return;
		const std::string discovery = "<do_master_search_broadcast>true</do_master_search_broadcast>"
			"<discovery_broadcast_address>127.0.0.1</discovery_broadcast_address>"
			"<discovery_port>" + std::to_string(discovery_port) + "</discovery_port>"
			"<discovery_reply_port>" + std::to_string(reply_port) + "</discovery_reply_port>";
		writeSettings(master_config, discovery);
		writeSettings(node_config_home, discovery);
		{
			const TestUtils::ScopedEnv config("XDG_CONFIG_HOME", master_config.c_str());
			const TestUtils::ScopedEnv home_env("HOME", home.c_str());
			master.reset(new ChildProcess(VELTRA_CONSOLE, { VELTRA_CONSOLE, VELTRA_SOURCE_DIR "/examples/cornell_box.vls", "-n", "m", "-p",
				std::to_string(tcp_port), "--settings", "<width>32</width><height>32</height><halt_samples_per_pixel>100000000</halt_samples_per_pixel>" }));
		}
		master->closeStdIn();
		drain = std::thread([this] { master->readAllRemainingOutput(out, err); }); // so that a full pipe never holds it
	}

	~LoopbackMaster() { stop(); }

	bool started() const { return master != nullptr; }
	std::string log() const { return readFile(master_config + "/Veltra Renderer/log.txt"); }

	// Waits until the master's log holds one of the texts.
	bool logHas(const std::vector<std::string>& texts) const
	{
		return TestUtils::waitUntil([&] {
			const std::string text = log();
			for(const std::string& t : texts)
				if(text.find(t) != std::string::npos)
					return true;
			std::this_thread::sleep_for(std::chrono::milliseconds(20));
			return false;
		}, EVENT_BOUND_S);
	}

	bool running() const
	{
		const std::vector<std::string> state = statFields("/proc/" + std::to_string(master->process_handle) + "/stat");
		return !state.empty() && state[0] != "Z";
	}

	// Ends the master (SIGTERM); its exit status, -1 when it was not started or has been stopped.
	int stop()
	{
		if(!master)
			return -1;
		::kill(master->process_handle, SIGTERM);
		drain.join();
		const int status = master->waitForExitCode();
		master.reset();
		return status;
	}

	std::string out, err;

private:
	std::string master_config;
	std::unique_ptr<ChildProcess> master;
	std::thread drain;
};

// Waits until the service has started the console of bin as its one node and the node has joined
// the master; the node, or -1 (the failure recorded) when it did not start.
inline pid_t waitForJoinedNode(const ServiceSandbox& sandbox, const LoopbackMaster& master, const std::string& bin)
{
	if(!sandbox.waitForLog({ "Attempting to start Veltra Process '" + bin + "/veltra_console'...", "Veltra process started." }))
	{
		ADD_FAILURE() << sandbox.log();
		return -1;
	}
	const std::vector<pid_t> nodes = sandbox.nodes();
	EXPECT_EQ(1u, nodes.size());
	if(nodes.empty())
		return -1;
	EXPECT_TRUE(master.logHas({ "Network slave connected from 127.0.0.1:" })) << master.log();
	EXPECT_EQ(commandLine(nodes[0]), (std::vector<std::string>{ bin + "/veltra_console", "-n", "s" }));
	return nodes[0];
}

} // namespace ServiceTest
