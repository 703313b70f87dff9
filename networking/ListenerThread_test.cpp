#include "networking/ListenerThread.h"
#include "core/TestUtils.h"

#include "networking/FakeNetworkClock.h"
#include "networking/FakeSlave.h"
#include "networking/NetworkMessages.h"
#include "networking/NetworkProtocol.h"
#include "networking/Networking.h"
#include "render/integrators/MasterBuffer.h"
#include "core/FileChecksum.h"
#include "core/Mutex.h"
#include "core/PlatformUtils.h"
#include "core/PrintOutput.h"
#include "core/StringUtils.h"
#include "core/ThreadManager.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <future>
#include <memory>
#include <thread>

using namespace NetworkProtocol;

namespace
{

// Long enough for a loaded machine; a wait only ends early when all goes well.
const double EVENT_BOUND_S = 30.0;

using TestUtils::waitUntil;

class RecordingPrintOutput : public PrintOutput
{
public:
	void print(const std::string& s) override { Lock l(mutex); lines.push_back(s); }
	void printStr(const std::string& s) override { print(s); }
	std::vector<std::string> get() { Lock l(mutex); return lines; }
	size_t count(const std::string& line) { const std::vector<std::string> v = get(); return (size_t)std::count(v.begin(), v.end(), line); }
	size_t countPrefix(const std::string& prefix)
	{
		size_t n = 0;
		for(const std::string& s : get())
			n += s.compare(0, prefix.size(), prefix) == 0;
		return n;
	}

	Mutex mutex;
	std::vector<std::string> lines;
};

class RecordingSink : public ThreadMessageSink
{
public:
	void handleMessage(const ThreadMessageRef& msg) override { Lock l(mutex); messages.push_back(msg); }
	size_t connected() { return countOf<ClientConnectedMessage>(); }
	size_t disconnected() { return countOf<ClientDisconnectedMessage>(); }
	template <class T> size_t countOf()
	{
		Lock l(mutex);
		size_t n = 0;
		for(const ThreadMessageRef& m : messages)
			n += dynamic_cast<T*>(m.getPointer()) != nullptr;
		return n;
	}

	Mutex mutex;
	std::vector<ThreadMessageRef> messages;
};

// The master's own render of the scene as a test sets it. By default one so noisy that it finds
// no frame departing: the tests of other matters send frames of any light.
class TestReference : public FrameReference
{
public:
	bool statistics(uint64_t, const std::vector<char>&, FrameStatistics& out) override
	{
		Lock l(mutex);
		if(!ready)
			return false;
		out = stats;
		return true;
	}
	void set(bool ready_, const FrameStatistics& stats_) { Lock l(mutex); ready = ready_; stats = stats_; }

	Mutex mutex;
	bool ready = true;
	FrameStatistics stats{ 1.0, 1e30, 1.0 };
};

const std::string tmpDir()
{
	const std::string d = VELTRA_TEST_TMP_DIR "/ListenerThread_test";
	std::filesystem::create_directories(d);
	return d;
}

std::string writeFile(const std::string& name, const std::string& contents)
{
	const std::string path = tmpDir() + "/" + name;
	std::ofstream(path, std::ios::binary) << contents;
	return path;
}

class ListenerThreadTest : public testing::Test
{
protected:
	void SetUp() override
	{
		Networking::createInstance();
		master.channels.width = 4;
		master.channels.height = 3;
		master.channels.stride = 2;
		master.channels.frontData.resizeNoCopy(24);
		for(float& f : master.channels.frontData)
			f = 1.0f;
		master.imageWidth = 4;
		master.imageHeight = 3;
		master.sceneEpoch = 5;

		sceneText = "<scene>" + std::string(200000, 's') + "</scene>"; // larger than one chunk
		config.port = 0;
		config.scenePath = writeFile("scene_1.vls", sceneText);
		config.sceneKey = FileChecksum::fileChecksum(config.scenePath);
		config.sceneSequenceNumber = 5;
		config.masterBuffer = &master;
		config.renderSeed = 100;
		texture = writeFile("texture.png", "texture bytes");
		missing = tmpDir() + "/missing.png";
		std::filesystem::remove(missing);
		emptyFile = writeFile("empty.png", "");
		config.servedFiles = { texture, missing, emptyFile };
		config.printOutput = &log;
		config.messageSink = &sink;
		config.reference = &reference;
	}
	void TearDown() override
	{
		threads.killThreadsBlocking();
		Networking::destroyInstance();
	}

	// Starts the listener and waits until it listens.
	int32_t start()
	{
		listener = new ListenerThread(config);
		threads.addThread(listener);
		EXPECT_TRUE(waitUntil([&]() { return listener->getListeningPort() != 0; }));
		return listener->getListeningPort();
	}

	std::future<void> launch(FakeSlave& slave, int32_t port)
	{
		return std::async(std::launch::async, [&slave, port]() { slave.run(port); });
	}

	// Starts the listener and n fake nodes, node i set up by setup(i, node) first.
	void launchNodes(size_t n, const std::function<void(size_t, FakeSlave&)>& setup)
	{
		const int32_t port = start();
		for(size_t i = 0; i < n; ++i)
		{
			nodes.emplace_back(new FakeSlave());
			setup(i, *nodes.back());
			runs.push_back(launch(*nodes.back(), port));
		}
	}
	// For the tests of frames on the test's clock (config.clock = &clock): once num_proxies
	// proxies are in their loops, their frame timers running, moves the clock past the 2 s
	// frame interval, so that each asks for a frame (its first, or the next after one asked for
	// at the last move), and none for another until the clock moves again.
	bool askForTheFirstFrames(size_t num_proxies)
	{
		if(!clock.awaitWaitsOfEach(num_proxies, 1))
			return false;
		clock.advance(FIRST_FRAMES_S);
		return true;
	}
	static constexpr double FIRST_FRAMES_S = 2.25;

	std::vector<std::unique_ptr<FakeSlave>> nodes; // of launchNodes
	std::vector<std::future<void>> runs;

	FakeNetworkClock clock; // lent to the listener by the tests of its schedules
	MasterBuffer master;
	TestReference reference;
	std::string sceneText, texture, missing, emptyFile;
	ListenerConfig config;
	RecordingPrintOutput log;
	RecordingSink sink;
	ThreadManager threads;
	Reference<ListenerThread> listener;
};

} // namespace


TEST(ClientProxySchedule, FrameIntervalsFollowTheExchangeTime)
{
	struct Case { double exchange_s; std::vector<double> intervals; };
	const std::vector<Case> cases{
		{ 0.5, { 2, 2, 2, 4, 5, 5 } },
		{ 200, { 200, 400, 800, 1200, 1200 } },
		{ 0.0, { 2, 2, 2, 2, 2 } },
	};
	for(const Case& c : cases)
	{
		double multiplier = 1.0;
		for(size_t i = 0; i < c.intervals.size(); ++i)
			EXPECT_DOUBLE_EQ(ClientProxy::nextFrameInterval(c.exchange_s, multiplier), c.intervals[i]) << c.exchange_s << " #" << i;
	}
}


// The halt forecast of a 4 x 3 image to be rendered to 10 samples per pixel: 120 samples.
TEST(HaltForecast, SecondsUntilTheNodesHoldTheHaltCount)
{
	const double inf = std::numeric_limits<double>::infinity();
	MasterBuffer mb;
	mb.imageWidth = 4;
	mb.imageHeight = 3;
	mb.haltSamplesPerPixel = 10;
	mb.frontSamples = 30;
	int a = 0, b = 0; // two nodes

	HaltForecast f;
	EXPECT_EQ(f.secondsToHalt(&a, &mb, 1.0), inf); // no rate known yet
	EXPECT_EQ(f.secondsToHalt(&a, nullptr, 1.0), inf);

	f.frameReceived(&a, 20, 0.0, 2.0); // 10 samples a second
	EXPECT_EQ(f.secondsToHalt(&b, &mb, 2.0), inf); // b has sent no frame
	f.frameReceived(&b, 10, 1.0, 2.0); // 10 a second, over its own window
	// At 2 s: 90 to go at 20 a second.
	EXPECT_DOUBLE_EQ(f.secondsToHalt(&a, &mb, 2.0), 4.5);
	EXPECT_DOUBLE_EQ(f.secondsToHalt(&b, &mb, 2.0), 4.5);
	EXPECT_DOUBLE_EQ(f.secondsToHalt(&a, &mb, 3.0), 3.5);
	EXPECT_DOUBLE_EQ(f.secondsToHalt(&a, &mb, 7.0), -0.5); // overdue

	// Node b dropped its samples at 5 s (a batch of edits): its share comes later.
	f.restarted(&b, 5.0);
	EXPECT_DOUBLE_EQ(f.secondsToHalt(&a, &mb, 7.0), -0.5);
	EXPECT_DOUBLE_EQ(f.secondsToHalt(&b, &mb, 7.0), 2.5);
	// a's frame of 50 more samples at 7 s: its next share of the 40 left is 2 s off.
	mb.frontSamples = 80;
	f.frameReceived(&a, 50, 2.0, 7.0);
	EXPECT_DOUBLE_EQ(f.secondsToHalt(&a, &mb, 7.0), 2.0);
	EXPECT_DOUBLE_EQ(f.secondsToHalt(&b, &mb, 7.0), 0.0);
	// Without b, a alone at 10 a second.
	f.forget(&b);
	EXPECT_DOUBLE_EQ(f.secondsToHalt(&a, &mb, 7.0), 4.0);
	// A node that rendered nothing leaves its rate unknown.
	f.frameReceived(&a, 0, 7.0, 8.0);
	EXPECT_EQ(f.secondsToHalt(&a, &mb, 8.0), inf);

	// No forecast without a halt count, or once it is reached.
	f.frameReceived(&a, 20, 8.0, 10.0);
	EXPECT_DOUBLE_EQ(f.secondsToHalt(&a, &mb, 10.0), 4.0);
	mb.haltSamplesPerPixel = 0;
	EXPECT_EQ(f.secondsToHalt(&a, &mb, 10.0), inf);
	mb.haltSamplesPerPixel = 10;
	mb.frontSamples = 120;
	EXPECT_EQ(f.secondsToHalt(&a, &mb, 10.0), inf);
	mb.frontSamples = 30;
	mb.haltReached = true;
	EXPECT_EQ(f.secondsToHalt(&a, &mb, 10.0), inf);
}


