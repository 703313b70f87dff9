// The render node's thread against a scripted master on loopback: handshake failures, the
// memory of scenes that failed to load, waiting for a master and being stopped, whole cycles
// with the node's own changes to the scene's settings, a goodbye and a dropped connection.

#include "render/drivers/ClientRenderThread.h"

#include "render/drivers/CommandLineOptions.h"
#include "render/drivers/DriverTestUtils.h"
#include "networking/MasterDiscovery.h"
#include "networking/MySocket.h"
#include "networking/NetworkProtocol.h"
#include "networking/Networking.h"
#include "core/FileUtils.h"
#include "core/PlatformUtils.h"
#include "core/SobolDirectionNumbers.h"
#include "core/TestUtils.h"
#include "core/ThreadManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

using namespace NetworkProtocol;
using DriverTest::RecordingSink;
using DriverTest::readFrame;

namespace
{

// Long enough for a loaded machine; waits end early when all goes well.
const auto EVENT_BOUND = std::chrono::seconds(60);

inline bool waitUntil(const std::function<bool()>& condition)
{
	return TestUtils::waitUntil(condition, std::chrono::duration<double>(EVENT_BOUND).count());
}

// Reads until the node closes its side.
void waitForClose(MySocket& s)
{
	try
	{
		for(;;)
			s.readInt32();
	}
	catch(MySocketExcep&)
	{}
}

class ClientCycleTest : public ::testing::Test
{
protected:
	// A node's renders draw on the process's sample tables (a program loads them at its start).
	static void SetUpTestSuite() { SobolDirectionNumbers::loadGlobal(DriverTest::programDir()); }
	static void TearDownTestSuite() { SobolDirectionNumbers::freeGlobal(); }

	void SetUp() override
	{
		Networking::createInstance();
		listener = new MySocket();
		listener->bindAndListen(0, "127.0.0.1");
	}
	void TearDown() override
	{
		// No connection the node makes after the test can hang it in a handshake nobody answers:
		// closing the listener refuses new ones and resets those not yet taken.
		listener->ungracefulShutdown();
		threads.killThreadsBlocking();
		listener = nullptr;
		Networking::destroyInstance();
	}

	// A node with the master given by "-h" (or none), by default a short pause after failures.
	void startNode(bool with_host, int retry_delay_ms = 10)
	{
		std::vector<std::string> words = { "veltra", "-n", "s" };
		if(with_host)
		{
			words.push_back("-h");
			words.push_back("127.0.0.1:" + std::to_string(listener->getLocalPort()));
		}
		node = new ClientRenderThread(FileUtils::getDirectory(PlatformUtils::getExecutablePath()), dir.path(),
			buildCommandLineOptionSyntax(words), &sink, nullptr);
		node->retryDelayMs = retry_delay_ms;
		threads.addThread(node);
	}

	size_t countLines(const std::string& line)
	{
		size_t n = 0;
		for(const std::string& l : sink.log())
			n += l == line;
		return n;
	}

	// Hello and version accepted, the description read, the scene offered.
	void offerScene(MySocket& s, uint64_t key)
	{
		EXPECT_EQ(s.readInt32(), HELLO);
		s.writeInt32(HELLO);
		EXPECT_EQ(s.readInt32(), PROTOCOL_VERSION);
		s.writeInt32(VERSION_ACCEPTED);
		EXPECT_NE(s.readNullTermString(MAX_DESCRIPTION_LENGTH), "");
		SceneInformation info;
		info.sceneKey = key;
		info.sceneSequenceNumber = 1;
		info.renderSeed = 3;
		writeSceneInformation(s, info);
	}

	// The node's settings file (in its application data) holding the given elements.
	void writeSettings(const std::string& elements)
	{
		std::ofstream(dir.file("settings.xml")) << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<settings>" << elements << "</settings>\n";
	}

