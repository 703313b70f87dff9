// A master ("-n m", no render threads of its own) and render nodes ("-n s") of the built
// console program, each with its own application data, render one scene together over
// loopback. What the master saves must be the scene's picture: the same, within noise, as a
// render of it in one process. Nodes also find a master by discovery, and end at once on a
// stop request while they wait for one.

#include "console/BoxTestUtils.h"

#include "networking/DiscoveryTestUtils.h"
#include "networking/FakeSlave.h"
#include "networking/MasterDiscovery.h"
#include "networking/MySocket.h"
#include "networking/Networking.h"
#include "scene_io/VliTestUtils.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <thread>

#include <signal.h>

namespace
{

// Long enough for a loaded machine; the waits end early when all goes well.
const auto EVENT_BOUND = std::chrono::seconds(300);

// The networked renders compare with the path tracer (PATH_TRACER): on the box at 16 to 256
// samples per pixel one block of a Metropolis render differs from another's by up to 5-8 %,
// whatever the count.
// The two-node render: its samples per pixel, and how close its means must come to a
// one-process render's. Measured on the box at 128 x 128 and 256 samples per
// pixel, two renders' block means differ by 0.2 % (one standard deviation) on the whole, by
// 0.8 % in the darkest block's weakest channel; the whole image's mean by 0.1 %.
const int TWO_NODE_SPP = 256;
const double TWO_NODE_BLOCK_REL = 0.03;
const double TWO_NODE_WHOLE_REL = 0.01;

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

// Waits until the file holds the texts, each after the one before.
bool waitForText(const std::string& path, const std::vector<std::string>& texts)
{
	return TestUtils::waitUntil([&] {
		const std::string text = readFile(path);
		size_t at = 0;
		for(const std::string& t : texts)
		{
			at = text.find(t, at);
			if(at == std::string::npos)
			{
				std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the file is read whole each time
				return false;
			}
			at += t.size();
		}
		return true;
	}, std::chrono::duration<double>(EVENT_BOUND).count());
}

bool waitForText(const std::string& path, const std::string& text) { return waitForText(path, std::vector<std::string>{ text }); }

// The state letter of a process ('T' stopped, 'Z' ended and not yet waited for), 0 when gone.
char processState(pid_t pid)
{
	const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
	const size_t name_end = stat.rfind(')');
	return name_end == std::string::npos || name_end + 2 >= stat.size() ? 0 : stat[name_end + 2];
}

// Whether the process ends within the bound (it is not waited for here).
bool endsWithinBound(pid_t pid)
{
	return TestUtils::waitUntil([&] {
		const char state = processState(pid);
		return state == 'Z' || state == 0;
	}, std::chrono::duration<double>(EVENT_BOUND).count());
}

// The distinct addresses of the "Network slave connected from" lines of a master's output.
std::set<std::string> connectedNodes(const std::string& out)
{
	const std::string prefix = "Network slave connected from ";
	std::set<std::string> found;
	for(size_t p = out.find(prefix); p != std::string::npos; p = out.find(prefix, p + 1))
		found.insert(out.substr(p + prefix.size(), out.find('\n', p) - p - prefix.size()));
	return found;
}

// Per channel, the block means of a 4 x 4 grid of two renders of one scene agree within the
// fraction rel of the reference's; the floor, a fraction of the whole image's mean, may keep
// dark blocks from asking for more than the noise allows.
void expectBlocksAgree(const Vli& a, const Vli& reference, double rel, double floor)
{
	double whole[3];
	reference.meanRGB(0, 1, 0, 1, whole);
	for(int by = 0; by < 4; ++by)
		for(int bx = 0; bx < 4; ++bx)
		{
			double ra[3], rb[3];
			a.meanRGB(bx / 4.0, (bx + 1) / 4.0, by / 4.0, (by + 1) / 4.0, ra);
			reference.meanRGB(bx / 4.0, (bx + 1) / 4.0, by / 4.0, (by + 1) / 4.0, rb);
			for(int c = 0; c < 3; ++c)
				EXPECT_NEAR(ra[c], rb[c], rel * rb[c] + floor * whole[c]) << "block " << bx << "," << by << " channel " << c;
		}
}

// Per channel, the means of the whole image agree within the fraction rel of the reference's.
void expectWholeImagesAgree(const Vli& a, const Vli& reference, double rel)
{
	double ra[3], rb[3];
	a.meanRGB(0, 1, 0, 1, ra);
	reference.meanRGB(0, 1, 0, 1, rb);
	for(int c = 0; c < 3; ++c)
		EXPECT_NEAR(ra[c], rb[c], rel * rb[c]) << "channel " << c;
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

	// After the master's goodbye the node waits for a master again; a stop request ends it.
	RunResult stopNode(const std::string& name, ChildProcess& node, bool& disconnected)
	{
		disconnected = waitForText(nodeLog(name), std::vector<std::string>{ "Received Disconnect message.", "Waiting for a render master." });
		kill(node.process_handle, SIGTERM);
		RunResult n;
		node.readAllRemainingOutput(n.out, n.err);
		n.status = node.waitForExitCode();
		return n;
	}

	// The lines of a node that served a master to its end.
	static void expectServedToTheEnd(const RunResult& n, bool disconnected)
	{
		EXPECT_TRUE(disconnected) << n.out << n.err;
		EXPECT_EQ(n.status, 128 + SIGTERM) << n.out << n.err;
		EXPECT_NE(n.out.find("Connected to render master."), std::string::npos) << n.out;
		const size_t goodbye = n.out.find("Received Disconnect message.");
		ASSERT_NE(goodbye, std::string::npos) << n.out;
		EXPECT_NE(n.out.find("Waiting for a render master.", goodbye), std::string::npos) << n.out;
		// Connection errors are expected (the master not yet or no longer listening); no other.
		EXPECT_EQ(n.out.find("Veltra Exception"), std::string::npos) << n.out;
		EXPECT_EQ(n.out.find("Scene Parser Exception"), std::string::npos) << n.out;
		EXPECT_EQ(n.out.find("Error: "), std::string::npos) << n.out;
		EXPECT_EQ(n.err, "");
	}

	// Waits for the master's end, then stops the node "node", which must have served it to its
	// end; a master that failed is a fatal failure.
	void finishMasterAndNode(ChildProcess& master, ChildProcess& node, RunResult& m, RunResult& n)
	{
		master.readAllRemainingOutput(m.out, m.err);
		m.status = master.waitForExitCode();
		bool disconnected = false;
		n = stopNode("node", node, disconnected);
		ASSERT_EQ(m.status, 0) << m.out << m.err << "\nnode:\n" << n.out << n.err;
		expectServedToTheEnd(n, disconnected);
	}

	// Two nodes render for the master listening on port. So that neither comes too late to be
	// named, the master is held stopped while both connect (the system completes their
	// connections meanwhile) and then let go: it takes both before it renders anything, whatever
	// the machine's load. before_release runs while the master is still stopped.
	void startTwoNodes(ChildProcess& master, int32_t port, const std::string (&names)[2], std::unique_ptr<ChildProcess> (&nodes)[2],
		const std::function<void()>& before_release = {})
	{
		ASSERT_TRUE(waitForText(logPath(), "Render Master Server listening on address 127.0.0.1."));
		kill(master.process_handle, SIGSTOP);
		EXPECT_TRUE(TestUtils::waitUntil([&] { return processState(master.process_handle) == 'T'; }, 60));
		for(int i = 0; i < 2; ++i)
			nodes[i] = startNode(names[i], { "-n", "s", "-h", "127.0.0.1:" + std::to_string(port) });
		for(const std::string& name : names)
			EXPECT_TRUE(waitForText(nodeLog(name), "Connected to render master.")) << name;
		if(before_release)
			before_release();
		kill(master.process_handle, SIGCONT);
	}

	// Waits for the master's end, then stops both nodes, which must have served it to its end,
	// and checks that the master named both; a master that failed is a fatal failure.
	void finishMasterAndTwoNodes(ChildProcess& master, const std::string (&names)[2], std::unique_ptr<ChildProcess> (&nodes)[2], RunResult& m,
		RunResult (&n)[2])
	{
		master.readAllRemainingOutput(m.out, m.err);
		m.status = master.waitForExitCode();
		bool disconnected[2] = { false, false };
		for(int i = 0; i < 2; ++i)
			n[i] = stopNode(names[i], *nodes[i], disconnected[i]);
		ASSERT_EQ(m.status, 0) << m.out << m.err << "\n" << names[0] << ":\n" << n[0].out << n[0].err << "\n" << names[1] << ":\n" << n[1].out << n[1].err;
		for(int i = 0; i < 2; ++i)
		{
			SCOPED_TRACE(names[i]);
			expectServedToTheEnd(n[i], disconnected[i]);
		}
		// Both nodes named by their connections (the same address, two ports).
		EXPECT_EQ(connectedNodes(m.out).size(), 2u) << m.out;
		EXPECT_NE(m.out.find("Halt SPP reached, stopping...\n"), std::string::npos) << m.out;
	}

	// The box rendered by one process with the path tracer to spp samples per pixel, as the
	// reference of a networked render, saved to local.vli.
	std::string renderLocally(int size, int spp, const std::string& scene = cornell_box)
	{
		const std::string local = tmp.file("local.vli");
		const RunResult l = run({ scene, "-vlio", local, "--settings", settingsFor(size, spp) + PATH_TRACER });
		EXPECT_EQ(l.status, 0) << l.out << l.err;
		return local;
	}

	// A master rendering the box with the path tracer on the port, saving to saved.
	std::unique_ptr<ChildProcess> startMaster(int32_t port, const std::string& saved, int size, int spp, const std::string& scene = cornell_box,
		const std::string& more_settings = std::string())
	{
		return start({ scene, "-n", "m", "-p", std::to_string(port), "-vlio", saved, "--settings", settingsFor(size, spp) + PATH_TRACER + more_settings });
	}

	// The settings file of the application data below folder (the fixture's own: "config").
	void writeSettings(const std::string& folder, const std::string& elements)
	{
		std::filesystem::create_directories(tmp.file(folder + "/Veltra Renderer"));
		writeFile(tmp.file(folder + "/Veltra Renderer/settings.xml"), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<settings>" +
			elements + "</settings>\n");
	}
};

} // namespace


