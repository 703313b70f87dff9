#include "render/drivers/ClientRenderThread.h"

#include "render/drivers/CommandLineOptions.h"
#include "render/drivers/DriverTestUtils.h"
#include "render/drivers/SceneChangeClassification.h"
#include "render/drivers/VeltraDriver.h"
#include "render/integrators/MasterBuffer.h"
#include "render/integrators/RenderThread.h"
#include "render/integrators/RenderThreadMessages.h"
#include "render/spectral/ComplexIOR.h"
#include "render/spectral/SharedDataCache.h"
#include "render/world/World.h"
#include "networking/ListenerThread.h"
#include "networking/LoopbackConnection.h"
#include "networking/NetworkMessages.h"
#include "networking/NetworkProtocol.h"
#include "networking/Networking.h"
#include "sdk/KeyFrame.h"
#include "sdk/Material.h"
#include "sdk/MaterialParams.h"
#include "sdk/Mesh.h"
#include "sdk/Rotation.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeMesh.h"
#include "sdk/SceneNodeModel.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/SceneNodeTonemapping.h"
#include "sdk/Spectrum.h"
#include "core/FileUtils.h"
#include "core/PlatformUtils.h"
#include "core/ShouldCancelCallback.h"
#include "core/SobolDirectionNumbers.h"
#include "core/StringUtils.h"
#include "core/TestUtils.h"
#include "core/ThreadSafeQueue.h"
#include "core/Timer.h"

#include <gtest/gtest.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

using namespace NetworkProtocol;
using DriverTest::RecordingSink;
using TestUtils::messageOf;
using DriverTest::Frame;
using DriverTest::readFrame;

namespace
{

// Long enough for a loaded machine; waits end early when all goes well.
const auto EVENT_BOUND = std::chrono::seconds(60);
const int32_t SENTINEL = 424242;

using DriverTest::programDir;
using DriverTest::squareMesh;

inline bool waitUntil(const std::function<bool()>& condition)
{
	return TestUtils::waitUntil(condition, std::chrono::duration<double>(EVENT_BOUND).count());
}

// A 16 x 12 image seen straight down by an orthographic camera over a 4 m wide view: a grey
// floor ([-1, 1]^2 at z = 0) and, above a quarter of it, a lamp facing the camera. Built twice
// with the same UIDs: once as the node's scene, once as the master's, whose edits become update
// documents.
struct TestScene
{
	explicit TestScene(bool bucketed)
	{
		root = new Veltra::SceneNodeRoot();
		settings = Veltra::SceneNodeRenderSettings::getDefaults();
		settings->width.set(16);
		settings->height.set(12);
		settings->super_sample_factor.set(1);
		settings->metropolis.set(false);
		settings->bidirectional.set(false);
		settings->cpu_bucketed_rendering.set(bucketed);
		settings->use_double_buffering.set(true);  // as a node forces it
		settings->low_res_first_passes.set(false); // a node renders every pass at full resolution
		root->addNode(settings);

		Reference<Veltra::SceneNodeCamera> camera = new Veltra::SceneNodeCamera();
		camera->camera_type = Veltra::SceneNodeCamera::CameraType_Orthographic;
		camera->autofocus = false;
		camera->sensor_width = 4;
		camera->keyframes.push_back(Veltra::KeyFrame());
		camera->keyframes[0].pos[2] = 10;
		camera->forwards[0] = 0; camera->forwards[1] = 0; camera->forwards[2] = -1;
		camera->up[0] = 0; camera->up[1] = 1; camera->up[2] = 0;
		root->addNode(camera);
		root->addNode(new Veltra::SceneNodeTonemapping());

		grey = material(0);
		Reference<Veltra::SceneNodeMaterial> lamp_material = material(10);
		floor = model(squareMesh(-1, -1, 1, 1, 0), grey);
		model(squareMesh(0.2f, 0.2f, 0.8f, 0.8f, 0.5f), lamp_material);
		root->clearChangedNodes();
	}

	Reference<Veltra::SceneNodeMaterial> material(double emission)
	{
		Reference<Veltra::DiffuseMaterial> m = new Veltra::DiffuseMaterial();
		m->albedo = new Veltra::ConstantWavelengthDependentParam(new Veltra::UniformSpectrum(0.5));
		if(emission > 0)
			m->base_emission = new Veltra::ConstantWavelengthDependentParam(new Veltra::UniformSpectrum(emission));
		Reference<Veltra::SceneNodeMaterial> node = new Veltra::SceneNodeMaterial(m);
		root->addNode(node);
		return node;
	}