	// After the offer: the Cornell box with the given render settings (its meshes are inline),
	// then frame requests until one carries
	// samples, which shows the node rendering. False when none came within the bound.
	bool serveSceneUntilSamples(MySocket& s, const std::string& render_settings)
	{
		std::stringstream box;
		box << std::ifstream(VELTRA_SOURCE_DIR "/examples/cornell_box.vls").rdbuf();
		std::string scene = box.str();
		const size_t from = scene.find("<renderer_settings>"), to = scene.find("</renderer_settings>");
		scene.replace(from, to - from, "<renderer_settings>" + render_settings);

		EXPECT_EQ(s.readInt32(), 0); // the node has no copy
		s.writeUInt64(scene.size());
		s.writeData(scene.data(), scene.size());
		EXPECT_EQ(s.readInt32(), GET_FILES);
		// Inline meshes name no file of their own: nothing to send for them.
		for(const FileRequestEntry& e : readGetFilesRequestBody(s))
		{
			EXPECT_EQ(e.path, "");
			s.writeInt32(FILE_NOT_READABLE);
		}

		return waitUntil([&] {
			s.writeInt32(FRAME_REQUEST);
			if(readFrame(s).header.frontSamples > 0)
				return true;
			std::this_thread::sleep_for(std::chrono::milliseconds(20));
			return false;
		});
	}

	// Ends the node while it is connected to the test (which answers nothing): the kill is
	// queued first, so it is taken when the node's cycle fails on the closed connection.
	void stopNodeConnectedTo(MySocketRef& s)
	{
		node->getMessageQueue().enqueue(new KillThreadMessage());
		s->ungracefulShutdown();
		s = nullptr;
		threads.killThreadsBlocking();
	}

	// Whether the lines come in this order in the log (others between them).
	bool inOrder(const std::vector<std::string>& lines)
	{
		const std::vector<std::string> log = sink.log();
		size_t at = 0;
		for(const std::string& line : log)
			if(at < lines.size() && line == lines[at])
				++at;
		return at == lines.size();
	}

	TestUtils::TempDir dir;
	RecordingSink sink;
	MySocketRef listener;
	ThreadManager threads;
	Reference<ClientRenderThread> node;
};

} // namespace


// A wrong hello or a refused version ends the cycle with its lines and nothing more sent; the
// node then connects again to the same master.
TEST_F(ClientCycleTest, HandshakeFailuresEndTheCycleAndTryAgain)
{
	struct Case
	{
		int32_t hello, version;
		std::string error;
	};
	const Case cases[] = {
		{ 1338, 0, "Invalid hello response" },
		{ HELLO, VERSION_TOO_OLD, "Server doesn't accept protocol version, client protocol too old.  (client protocol version: 16)" },
		{ HELLO, VERSION_TOO_NEW, "Server doesn't accept protocol version, client protocol too new.  (client protocol version: 16)" },
		{ HELLO, 7, "Unknown protocol acceptance response from server: 7" },
	};
	startNode(true);
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.error);
		MySocketRef s = listener->acceptConnection();
		EXPECT_EQ(s->readInt32(), HELLO);
		s->writeInt32(c.hello);
		if(c.hello == HELLO)
		{
			EXPECT_EQ(s->readInt32(), PROTOCOL_VERSION);
			s->writeInt32(c.version);
		}
		waitForClose(*s); // nothing more comes
		s = nullptr;      // the node reports once the connection is gone
		EXPECT_TRUE(waitUntil([&] { return sink.logHas("Connection Exception: " + c.error + "\n"); }));
	}
	// And once more after the last failure.
	MySocketRef again = listener->acceptConnection();
	EXPECT_EQ(again->readInt32(), HELLO);

	const std::vector<std::string> log = sink.log();
	ASSERT_GE(log.size(), 4u);
	EXPECT_EQ(log[0], "Waiting for a render master.\n");
	EXPECT_EQ(log[1], "Attempting to connect to render master at 127.0.0.1, port " + std::to_string(listener->getLocalPort()) + "...\n");
	EXPECT_EQ(log[2], "Connected to render master.\n");
	EXPECT_EQ(log[3], "Connection Exception: Invalid hello response\n");
	EXPECT_EQ(countLines("Connection to render master terminated.\n"), 4u);
	EXPECT_EQ(countLines("Connected to render master.\n"), 5u);
}