// The box's coloured walls are metals of complex-IOR tables: one beside the scene (which the
// master serves), one of the program's own (which the node reads from its own copy).
TEST_F(ConsoleNetwork, MasterSavesWhatItsNodeRendered)
{
	std::string box = readFile(cornell_box);
	for(const auto& [colour, table] : { std::make_pair("0.63 0.065 0.05", "my_cu.nk"), std::make_pair("0.14 0.45 0.091", "nkdata/Au.nk") })
	{
		const std::string diffuse = "<diffuse>\n\t\t\t<albedo>\n\t\t\t\t<constant>\n\t\t\t\t\t<rgb>\n\t\t\t\t\t\t<rgb>" + std::string(colour) +
			"</rgb>\n\t\t\t\t\t\t<gamma>1</gamma>\n\t\t\t\t\t</rgb>\n\t\t\t\t</constant>\n\t\t\t</albedo>\n\t\t</diffuse>";
		const size_t at = box.find(diffuse);
		ASSERT_NE(at, std::string::npos) << colour;
		box.replace(at, diffuse.size(), "<phong><exponent><constant>10</constant></exponent><nk_data>" + std::string(table) + "</nk_data></phong>");
	}
	const std::string scene = tmp.file("scene/box.vls");
	std::filesystem::create_directories(tmp.file("scene"));
	writeFile(scene, box);
	const std::string program_dir = FileUtils::getDirectory(PlatformUtils::getExecutablePath());
	std::filesystem::copy_file(FileUtils::join(program_dir, "nkdata/Cu.nk"), tmp.file("scene/my_cu.nk"));

	const int size = 128, spp = 16;
	const std::string local = renderLocally(size, spp, scene);
	ASSERT_FALSE(HasFailure());

	const int32_t port = freePort();
	const std::string saved = tmp.file("out/master.vli");
	std::unique_ptr<ChildProcess> master = startMaster(port, saved, size, spp, scene);
	// The node may come first: it tries again until the master listens. It renders with the
	// threads its command line asks for.
	std::unique_ptr<ChildProcess> node = startNode("node", { "-n", "s", "-h", "127.0.0.1:" + std::to_string(port), "-t", "3" });

	RunResult m, n;
	finishMasterAndNode(*master, *node, m, n);
	if(HasFatalFailure())
		return;
	EXPECT_NE(m.out.find("Network slave connected from 127.0.0.1:"), std::string::npos) << m.out;
	EXPECT_NE(n.out.find("Using 3 thread(s)."), std::string::npos) << n.out;
	EXPECT_NE(m.out.find("Sending file '" + tmp.file("scene/my_cu.nk") + "'"), std::string::npos) << m.out;
	EXPECT_EQ(m.out.find("Sending file '" + FileUtils::join(program_dir, "nkdata")), std::string::npos) << m.out;
	// The scene file written for the node, and the meshes beside it, are gone with the master.
	for(const auto& entry : std::filesystem::recursive_directory_iterator(tmp.file("config")))
		EXPECT_FALSE(entry.path().filename().string().rfind("scene_", 0) == 0) << entry.path();
	EXPECT_NE(m.out.find("Halt SPP reached, stopping...\n"), std::string::npos) << m.out;

	const Vli a(saved), b(local);
	EXPECT_EQ(a.info.width, (uint32_t)size);
	EXPECT_GE(a.info.num_samples, (double)spp * size * size);
	EXPECT_TRUE(a.allFinite());
	expectBlocksAgree(a, b, 0.05, 0.01);
}