TEST(ClientProxySchedule, LoopWaitShortensBeforeTheHalt)
{
	EXPECT_DOUBLE_EQ(ClientProxy::loopWait(std::numeric_limits<double>::infinity()), 0.1);
	EXPECT_DOUBLE_EQ(ClientProxy::loopWait(5.0), 0.1);
	EXPECT_DOUBLE_EQ(ClientProxy::loopWait(0.03), 0.03);
	EXPECT_DOUBLE_EQ(ClientProxy::loopWait(-1.0), 0.005);
}


// What a node sends is logged as printable text, and lines of one kind it causes (the files
// sent, as many as a large scene names) come at most ten in a period.
TEST_F(ListenerThreadTest, PeerTextsArePrintableAndPeerLinesRateLimited)
{
	const int32_t port = start();
	FakeSlave node;
	node.description = "node\nRender Master Server: forged\x1b[2J";
	node.giveUpText = "Cannot read\r\nWARNING: forged";
	node.giveUpWhenSettled = true;
	for(int i = 0; i < 30; ++i)
		node.initialRequest.push_back({ texture, 0, 0 });
	launch(node, port).get();
	ASSERT_TRUE(waitUntil([&]() { return sink.disconnected() == 1; }));
	threads.killThreadsBlocking();

	EXPECT_EQ(node.failure, "");
	ASSERT_EQ(node.initialAnswers.size(), 30u);
	for(const FakeSlaveFileAnswer& a : node.initialAnswers)
		EXPECT_EQ(a.code, (uint32_t)FILE_FOLLOWS);
	EXPECT_EQ(log.countPrefix("Sending file '"), 10u);
	for(const std::string& line : log.get())
	{
		EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
		EXPECT_EQ(line.find('\r'), std::string::npos) << line;
		EXPECT_EQ(line.find('\n'), std::string::npos) << line;
	}
	EXPECT_EQ(log.countPrefix("Render Master Server: forged"), 0u);
	EXPECT_EQ(log.countPrefix("WARNING: forged"), 0u);
	size_t failure_lines = 0;
	for(const std::string& line : log.get())
		failure_lines += line.find(" could not render the scene: Cannot read\\x0D\\x0AWARNING: forged") != std::string::npos;
	EXPECT_EQ(failure_lines, 1u);
	std::string described;
	for(const ThreadMessageRef& m : sink.messages)
		if(const ClientConnectedMessage* c = dynamic_cast<const ClientConnectedMessage*>(m.getPointer()))
			described = c->description;
	EXPECT_EQ(described, "node\\x0ARender Master Server: forged\\x1B[2J");
}


TEST_F(ListenerThreadTest, HandshakeSceneSeedsAndFiles)
{
	const int32_t port = start();

	FakeSlave first;
	first.initialRequest = {
		{ "/etc/passwd", 1, 12345 },        // outside the set, whatever copy is claimed
		{ missing, 1, 0 },                   // served but gone
		{ texture, 1, FileChecksum::fileChecksum(texture) }, // up to date
		{ texture, 0, FileChecksum::fileChecksum(texture) }, // no copy claimed: sent
		{ texture, 1, 1 },                   // another copy: sent
		{ texture + "/../texture.png", 0, 0 }, // compared byte for byte, not normalised
		{ emptyFile, 1, 0 },                 // an empty file has no checksum; it is sent
	};
	std::future<void> a = launch(first, port);
	ASSERT_TRUE(waitUntil([&]() { return first.settled.load() || first.failed; }));
	FakeSlave second;
	second.haveScene = true; // and no files needed
	std::future<void> b = launch(second, port);
	ASSERT_TRUE(waitUntil([&]() { return second.settled.load() || second.failed; }));

	threads.killThreadsBlocking();
	a.get();
	b.get();

	EXPECT_EQ(first.failure, "");
	EXPECT_EQ(first.versionAnswer, 0);
	EXPECT_EQ(first.scene.sceneKey, config.sceneKey);
	EXPECT_EQ(first.scene.sceneSequenceNumber, 5u);
	EXPECT_EQ(first.scene.renderSeed, 1100);
	EXPECT_EQ(second.scene.renderSeed, 2100);
	EXPECT_EQ(first.sceneBytes, sceneText);
	EXPECT_TRUE(second.sceneBytes.empty());
	EXPECT_TRUE(second.initialAnswers.empty());
	ASSERT_FALSE(first.codes.empty());
	EXPECT_EQ(first.codes.back(), DISCONNECT);

	const std::vector<uint32_t> expected_codes{ 2003, 2002, 2000, 2001, 2001, 2003, 2001 };
	ASSERT_EQ(first.initialAnswers.size(), expected_codes.size());
	for(size_t i = 0; i < expected_codes.size(); ++i)
		EXPECT_EQ(first.initialAnswers[i].code, expected_codes[i]) << i;
	EXPECT_EQ(first.initialAnswers[3].bytes, "texture bytes");
	EXPECT_EQ(first.initialAnswers[6].bytes, "");

	EXPECT_EQ(sink.connected() >= 2, true);
	EXPECT_EQ(sink.disconnected(), 2u);
	EXPECT_EQ(log.count("Not waiting for last frame, stopping immediately."), 2u);
	EXPECT_EQ(log.count("Render Master Server terminated."), 1u);
	EXPECT_EQ(log.countPrefix("Render Master Server: "), 0u); // a kill is no error
}


TEST_F(ListenerThreadTest, RejectedProtocolVersions)
{
	const int32_t port = start();
	for(const int32_t version : { 15, 17 })
	{
		FakeSlave slave;
		slave.version = version;
		launch(slave, port).get();
		EXPECT_EQ(slave.versionAnswer, version < 16 ? 1 : 2);
	}
	EXPECT_TRUE(waitUntil([&]() { return sink.disconnected() == 2; }));
	EXPECT_EQ(sink.connected(), 0u);
	EXPECT_EQ(log.count("Dropping connection to slave."), 2u);
}


TEST_F(ListenerThreadTest, OverlongPathEndsOnlyThatProxy)
{
	const int32_t port = start();
	FakeSlave bad;
	bad.initialRequest = { { std::string(MAX_PATH_LENGTH + 1, 'p'), 0, 0 } };
	launch(bad, port).get();
	EXPECT_NE(bad.failure, "");
	EXPECT_TRUE(waitUntil([&]() { return sink.disconnected() == 1; }));
	EXPECT_EQ(log.count("ClientProxy: MySocketExcep: String too long"), 1u);

	FakeSlave good; // the listener still serves
	good.initialRequest = { { texture, 0, 0 } };
	std::future<void> g = launch(good, port);
	ASSERT_TRUE(waitUntil([&]() { return good.settled.load() || good.failed; }));
	threads.killThreadsBlocking();
	g.get();
	EXPECT_EQ(good.failure, "");
	ASSERT_EQ(good.initialAnswers.size(), 1u);
	EXPECT_EQ(good.initialAnswers[0].bytes, "texture bytes");
}


TEST_F(ListenerThreadTest, UpdatesReachNodesAsOneBatchWithTheirFiles)
{
	const std::string update_file = writeFile("update.png", "update bytes");
	// Edits made before the node joins come from the history; those made together come as one batch.
	const int32_t port = start();
	listener->addUpdateMessage(new UpdateNodeXMLMsg("<update>\n6</update>\n", 6, {}));
	listener->getMessageQueue().enqueue(new UpdateNodeXMLMsg("<update>\n7</update>\n", 7, { update_file }));
	ASSERT_TRUE(waitUntil([&]() { return listener->getMessageQueue().empty(); })); // taken into the history

	FakeSlave slave;
	slave.updateRequest = { { update_file, 0, 0 } };
	std::future<void> f = launch(slave, port);
	ASSERT_TRUE(waitUntil([&]() { return slave.settled.load() || slave.failed; }));
	ASSERT_TRUE(waitUntil([&]() { return slave.batchesServed > 0 || slave.failed; }));
	threads.killThreadsBlocking();
	f.get();

	EXPECT_EQ(slave.failure, "");
	ASSERT_EQ(slave.batches.size(), 1u);
	EXPECT_EQ(slave.batches[0].sceneSequenceNumber, 7u);
	EXPECT_EQ(slave.batches[0].documents, (std::vector<std::string>{ "<update>\n6</update>\n", "<update>\n7</update>\n" }));
	ASSERT_EQ(slave.updateAnswers.size(), 1u);
	ASSERT_EQ(slave.updateAnswers[0].size(), 1u);
	EXPECT_EQ(slave.updateAnswers[0][0].code, (uint32_t)FILE_FOLLOWS);
	EXPECT_EQ(slave.updateAnswers[0][0].bytes, "update bytes");
}