// A scene that failed to load is not loaded again: the next offer of its key fails at once,
// naming the first error, before the node answers the offer.
TEST_F(ClientCycleTest, AFailedSceneIsRememberedByItsKey)
{
	startNode(true);
	std::string first_error, told;
	{
		MySocketRef s = listener->acceptConnection();
		offerScene(*s, 77);
		EXPECT_EQ(s->readInt32(), 0); // the node has no copy
		const std::string broken = "<scene><renderer_settings>";
		s->writeUInt64(broken.size());
		s->writeData(broken.data(), broken.size());
		// The master is told why, before the node goes.
		EXPECT_EQ(s->readInt32(), NODE_FAILED);
		told = s->readNullTermString(MAX_DESCRIPTION_LENGTH);
		waitForClose(*s);
	}
	ASSERT_TRUE(waitUntil([&] { return countLines("Connection to render master terminated.\n") == 1; }));
	for(const std::string& line : sink.log())
		if(line.rfind("Scene Parser Exception: ", 0) == 0 || line.rfind("Veltra Exception: ", 0) == 0)
			first_error = line.substr(line.find(": ") + 2);
	ASSERT_NE(first_error, "");
	EXPECT_EQ(told + "\n", first_error); // the log line ends its text
	{
		MySocketRef s = listener->acceptConnection();
		offerScene(*s, 77);
		// No answer to the offer, only the reason.
		EXPECT_EQ(s->readInt32(), NODE_FAILED);
		EXPECT_EQ(s->readNullTermString(MAX_DESCRIPTION_LENGTH) + "\n", "Already failed loading this scene before, abandoning load.  Previous error message: " + first_error);
		waitForClose(*s);
	}
	EXPECT_TRUE(waitUntil([&] {
		return sink.logHas("Veltra Exception: Already failed loading this scene before, abandoning load.  Previous error message: " + first_error);
	}));
	// Another key is loaded as usual.
	{
		MySocketRef s = listener->acceptConnection();
		offerScene(*s, 78);
		EXPECT_EQ(s->readInt32(), 0);
	}
}

// Without "-h" the node waits for an announced master: a kill ends it without connecting, and
// of several announcements the last counts.
TEST_F(ClientCycleTest, WaitsForAnAnnouncedMaster)
{
	startNode(false);
	ASSERT_TRUE(waitUntil([&] { return sink.logHas("Waiting for a render master.\n"); }));
	node->getMessageQueue().enqueue(new MasterDiscoveredMessage("127.0.0.1", 1));
	node->getMessageQueue().enqueue(new MasterDiscoveredMessage("127.0.0.1", listener->getLocalPort()));
	MySocketRef s = listener->acceptConnection();
	EXPECT_EQ(s->readInt32(), HELLO);
	s = nullptr;
	ASSERT_TRUE(waitUntil([&] { return countLines("Waiting for a render master.\n") >= 2; }));

	threads.killThreadsBlocking();
	EXPECT_EQ(threads.getNumThreads(), 0u);
	EXPECT_EQ(countLines("Connected to render master.\n"), 1u);
}