// A short render: the node renders a few samples per pixel of the small picture much faster than
// the master asks for its frames, yet what the master saves holds the halt's samples, give or
// take a tenth (the node holds at the halt until the master takes its frame).
TEST_F(ConsoleNetwork, AShortRenderOfOneNodeLandsOnItsHalt)
{
	const int size = 64, spp = 16;
	const int32_t port = freePort();
	const std::string saved = tmp.file("out/master.vli");
	std::unique_ptr<ChildProcess> master = startMaster(port, saved, size, spp);
	std::unique_ptr<ChildProcess> node = startNode("node", { "-n", "s", "-h", "127.0.0.1:" + std::to_string(port), "-t", "2" });

	RunResult m, n;
	finishMasterAndNode(*master, *node, m, n);
	if(HasFatalFailure())
		return;
	EXPECT_NE(m.out.find("Halt SPP reached, stopping...\n"), std::string::npos) << m.out;
	const Vli a(saved);
	ASSERT_EQ(a.info.width, (uint32_t)size);
	ASSERT_EQ(a.info.height, (uint32_t)size);
	const double saved_spp = a.info.num_samples / ((double)size * size);
	EXPECT_GE(saved_spp, (double)spp);
	EXPECT_LE(saved_spp, 1.1 * spp) << m.out << "\nnode:\n" << n.out;
	EXPECT_TRUE(a.allFinite());
}