// Edits run on a clock of the test's, which moves only when the test moves it.
TEST_F(ListenerThreadTest, EditsWithinHalfASecondWaitAndGoAsOneBatch)
{
	config.clock = &clock;
	const std::string file_a = writeFile("edit_a.png", "a bytes");
	const std::string file_b = writeFile("edit_b.png", "b bytes");
	const int32_t port = start();
	FakeSlave slave;
	slave.updateRequest = { { file_a, 0, 0 }, { file_b, 0, 0 } }; // asked after every batch
	std::future<void> f = launch(slave, port);
	ASSERT_TRUE(waitUntil([&]() { return slave.settled.load() || slave.failed; }));

	// The first edit comes more than 0.5 s after the connection and goes at once.
	clock.advance(0.75);
	listener->addUpdateMessage(new UpdateNodeXMLMsg("<update>\nA</update>\n", 6, { file_a }));
	ASSERT_TRUE(waitUntil([&]() { return slave.batchesServed == 1 || slave.failed; }));
	ASSERT_TRUE(clock.awaitWaits(1)); // the proxy is past the batch

	// The next three come within 0.5 s of that batch, 0.2 s apart: they wait, and go together.
	listener->addUpdateMessage(new UpdateNodeXMLMsg("<update>\nB</update>\n", 7, {}));
	clock.advance(0.2);
	ASSERT_TRUE(clock.awaitWaits(2));
	listener->addUpdateMessage(new UpdateNodeXMLMsg("<update>\nC</update>\n", 8, { file_b }));
	clock.advance(0.2);
	ASSERT_TRUE(clock.awaitWaits(2));
	listener->addUpdateMessage(new UpdateNodeXMLMsg("<update>\nD</update>\n", 9, {}));
	clock.advance(0.2);
	ASSERT_TRUE(waitUntil([&]() { return slave.batchesServed == 2 || slave.failed; }));
	threads.killThreadsBlocking();
	f.get();

	EXPECT_EQ(slave.failure, "");
	// Two batches, each followed by its one file exchange (the frames asked for meanwhile, early
	// while the node's rate is unknown, aside).
	std::vector<int32_t> codes = slave.codes;
	codes.erase(std::remove(codes.begin(), codes.end(), FRAME_REQUEST), codes.end());
	EXPECT_EQ(codes, (std::vector<int32_t>{ NODE_UPDATES, NODE_UPDATES, DISCONNECT }));
	ASSERT_EQ(slave.batches.size(), 2u);
	EXPECT_EQ(slave.batches[0].sceneSequenceNumber, 6u);
	EXPECT_EQ(slave.batches[0].documents, (std::vector<std::string>{ "<update>\nA</update>\n" }));
	EXPECT_EQ(slave.batches[1].sceneSequenceNumber, 9u);
	EXPECT_EQ(slave.batches[1].documents,
		(std::vector<std::string>{ "<update>\nB</update>\n", "<update>\nC</update>\n", "<update>\nD</update>\n" }));
	// A file is served once an edit sent to this node names it.
	ASSERT_EQ(slave.updateAnswers.size(), 2u);
	ASSERT_EQ(slave.updateAnswers[0].size(), 2u);
	EXPECT_EQ(slave.updateAnswers[0][0].code, (uint32_t)FILE_FOLLOWS);
	EXPECT_EQ(slave.updateAnswers[0][0].bytes, "a bytes");
	EXPECT_EQ(slave.updateAnswers[0][1].code, (uint32_t)FILE_NOT_SERVED);
	ASSERT_EQ(slave.updateAnswers[1].size(), 2u);
	EXPECT_EQ(slave.updateAnswers[1][0].code, (uint32_t)FILE_FOLLOWS);
	EXPECT_EQ(slave.updateAnswers[1][1].code, (uint32_t)FILE_FOLLOWS);
	EXPECT_EQ(slave.updateAnswers[1][1].bytes, "b bytes");
}


// The node's answer to each frame request takes 0.5 s of the test's clock; the test moves the
// time on in quarter seconds and lets the proxy look at each. While the node's frames are empty
// they are asked for often (a short render's halt is not overshot); from its first with samples
// on the exchange sets the schedule.
TEST_F(ListenerThreadTest, FrameScheduleFollowsTheExchangeTimeAndRestartsAfterABatch)
{
	const double exchange_s = 0.5, step_s = 0.25;
	config.clock = &clock;
	struct Case
	{
		const char* name;
		bool samples;                 // the node's frames hold samples
		std::vector<double> intervals;
		double afterBatch;
	};
	const std::vector<Case> cases{
		// A tenth of a second after the initial files, a quarter second after that (the first
		// frame's window was not all rendering), then 1, 2, 4, 8 and 10 times the exchange, at
		// least 2 s; a batch restarts the schedule at 2 s.
		{ "frames with samples", true, { 0.1, 0.25, 2, 2, 2, 4, 5, 5 }, 2.0 },
		// Nothing rendered yet: every tenth of a second; so again after a batch.
		{ "empty frames", false, { 0.1, 0.1, 0.1, 0.1 }, 0.1 },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		const int32_t port = start();
		Mutex mutex;
		std::vector<double> requests; // the clock's time at each frame request
		double batch_time = -1.0;
		FakeSlave slave;
		if(c.samples)
		{
			slave.frame = { 1, 0, 5 };
			slave.frameEveryRequest = true;
			slave.frameSizes = { 2, 4, 3, 2, 0 };
			slave.frameFloats.assign(24, 1.0f);
		}
		slave.onMasterMessage = [&](int32_t code) {
			Lock lock(mutex);
			if(code == FRAME_REQUEST)
			{
				requests.push_back(clock.now());
				clock.advance(exchange_s);
			}
			else if(code == NODE_UPDATES)
				batch_time = clock.now();
		};
		const auto numRequests = [&]() { Lock lock(mutex); return requests.size(); };
		const auto stepUntil = [&](size_t n) {
			while(numRequests() < n && !slave.failed)
			{
				clock.advance(step_s);
				if(!clock.awaitWaits(2))
					return false;
			}
			return !slave.failed;
		};
		std::future<void> f = launch(slave, port);
		ASSERT_TRUE(waitUntil([&]() { return slave.settled.load() || slave.failed; }));
		ASSERT_TRUE(clock.awaitWaits(1)); // the proxy is in its loop: the frame timer runs
		const double settled_at = clock.now();

		const std::vector<double>& intervals = c.intervals;
		ASSERT_TRUE(stepUntil(intervals.size()));
		listener->addUpdateMessage(new UpdateNodeXMLMsg("<update>\n6</update>\n", 6, {}));
		ASSERT_TRUE(waitUntil([&]() { return slave.batchesServed == 1 || slave.failed; }));
		ASSERT_TRUE(clock.awaitWaits(1));
		ASSERT_TRUE(stepUntil(intervals.size() + 1));
		threads.killThreadsBlocking();
		f.get();

		EXPECT_EQ(slave.failure, "");
		ASSERT_EQ(requests.size(), intervals.size() + 1);
		double interval_start = settled_at; // the frame timer starts after the initial files
		for(size_t i = 0; i < intervals.size(); ++i)
		{
			const double waited = requests[i] - interval_start;
			EXPECT_GT(waited, intervals[i]) << "request " << i;
			EXPECT_LE(waited, intervals[i] + step_s) << "request " << i;
			interval_start = requests[i] + exchange_s;
		}
		ASSERT_GT(batch_time, requests[intervals.size() - 1]);
		const double after_batch = requests.back() - batch_time;
		EXPECT_GT(after_batch, c.afterBatch);
		EXPECT_LE(after_batch, c.afterBatch + step_s);
	}
}


TEST_F(ListenerThreadTest, FramesOfTwoNodesAddIntoTheMasterBuffer)
{
	config.clock = &clock;
	const int32_t port = start();
	FakeSlave slaves[2];
	std::future<void> runs[2];
	for(int i = 0; i < 2; ++i)
	{
		slaves[i].frame = { (uint64_t)(10 * (i + 1)), 0, 5 };
		slaves[i].frameSizes = { 2, 4, 3, 2, 0 };
		for(int k = 0; k < 24; ++k)
			slaves[i].frameFloats.push_back((float)(k * (i + 1)));
		runs[i] = launch(slaves[i], port);
	}
	ASSERT_TRUE(askForTheFirstFrames(2));
	ASSERT_TRUE(waitUntil([&]() { return slaves[0].framesSent + slaves[1].framesSent == 2; }));
	threads.killThreadsBlocking(); // a proxy merges its frame before it reads its kill message
	for(std::future<void>& r : runs)
		r.get();

	EXPECT_EQ(master.frontSamples, 30.0);
	EXPECT_EQ(master.regionSamples, 0.0);
	for(int k = 0; k < 24; ++k)
		EXPECT_EQ(master.channels.frontData[k], 1.0f + 3.0f * k) << k;
	EXPECT_EQ(log.countPrefix("WARNING"), 0u);
}


TEST_F(ListenerThreadTest, MismatchedFramesAreDiscardedWithTheirWarnings)
{
	config.clock = &clock;
	struct Case { const char* name; FrameSizes sizes; uint64_t seq; bool rawSizesOnly; };
	const std::vector<Case> cases{
		{ "width", { 2, 5, 3, 2, 0 }, 5, false },
		{ "height with region", { 2, 4, 2, 2, 1 }, 5, false },
		{ "stride", { 2, 4, 3, 3, 0 }, 5, false },
		{ "sequence", { 2, 4, 3, 2, 0 }, 4, false },
		{ "all", { 2, 1, 1, 1, 0 }, 9, false },
		{ "impossible", { 2, 1000000, 1000000, 4, 1 }, 5, true },
	};
	launchNodes(cases.size(), [&](size_t i, FakeSlave& slave) {
		const Case& c = cases[i];
		slave.frame = { 7, 3, c.seq };
		slave.frameSizes = c.sizes;
		slave.sendRawSizesOnly = c.rawSizesOnly;
		if(!c.rawSizesOnly)
			slave.frameFloats.assign((size_t)c.sizes.width * c.sizes.height * c.sizes.stride * (c.sizes.hasRegion ? 2 : 1), 100.0f);
	});
	const std::vector<std::unique_ptr<FakeSlave>>& slaves = nodes;
	ASSERT_TRUE(askForTheFirstFrames(cases.size()));
	// Each frame is read whole (or the connection ended) before its proxy can take its kill.
	ASSERT_TRUE(waitUntil([&]() {
		size_t done = 0;
		for(size_t i = 0; i < cases.size(); ++i)
			done += cases[i].rawSizesOnly ? (sink.disconnected() > 0) : (slaves[i]->framesSent == 1);
		return done == cases.size();
	}));
	threads.killThreadsBlocking();
	for(std::future<void>& r : runs)
		r.get();

	EXPECT_EQ(master.frontSamples, 0.0);
	EXPECT_EQ(master.regionSamples, 0.0);
	for(float f : master.channels.frontData)
		ASSERT_EQ(f, 1.0f);
	EXPECT_EQ(log.count("WARNING: Discarded received frame, as incoming buffer width 5 does not match current buffer width 4."), 1u);
	EXPECT_EQ(log.count("WARNING: Discarded received frame, as incoming buffer width 1 does not match current buffer width 4."), 1u);
	EXPECT_EQ(log.count("WARNING: Discarded received frame, as incoming buffer height 2 does not match current buffer height 3."), 1u);
	EXPECT_EQ(log.count("WARNING: Discarded received frame, as incoming buffer height 1 does not match current buffer height 3."), 1u);
	EXPECT_EQ(log.count("WARNING: Discarded received frame, as pixel strides do not match."), 2u);
	EXPECT_EQ(log.count("WARNING: Discarded received frame, as incoming scene sequence number 4 does not match current scene sequence number 5."), 1u);
	EXPECT_EQ(log.count("WARNING: Discarded received frame, as incoming scene sequence number 9 does not match current scene sequence number 5."), 1u);
	EXPECT_EQ(log.countPrefix("WARNING"), 8u);
	EXPECT_EQ(log.countPrefix("ClientProxy: MySocketExcep: Frame size too large: 1000000 x 1000000 pixels of 4 floats"), 1u);
	// Skipped frames keep their connections in step: they end with the goodbye.
	for(size_t i = 0; i < cases.size(); ++i)
		if(!cases[i].rawSizesOnly)
		{
			EXPECT_EQ(slaves[i]->failure, "") << cases[i].name;
			ASSERT_FALSE(slaves[i]->codes.empty());
			EXPECT_EQ(slaves[i]->codes.back(), DISCONNECT) << cases[i].name;
		}
	EXPECT_EQ(sink.disconnected(), cases.size());
}