	Reference<Veltra::SceneNodeModel> model(const Veltra::MeshRef& mesh, const Reference<Veltra::SceneNodeMaterial>& mat)
	{
		Reference<Veltra::SceneNodeMesh> mesh_node = new Veltra::SceneNodeMesh();
		mesh_node->mesh = mesh;
		root->addNode(mesh_node);
		Reference<Veltra::SceneNodeModel> m = new Veltra::SceneNodeModel();
		m->geometry = mesh_node;
		m->rotation = new Veltra::MatrixRotation();
		m->keyframes.push_back(Veltra::KeyFrame());
		m->materials.push_back(mat);
		root->addNode(m);
		return m;
	}

	// One update document holding the node with the flags.
	std::string updateDocument(Veltra::SceneNode& node, uint32_t flags)
	{
		root->clearChangedNodes();
		node.setDirtyFlags(flags);
		const std::string doc = buildUpdateDocument(*root);
		root->clearChangedNodes();
		return doc;
	}

	Reference<Veltra::SceneNodeRoot> root;
	Reference<Veltra::SceneNodeRenderSettings> settings;
	Reference<Veltra::SceneNodeMaterial> grey;
	Reference<Veltra::SceneNodeModel> floor;
};

// Keeps the render threads' pass ends for the test, as the node's own render sink does.
class PassSink : public ThreadMessageSink
{
public:
	void handleMessage(const ThreadMessageRef& msg) override
	{
		if(dynamic_cast<PassDoneMessage*>(msg.getPointer()))
			passes.enqueue(msg);
		else if(const ErrorMessage* e = dynamic_cast<ErrorMessage*>(msg.getPointer()))
			ADD_FAILURE() << "render error: " << e->msg;
	}
	ThreadSafeQueue<ThreadMessageRef> passes;
};

// One render node's scene loaded and rendering on one thread, with its connection to a
// master on loopback. Nothing here depends on how fast the machine is: the test waits for the
// render threads' pass ends.
class ClientRenderTest : public ::testing::Test
{
protected:
	static void SetUpTestSuite() { SobolDirectionNumbers::loadGlobal("."); }
	static void TearDownTestSuite() { SobolDirectionNumbers::freeGlobal(); }

	void SetUp() override { Networking::createInstance(); }
	void TearDown() override
	{
		threads.stop();
		driver = nullptr;
		client.reset();
		Networking::destroyInstance();
	}

	// Loads the scene confined to its folder (as a received one is) and starts one render thread.
	void start(bool bucketed, int32_t seed = 17)
	{
		ThreadMessageRef stale;
		while(pass_sink.passes.dequeueWithTimeout(0, stale))
		{}
		scene.reset(new TestScene(bucketed));
		master_scene.reset(new TestScene(bucketed));
		client.reset(new ClientRenderThread(programDir(), dir.path(), dir.file("cache"), &sink));
		scene_path = client->sceneFilePath(99);
		FileUtils::createDirsForPath(scene_path);

		client->masterBufferHolder = new Veltra::RenderBuffer(scene->root);
		driver = new VeltraDriver(programDir(), dir.path(), scene_path, dir.file("cache"), client->masterBufferHolder.getPointer(),
			new SharedDataCache(FileUtils::join(programDir(), "data")), &sink);
		driver->initialise(buildCommandLineOptionSyntax({ "veltra", scene_path }));
		driver->confineSceneFiles(FileUtils::getDirectory(scene_path));
		uint64_t counter = 0;
		DontCancelCallback never;
		driver->loadScene(scene->root, counter, never);
		int32_t seed_out = 0;
		driver->initRendering(&seed, &seed_out, false, never);
		scene->root->clearChangedNodes();

		threads.setPathsAndSink(programDir(), dir.path(), &pass_sink);
		threads.start(*driver->world, 1, {}, (uint32_t)seed_out, driver->settings, mb(), *driver);
	}

	MasterBuffer& mb() { return *client->masterBufferHolder->masterBuffer; }