// A bucketed scene: the master's own probe render, by which it judges the node's frames, ends
// as a progressive one does, so the node's frames are merged and the render reaches its halt.
TEST_F(ConsoleNetwork, ABucketedRenderOfOneNodeReachesItsHalt)
{
	const int size = 64, spp = 16;
	const int32_t port = freePort();
	const std::string saved = tmp.file("out/master.vli");
	std::unique_ptr<ChildProcess> master = startMaster(port, saved, size, spp, cornell_box, "<cpu_bucketed_rendering>true</cpu_bucketed_rendering>");
	std::unique_ptr<ChildProcess> node = startNode("node", { "-n", "s", "-h", "127.0.0.1:" + std::to_string(port), "-t", "2" });

	RunResult m, n;
	finishMasterAndNode(*master, *node, m, n);
	if(HasFatalFailure())
		return;
	EXPECT_NE(m.out.find("Rendered the probe of the scene"), std::string::npos) << m.out;
	EXPECT_EQ(m.out.find("Discarded received frame"), std::string::npos) << m.out;
	EXPECT_NE(m.out.find("Halt SPP reached, stopping...\n"), std::string::npos) << m.out;
	const Vli a(saved);
	ASSERT_EQ(a.info.width, (uint32_t)size);
	EXPECT_GE(a.info.num_samples / ((double)size * size), (double)spp) << m.out << "\nnode:\n" << n.out;
	EXPECT_TRUE(a.allFinite());
}

