// A master ("-n m", no render threads of its own) and a render node ("-n s") of the built
// console program, each with its own application data, render one scene together over
// loopback. What the master saves must be the scene's picture: the same, within noise, as a
// render of it in one process.

#include "console/ConsoleTestUtils.h"

#include "networking/MySocket.h"
#include "networking/Networking.h"
#include "scene_io/VliTestUtils.h"

#include <chrono>
#include <cmath>
#include <thread>

#include <signal.h>

namespace
{

const std::string cornell_box = VELTRA_SOURCE_DIR "/examples/cornell_box.vls";

// Long enough for a loaded machine; the waits end early when all goes well.
const auto EVENT_BOUND = std::chrono::seconds(300);

std::string settingsFor(int size, int spp)
{
	return "<auto_choose_num_threads>false</auto_choose_num_threads><num_threads>2</num_threads><width>" + std::to_string(size) +
		"</width><height>" + std::to_string(size) + "</height><halt_samples_per_pixel>" + std::to_string(spp) + "</halt_samples_per_pixel>";
}

int32_t freePort()
{
	MySocketRef s = new MySocket();
	s->bindAndListen(0, "127.0.0.1");
	const int32_t port = s->getLocalPort();
	s->ungracefulShutdown();
	return port;
}

// Waits until the file holds the text.
bool waitForText(const std::string& path, const std::string& text)
{
	const auto start = std::chrono::steady_clock::now();
	while(readFile(path).find(text) == std::string::npos)
	{
		if(std::chrono::steady_clock::now() - start > EVENT_BOUND)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
	}
	return true;
}

class ConsoleNetwork : public ConsoleProgram
{
protected:
	void SetUp() override { Networking::createInstance(); }
	void TearDown() override { Networking::destroyInstance(); }

	// A render node with its own application data below tmp/name.
	std::unique_ptr<ChildProcess> startNode(const std::string& name, const std::vector<std::string>& args)
	{
		TestUtils::ScopedEnv config("XDG_CONFIG_HOME", tmp.file(name).c_str());
		return start(args);
	}
	std::string nodeLog(const std::string& name) const { return tmp.file(name + "/Veltra Renderer/log.txt"); }
};

} // namespace


TEST_F(ConsoleNetwork, MasterSavesWhatItsNodeRendered)
{
	const int size = 128, spp = 16;
	const std::string local = tmp.file("local.vli");
	const RunResult l = run({ cornell_box, "-vlio", local, "--settings", settingsFor(size, spp) });
	ASSERT_EQ(l.status, 0) << l.out << l.err;

	const int32_t port = freePort();
	const std::string saved = tmp.file("out/master.vli");
	std::unique_ptr<ChildProcess> master = start({ cornell_box, "-n", "m", "-p", std::to_string(port), "-vlio", saved,
		"--settings", settingsFor(size, spp) });
	// The node may come first: it tries again until the master listens.
	std::unique_ptr<ChildProcess> node = startNode("node", { "-n", "s", "-h", "127.0.0.1:" + std::to_string(port) });

	RunResult m;
	master->readAllRemainingOutput(m.out, m.err);
	m.status = master->waitForExitCode();
	// The master says goodbye; the node goes back to waiting, and ends on a stop request.
	const bool disconnected = waitForText(nodeLog("node"), "Received Disconnect message.");
	kill(node->process_handle, SIGTERM);
	RunResult n;
	node->readAllRemainingOutput(n.out, n.err);
	n.status = node->waitForExitCode();

	ASSERT_EQ(m.status, 0) << m.out << m.err << "\nnode:\n" << n.out << n.err;
	EXPECT_TRUE(disconnected) << n.out << n.err;
	EXPECT_EQ(n.status, 128 + SIGTERM) << n.out << n.err;
	EXPECT_NE(m.out.find("Network slave connected from 127.0.0.1:"), std::string::npos) << m.out;
	EXPECT_NE(m.out.find("Halt SPP reached, stopping...\n"), std::string::npos) << m.out;
	EXPECT_NE(n.out.find("Connected to render master."), std::string::npos) << n.out;
	const size_t goodbye = n.out.find("Received Disconnect message.");
	ASSERT_NE(goodbye, std::string::npos) << n.out;
	EXPECT_NE(n.out.find("Waiting for a render master.", goodbye), std::string::npos) << n.out;
	// Connection errors are expected (the master not yet or no longer listening); no other.
	EXPECT_EQ(n.out.find("Veltra Exception"), std::string::npos) << n.out;
	EXPECT_EQ(n.out.find("Scene Parser Exception"), std::string::npos) << n.out;
	EXPECT_EQ(n.out.find("Error: "), std::string::npos) << n.out;
	EXPECT_EQ(n.err, "");

	const Vli a(saved), b(local);
	EXPECT_EQ(a.info.width, (uint32_t)size);
	EXPECT_GE(a.info.num_samples, (double)spp * size * size);
	EXPECT_TRUE(a.allFinite());
	double whole[3];
	b.meanRGB(0, 1, 0, 1, whole);
	// Block means agree within noise; the floor keeps dark blocks from asking for more.
	for(int by = 0; by < 4; ++by)
		for(int bx = 0; bx < 4; ++bx)
		{
			double ra[3], rb[3];
			a.meanRGB(bx / 4.0, (bx + 1) / 4.0, by / 4.0, (by + 1) / 4.0, ra);
			b.meanRGB(bx / 4.0, (bx + 1) / 4.0, by / 4.0, (by + 1) / 4.0, rb);
			for(int c = 0; c < 3; ++c)
				EXPECT_NEAR(ra[c], rb[c], 0.05 * rb[c] + 0.01 * whole[c]) << "block " << bx << "," << by << " channel " << c;
		}
}