	// Waits for the render thread's next pass end, pauses it and accounts the pass: the buffers
	// then hold whole passes, and nothing renders until resume().
	// Ends of passes from before the last batch are passed over, as the node drops them.
	void accountNextPass()
	{
		ThreadMessageRef msg;
		do
			ASSERT_TRUE(pass_sink.passes.dequeueWithTimeout(std::chrono::duration<double>(EVENT_BOUND).count(), msg)) << "no pass ended";
		while(static_cast<const PassDoneMessage&>(*msg).scene_epoch != mb().sceneEpoch);
		threads.pauseAndWait();
		client->accountPass(static_cast<const PassDoneMessage&>(*msg));
	}
	void resume() { threads.getThreadManager().enqueueMessage(new RenderControlMessage(RenderControlMessage::Resume)); }

	int64_t pausedThreads()
	{
		std::lock_guard<std::recursive_mutex> lock(threads.pause_counter.mutex);
		return threads.pause_counter.paused_count;
	}

	// The UID of the object a ray from (x, y, 10) straight down hits first, -1 for none.
	int32_t hitAt(float x, float y)
	{
		RayQueryResult r;
		return driver->traceRayQuery(Vec4f(x, y, 10, 1), Vec4f(0, 0, -1, 0), r, false) ? r.object_uid : -1;
	}

	// A copy of the front data.
	std::vector<float> front()
	{
		BufferLock lock(mb());
		return std::vector<float>(mb().channels.frontData.begin(), mb().channels.frontData.end());
	}

	TestUtils::TempDir dir;
	RecordingSink sink;
	PassSink pass_sink;
	std::unique_ptr<TestScene> scene, master_scene;
	std::unique_ptr<ClientRenderThread> client;
	std::string scene_path;
	Reference<VeltraDriver> driver;
	RenderThreadManager threads;
};

// What the master judges the node's frames by: a render of the scene of its own, here the
// render without frames.
class WholeRenderReference : public FrameReference
{
public:
	WholeRenderReference(const std::vector<float>& data_, double samples_) : data(data_), samples(samples_) {}
	bool statistics(uint64_t, const std::vector<char>& signed_floats, FrameStatistics& out) override
	{
		AllocatorBackedVector<float, 16> v;
		v.resizeNoCopy(data.size());
		std::copy(data.begin(), data.end(), v.data());
		out = ClientProxy::frameStatistics(v, signed_floats.size(), signed_floats, samples);
		return true;
	}

private:
	std::vector<float> data;
	double samples;
};

// A master's frame request served by the node and merged into master_buffer by a real proxy.
// The node sends a sentinel after its frame, which the master must read next: a frame is read
// to its last byte and holds nothing more.
void requestFrame(LoopbackConnection& conn, ClientRenderThread& client, MasterBuffer& master_buffer, FrameReference& reference)
{
	ListenerConfig config;
	config.masterBuffer = &master_buffer;
	config.reference = &reference;
	FrameReceiveBuffer receive_buffer;
	Reference<ClientProxy> proxy = new ClientProxy(conn.server, config, receive_buffer, 0);
	std::future<int32_t> master = std::async(std::launch::async, [&] {
		NetworkTimer frame_timer(NetworkClock::real());
		proxy->getFrameFromSlave("node", "test node", frame_timer);
		return conn.server->readInt32();
	});
	EXPECT_EQ(conn.client->readInt32(), FRAME_REQUEST);
	client.uploadFrame(*conn.client);
	conn.client->writeInt32(SENTINEL);
	EXPECT_EQ(master.get(), SENTINEL);
}

} // namespace