// Frames that would spoil the render: values that are not finite, or more samples than a node
// renders. Each is dropped with a line naming its node; a good frame beside them still counts.
TEST_F(ListenerThreadTest, HostileFramesAreDroppedNamingTheirNode)
{
	config.clock = &clock;
	struct Case { const char* name; uint64_t samples; float value; const char* reason; };
	const std::vector<Case> cases{
		{ "nan", 7, std::numeric_limits<float>::quiet_NaN(), "it holds values that are not finite." },
		{ "infinite", 7, std::numeric_limits<float>::infinity(), "it holds values that are not finite." },
		{ "negative infinite", 7, -std::numeric_limits<float>::infinity(), "it holds values that are not finite." },
		{ "huge count", 1ull << 63, 1.0f, "its sample count 9223372036854775808 is more than a node renders in" },
		{ "beyond an image file", 7, 3e38f, "it holds the value " },
		{ "beyond an image file, negative", 7, -2e30f, "it holds the value " },
		{ "good", 6, 2.0f, nullptr },
	};
	launchNodes(cases.size(), [&](size_t i, FakeSlave& slave) {
		slave.description = cases[i].name;
		slave.frame = { cases[i].samples, 0, 5 };
		slave.frameSizes = { 2, 4, 3, 2, 0 };
		slave.frameFloats.assign(24, 1.0f);
		slave.frameFloats[13] = cases[i].value;
	});
	const std::vector<std::unique_ptr<FakeSlave>>& slaves = nodes;
	ASSERT_TRUE(askForTheFirstFrames(cases.size()));
	ASSERT_TRUE(waitUntil([&]() {
		for(const std::unique_ptr<FakeSlave>& s : slaves)
			if(s->framesSent != 1 && !s->failed)
				return false;
		return log.countPrefix("\tFrame received.") == cases.size();
	}));
	threads.killThreadsBlocking();
	for(std::future<void>& r : runs)
		r.get();

	EXPECT_EQ(master.frontSamples, 6.0);
	for(size_t k = 0; k < 24; ++k)
		EXPECT_EQ(master.channels.frontData[k], k == 13 ? 3.0f : 2.0f) << k;
	for(const Case& c : cases)
	{
		if(!c.reason)
			continue;
		size_t found = 0;
		for(const std::string& line : log.get())
			found += line.rfind("WARNING: Discarded received frame from 127.0.0.1:", 0) == 0 &&
				line.find(std::string(" (") + c.name + "), as " + c.reason) != std::string::npos;
		EXPECT_EQ(found, 1u) << c.name;
	}
	EXPECT_EQ(log.countPrefix("WARNING"), cases.size() - 1);
}


// With a network secret set, only a peer that proves it holds the secret gets the scene; one
// without it, or with another, gets nothing but the master's random challenge. The secret
// never shows in the log.
TEST_F(ListenerThreadTest, WithASecretOnlyAPeerHoldingItIsServed)
{
	const std::string secret = "correct horse battery staple";
	config.networkSecret = secret;
	const int32_t port = start();

	FakeSlave holder;
	holder.secret = secret;
	holder.initialRequest = { { texture, 0, 0 } };
	std::future<void> h = launch(holder, port);
	ASSERT_TRUE(waitUntil([&]() { return holder.settled.load() || holder.failed; }));
	EXPECT_EQ(holder.failure, "");
	EXPECT_EQ(holder.sceneBytes, sceneText);
	ASSERT_EQ(holder.initialAnswers.size(), 1u);
	EXPECT_EQ(holder.initialAnswers[0].bytes, "texture bytes");

	// What a peer without the secret receives: every byte until the master closes.
	const auto received = [&](const std::function<void(MySocket&)>& opening) {
		MySocketRef s = new MySocket("127.0.0.1", port);
		std::string bytes;
		char buf[4096];
		try
		{
			// The master may refuse and close before the whole opening is written.
			opening(*s);
			for(size_t n; (n = s->readSomeBytes(buf, sizeof(buf))) > 0;)
				bytes.append(buf, n);
		}
		catch(MySocketExcep&) {} // a reset
		return bytes;
	};
	// A node of before: a hello, its version and description, and a file request.
	EXPECT_EQ(received([&](MySocket& s) {
		s.writeInt32(HELLO);
		s.writeInt32(PROTOCOL_VERSION);
		writeString(s, "old node");
		writeGetFilesRequest(s, { { texture, 0, 0 } });
	}), "");
	// Another secret: the challenge, and nothing after the wrong answer.
	EXPECT_EQ(received([&](MySocket& s) {
		try { proveSecretAsNode(s, "wrong"); ADD_FAILURE() << "proved"; }
		catch(MySocketExcep& e) { EXPECT_EQ(std::string(e.what()), "The render master refused the network secret."); }
	}), "");
	EXPECT_TRUE(waitUntil([&]() { return log.countPrefix("ClientProxy: MySocketExcep: Refused the connection: ") == 2; }));
	EXPECT_EQ(log.count("ClientProxy: MySocketExcep: Refused the connection: it did not present the network secret."), 1u);
	EXPECT_EQ(log.count("ClientProxy: MySocketExcep: Refused the connection: it does not hold the network secret."), 1u);
	EXPECT_EQ(sink.connected(), 1u); // the holder alone

	threads.killThreadsBlocking();
	h.get();
	for(const std::string& line : log.get())
		EXPECT_EQ(line.find(secret), std::string::npos) << line;
}


// A node that stops in the middle of its frame holds no other node's merge.
TEST_F(ListenerThreadTest, NodeStalledMidFrameHoldsUpNoOtherMerge)
{
	config.clock = &clock;
	const int32_t port = start();
	FakeSlave stalled;
	stalled.frame = { 5, 0, 5 };
	stalled.frameSizes = { 2, 4, 3, 2, 0 };
	stalled.sendRawSizesOnly = true; // the header and sizes, then nothing: it waits for the master
	FakeSlave good;
	good.frame = { 4, 0, 5 };
	good.frameSizes = { 2, 4, 3, 2, 0 };
	good.frameFloats.assign(24, 1.0f);
	std::future<void> s = launch(stalled, port);
	ASSERT_TRUE(askForTheFirstFrames(1));
	ASSERT_TRUE(waitUntil([&]() { return log.countPrefix("Receiving frame from") >= 1; }));
	std::future<void> g = launch(good, port);
	// The stalled proxy waits in its read, not on the clock: the one proxy in its loop is the good one's.
	ASSERT_TRUE(askForTheFirstFrames(1));
	// Well before any time limit of the stalled read.
	ASSERT_TRUE(waitUntil([&]() { BufferLock lock(master); return master.frontSamples == 4.0; }));
	threads.killThreadsBlocking();
	s.get();
	g.get();
	EXPECT_EQ(master.channels.frontData[0], 2.0f);
}


TEST_F(ListenerThreadTest, KilledProxyAsksForTheLastFrame)
{
	config.waitForLastFrame = true;
	const int32_t port = start();
	FakeSlave slave;
	slave.frame = { 12, 0, 5 };
	slave.frameSizes = { 2, 4, 3, 2, 0 };
	slave.frameFloats.assign(24, 2.0f);
	std::future<void> f = launch(slave, port);
	ASSERT_TRUE(waitUntil([&]() { return slave.settled.load() || slave.failed; }));
	threads.killThreadsBlocking();
	f.get();

	EXPECT_EQ(slave.failure, "");
	ASSERT_GE(slave.codes.size(), 2u);
	EXPECT_EQ(slave.codes[slave.codes.size() - 2], FRAME_REQUEST);
	EXPECT_EQ(slave.codes.back(), DISCONNECT);
	EXPECT_EQ(log.count("Telling client to send last frame..."), 1u);
	EXPECT_EQ(log.count("Slave disconnected."), 1u);
	EXPECT_EQ(master.frontSamples, 12.0); // whichever request carried the frame
	EXPECT_EQ(master.channels.frontData[0], 3.0f);
}


TEST_F(ListenerThreadTest, MergedFramesReachTheHaltCount)
{
	master.haltSamplesPerPixel = 2.0; // 12 image pixels: 24 samples
	config.clock = &clock;
	const int32_t port = start();
	FakeSlave slave;
	slave.frame = { 24, 0, 5 };
	slave.frameSizes = { 2, 4, 3, 2, 0 };
	slave.frameFloats.assign(24, 0.5f);
	std::future<void> f = launch(slave, port);
	EXPECT_TRUE(askForTheFirstFrames(1));
	EXPECT_TRUE(master.waitForHalt((long long)(EVENT_BOUND_S * 1000)));
	threads.killThreadsBlocking();
	f.get();
	EXPECT_TRUE(master.haltReached.load());
}