// Two nodes render for one master (see startTwoNodes).
TEST_F(ConsoleNetwork, TwoNodesRenderOneImageTogether)
{
	const int size = 128, spp = TWO_NODE_SPP;
	const std::string local = renderLocally(size, spp);
	ASSERT_FALSE(HasFailure());

	const int32_t port = freePort();
	const std::string saved = tmp.file("out/master.vli");
	std::unique_ptr<ChildProcess> master = startMaster(port, saved, size, spp);
	const std::string names[2] = { "node_a", "node_b" };
	std::unique_ptr<ChildProcess> nodes[2];
	startTwoNodes(*master, port, names, nodes);
	ASSERT_FALSE(HasFatalFailure());
	RunResult m, n[2];
	finishMasterAndTwoNodes(*master, names, nodes, m, n);
	if(HasFatalFailure())
		return;

	const Vli a(saved), b(local);
	EXPECT_EQ(a.info.width, (uint32_t)size);
	EXPECT_GE(a.info.num_samples, (double)spp * size * size);
	EXPECT_TRUE(a.allFinite());
	expectWholeImagesAgree(a, b, TWO_NODE_WHOLE_REL);
	expectBlocksAgree(a, b, TWO_NODE_BLOCK_REL, 0);
}

// A faulty node among the nodes of a master that does not render: a fake one, speaking the
// protocol, whose frame is black, bright beyond reason, or a hundred times the scene's light,
// coming before the real node's frames or after one. With and without a network secret the
// master drops its frame with one line naming it, the real node renders the picture to the halt,
// and what is saved reads back as the scene's picture.
TEST_F(ConsoleNetwork, AFaultyNodeNeitherBlackensNorStallsTheRender)
{
	const int size = 48;
	struct Case
	{
		const char* name;
		double samples;         // its frame claims
		double lightPerSample;  // of the local render's (all floats together), each float the same
		double absolute;        // or this a float
		bool afterAFrame;       // connects once the real node's first frame is merged
		const char* secret;
		int spp;
	};
	const std::vector<Case> cases{
		{ "zeros claiming 5e6 samples", 5e6, 0.0, 0.0, false, "", 64 },
		{ "zeros claiming 1000 samples", 1000, 0.0, 0.0, false, "a long enough secret", 64 },
		{ "1e20 a float", 1000, 0.0, 1e20, false, "", 64 },
		// The real node renders with one thread: the render lasts long enough for a late frame.
		{ "a hundred times the light, late", 1000, 100.0, 0.0, true, "a long enough secret", 1024 },
	};
	std::map<int, std::string> locals;
	for(size_t i = 0; i < cases.size(); ++i)
	{
		const Case& c = cases[i];
		SCOPED_TRACE(c.name);
		if(!locals.count(c.spp))
		{
			const std::string l = renderLocally(size, c.spp);
			ASSERT_FALSE(HasFailure());
			locals[c.spp] = tmp.file("local_" + std::to_string(c.spp) + ".vli");
			std::filesystem::rename(l, locals[c.spp]);
		}
		const Vli reference(locals[c.spp]);
		double light = 0; // of a sample, all floats together
		for(const float f : reference.channels.frontData)
			light += f;
		light /= reference.info.num_samples;
		const double floats = (double)reference.channels.numFloats();

		const std::string secret = c.secret;
		const std::string node_name = "node_" + std::to_string(i);
		for(const std::string& folder : { std::string("config"), node_name })
			writeSettings(folder, secret.empty() ? "" : "<network_secret>" + secret + "</network_secret>");
		const int32_t port = freePort();
		const std::string saved = tmp.file("out/master_" + std::to_string(i) + ".vli");
		std::filesystem::remove(logPath());
		std::unique_ptr<ChildProcess> master = startMaster(port, saved, size, c.spp);

		FakeSlave fake;
		fake.secret = secret;
		fake.connectBound_s = 60.0; // the master listens once its scene is loaded
		fake.frameSizes = { 2, (uint32_t)reference.channels.width, (uint32_t)reference.channels.height, (uint32_t)reference.channels.stride, 0 };
		fake.frameFloats.assign((size_t)floats, (float)(c.absolute + c.lightPerSample * light * c.samples / floats));
		fake.onScene = [&](FakeSlave& n) { n.frame = { (uint64_t)c.samples, 0, n.scene.sceneSequenceNumber }; };
		std::future<void> conversation;
		const auto startFake = [&] { conversation = std::async(std::launch::async, [&] { fake.run(port); }); };
		std::unique_ptr<ChildProcess> node;
		const auto startRealNode = [&] { node = startNode(node_name, { "-n", "s", "-h", "127.0.0.1:" + std::to_string(port), "-t", "1" }); };
		if(c.afterAFrame)
		{
			startRealNode();
			EXPECT_TRUE(waitForText(logPath(), "\tFrame received."));
			startFake();
		}
		else
		{
			startFake();
			EXPECT_TRUE(TestUtils::waitUntil([&] { return fake.framesSent.load() == 1 || fake.failed.load(); }, 300));
			startRealNode();
		}
		RunResult m, n;
		master->readAllRemainingOutput(m.out, m.err);
		m.status = master->waitForExitCode();
		conversation.get();
		bool disconnected = false;
		n = stopNode(node_name, *node, disconnected);
		ASSERT_EQ(m.status, 0) << m.out << m.err << "\nnode:\n" << n.out << n.err;
		expectServedToTheEnd(n, disconnected);
		EXPECT_EQ(fake.failure, "");
		EXPECT_EQ(fake.framesSent.load(), 1);
		// One line names the fake node; no other frame is dropped.
		const std::string log = readFile(logPath());
		size_t dropped = 0, named = 0;
		for(size_t at = log.find("WARNING: Discarded received frame"); at != std::string::npos; at = log.find("WARNING: Discarded received frame", at + 1))
		{
			++dropped;
			named += log.compare(log.find(' ', log.find(" from 127.0.0.1:", at) + 6), 14, " (fake node), ") == 0;
		}
		EXPECT_EQ(dropped, 1u) << log;
		EXPECT_EQ(named, 1u) << log;

		const Vli a(saved);
		EXPECT_EQ(a.info.width, (uint32_t)size);
		EXPECT_GE(a.info.num_samples, (double)c.spp * size * size);
		EXPECT_TRUE(a.allFinite());
		expectWholeImagesAgree(a, reference, 0.05);
	}
}