// Frames taken between passes carry disjoint samples: their sum on the master is the render
// without frames, to the bit on one render thread. A request with nothing rendered since the
// last carries no buffer; the master's count equals the render's.
TEST_F(ClientRenderTest, FramesBetweenPassesSumToARenderWithoutFrames)
{
	const int NUM_PASSES = 4;

	// The render without frames.
	start(/*bucketed=*/true);
	for(int i = 0; i < NUM_PASSES; ++i)
	{
		accountNextPass();
		if(i + 1 < NUM_PASSES)
			resume();
	}
	const std::vector<float> whole = front();
	double whole_samples;
	{
		BufferLock lock(mb());
		whole_samples = mb().frontSamples;
	}
	threads.stop();
	float largest = 0;
	for(float v : whole)
		largest = std::max(largest, v);
	ASSERT_GT(largest, 0.f);

	// The same render, a frame after each pass, and one more with nothing new.
	WholeRenderReference reference(whole, whole_samples);
	start(/*bucketed=*/true);
	Veltra::RenderBuffer master_holder(scene->root);
	MasterBuffer& master = *master_holder.masterBuffer;
	LoopbackConnection conn;
	for(int i = 0; i < NUM_PASSES; ++i)
	{
		accountNextPass();
		requestFrame(conn, *client, master, reference);
		{
			BufferLock lock(mb());
			EXPECT_EQ(mb().frontSamples, 0);
			for(size_t k = 0; k < mb().channels.frontData.size(); k += 11)
				EXPECT_EQ(mb().channels.frontData[k], 0.f);
		}
		if(i + 1 < NUM_PASSES)
			resume();
	}
	sink.messages.clear();
	const size_t serialised = 20 + mb().channels.frontData.size() * sizeof(float);
	requestFrame(conn, *client, master, reference); // nothing since the last: the sentinel follows the counts
	EXPECT_EQ(client->frameBuffer.buf.size(), serialised);
	const std::vector<std::string> log = sink.log();
	ASSERT_EQ(log.size(), 2u);
	EXPECT_EQ(log[0], "Uploading frame:\n");
	EXPECT_EQ(log[1].substr(0, 18 + StringUtils::formatByteSize(serialised).size()), "\tFrame uploaded. (" + StringUtils::formatByteSize(serialised));

	BufferLock lock(master);
	EXPECT_EQ(master.frontSamples, whole_samples);
	ASSERT_EQ(master.channels.frontData.size(), whole.size());
	size_t differing = 0;
	for(size_t k = 0; k < whole.size(); ++k)
		differing += master.channels.frontData[k] != whole[k];
	EXPECT_EQ(differing, 0u);
}


// A node renders no more for a scene state than its halt asks for: the bucketed render thread
// holds at the pass that reaches the halt, keeping its samples, while the node serves the
// master. The frame takes them and lets the thread go on (a master that asks again once it
// holds them all wants more): the next halt's worth is rendered.
TEST_F(ClientRenderTest, ABucketedNodeHoldsAtItsHaltUntilTheMasterTakesItsFrame)
{
	start(/*bucketed=*/true);
	const double pixels = (double)mb().imageWidth * (double)mb().imageHeight;
	ASSERT_GT(pixels, 0);
	{
		BufferLock lock(mb());
		client->haltSamplesPerPixel = 2;
		client->samplesSent = 0;
		client->armHalt(mb());
		EXPECT_EQ(mb().haltSamplesPerPixel, 2);
		EXPECT_FALSE(mb().haltReached.load());
	}
	for(int i = 0; i < 1000 && !mb().haltReached.load(); ++i)
	{
		accountNextPass();
		ASSERT_FALSE(HasFatalFailure());
		resume();
	}
	ASSERT_TRUE(mb().haltReached.load());
	double held;
	{
		BufferLock lock(mb());
		held = mb().frontSamples;
	}
	EXPECT_GE(held, 2 * pixels);

	// Held, not paused: a pause and a resume change nothing.
	ASSERT_TRUE(waitUntil([&] { return pausedThreads() == 0; }));
	threads.pauseAndWait();
	resume();
	ASSERT_TRUE(waitUntil([&] { return pausedThreads() == 0; }));
	threads.pauseAndWait();
	{
		BufferLock lock(mb());
		EXPECT_EQ(mb().frontSamples, held);
	}
	resume();

	LoopbackConnection conn; // the small frame fits the connection's buffers: nothing need read it
	EXPECT_TRUE(client->uploadFrame(*conn.client));
	EXPECT_FALSE(mb().haltReached.load());
	EXPECT_EQ(mb().haltSamplesPerPixel, 2);
	resume();
	accountNextPass();
	ASSERT_FALSE(HasFatalFailure());
	BufferLock lock(mb());
	EXPECT_GT(mb().frontSamples, 0);
}


