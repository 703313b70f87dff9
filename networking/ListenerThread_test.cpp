#include "networking/ListenerThread.h"

#include "networking/NetworkMessages.h"
#include "networking/NetworkProtocol.h"
#include "networking/Networking.h"
#include "render/integrators/MasterBuffer.h"
#include "core/FileChecksum.h"
#include "core/Mutex.h"
#include "core/PrintOutput.h"
#include "core/ThreadManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <thread>

using namespace NetworkProtocol;

namespace
{

// Long enough for a loaded machine; a wait only ends early when all goes well.
const double EVENT_BOUND_S = 30.0;

bool waitUntil(const std::function<bool()>& condition)
{
	const auto start = std::chrono::steady_clock::now();
	while(!condition())
	{
		if(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > EVENT_BOUND_S)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	return true;
}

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

struct FileAnswer
{
	uint32_t code = 0;
	std::string bytes;
};

// A render node driven by the test: the node's end of the conversation, with what it got.
struct FakeSlave
{
	// Set up before run.
	int32_t version = PROTOCOL_VERSION;
	std::string description = "fake node";
	bool haveScene = false;
	std::vector<FileRequestEntry> initialRequest;
	std::vector<FileRequestEntry> updateRequest; // after each batch
	FrameHeader frame;                           // sent for the first frame request; then empty frames
	FrameSizes frameSizes;
	std::vector<float> frameFloats;              // front data, then region data
	bool sendRawSizesOnly = false;               // sizes without the floats (a frame never sent whole)

	// Results.
	int32_t versionAnswer = -1;
	SceneInformation scene;
	std::string sceneBytes;
	std::vector<FileAnswer> initialAnswers;
	std::vector<UpdateBatch> batches;
	std::vector<std::vector<FileAnswer>> updateAnswers;
	std::vector<int32_t> codes; // master messages of the steady state
	std::string failure;
	std::atomic<bool> settled{ false }; // past the initial file exchange
	std::atomic<int> framesSent{ 0 };   // with data
	std::atomic<int> batchesServed{ 0 };
	std::atomic<bool> failed{ false };

	std::vector<FileAnswer> exchangeFiles(MySocket& s, const std::vector<FileRequestEntry>& request)
	{
		writeGetFilesRequest(s, request);
		std::vector<FileAnswer> answers;
		for(size_t i = 0; i < request.size(); ++i)
		{
			FileAnswer a;
			a.code = s.readUInt32();
			if(a.code == FILE_FOLLOWS)
			{
				a.bytes.resize(s.readUInt64());
				s.readData(a.bytes.data(), a.bytes.size());
			}
			answers.push_back(a);
		}
		return answers;
	}

	void run(int32_t port)
	{
		try
		{
			MySocketRef s = new MySocket("127.0.0.1", port);
			s->writeInt32(HELLO);
			if(s->readInt32() != HELLO)
				throw MySocketExcep("Invalid hello response");
			s->writeInt32(version);
			versionAnswer = s->readInt32();
			if(versionAnswer != 0)
			{
				s->ungracefulShutdown();
				return;
			}
			writeString(*s, description);
			scene = readSceneInformation(*s);
			s->writeInt32(haveScene ? 1 : 0);
			if(!haveScene)
			{
				sceneBytes.resize(s->readUInt64());
				s->readData(sceneBytes.data(), sceneBytes.size());
			}
			initialAnswers = exchangeFiles(*s, initialRequest);
			settled = true;

			bool frame_sent = false;
			for(;;)
			{
				const int32_t code = s->readInt32();
				codes.push_back(code);
				if(code == DISCONNECT)
					break;
				if(code == NODE_UPDATES)
				{
					batches.push_back(readUpdateBatchBody(*s));
					updateAnswers.push_back(exchangeFiles(*s, updateRequest));
					++batchesServed;
				}
				else if(code == FRAME_REQUEST)
				{
					if(frame_sent || !frame.hasData())
						writeFrameHeader(*s, FrameHeader());
					else
					{
						writeFrameHeader(*s, frame);
						writeFrameSizes(*s, frameSizes);
						if(sendRawSizesOnly)
						{
							s->readInt32(); // the master ends the connection
							return;
						}
						s->writeData(frameFloats.data(), frameFloats.size() * sizeof(float));
						++framesSent;
					}
					frame_sent = true;
				}
			}
		}
		catch(Veltra::Exception& e)
		{
			failure = e.what();
			failed = true;
		}
	}
};

const std::string tmpDir()
{
	const std::string d = std::string(VELTRA_TEST_TMP_DIR) + "/ListenerThread_test";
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

	MasterBuffer master;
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


TEST_F(ListenerThreadTest, FramesOfTwoNodesAddIntoTheMasterBuffer)
{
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
	struct Case { const char* name; FrameSizes sizes; uint64_t seq; bool rawSizesOnly; };
	const std::vector<Case> cases{
		{ "width", { 2, 5, 3, 2, 0 }, 5, false },
		{ "height with region", { 2, 4, 2, 2, 1 }, 5, false },
		{ "stride", { 2, 4, 3, 3, 0 }, 5, false },
		{ "sequence", { 2, 4, 3, 2, 0 }, 4, false },
		{ "all", { 2, 1, 1, 1, 0 }, 9, false },
		{ "impossible", { 2, 1000000, 1000000, 4, 1 }, 5, true },
	};
	const int32_t port = start();
	std::vector<std::unique_ptr<FakeSlave>> slaves;
	std::vector<std::future<void>> runs;
	for(const Case& c : cases)
	{
		slaves.emplace_back(new FakeSlave());
		FakeSlave& slave = *slaves.back();
		slave.frame = { 7, 3, c.seq };
		slave.frameSizes = c.sizes;
		slave.sendRawSizesOnly = c.rawSizesOnly;
		if(!c.rawSizesOnly)
			slave.frameFloats.assign((size_t)c.sizes.width * c.sizes.height * c.sizes.stride * (c.sizes.hasRegion ? 2 : 1), 100.0f);
		runs.push_back(launch(slave, port));
	}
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
	const int32_t port = start();
	FakeSlave slave;
	slave.frame = { 24, 0, 5 };
	slave.frameSizes = { 2, 4, 3, 2, 0 };
	slave.frameFloats.assign(24, 0.5f);
	std::future<void> f = launch(slave, port);
	EXPECT_TRUE(master.waitForHalt((long long)(EVENT_BOUND_S * 1000)));
	threads.killThreadsBlocking();
	f.get();
	EXPECT_TRUE(master.haltReached.load());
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