// A node without a master given and without discovery waits for ever; a stop request ends it
// at once (were it not taken, the node would never end and the bound below would fail).
TEST_F(ConsoleNetwork, AWaitingNodeEndsOnAStopRequest)
{
	std::unique_ptr<ChildProcess> node = startNode("node", { "-n", "s" });
	ASSERT_TRUE(waitForText(nodeLog("node"), "Waiting for a render master."));
	kill(node->process_handle, SIGTERM);
	const bool ended = endsWithinBound(node->process_handle);
	if(!ended)
		kill(node->process_handle, SIGKILL);
	RunResult n;
	node->readAllRemainingOutput(n.out, n.err);
	n.status = node->waitForExitCode();
	EXPECT_TRUE(ended);
	EXPECT_EQ(n.status, 128 + SIGTERM) << n.out << n.err;
	EXPECT_EQ(n.out.find("Attempting to connect"), std::string::npos) << n.out;
}

// Without "-h" and with broadcasting on (discovery on loopback ports of the test's choosing),
// a node finds the master by discovery and renders for it to the master's halt.
TEST_F(ConsoleNetwork, ANodeFindsAMasterByDiscoveryAndRendersForIt)
{
	const int32_t port = freePort();
	const int32_t discovery_port = DiscoveryTest::freePortRange(1);
	const int32_t reply_port = DiscoveryTest::freePortRange(MasterDiscovery::NUM_REPLY_PORTS);
	ASSERT_NE(discovery_port, 0);
	ASSERT_NE(reply_port, 0);
	const std::string discovery = "<do_master_search_broadcast>true</do_master_search_broadcast>"
		"<discovery_broadcast_address>127.0.0.1</discovery_broadcast_address>"
		"<discovery_port>" + std::to_string(discovery_port) + "</discovery_port>"
		"<discovery_reply_port>" + std::to_string(reply_port) + "</discovery_reply_port>";
	writeSettings("config", discovery);
	writeSettings("node", discovery);

	const std::string saved = tmp.file("out/master.vli");
	std::unique_ptr<ChildProcess> master = start({ cornell_box, "-n", "m", "-p", std::to_string(port), "-vlio", saved,
		"--settings", settingsFor(32, 4) });
	std::unique_ptr<ChildProcess> node = startNode("node", { "-n", "s" });

	RunResult m, n;
	finishMasterAndNode(*master, *node, m, n);
	if(HasFatalFailure())
		return;
	EXPECT_NE(n.out.find("Attempting to connect to render master at 127.0.0.1, port " + std::to_string(port) + "..."), std::string::npos) << n.out;
	EXPECT_NE(m.out.find("Got discovery packet from 127.0.0.1:"), std::string::npos) << m.out;
	EXPECT_EQ(connectedNodes(m.out).size(), 1u) << m.out;
	EXPECT_NE(m.out.find("Halt SPP reached, stopping...\n"), std::string::npos) << m.out;
	const Vli a(saved);
	EXPECT_GE(a.info.num_samples, 4.0 * 32 * 32);
	EXPECT_TRUE(a.allFinite());
}