// A batch of edits while rendering: renders pause before the first document is read, broken
// documents are logged and skipped, the good nodes take their places with their flags and
// reach the render world, the front samples are dropped, the sequence number is the batch's,
// one file exchange runs, and rendering resumes from a fresh pass.
TEST_F(ClientRenderTest, ABatchAppliesTheGoodDocumentsAndRestartsAccumulation)
{
	start(/*bucketed=*/true);
	accountNextPass();
	ASSERT_GT(mb().frontSamples, 0);
	resume();
	ASSERT_TRUE(waitUntil([&] { return pausedThreads() == 0; }));
	client->failedScenes[5] = "an older failure";

	const uint32_t floor_uid = scene->floor->getUID().value();
	ASSERT_EQ(hitAt(0, 0), (int32_t)floor_uid);
	Veltra::SceneNodeModel& master_floor = *master_scene->floor;
	master_floor.keyframes[0].pos[0] = 10;
	std::string bad_flags = master_scene->updateDocument(*master_scene->grey, 1);
	bad_flags.replace(bad_flags.find("<dirty_flags>1<"), 15, "<dirty_flags>12ab<");
	Reference<Veltra::SceneNodeMaterial> added = master_scene->material(0);
	const std::vector<std::string> documents = {
		master_scene->updateDocument(master_floor, Veltra::SceneNodeDirtyFlag_Changed | Veltra::SceneNodeDirtyFlag_Transform),
		"<update>\n<dirty_flags>1</dirty_flags>\n<node_update>\n<material>",
		bad_flags,
		master_scene->updateDocument(*added, 5),
	};

	LoopbackConnection conn;
	bool paused_before_documents = false;
	std::vector<int32_t> codes;
	size_t requested = 99;
	std::future<int32_t> master = std::async(std::launch::async, [&] {
		conn.server->writeUInt64(77);
		conn.server->writeUInt64(documents.size());
		paused_before_documents = waitUntil([&] { return pausedThreads() == 1; });
		for(const std::string& d : documents)
			writeString(*conn.server, d);
		codes.push_back(conn.server->readInt32());
		requested = readGetFilesRequestBody(*conn.server).size();
		return conn.server->readInt32();
	});
	client->handleNodeUpdates(*conn.client, threads, scene_path, *driver, scene->root);
	conn.client->writeInt32(SENTINEL);
	EXPECT_EQ(master.get(), SENTINEL); // one exchange, nothing more
	EXPECT_TRUE(paused_before_documents);
	EXPECT_EQ(codes, std::vector<int32_t>{ GET_FILES });
	EXPECT_EQ(requested, 0u);

	{
		BufferLock lock(mb());
		EXPECT_EQ(mb().sceneEpoch, 77u);
		EXPECT_EQ(mb().frontSamples, 0);
		for(size_t k = 0; k < mb().channels.frontData.size(); k += 7)
			EXPECT_EQ(mb().channels.frontData[k], 0.f);
		EXPECT_FALSE(mb().channels.regionDataPresent);
	}
	EXPECT_TRUE(client->failedScenes.empty());

	Veltra::SceneNode* floor_now = scene->root->getNodeForUID(Veltra::SceneNodeUID(floor_uid));
	ASSERT_NE(floor_now, nullptr);
	EXPECT_NE(floor_now, scene->floor.getPointer());
	EXPECT_EQ(floor_now->getDirtyFlags(), 33u);
	EXPECT_EQ(hitAt(0, 0), -1);
	EXPECT_EQ(hitAt(10, 0), (int32_t)floor_uid);
	Veltra::SceneNode* added_now = scene->root->getNodeForUID(added->getUID());
	ASSERT_NE(added_now, nullptr);
	EXPECT_EQ(added_now->getNodeType(), Veltra::SceneNodeType_Material);
	EXPECT_EQ(added_now->getDirtyFlags(), 5u);
	// The document with the bad flags gave nothing: the grey material is the one loaded.
	EXPECT_EQ(scene->root->getNodeForUID(scene->grey->getUID()), scene->grey.getPointer());

	EXPECT_TRUE(sink.logHas("Error parsing XML\n"));
	size_t flag_lines = 0;
	for(const std::string& line : sink.log())
		flag_lines += line.rfind("Invalid dirty_flags '12ab': ", 0) == 0;
	EXPECT_EQ(flag_lines, 1u);
	EXPECT_EQ(sink.ofType<NodesUpdatedMessage>().size(), 1u);

	// Rendering goes on from a fresh pass of the new scene state.
	EXPECT_TRUE(waitUntil([&] { return pausedThreads() == 0; }));
	accountNextPass();
	BufferLock lock(mb());
	EXPECT_EQ(mb().frontSamples, (double)mb().layerWidth * (double)mb().layerHeight); // one sample per pixel, counted once
	EXPECT_EQ(mb().sceneEpoch, 77u);
}