// Two nodes that render 20 samples in each 2.25 s frame window, a halt at 9 samples per pixel
// of the 12-pixel image (108 samples): after two frames each the master holds 80, and the
// forecast puts the halt at 6.075 s, before the regular request at 6.75 s. With the clock held
// at 6.25 s only the forecast can ask for the third frames; they end the render.
TEST_F(ListenerThreadTest, LastFramesAreAskedForAtTheForecastHalt)
{
	master.haltSamplesPerPixel = 9.0;
	config.clock = &clock;
	Mutex mutex;
	std::vector<double> requests[2];
	launchNodes(2, [&](size_t i, FakeSlave& node) {
		node.frame = { 20, 0, 5 };
		node.frameEveryRequest = true;
		node.frameSizes = { 2, 4, 3, 2, 0 };
		node.frameFloats.assign(24, 1.0f);
		node.onMasterMessage = [&, i](int32_t code) {
			if(code == FRAME_REQUEST)
			{
				Lock lock(mutex);
				requests[i].push_back(clock.now());
			}
		};
	});
	const auto answered = [&](int n) {
		return waitUntil([&]() { return (nodes[0]->framesAnswered >= n && nodes[1]->framesAnswered >= n) || nodes[0]->failed || nodes[1]->failed; });
	};
	// Both proxies in their loops: their frame timers run from 0 s.
	ASSERT_TRUE(clock.awaitWaitsOfEach(2, 1));

	clock.advance(2.25); // the regular first requests
	ASSERT_TRUE(answered(1));
	ASSERT_TRUE(clock.awaitWaitsOfEach(2, 2)); // each back in its loop, its timer restarted
	clock.advance(2.25); // the regular second ones
	ASSERT_TRUE(answered(2));
	ASSERT_TRUE(clock.awaitWaitsOfEach(2, 2));
	EXPECT_EQ(master.frontSamples, 80.0);
	EXPECT_FALSE(master.haltReached.load());

	clock.advance(1.75); // 6.25 s: past the forecast, short of the schedule
	ASSERT_TRUE(answered(3));
	EXPECT_TRUE(master.waitForHalt((long long)(EVENT_BOUND_S * 1000)));
	EXPECT_EQ(master.frontSamples, 120.0);
	threads.killThreadsBlocking();
	for(std::future<void>& r : runs)
		r.get();

	for(int i = 0; i < 2; ++i)
	{
		EXPECT_EQ(nodes[i]->failure, "");
		Lock lock(mutex);
		ASSERT_EQ(requests[i].size(), 3u) << i;
		EXPECT_DOUBLE_EQ(requests[i][2], 6.25) << i;
	}
	EXPECT_EQ(log.countPrefix("WARNING"), 0u);
}


TEST_F(ListenerThreadTest, TakenPortIsRetried)
{
	MySocketRef taken = new MySocket();
	taken->bindAndListen(0, "127.0.0.1");
	config.port = taken->getLocalPort();
	listener = new ListenerThread(config);
	threads.addThread(listener);
	ASSERT_TRUE(waitUntil([&]() { return log.countPrefix("Render Master Server failed to bind to port " + std::to_string(config.port) + ": ") >= 2; }));
	threads.killThreadsBlocking();
	EXPECT_EQ(listener->getListeningPort(), 0);
	EXPECT_GE(log.count("Starting Render Master Server on port " + std::to_string(config.port) + "."), 2u);
	taken->ungracefulShutdown();
}


// Every retry pauses half a second of the test's clock, which each pause moves on.
TEST_F(ListenerThreadTest, TakenPortIsGivenUpAfterAMinute)
{
	MySocketRef taken = new MySocket();
	taken->bindAndListen(0, "127.0.0.1");
	const std::string port = std::to_string(taken->getLocalPort());
	clock.advanceOnWait = true;
	config.clock = &clock;
	config.port = taken->getLocalPort();
	listener = new ListenerThread(config);
	threads.addThread(listener);
	ASSERT_TRUE(waitUntil([&]() { return threads.getNumThreads() == 0; })); // ends by itself
	taken->ungracefulShutdown();

	// A start line and a retry line every half second from 0 to 60 s, then the give-up line.
	const std::vector<std::string> lines = log.get();
	ASSERT_EQ(lines.size(), 2 * 121 + 1u);
	for(size_t i = 0; i <= 120; ++i)
	{
		const std::string& start_line = lines[2 * i];
		const std::string& retry_line = lines[2 * i + 1];
		EXPECT_EQ(start_line, "Starting Render Master Server on port " + port + ".");
		const std::string head = "Render Master Server failed to bind to port " + port + ": ";
		const std::string tail = ", retrying... (elapsed: " + StringUtils::doubleToStringDecimals(0.5 * (double)i, 1) + " s)";
		EXPECT_EQ(retry_line.compare(0, head.size(), head), 0) << retry_line;
		ASSERT_GT(retry_line.size(), head.size() + tail.size());
		EXPECT_EQ(retry_line.substr(retry_line.size() - tail.size()), tail) << retry_line;
	}
	EXPECT_EQ(lines.back(), "Render Master Server: Failed to listen and bind to port " + port);
	EXPECT_EQ(listener->getListeningPort(), 0);
	EXPECT_EQ(clock.now(), 60.5);
	// The master cannot serve nodes: it is told so as an error, which ends its program.
	EXPECT_EQ(sink.countOf<ErrorMessage>(), 1u);
}


// An address that cannot be listened on, malformed or not this host's, is given up at once
// (a port in use may come free; such an address never does), with an error naming it.
TEST_F(ListenerThreadTest, AnAddressThatCannotBeBoundIsRefusedAtOnce)
{
	clock.advanceOnWait = true;
	config.clock = &clock;
	for(const char* address : { "999.1.1.1", "1.2.3", "::g", "192.0.2.1" })
	{
		SCOPED_TRACE(address);
		log.lines.clear();
		sink.messages.clear();
		config.listenAddress = address;
		listener = new ListenerThread(config);
		threads.addThread(listener);
		ASSERT_TRUE(waitUntil([&]() { return threads.getNumThreads() == 0; })); // ends by itself
		EXPECT_EQ(log.countPrefix("Render Master Server failed to bind"), 0u);

		std::vector<std::string> errors;
		for(const ThreadMessageRef& m : sink.messages)
			if(const ErrorMessage* e = dynamic_cast<const ErrorMessage*>(m.getPointer()))
				errors.push_back(e->msg);
		ASSERT_EQ(errors.size(), 1u);
		EXPECT_EQ(errors[0].rfind("Render Master Server: cannot listen on network_listen_address '" + std::string(address) + "': it is not ", 0), 0u) << errors[0];
		EXPECT_EQ(listener->getListeningPort(), 0);
	}
}


// An accept that fails for want of descriptors is retried; the listener takes the node once
// descriptors are free again.
TEST_F(ListenerThreadTest, AcceptFailureIsRetried)
{
	const int32_t port = start();
	const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); // made while descriptors are free
	ASSERT_GE(client, 0);

	rlimit before;
	ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
	const int lowest_free = ::dup(0);
	ASSERT_GE(lowest_free, 0);
	::close(lowest_free);
	rlimit low = before;
	low.rlim_cur = (rlim_t)lowest_free; // no descriptor left for the accepted connection
	ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
	sockaddr_in a;
	std::memset(&a, 0, sizeof(a));
	a.sin_family = AF_INET;
	a.sin_port = htons((uint16_t)port);
	a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	const bool connected = ::connect(client, (const sockaddr*)&a, sizeof(a)) == 0;
	const bool failed = connected && waitUntil([&]() { return log.countPrefix("Render Master Server: accept failed: ") >= 1; });
	ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
	ASSERT_TRUE(connected);
	ASSERT_TRUE(failed);
	EXPECT_EQ(log.countPrefix("Render Master Server: accept failed: " + PlatformUtils::getErrorStringForCode(EMFILE) + ", retrying..."), log.countPrefix("Render Master Server: accept failed: "));

	EXPECT_TRUE(waitUntil([&]() { return log.countPrefix("Network slave connected from ") == 1; }));
	::close(client);
}


// A connection that says nothing, or a node stalled in the middle of its frame, does not hold
// up the master's stop.
TEST_F(ListenerThreadTest, SilentAndStalledConnectionsDoNotHoldTheStop)
{
	config.clock = &clock;
	const int32_t port = start();
	MySocketRef idle = new MySocket("127.0.0.1", port);
	FakeSlave stalled;
	stalled.frame = { 5, 0, 5 };
	stalled.frameSizes = { 2, 4, 3, 2, 0 };
	stalled.sendRawSizesOnly = true;
	std::future<void> s = launch(stalled, port);
	// The silent connection's proxy waits in its read, not on the clock.
	ASSERT_TRUE(askForTheFirstFrames(1));
	ASSERT_TRUE(waitUntil([&]() { return log.countPrefix("Receiving frame from") == 1 && log.countPrefix("Network slave connected from ") == 2; }));

	const auto start_time = std::chrono::steady_clock::now();
	threads.killThreadsBlocking();
	EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start_time).count(), ListenerThread::PROXY_STOP_GRACE_S / 2);
	s.get();
	EXPECT_EQ(sink.disconnected(), 2u);
	idle->ungracefulShutdown();
}


namespace
{

// A peer's side of the handshake without a secret, up to the scene information; the connection
// then counts as a node's.
MySocketRef handshakeOnly(int32_t port, const std::string& description)
{
	MySocketRef s = new MySocket("127.0.0.1", port);
	s->writeInt32(HELLO);
	EXPECT_EQ(s->readInt32(), HELLO);
	s->writeInt32(PROTOCOL_VERSION);
	EXPECT_EQ(s->readInt32(), (int32_t)VERSION_ACCEPTED);
	writeString(*s, description);
	readSceneInformation(*s);
	return s;
}

} // namespace


