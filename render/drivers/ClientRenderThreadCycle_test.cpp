// The render node's thread against a scripted master on loopback: handshake failures, the
// memory of scenes that failed to load, waiting for a master and being stopped.

#include "render/drivers/ClientRenderThread.h"

#include "render/drivers/CommandLineOptions.h"
#include "render/drivers/DriverTestUtils.h"
#include "networking/MasterDiscovery.h"
#include "networking/MySocket.h"
#include "networking/NetworkProtocol.h"
#include "networking/Networking.h"
#include "core/FileUtils.h"
#include "core/PlatformUtils.h"
#include "core/TestUtils.h"
#include "core/ThreadManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

using namespace NetworkProtocol;
using DriverTest::RecordingSink;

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
	void SetUp() override
	{
		Networking::createInstance();
		listener = new MySocket();
		listener->bindAndListen(0, "127.0.0.1");
	}
	void TearDown() override
	{
		threads.killThreadsBlocking();
		listener = nullptr;
		Networking::destroyInstance();
	}

	// A node with the master given by "-h" (or none), a short pause after failures.
	void startNode(bool with_host)
	{
		std::vector<std::string> words = { "veltra", "-n", "s" };
		if(with_host)
		{
			words.push_back("-h");
			words.push_back("127.0.0.1:" + std::to_string(listener->getLocalPort()));
		}
		node = new ClientRenderThread(FileUtils::getDirectory(PlatformUtils::getExecutablePath()), dir.path(),
			buildCommandLineOptionSyntax(words), &sink, nullptr);
		node->retryDelayMs = 10;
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
	std::string first_error;
	{
		MySocketRef s = listener->acceptConnection();
		offerScene(*s, 77);
		EXPECT_EQ(s->readInt32(), 0); // the node has no copy
		const std::string broken = "<scene><renderer_settings>";
		s->writeUInt64(broken.size());
		s->writeData(broken.data(), broken.size());
		waitForClose(*s);
	}
	ASSERT_TRUE(waitUntil([&] { return countLines("Connection to render master terminated.\n") == 1; }));
	for(const std::string& line : sink.log())
		if(line.rfind("Scene Parser Exception: ", 0) == 0 || line.rfind("Veltra Exception: ", 0) == 0)
			first_error = line.substr(line.find(": ") + 2);
	ASSERT_NE(first_error, "");
	{
		MySocketRef s = listener->acceptConnection();
		offerScene(*s, 77);
		waitForClose(*s); // no answer to the offer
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