// A batch that turns a render region on: the node says so, later passes go to the region
// buffer and frames carry it.
TEST_F(ClientRenderTest, ABatchWithARenderRegionRendersTheRegion)
{
	start(/*bucketed=*/true);
	Veltra::RenderRegion region; // around the lamp
	region.x1 = 4;
	region.y1 = 1;
	region.x2 = 14;
	region.y2 = 11;
	master_scene->settings->render_regions.push_back(region);
	const std::string document = master_scene->updateDocument(*master_scene->settings, 1);

	LoopbackConnection conn;
	std::future<void> master = std::async(std::launch::async, [&] {
		conn.server->writeUInt64(3);
		conn.server->writeUInt64(1);
		writeString(*conn.server, document);
		conn.server->readInt32();
		readGetFilesRequestBody(*conn.server);
	});
	client->handleNodeUpdates(*conn.client, threads, scene_path, *driver, scene->root);
	master.get();
	EXPECT_TRUE(sink.logHas("Doing region render.\n"));
	{
		BufferLock lock(mb());
		EXPECT_TRUE(mb().channels.regionDataPresent);
		EXPECT_EQ(mb().channels.regionData.size(), mb().channels.frontData.size());
		ASSERT_EQ(mb().renderRegions.size(), 1u);
		EXPECT_EQ(mb().renderRegions[0].x0, 4);
		EXPECT_EQ(mb().renderRegions[0].y0, 1);
		EXPECT_EQ(mb().renderRegions[0].x1, 14);
		EXPECT_EQ(mb().renderRegions[0].y1, 11);
	}

	accountNextPass();
	{
		BufferLock lock(mb());
		EXPECT_GT(mb().regionSamples, 0);
		EXPECT_EQ(mb().frontSamples, 0);
	}
	std::future<Frame> frame = std::async(std::launch::async, [&] { return readFrame(*conn.server); });
	client->uploadFrame(*conn.client);
	const Frame f = frame.get();
	EXPECT_EQ(f.header.frontSamples, 0u);
	EXPECT_GT(f.header.regionSamples, 0u);
	EXPECT_EQ(f.header.sceneSequenceNumber, 3u);
	EXPECT_EQ(f.sizes.hasRegion, 1u);
	float largest = 0;
	for(float v : f.region)
		largest = std::max(largest, v);
	EXPECT_GT(largest, 0.f);
	BufferLock lock(mb());
	EXPECT_EQ(mb().regionSamples, 0);
}


TEST_F(ClientRenderTest, ABatchOfTooManyDocumentsIsRefusedBeforeRenderingPauses)
{
	start(/*bucketed=*/true);
	LoopbackConnection conn;
	conn.server->writeUInt64(1);
	conn.server->writeUInt64(ClientRenderThread::MAX_UPDATE_DOCUMENTS + 1);
	EXPECT_EQ(messageOf<MySocketExcep>([&] { client->handleNodeUpdates(*conn.client, threads, scene_path, *driver, scene->root); }),
		"Update document count too large: 100001 (at most 100000)");
	EXPECT_EQ(pausedThreads(), 0);
}