// Only nodes past the handshake count against the setting: idle connections take no place. A
// node beyond it is told that the master is full and why, with a line; those served go on, and
// once one is gone a node is served again.
TEST_F(ListenerThreadTest, NodesBeyondTheLimitAreToldTheMasterIsFull)
{
	config.maxConnections = 2;
	const int32_t port = start();
	std::vector<MySocketRef> idle;
	for(int i = 0; i < 3; ++i)
		idle.push_back(new MySocket("127.0.0.1", port));
	ASSERT_TRUE(waitUntil([&]() { return log.countPrefix("Network slave connected from ") == 3; }));
	std::vector<MySocketRef> served;
	for(int i = 0; i < 2; ++i)
		served.push_back(handshakeOnly(port, "node " + std::to_string(i)));
	ASSERT_TRUE(waitUntil([&]() { return sink.connected() == 2; }));

	FakeSlave refused;
	launch(refused, port).get();
	EXPECT_EQ(refused.failure, "Master full: The render master serves 2 nodes already (max_network_connections in its settings).");
	EXPECT_TRUE(waitUntil([&]() { return log.countPrefix("Render Master Server: refused the node at 127.0.0.1:") == 1; }));

	served[0]->ungracefulShutdown();
	ASSERT_TRUE(waitUntil([&]() { return sink.disconnected() == 2; })); // the refused one and the closed one
	FakeSlave slave;
	std::future<void> f = launch(slave, port);
	ASSERT_TRUE(waitUntil([&]() { return slave.settled.load() || slave.failed; }));
	EXPECT_EQ(slave.failure, "");
	threads.killThreadsBlocking();
	f.get();
	for(MySocketRef& s : idle)
		s->ungracefulShutdown();
	served[1]->ungracefulShutdown();
}


// A peer that does not finish the handshake in time is cut off, however it trickles its bytes,
// with a line naming it.
TEST_F(ListenerThreadTest, AHandshakeThatTricklesIsCutOff)
{
	config.networkSecret = "a secret";
	const int32_t port = start();
	MySocketRef peer = new MySocket("127.0.0.1", port);
	peer->writeInt32(SECRET_HELLO);
	const auto start_time = std::chrono::steady_clock::now();
	bool closed = false;
	// One byte of the challenge a second, far slower than the handshake's limit allows.
	for(int i = 0; i < (int)SECRET_CHALLENGE_BYTES && !closed; ++i)
	{
		try
		{
			const char b = 0;
			peer->writeData(&b, 1);
			closed = peer->readable(1.0); // the master sends nothing before the whole challenge: readable is its close
		}
		catch(MySocketExcep&) { closed = true; }
	}
	const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_time).count();
	EXPECT_TRUE(closed);
	EXPECT_GE(took, ClientProxy::HANDSHAKE_TIME_LIMIT_S - 1.0);
	EXPECT_LT(took, ClientProxy::HANDSHAKE_TIME_LIMIT_S + EVENT_BOUND_S);
	EXPECT_TRUE(waitUntil([&]() {
		return log.countPrefix("Render Master Server: dropped the connection from 127.0.0.1:") == 1 && sink.disconnected() == 1;
	}));
	EXPECT_EQ(sink.connected(), 0u);
}


// With the secret set, a hundred hostile peers connecting again and again (idle ones, and ones
// that send garbage at once) neither keep a real node out nor fill the log: the node gets its
// first frame asked for and merged in a few seconds, and the log grows by a few lines a second.
TEST_F(ListenerThreadTest, HostilePeersReconnectingDoNotLockOutANodeNorFillTheLog)
{
	const std::string secret = "a long enough secret";
	config.networkSecret = secret;
	config.maxConnections = 4;
	const int32_t port = start();

	std::atomic<bool> attack{ true };
	std::atomic<uint64_t> attempts{ 0 };
	std::atomic<uint64_t> idle_cut_off{ 0 }; // idle peers the master dropped
	std::vector<std::thread> peers;
	for(int i = 0; i < 100; ++i)
		peers.emplace_back([&, i]() {
			while(attack.load())
			{
				try
				{
					MySocketRef s = new MySocket("127.0.0.1", port);
					++attempts;
					if(i % 2 == 0)
					{
						// Idle until the master drops it, or the attack ends.
						s->writeInt32(SECRET_HELLO);
						while(attack.load() && !s->readable(0.2))
						{}
						if(attack.load())
							++idle_cut_off;
					}
					else
					{
						s->writeInt32(HELLO); // garbage to a master with a secret
						char b;
						while(attack.load() && !s->readable(0.2))
						{}
						if(attack.load())
							s->readSomeBytes(&b, 1);
					}
					s->ungracefulShutdown();
				}
				catch(MySocketExcep&) {}
			}
		});
	// Let the peers fill the master first.
	ASSERT_TRUE(waitUntil([&]() { return attempts.load() >= 200; }));

	const size_t log_bytes_before = [&]() { size_t n = 0; for(const std::string& l : log.get()) n += l.size() + 1; return n; }();
	const auto attack_start = std::chrono::steady_clock::now();
	FakeSlave node;
	node.secret = secret;
	node.frame = { 6, 0, 5 };
	node.frameSizes = { 2, 4, 3, 2, 0 };
	node.frameFloats.assign(24, 2.0f);
	std::future<void> run = launch(node, port);
	ASSERT_TRUE(waitUntil([&]() { return log.countPrefix("\tFrame received.") == 1 || node.failed; }));
	const double first_frame_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - attack_start).count();
	EXPECT_EQ(node.failure, "");
	EXPECT_LT(first_frame_s, 5.0);

	// On past the handshake's deadline, until the idle peers are dropped at it (and come back).
	EXPECT_TRUE(waitUntil([&]() { return idle_cut_off.load() >= 25; }, ClientProxy::HANDSHAKE_TIME_LIMIT_S + EVENT_BOUND_S));
	const double attack_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - attack_start).count();
	size_t log_bytes = 0;
	for(const std::string& l : log.get())
		log_bytes += l.size() + 1;
	attack = false;
	for(std::thread& p : peers)
		p.join();
	threads.killThreadsBlocking();
	run.get();

	EXPECT_GT(attempts.load(), 300u);
	EXPECT_LT((double)(log_bytes - log_bytes_before) * 60.0 / attack_s, 1.0e6);
	EXPECT_EQ(master.frontSamples, 6.0);
	for(const std::string& line : log.get())
		EXPECT_EQ(line.find(secret), std::string::npos) << line;
}


// Idle peers beyond the limit of connections waiting for admission do not keep out a node
// that proves the secret: the one waiting longest makes room, and the node joins at once, told
// nothing false about its secret.
TEST_F(ListenerThreadTest, IdlePeersBeyondTheLimitDoNotKeepOutANodeWithTheSecret)
{
	const std::string secret = "a long enough secret";
	config.networkSecret = secret;
	config.maxPendingHandshakes = 4;
	const int32_t port = start();
	std::vector<MySocketRef> idle;
	for(int i = 0; i < 8; ++i)
	{
		idle.push_back(new MySocket("127.0.0.1", port));
		idle.back()->writeInt32(SECRET_HELLO);
	}
	ASSERT_TRUE(waitUntil([&]() { return log.countPrefix("Network slave connected from ") == 8; }));

	const auto joining = std::chrono::steady_clock::now();
	FakeSlave node;
	node.secret = secret;
	std::future<void> run = launch(node, port);
	ASSERT_TRUE(waitUntil([&]() { return node.settled.load() || node.failed; }));
	EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - joining).count(), 3.0);
	EXPECT_EQ(node.failure, "");
	EXPECT_EQ(node.sceneBytes, sceneText);
	// The idle ones beyond the limit went, the oldest first; the newest still wait.
	size_t dropped = 0;
	for(size_t i = 0; i < idle.size(); ++i)
	{
		bool closed = true; // the master sends nothing before the whole challenge: readable is its close
		try { closed = idle[i]->readable(i < 5 ? EVENT_BOUND_S : 0.0); }
		catch(MySocketExcep&) {}
		EXPECT_EQ(closed, i < 5) << i;
		dropped += closed;
	}
	EXPECT_EQ(log.countPrefix("Render Master Server: dropped the connection from 127.0.0.1:"), dropped);
	threads.killThreadsBlocking();
	run.get();
	for(MySocketRef& s : idle)
		s->ungracefulShutdown();
}


// A node's samples are bounded by the threads it declares, never by another node's rate: a node
// far faster than a slow one that came first is merged, while one claiming more than its own
// threads render is dropped, naming it.
TEST_F(ListenerThreadTest, ANodesSamplesAreBoundedByItsOwnThreadsOnly)
{
	config.clock = &clock;
	const int32_t port = start();
	FakeSlave honest;
	honest.description = "slow (1 render thread)";
	honest.frame = { 1000, 0, 5 };
	honest.frameSizes = { 2, 4, 3, 2, 0 };
	honest.frameFloats.assign(24, 2.0f);
	std::future<void> h = launch(honest, port);
	ASSERT_TRUE(askForTheFirstFrames(1));
	ASSERT_TRUE(waitUntil([&]() { return log.countPrefix("\tFrame received.") == 1; }));
	// About 450 samples a second (1000 in 2.25 s); 30,000 times that is within what one thread
	// renders in the 2.25 s of the fast node's frame, and 100 times more is not.
	FakeSlave fast, too_fast;
	fast.description = "fast (1 render thread)";
	fast.frame = { 30000ull * 1000, 0, 5 };
	too_fast.description = "too fast (1 render thread)";
	too_fast.frame = { 3000000ull * 1000, 0, 5 };
	for(FakeSlave* f : { &fast, &too_fast })
	{
		f->frameSizes = { 2, 4, 3, 2, 0 };
		f->frameFloats.assign(24, 2.0f);
	}
	std::future<void> f = launch(fast, port);
	std::future<void> t = launch(too_fast, port);
	ASSERT_TRUE(askForTheFirstFrames(3));
	ASSERT_TRUE(waitUntil([&]() { return log.countPrefix("\tFrame received.") == 3; }));
	threads.killThreadsBlocking();
	h.get();
	f.get();
	t.get();

	EXPECT_EQ(master.frontSamples, 1000.0 + 30000.0 * 1000);
	size_t found = 0;
	for(const std::string& line : log.get())
		found += line.rfind("WARNING: Discarded received frame from 127.0.0.1:", 0) == 0 &&
			line.find(" (too fast (1 render thread)), as its sample count 3000000000 is more than a node renders in") != std::string::npos;
	EXPECT_EQ(found, 1u);
	EXPECT_EQ(log.countPrefix("WARNING"), 1u);
}