// A whole cycle on the CPU. The node forces double buffering on (saying so) and, with GPU
// rendering not allowed on it, renders a scene that asks for the GPU on the CPU; with it
// allowed but no OpenCL device to use, it says why it disables GPU rendering and renders on
// the CPU as well. After the master's goodbye it waits for a master again at once.
TEST_F(ClientCycleTest, ACycleRendersOnTheCPUAfterTheNodesSettingChanges)
{
	const std::string size = "<width>16</width><height>16</height><auto_choose_num_threads>false</auto_choose_num_threads><num_threads>1</num_threads>";
	struct Case
	{
		std::string name;
		std::string node_settings;
		std::string scene_settings;
		bool note;
	};
	const Case cases[] = {
		{ "GPU not allowed", "<allow_gpu_as_slave>false</allow_gpu_as_slave>", "<use_double_buffering>false</use_double_buffering><gpu>true</gpu>", true },
		{ "no device selected", "<allow_gpu_as_slave>true</allow_gpu_as_slave><selected_opencl_devices></selected_opencl_devices>",
			"<use_double_buffering>true</use_double_buffering><gpu>true</gpu>", false },
	};
	uint64_t key = 10; // a new key each time: the node's cache keeps scenes by key
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		writeSettings(c.node_settings);
		startNode(true, /*retry_delay_ms=*/3600 * 1000); // a pause would outlast the test
		{
			MySocketRef s = listener->acceptConnection();
			offerScene(*s, key++);
			EXPECT_TRUE(serveSceneUntilSamples(*s, size + c.scene_settings));
			s->writeInt32(DISCONNECT);
			waitForClose(*s);
		}
		// The next cycle starts at once: no pause, no failure.
		ASSERT_TRUE(listener->readable(std::chrono::duration<double>(EVENT_BOUND).count()));
		MySocketRef again = listener->acceptConnection();
		EXPECT_EQ(again->readInt32(), HELLO);

		EXPECT_EQ(countLines("NOTE: Forcing use_double_buffering to true.\n"), c.note ? 1u : 0u);
		size_t disabling = 0;
		for(const std::string& line : sink.log())
			disabling += line.rfind("Disabling GPU rendering: ", 0) == 0;
		EXPECT_EQ(disabling, 1u);
		EXPECT_TRUE(inOrder({ "Connected to render master.\n", "Received Disconnect message.\n", "Waiting for a render master.\n",
			"Connected to render master.\n" }));
		for(const std::string& line : sink.log())
		{
			EXPECT_EQ(line.find("Exception"), std::string::npos) << line;
			EXPECT_EQ(line.find("Error"), std::string::npos) << line;
		}
		EXPECT_TRUE(sink.ofType<ErrorMessage>().empty());

		stopNodeConnectedTo(again);
		std::lock_guard<std::mutex> lock(sink.mutex);
		sink.messages.clear();
	}
}

// A master that drops the connection while the node renders: the node stops rendering, says
// the connection ended, and after its pause waits for a master and connects again.
TEST_F(ClientCycleTest, AConnectionDroppedMidRenderSendsTheNodeBackToWaiting)
{
	startNode(true);
	{
		MySocketRef s = listener->acceptConnection();
		offerScene(*s, 6);
		EXPECT_TRUE(serveSceneUntilSamples(*s, "<width>16</width><height>16</height><auto_choose_num_threads>false</auto_choose_num_threads><num_threads>1</num_threads>"));
		s->ungracefulShutdown();
	}
	MySocketRef again = listener->acceptConnection();
	EXPECT_EQ(again->readInt32(), HELLO);

	size_t exceptions = 0;
	for(const std::string& line : sink.log())
		exceptions += line.rfind("Connection Exception: ", 0) == 0;
	EXPECT_EQ(exceptions, 1u);
	EXPECT_TRUE(inOrder({ "Connected to render master.\n", "Connection to render master terminated.\n", "Waiting for a render master.\n",
		"Attempting to connect to render master at 127.0.0.1, port " + std::to_string(listener->getLocalPort()) + "...\n" }));
	EXPECT_EQ(countLines("Received Disconnect message.\n"), 0u);
	stopNodeConnectedTo(again);
	// The scene itself did not fail: nothing is remembered against its key.
	EXPECT_TRUE(node->failedScenes.empty());
}

// A kill ends the node at once whatever its master does: silent after the hello, or stalled
// in the middle of the scene it sends. The cut connection is reported as no failure.
TEST_F(ClientCycleTest, AKillEndsTheNodeWhateverItsMasterDoes)
{
	for(const bool mid_scene : { false, true })
	{
		{
			std::lock_guard<std::mutex> lock(sink.mutex);
			sink.messages.clear();
		}
		startNode(true);
		MySocketRef s = listener->acceptConnection();
		if(mid_scene)
		{
			offerScene(*s, 77);
			EXPECT_EQ(s->readInt32(), 0); // the node has no copy
			s->writeUInt64(1000);
			s->writeData("<scene>", 7); // and the rest never comes
			ASSERT_TRUE(waitUntil([&] { return sink.logHas("Transferring scene from master (1000 B)...\n"); }));
		}
		else
			EXPECT_EQ(s->readInt32(), HELLO); // and no answer

		const auto start = std::chrono::steady_clock::now();
		threads.killThreadsBlocking();
		EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), TRANSFER_TIME_LIMIT_S / 2) << mid_scene;
		EXPECT_EQ(threads.getNumThreads(), 0u);
		EXPECT_EQ(countLines("Connection to render master terminated.\n"), 0u) << mid_scene;
		s->ungracefulShutdown();
	}
}