// Frames empty what they send: the front buffer and its count for front samples (the region
// buffer is sent along but kept), the region buffer and its count for region samples. The
// pass the render threads are filling is never touched.
TEST(ClientFrameTest, AFrameEmptiesOnlyTheBuffersWhoseSamplesItCarries)
{
	Networking::createInstance();
	{
		TestScene scene(/*bucketed=*/true);
		Veltra::RenderRegion region;
		region.x1 = 2;
		region.y1 = 2;
		region.x2 = 10;
		region.y2 = 8;
		scene.settings->render_regions.push_back(region);
		TestUtils::TempDir dir;
		RecordingSink sink;
		ClientRenderThread client(programDir(), dir.path(), dir.file("cache"), &sink);
		client.masterBufferHolder = new Veltra::RenderBuffer(scene.root);
		MasterBuffer& mb = *client.masterBufferHolder->masterBuffer;
		RenderChannels& ch = mb.channels;
		const size_t n = (size_t)ch.numFloats();
		ASSERT_EQ(ch.regionData.size(), n);
		ASSERT_EQ(ch.backData.size(), n);
		for(size_t k = 0; k < n; ++k)
		{
			ch.frontData[k] = 1;
			ch.regionData[k] = 2;
			ch.backData[k] = 3;
		}
		mb.sceneEpoch = 9;

		LoopbackConnection conn;
		const struct
		{
			double front, region;
			float front_after, region_after;
		} cases[] = { { 100, 0, 0, 2 }, { 0, 50, 0, 0 } };
		for(const auto& c : cases)
		{
			mb.frontSamples = c.front;
			mb.regionSamples = c.region;
			std::future<Frame> frame = std::async(std::launch::async, [&] { return readFrame(*conn.server); });
			client.uploadFrame(*conn.client);
			const Frame f = frame.get();
			EXPECT_EQ(f.header.frontSamples, (uint64_t)c.front);
			EXPECT_EQ(f.header.regionSamples, (uint64_t)c.region);
			EXPECT_EQ(f.header.sceneSequenceNumber, 9u);
			EXPECT_EQ(f.sizes.width, ch.width);
			EXPECT_EQ(f.sizes.height, ch.height);
			EXPECT_EQ(f.sizes.stride, ch.stride);
			EXPECT_EQ(f.sizes.hasRegion, 1u);
			ASSERT_EQ(f.front.size(), n);
			ASSERT_EQ(f.region.size(), n);
			EXPECT_EQ(f.region[n / 2], c.front > 0 ? 2.f : 2.f);
			EXPECT_EQ(mb.frontSamples, 0);
			EXPECT_EQ(mb.regionSamples, 0);
			for(size_t k = 0; k < n; k += 13)
			{
				EXPECT_EQ(ch.frontData[k], c.front_after);
				EXPECT_EQ(ch.regionData[k], c.region_after);
				EXPECT_EQ(ch.backData[k], 3.f); // the pass in progress keeps its samples
			}
		}
	}
	Networking::destroyInstance();
}


// A received scene reads files only from its own folder (and data/).
TEST_F(ClientRenderTest, AConfinedSceneRefusesAMeshOutsideItsFolder)
{
	TestScene outside_scene(/*bucketed=*/false);
	for(auto& entry : outside_scene.root->getUIDTable())
		if(entry.second->getNodeType() == Veltra::SceneNodeType_Mesh)
			static_cast<Veltra::SceneNodeMesh&>(*entry.second).path = Veltra::String(dir.file("elsewhere/quad.obj"));
	client.reset(new ClientRenderThread(programDir(), dir.path(), dir.file("cache"), &sink));
	const std::string path = client->sceneFilePath(1);
	FileUtils::createDirsForPath(path);
	client->masterBufferHolder = new Veltra::RenderBuffer(outside_scene.root);
	driver = new VeltraDriver(programDir(), dir.path(), path, dir.file("cache"), client->masterBufferHolder.getPointer(),
		new SharedDataCache(FileUtils::join(programDir(), "data")), &sink);
	driver->initialise(buildCommandLineOptionSyntax({ "veltra", path }));
	driver->confineSceneFiles(FileUtils::getDirectory(path));
	uint64_t counter = 0;
	DontCancelCallback never;
	const std::string message = messageOf<Veltra::Exception>([&] { driver->loadScene(outside_scene.root, counter, never); });
	EXPECT_NE(message.find("Refusing to read '" + dir.file("elsewhere/quad.obj") + "': it lies outside the scene's directory and data/."),
		std::string::npos) << message;
}


// A received scene reads the program's own complex-IOR tables (nkdata/), and none from outside.
TEST_F(ClientRenderTest, AConfinedSceneReadsTheProgramsComplexIORTablesOnly)
{
	client.reset(new ClientRenderThread(programDir(), dir.path(), dir.file("cache"), &sink));
	const std::string path = client->sceneFilePath(1);
	FileUtils::createDirsForPath(path);
	TestScene any(/*bucketed=*/false);
	client->masterBufferHolder = new Veltra::RenderBuffer(any.root);
	driver = new VeltraDriver(programDir(), dir.path(), path, dir.file("cache"), client->masterBufferHolder.getPointer(),
		new SharedDataCache(FileUtils::join(programDir(), "data")), &sink);
	driver->confineSceneFiles(FileUtils::getDirectory(path));
	ComplexIOR& tables = *driver->sharedDataCache->complex_ior;
	EXPECT_NE(tables.getNKData(FileUtils::join(programDir(), "nkdata/Au.nk")), nullptr);
	const std::string outside = dir.file("elsewhere/Au.nk");
	FileUtils::createDirsForPath(outside);
	FileUtils::copyFile(FileUtils::join(programDir(), "nkdata/Au.nk"), outside);
	const std::string message = messageOf<Veltra::Exception>([&] { tables.getNKData(outside); });
	EXPECT_NE(message.find("it lies outside the allowed directories"), std::string::npos) << message;
}