namespace
{

// One fake node's first frame: every float the value, one float (poke_at) another.
struct FrameCase
{
	const char* name;
	int threads;    // declared in its description
	uint64_t samples;
	float value;
	int poke_at;
	float poke;
	bool refused;
};

} // namespace


// Frames from nodes holding the secret that cannot be real: negative, more samples than the
// node's threads render, or a sum beyond what an image file holds (light far from the master's
// own is the matter of OneFaultyNodeNeitherBlackensNorStallsTheRender, on a picture large enough
// to tell it from noise). Each is refused with one line naming its node; the picture and its sample
// count stay those of the honest frames.
TEST_F(ListenerThreadTest, FramesThatCannotBeRealAreRefusedNamingTheirNodeOnce)
{
	config.clock = &clock;
	config.reference = nullptr; // the master's own samples judge
	struct Scenario
	{
		const char* name;
		float picture;          // every float of the master's picture
		double pictureSamples;  // its samples (0: a master that renders nothing itself)
		std::vector<FrameCase> frames;
		float mergedValue;
		double mergedSamples;
	};
	const std::vector<Scenario> scenarios{
		{ "a picture of mean 2 a sample", 1.0f, 12, {
			{ "honest", 4, 24, 2.0f, 0, 2.0f, false },
			{ "zeros claiming more than its threads render", 4, 500000000, 0.0f, 0, 0.0f, true },
			{ "constant dark", 4, 24, -1e29f, 0, -1e29f, true },
			{ "one negative light value", 4, 24, 2.0f, 13, -0.5f, true } }, 3.0f, 36 },
		// The node's threads bound its count before anything is compared.
		{ "a master that has no samples yet", 0.0f, 0, {
			{ "zeros claiming more than its threads render", 2, 10000000000ull, 0.0f, 0, 0.0f, true } }, 0.0f, 0 },
		{ "a bright picture", 6e29f, 12, {
			{ "a sum beyond an image file", 4, 12, 6e29f, 0, 6e29f, true } }, 6e29f, 12 },
	};
	for(const Scenario& sc : scenarios)
	{
		SCOPED_TRACE(sc.name);
		for(float& f : master.channels.frontData)
			f = sc.picture;
		master.frontSamples = sc.pictureSamples;
		nodes.clear();
		runs.clear();
		log.lines.clear();
		launchNodes(sc.frames.size(), [&](size_t i, FakeSlave& slave) {
			const FrameCase& c = sc.frames[i];
			slave.description = std::string(c.name) + " (" + std::to_string(c.threads) + " render threads)";
			slave.frame = { c.samples, 0, 5 };
			slave.frameSizes = { 2, 4, 3, 2, 0 };
			slave.frameFloats.assign(24, c.value);
			slave.frameFloats[(size_t)c.poke_at] = c.poke;
		});
		ASSERT_TRUE(askForTheFirstFrames(sc.frames.size()));
		ASSERT_TRUE(waitUntil([&]() { return log.countPrefix("\tFrame received.") == sc.frames.size(); }));
		threads.killThreadsBlocking();
		for(std::future<void>& r : runs)
			r.get();

		EXPECT_EQ(master.frontSamples, sc.mergedSamples);
		for(size_t k = 0; k < 24; ++k)
			EXPECT_EQ(master.channels.frontData[k], sc.mergedValue) << k;
		size_t refused = 0;
		for(const FrameCase& c : sc.frames)
		{
			size_t found = 0;
			for(const std::string& line : log.get())
				found += line.rfind("WARNING: Discarded received frame from 127.0.0.1:", 0) == 0 && line.find(std::string(" (") + c.name + " (") != std::string::npos;
			EXPECT_EQ(found, c.refused ? 1u : 0u) << c.name;
			refused += c.refused;
		}
		EXPECT_EQ(log.countPrefix("WARNING"), refused);
	}
}


// A master that leaves the render to its nodes (-n m), judging frames by its own render of
// the scene, with one faulty node among honest ones: first, or after the honest frames, with
// and without a secret. Its frame is dropped with one line naming it; the picture and its
// sample count are the honest frames' alone, and the honest frames end the render at its halt.
TEST_F(ListenerThreadTest, OneFaultyNodeNeitherBlackensNorStallsTheRender)
{
	config.clock = &clock;
	config.masterRenders = false;
	// A 16 x 16 picture, two floats a pixel, to be rendered to 1 sample a pixel. Honest frames
	// and the master's own render hold 2 a float: 4 a sample.
	const size_t floats = 16 * 16 * 2;
	master.channels.width = 16;
	master.channels.height = 16;
	master.imageWidth = 16;
	master.imageHeight = 16;
	reference.set(true, FrameStatistics{ 2.0 * floats, 256 * 16.0, 256 });
	struct Case
	{
		const char* name;
		uint64_t samples;
		float value;
		bool faultyFirst;
	};
	const std::vector<Case> cases{
		{ "zeros claiming 5e6 samples", 5000000, 0.0f, true },
		{ "zeros claiming 1e10 samples", 10000000000ull, 0.0f, true },
		{ "zeros claiming 1000 samples", 1000, 0.0f, true },
		{ "1e20 a value", 256, 1e20f, true },
		{ "1e6 a value", 256, 1e6f, true },
		{ "a hundredfold after honest frames", 256, 200.0f, false },
		{ "five hundredfold after honest frames", 256, 1000.0f, false },
	};
	for(const bool with_secret : { false, true })
		for(const Case& c : cases)
		{
			SCOPED_TRACE(std::string(c.name) + (with_secret ? ", with a secret" : ""));
			config.networkSecret = with_secret ? "a long enough secret" : "";
			for(float& f : master.channels.frontData)
				f = 0.0f;
			master.channels.frontData.resizeNoCopy(floats);
			for(float& f : master.channels.frontData)
				f = 0.0f;
			master.frontSamples = 0;
			master.haltSamplesPerPixel = 1.0;
			master.haltReached = false;
			log.lines.clear();
			const int32_t port = start();
			FakeSlave faulty, honest;
			faulty.description = "faulty (4 render threads)";
			faulty.frame = { c.samples, 0, 5 };
			faulty.frameFloats.assign(floats, c.value);
			honest.description = "honest (4 render threads)";
			honest.frame = { 128, 0, 5 };
			honest.frameFloats.assign(floats, 1.0f); // half a sample a pixel
			for(FakeSlave* node : { &faulty, &honest })
			{
				node->secret = config.networkSecret;
				node->frameSizes = { 2, 16, 16, 2, 0 };
			}
			// Each node's one frame: the first node's, then the second's.
			FakeSlave& first = c.faultyFirst ? faulty : honest;
			FakeSlave& second = c.faultyFirst ? honest : faulty;
			std::future<void> r1 = launch(first, port);
			ASSERT_TRUE(askForTheFirstFrames(1));
			ASSERT_TRUE(waitUntil([&]() { return log.countPrefix("\tFrame received.") == 1; }));
			std::future<void> r2 = launch(second, port);
			ASSERT_TRUE(askForTheFirstFrames(2));
			ASSERT_TRUE(waitUntil([&]() { return log.countPrefix("\tFrame received.") >= 2; }));
			// A second honest frame ends the render.
			FakeSlave honest2;
			honest2.description = "honest too (4 render threads)";
			honest2.secret = config.networkSecret;
			honest2.frame = { 128, 0, 5 };
			honest2.frameSizes = { 2, 16, 16, 2, 0 };
			honest2.frameFloats.assign(floats, 1.0f);
			std::future<void> r3 = launch(honest2, port);
			ASSERT_TRUE(askForTheFirstFrames(3));
			ASSERT_TRUE(waitUntil([&]() { return master.haltReached.load(); }));
			threads.killThreadsBlocking();
			r1.get();
			r2.get();
			r3.get();

			EXPECT_EQ(master.frontSamples, 256.0);
			for(size_t k = 0; k < floats; ++k)
				ASSERT_EQ(master.channels.frontData[k], 2.0f) << k;
			size_t named = 0;
			for(const std::string& line : log.get())
				named += line.rfind("WARNING: Discarded received frame from 127.0.0.1:", 0) == 0 && line.find(" (faulty (4 render threads)), as ") != std::string::npos;
			EXPECT_EQ(named, 1u);
			EXPECT_EQ(log.countPrefix("WARNING"), 1u);
		}
}


// A frame that comes before the master has anything to judge it by waits: it is merged once the
// master's own render is there, and dropped, counting nothing, when the master stops first.
TEST_F(ListenerThreadTest, AFrameWaitsForSomethingToJudgeItBy)
{
	config.clock = &clock;
	config.masterRenders = false;
	for(const bool reference_comes : { true, false })
	{
		SCOPED_TRACE(reference_comes ? "the reference comes" : "the master stops first");
		reference.set(false, FrameStatistics{ 24.0, 12 * 4.0, 12 });
		master.frontSamples = 0;
		for(float& f : master.channels.frontData)
			f = 0.0f;
		log.lines.clear();
		const int32_t port = start();
		FakeSlave node;
		node.frame = { 12, 0, 5 };
		node.frameSizes = { 2, 4, 3, 2, 0 };
		node.frameFloats.assign(24, 1.0f);
		std::future<void> r = launch(node, port);
		ASSERT_TRUE(askForTheFirstFrames(1));
		ASSERT_TRUE(waitUntil([&]() { return node.framesSent.load() == 1 && log.countPrefix("Receiving frame from") == 1; }));
		std::this_thread::sleep_for(std::chrono::milliseconds(100)); // time enough to merge, were it not waiting
		EXPECT_EQ(master.frontSamples, 0.0);
		EXPECT_EQ(log.countPrefix("\tFrame received."), 0u);
		if(reference_comes)
		{
			reference.set(true, FrameStatistics{ 24.0, 12 * 4.0, 12 });
			ASSERT_TRUE(waitUntil([&]() { return log.countPrefix("\tFrame received.") == 1; }));
		}
		threads.killThreadsBlocking();
		r.get();
		EXPECT_EQ(master.frontSamples, reference_comes ? 12.0 : 0.0);
		EXPECT_EQ(log.countPrefix("WARNING"), reference_comes ? 0u : 1u);
		EXPECT_EQ(log.countPrefix("WARNING: Discarded received frame from 127.0.0.1:"), reference_comes ? 0u : 1u);
	}
}