// The box with GPU rendering on, rendered by a node on the machine's OpenCL device (PoCL here)
// and a node not allowed to use it, which renders on the CPU: the master's picture is the box's,
// as one process renders it on the CPU. The CPU node's frames fit the master's GPU-laid-out
// buffer (none is discarded). The GPU node and the master take the programs from the program
// cache the tests share under the build tree. The comparison is the GPU console test's, in
// standard errors: GPU and CPU renders differ in their rare bright paths, which move a block's
// mean past a fixed percentage now and then.
TEST_F(ConsoleNetwork, AGPUNodeAndACPUNodeRenderTheGPUBoxTogether)
{
	std::string device_name;
	uint32_t tracers = 1; // a CPU device with cores enough renders on two threads
	const std::string device_selection = firstOpenCLDeviceSelection(1, device_name, false, nullptr, &tracers);
	if(device_selection.empty())
		GTEST_SKIP() << "no OpenCL device on this machine";

	const int size = 128, spp = TWO_NODE_SPP;
	const std::string local = renderLocally(size, spp);
	ASSERT_FALSE(HasFailure());

	// The master (which builds the programs too) and the GPU node cache their programs in the
	// shared cache, everything else in their own folders.
	for(const std::string folder : { "config", "node_gpu" })
	{
		const std::string cache = tmp.file(folder + "_cache");
		std::filesystem::create_directories(cache);
		std::filesystem::create_directories(VELTRA_TEST_PROGRAM_CACHE_DIR "/program_cache");
		std::filesystem::create_directory_symlink(VELTRA_TEST_PROGRAM_CACHE_DIR "/program_cache", cache + "/program_cache");
		writeSettings(folder, "<use_custom_cache_directory_path>true</use_custom_cache_directory_path><cache_directory_path>" + cache +
			"</cache_directory_path>" + (folder == "node_gpu" ? "<allow_gpu_as_slave>true</allow_gpu_as_slave>" + device_selection : ""));
	}
	writeSettings("node_cpu", "<allow_gpu_as_slave>false</allow_gpu_as_slave>" + device_selection);

	const std::string gpu_box = tmp.file("gpu_box.vls");
	writeGPUBox(gpu_box);
	ASSERT_FALSE(HasFatalFailure());
	const int32_t port = freePort();
	const std::string saved = tmp.file("out/master.vli");
	std::unique_ptr<ChildProcess> master = start({ gpu_box, "-n", "m", "-p", std::to_string(port), "-vlio", saved, "--settings",
		settingsFor(size, spp) + PATH_TRACER });
	const std::string names[2] = { "node_gpu", "node_cpu" };
	std::unique_ptr<ChildProcess> nodes[2];
	// The CPU node waits until the master holds samples, which are then the GPU node's.
	startTwoNodes(*master, port, names, nodes, [&] { kill(nodes[1]->process_handle, SIGSTOP); });
	ASSERT_FALSE(HasFatalFailure());
	EXPECT_TRUE(TestUtils::waitUntil([&] {
		const std::string text = readFile(logPath());
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
		if(text.find("Halt SPP reached") != std::string::npos)
			return true;
		for(size_t p = text.find("Done "); p != std::string::npos; p = text.find("Done ", p + 1))
			if(p + 5 < text.size() && text[p + 5] >= '1' && text[p + 5] <= '9')
				return true;
		return false;
	}, std::chrono::duration<double>(EVENT_BOUND).count()));
	kill(nodes[1]->process_handle, SIGCONT);
	RunResult m, n[2];
	finishMasterAndTwoNodes(*master, names, nodes, m, n);
	if(HasFatalFailure())
		return;
	EXPECT_EQ(m.out.find("Discarded received frame"), std::string::npos) << m.out;

	// The GPU node built (or took from the cache) the programs of its device and rendered on it.
	EXPECT_NE(n[0].out.find("OpenCL code for main program on " + device_name), std::string::npos) << n[0].out;
	const std::string gpu_threads = "Starting render threads... (num threads: " + std::to_string(tracers) + ")";
	EXPECT_NE(n[0].out.find(gpu_threads), std::string::npos) << n[0].out;
	EXPECT_EQ(n[0].out.find("Disabling GPU rendering"), std::string::npos) << n[0].out;
	EXPECT_EQ(n[0].out.find("GPU path tracing initialisation failed"), std::string::npos) << n[0].out;
	EXPECT_EQ(n[0].out.find("Exception while advancing OpenCL PT"), std::string::npos) << n[0].out;
	// The other renders on the CPU.
	EXPECT_EQ(n[1].out.find("OpenCL code for "), std::string::npos) << n[1].out;
	EXPECT_EQ(n[1].out.find("Starting render threads... (num threads: 1)"), std::string::npos) << n[1].out;

	const Vli a(saved), b(local);
	EXPECT_EQ(a.info.width, (uint32_t)size);
	EXPECT_GE(a.info.num_samples, (double)spp * size * size);
	ASSERT_TRUE(a.allFinite());
	EXPECT_LT(worstBlockDisagreement(a, b), 1.0);
}