// A pass the render threads report while a frame goes out is accounted during the upload (so
// a bucketed render gets its next pass without waiting for the upload's end) and is not part
// of the frame: the frame holds the samples from before the request, the front data then the
// pass. The report also wakes the node thread's wait (an eventfd).
TEST(ClientFrameTest, APassEndingDuringAnUploadIsAccountedThenAndNotSent)
{
	Networking::createInstance();
	{
		TestScene scene(/*bucketed=*/true);
		TestUtils::TempDir dir;
		ClientRenderThread client(programDir(), dir.path(), dir.file("cache"), nullptr);
		client.masterBufferHolder = new Veltra::RenderBuffer(scene.root);
		MasterBuffer& mb = *client.masterBufferHolder->masterBuffer;
		RenderChannels& ch = mb.channels;
		mb.sceneEpoch = 4;
		for(float& v : ch.frontData)
			v = 2;
		for(float& v : ch.backData)
			v = 5;
		mb.frontSamples = 100;

		client.getRenderSink().handleMessage(new PassDoneMessage(0, 4));
		LoopbackConnection conn;
		std::future<Frame> frame = std::async(std::launch::async, [&] { return readFrame(*conn.server); });
		client.uploadFrame(*conn.client);
		const Frame f = frame.get();

		EXPECT_EQ(f.header.frontSamples, 100u);
		ASSERT_EQ(f.front.size(), (size_t)ch.numFloats());
		EXPECT_EQ(f.front[f.front.size() / 2], 2.f);
		EXPECT_EQ(mb.passCounter.load(), 1u);
		EXPECT_EQ(mb.frontSamples, (double)mb.layerWidth * (double)mb.layerHeight);
		EXPECT_EQ(ch.frontData[ch.frontData.size() / 2], 5.f);
		EXPECT_EQ(ch.backData[ch.backData.size() / 2], 0.f);
	}
	Networking::destroyInstance();

	ThreadSafeQueue<ThreadMessageRef> queue;
	const int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
	ASSERT_GE(wake, 0);
	ClientRenderThreadMessageSink sink(&queue, nullptr, wake);
	sink.handleMessage(new PassDoneMessage(0, 1));
	sink.handleMessage(new PassDoneMessage(1, 1));
	uint64_t count = 0;
	EXPECT_EQ(::read(wake, &count, sizeof(count)), 8);
	EXPECT_EQ(count, 2u);
	EXPECT_EQ(queue.size(), 2u);
	::close(wake);
}


// A pass reported under an earlier scene state (before a batch restarted accumulation) is
// not accounted: the back data then holds the start of the new state's first pass.
TEST(ClientFrameTest, APassEndFromBeforeTheCurrentSceneStateIsDropped)
{
	TestScene scene(/*bucketed=*/true);
	TestUtils::TempDir dir;
	ClientRenderThread client(programDir(), dir.path(), dir.file("cache"), nullptr);
	client.masterBufferHolder = new Veltra::RenderBuffer(scene.root);
	MasterBuffer& mb = *client.masterBufferHolder->masterBuffer;
	mb.sceneEpoch = 8;
	for(float& v : mb.channels.backData)
		v = 1;

	client.accountPass(PassDoneMessage(0, 7));
	EXPECT_EQ(mb.passCounter.load(), 0u);
	EXPECT_EQ(mb.frontSamples, 0);
	EXPECT_EQ(mb.channels.backData[0], 1.f);

	client.accountPass(PassDoneMessage(0, 8));
	EXPECT_EQ(mb.passCounter.load(), 1u);
	EXPECT_EQ(mb.frontSamples, (double)mb.layerWidth * (double)mb.layerHeight);
	EXPECT_EQ(mb.channels.frontData[0], 1.f);
	EXPECT_EQ(mb.channels.backData[0], 0.f);
}