TEST(ClientProxyFrames, DeclaredThreadsSignedChannelsAndTheMeanDeparture)
{
	struct Case { const char* description; int64_t threads; };
	const std::vector<Case> cases{
		{ "host - CPU (16 render threads)", 16 },
		{ "host - CPU (1 render thread)", 1 },
		{ "host - CPU", ClientProxy::UNDECLARED_NODE_THREADS },
		{ "host - CPU (x render threads)", ClientProxy::UNDECLARED_NODE_THREADS },
		{ "host - CPU (-3 render threads)", ClientProxy::UNDECLARED_NODE_THREADS },
		{ "(0 render threads)", ClientProxy::UNDECLARED_NODE_THREADS },
		{ "host (0 render threads)", 1 },
		{ "host (999999999 render threads)", ClientProxy::MAX_DECLARED_THREADS },
		{ "host (99999999999999999999 render threads)", ClientProxy::UNDECLARED_NODE_THREADS },
	};
	for(const Case& c : cases)
		EXPECT_EQ(ClientProxy::declaredThreads(c.description), c.threads) << c.description;

	const double per_s = ClientProxy::MAX_SAMPLES_PER_THREAD_S;
	EXPECT_EQ(ClientProxy::joinedSampleFault(4 * per_s * 3.0, 4, 2.0), "");
	EXPECT_NE(ClientProxy::joinedSampleFault(4 * per_s * 3.0 + 1e3, 4, 2.0), "");
	EXPECT_NE(ClientProxy::joinedSampleFault(std::numeric_limits<double>::quiet_NaN(), 4, 2.0), "");

	// Geometric channels may be negative (a normal's components); light may not.
	RenderChannels layout;
	RenderChannelInfo info;
	info.normals = true;
	layout.buildLayout(info, 1, { "layer" }, false);
	ASSERT_TRUE(layout.normals.isPresent());
	const std::vector<char> signed_floats = ClientProxy::signedFloats(layout);
	for(const auto& [at, refused] : { std::make_pair(layout.normals.offset, false), std::make_pair(layout.layers[0].offset, true) })
	{
		RenderChannels frame;
		frame.width = 1;
		frame.height = 1;
		frame.stride = layout.stride;
		frame.frontData.resizeNoCopy(layout.stride);
		for(float& f : frame.frontData)
			f = 0.5f;
		frame.frontData[(size_t)at] = -0.5f;
		EXPECT_EQ(ClientProxy::frameFault(1, 0, frame, 1.0, 1e6, signed_floats).empty(), !refused) << at;
	}

	// A picture of 256 pixels, each of 2 a sample, as the reference: noise and a device's
	// difference stay inside the bound; zeros, constants and a hundredfold do not.
	const FrameStatistics reference{ 512.0, 256 * 4.0, 256 };
	const auto flat = [](double per_pixel, double samples) { return FrameStatistics{ 256 * per_pixel, 256 * per_pixel * per_pixel, samples }; };
	struct MeanCase { const char* name; FrameStatistics frame; bool departs; };
	const std::vector<MeanCase> mean_cases{
		{ "the same", flat(2, 256), false },
		{ "a device's difference", flat(3, 256), false },
		{ "darker by half", flat(1.1, 256), false },
		{ "a firefly", FrameStatistics{ 510 + 2000, 255 * 4.0 + 2000 * 2000, 256 }, false },
		{ "black picture", flat(0, 256), true },
		{ "zeros claiming many samples", flat(0, 5e6), true },
		{ "a hundredfold", flat(200, 256), true },
		{ "five hundredfold", flat(1000, 256), true },
		{ "1e20 a value", flat(2e20, 256), true },
		{ "no samples", flat(0, 0), false },
	};
	for(const MeanCase& c : mean_cases)
		EXPECT_EQ(ClientProxy::meanDepartureFault(c.frame, reference).empty(), !c.departs) << c.name;
	// A black scene: a black frame does not depart; nothing to compare with, nothing departs.
	EXPECT_EQ(ClientProxy::meanDepartureFault(flat(0, 256), flat(0, 256)), "");
	EXPECT_EQ(ClientProxy::meanDepartureFault(flat(2, 256), FrameStatistics()), "");

	// The statistics of a frame: light only, per pixel.
	RenderChannels frame;
	frame.stride = layout.stride;
	frame.frontData.resizeNoCopy(2 * layout.stride);
	for(float& f : frame.frontData)
		f = 1.0f;
	const FrameStatistics st = ClientProxy::frameStatistics(frame.frontData, frame.stride, signed_floats, 8);
	const double light = (double)(layout.stride - layout.normals.numComponents);
	EXPECT_DOUBLE_EQ(st.sum, 2 * light);
	EXPECT_DOUBLE_EQ(st.squares, 2 * light * light);
	EXPECT_DOUBLE_EQ(st.mean(), 2 * light / 8);
}


TEST(ClientProxyFrames, ANodesRateBoundIsItsOwnThreads)
{
	EXPECT_EQ(ClientProxy::nodeRateBound(1), ClientProxy::MAX_SAMPLES_PER_THREAD_S);
	EXPECT_EQ(ClientProxy::nodeRateBound(0), ClientProxy::MAX_SAMPLES_PER_THREAD_S);
	EXPECT_EQ(ClientProxy::nodeRateBound(64), 64 * ClientProxy::MAX_SAMPLES_PER_THREAD_S);
	EXPECT_EQ(ClientProxy::nodeRateBound(ClientProxy::MAX_DECLARED_THREADS), ClientProxy::MAX_NODE_SAMPLES_PER_S);
}


TEST(NetworkTexts, TextsFromPeersArePrintable)
{
	struct Case { std::string text, printed; };
	const std::vector<Case> cases{
		{ "host - CPU (4 render threads)", "host - CPU (4 render threads)" },
		{ "a\nWARNING: forged", "a\\x0AWARNING: forged" },
		{ "\x1b[2Jcleared\ttab\r", "\\x1B[2Jcleared\\x09tab\\x0D" },
		{ "h\xc3\xa9te", "h\xc3\xa9te" },
		{ std::string(400, 'x'), std::string(NetworkProtocol::MAX_PRINTED_TEXT_BYTES, 'x') + "..." },
		// Never cut inside a character.
		{ std::string(NetworkProtocol::MAX_PRINTED_TEXT_BYTES - 1, 'x') + "\xc3\xa9" + "tail", std::string(NetworkProtocol::MAX_PRINTED_TEXT_BYTES - 1, 'x') + "..." },
	};
	for(const Case& c : cases)
		EXPECT_EQ(NetworkProtocol::printableText(c.text), c.printed) << c.text;
}


// A node that cannot render the scene says why, before its files or later; the master logs it
// and ends that connection only.
TEST_F(ListenerThreadTest, ANodeThatGivesUpIsLoggedWithItsReason)
{
	launchNodes(2, [&](size_t i, FakeSlave& slave) {
		slave.giveUpText = "Refusing to read 'x" + std::to_string(i) + "'.";
		slave.giveUpWhenSettled = i == 1;
	});
	ASSERT_TRUE(waitUntil([&]() { return sink.disconnected() == 2; }));
	for(std::future<void>& r : runs)
		r.get();
	for(size_t i = 0; i < 2; ++i)
	{
		EXPECT_EQ(nodes[i]->failure, "") << i;
		EXPECT_EQ(log.countPrefix("Slave 127.0.0.1:"), 2u);
		size_t found = 0;
		for(const std::string& line : log.get())
			found += line.find(" could not render the scene: Refusing to read 'x" + std::to_string(i) + "'.") != std::string::npos;
		EXPECT_EQ(found, 1u) << i;
	}
}


// A master that leaves the render to its nodes ends with an error naming the node's reason once
// the last node served cannot render the scene; one that renders itself, or still serves a
// node that renders, goes on.
TEST_F(ListenerThreadTest, AMasterThatDoesNotRenderEndsWhenNoNodeCanRender)
{
	struct Case { const char* name; bool masterRenders; bool otherNodeRenders; size_t errors; };
	const std::vector<Case> cases{
		{ "master renders", true, false, 0 },
		{ "nodes alone, none can render", false, false, 1 },
		{ "nodes alone, another renders", false, true, 0 },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		config.masterRenders = c.masterRenders;
		sink.messages.clear();
		const int32_t port = start();
		FakeSlave rendering;
		std::future<void> r;
		if(c.otherNodeRenders)
		{
			r = launch(rendering, port);
			ASSERT_TRUE(waitUntil([&]() { return rendering.settled.load() || rendering.failed; }));
		}
		FakeSlave failing;
		failing.giveUpText = "Refusing to read 'nkdata/Au.nk'.";
		launch(failing, port).get();
		ASSERT_TRUE(waitUntil([&]() { return sink.disconnected() == 1; }));
		threads.killThreadsBlocking();
		if(r.valid())
			r.get();

		std::vector<std::string> errors;
		for(const ThreadMessageRef& m : sink.messages)
			if(const ErrorMessage* e = dynamic_cast<const ErrorMessage*>(m.getPointer()))
				errors.push_back(e->msg);
		ASSERT_EQ(errors.size(), c.errors);
		for(const std::string& e : errors)
		{
			EXPECT_NE(e.find("no render node can render the scene"), std::string::npos) << e;
			EXPECT_NE(e.find("(fake node), could not render it: Refusing to read 'nkdata/Au.nk'."), std::string::npos) << e;
		}
	}
}
