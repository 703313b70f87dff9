// The real programs on loopback: a console master ("-n m") that nodes find by discovery, and
// nodeserv, whose installation is the build's own program folder. While the screen saver runs,
// the console node the service starts joins the master; when it ends, the node is gone and the
// master goes on.

#include "service/testsupport/ServiceSandbox.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <random>

using namespace ServiceTest;
using namespace ServiceControl;

namespace
{

// Whether a socket of the type can be bound to the loopback port (0: any); the port bound.
int bindLoopback(int type, int port)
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
int freePorts(int n)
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

void writeSettings(const std::string& config_home, const std::string& elements)
{
	std::filesystem::create_directories(config_home + "/Veltra Renderer");
	std::ofstream(config_home + "/Veltra Renderer/settings.xml") << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<settings>" << elements << "</settings>\n";
}

} // namespace

TEST(NodeServiceLoopback, TheServicesNodeJoinsAMasterWhileTheScreenSaverRuns)
{
	TestUtils::TempDir tmp{ "veltra_nodeserv" };
	ServiceSandbox sandbox(tmp.file("service"));
	const std::string bin = FileUtils::getDirectory(VELTRA_CONSOLE);
	sandbox.setInstallDirectory(bin);

	const int tcp_port = freePorts(1);
	const int discovery_port = freePorts(1);
	const int reply_port = freePorts(10);
	ASSERT_TRUE(tcp_port && discovery_port && reply_port);
	const std::string discovery = "<do_master_search_broadcast>true</do_master_search_broadcast>"
		"<discovery_broadcast_address>127.0.0.1</discovery_broadcast_address>"
		"<discovery_port>" + std::to_string(discovery_port) + "</discovery_port>"
		"<discovery_reply_port>" + std::to_string(reply_port) + "</discovery_reply_port>";
	const std::string master_config = tmp.file("master");
	writeSettings(master_config, discovery);
	writeSettings(sandbox.configHome(), discovery); // the node's settings are the service's

	std::unique_ptr<ChildProcess> master;
	{
		const TestUtils::ScopedEnv config("XDG_CONFIG_HOME", master_config.c_str());
		const TestUtils::ScopedEnv home("HOME", tmp.path().c_str());
		master.reset(new ChildProcess(VELTRA_CONSOLE, { VELTRA_CONSOLE, VELTRA_SOURCE_DIR "/examples/cornell_box.vls", "-n", "m", "-p",
			std::to_string(tcp_port), "--settings", "<width>32</width><height>32</height><halt_samples_per_pixel>100000000</halt_samples_per_pixel>" }));
	}
	master->closeStdIn();
	std::string master_out, master_err;
	std::thread drain([&] { master->readAllRemainingOutput(master_out, master_err); }); // so that a full pipe never holds it
	const std::string master_log = master_config + "/Veltra Renderer/log.txt";
	// Waits until the master's log holds one of the texts.
	const auto masterLogHas = [&](const std::vector<std::string>& texts) {
		return TestUtils::waitUntil([&] {
			const std::string text = readFile(master_log);
			for(const std::string& t : texts)
				if(text.find(t) != std::string::npos)
					return true;
			std::this_thread::sleep_for(std::chrono::milliseconds(20));
			return false;
		}, EVENT_BOUND_S);
	};

	sandbox.startBus();
	sandbox.setScreenSaver(true);
	if(!testing::Test::HasFatalFailure())
		sandbox.startService();
	pid_t node = -1;
	if(!testing::Test::HasFatalFailure() && sandbox.waitForLog({ "Attempting to start Veltra Process '" + bin + "/veltra_console'...", "Veltra process started." }))
	{
		const std::vector<pid_t> nodes = sandbox.nodes();
		EXPECT_EQ(1u, nodes.size());
		node = nodes.empty() ? -1 : nodes[0];
	}
	else
		ADD_FAILURE() << sandbox.log();

	if(node > 0)
	{
		EXPECT_TRUE(masterLogHas({ "Network slave connected from 127.0.0.1:" })) << readFile(master_log);
		EXPECT_EQ(commandLine(node), (std::vector<std::string>{ bin + "/veltra_console", "-n", "s" }));
		// The node works on threads of its own: every one runs at the lowered priority.
		EXPECT_TRUE(TestUtils::waitUntil([&] { return threadNiceValues(node).size() > 1; }, EVENT_BOUND_S));
		const std::vector<int> nice = threadNiceValues(node);
		for(int n : nice)
			EXPECT_GE(n, 10);

		sandbox.setScreenSaver(false);
		EXPECT_TRUE(sandbox.waitForLog({ "Veltra process started.", "Attempting to terminate Veltra Process...", "Veltra process terminated." }))
			<< sandbox.log();
		EXPECT_FALSE(processExists(node));
		// The master sees its node go and renders on.
		EXPECT_TRUE(masterLogHas({ "Slave disconnected.", "Dropping connection to slave." })) << readFile(master_log);
		std::this_thread::sleep_for(std::chrono::milliseconds(500));
		const std::vector<std::string> state = statFields("/proc/" + std::to_string(master->process_handle) + "/stat");
		EXPECT_TRUE(!state.empty() && state[0] != "Z") << "the master has ended";
	}

	ServiceStatus status;
	EXPECT_EQ(0, sandbox.control(SERVICE_CONTROL_STOP, status));
	EXPECT_EQ(0, sandbox.waitForServiceExit());
	EXPECT_EQ(0u, count(sandbox.log(), "ERROR")) << sandbox.log();

	::kill(master->process_handle, SIGTERM);
	drain.join();
	EXPECT_EQ(128 + SIGTERM, master->waitForExitCode()) << master_out << master_err;
}
