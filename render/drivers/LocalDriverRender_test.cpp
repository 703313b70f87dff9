#include "render/drivers/NonNetworkDriver.h"

#include "render/drivers/ClientRenderThread.h"

#include "render/drivers/LocalDriverTestUtils.h"
#include "render/drivers/LiveUpdateMessages.h"
#include "render/drivers/NonNetworkDriverMessages.h"
#include "render/integrators/MasterBuffer.h"
#include "sdk/RenderBuffer.h"
#include "render/world/World.h"
#include "render/loader/LoaderTestUtils.h"
#include "opencl/OpenCL.h"
#include "networking/ListenerThread.h"
#include "networking/NetworkMessages.h"
#include "networking/Networking.h"
#include "sdk/KeyFrame.h"
#include "sdk/Mesh.h"
#include "sdk/Rotation.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeMesh.h"
#include "sdk/SceneNodeModel.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/SceneNodeTonemapping.h"
#include "core/FileChecksum.h"
#include "core/SobolDirectionNumbers.h"
#include "core/ThreadManager.h"

#include <unistd.h>

#include <atomic>

using namespace LocalDriverTest;
using Veltra::SceneNodeRenderSettings;

namespace
{

typedef std::function<void(SceneNodeRenderSettings&)> SettingsEdit;

// A 16 x 12 scene: an orthographic camera at the origin looking down -z onto an emitting
// square at z = -1 that fills the view (or the given emitting mesh).
Reference<Veltra::SceneNodeRoot> makeScene(const SettingsEdit& edit = nullptr,
	const Veltra::MeshRef& mesh = DriverTest::squareMesh(-100, -100, 100, 100, -1))
{
	Reference<Veltra::SceneNodeRoot> root = new Veltra::SceneNodeRoot();
	Reference<SceneNodeRenderSettings> s = SceneNodeRenderSettings::getDefaults();
	s->width.set(16);
	s->height.set(12);
	s->super_sample_factor.set(1);
	s->metropolis.set(false);
	s->bidirectional.set(false);
	s->max_depth.set(2);
	if(edit)
		edit(*s);
	root->addNode(s);

	Reference<Veltra::SceneNodeCamera> c = DriverTest::orthographicCameraDownZ();
	root->addNode(c);

	Reference<Veltra::SceneNodeTonemapping> t = new Veltra::SceneNodeTonemapping();
	root->addNode(t);

	Reference<Veltra::SceneNodeMaterial> light = LoaderTest::diffuseNode("light", LoaderTest::rgbParam(0.5, 0.5, 0.5));
	static_cast<Veltra::DiffuseMaterial&>(*light->material).base_emission = LoaderTest::rgbParam(1, 1, 1);
	root->addNode(light);

	Reference<Veltra::SceneNodeMesh> mesh_node = new Veltra::SceneNodeMesh();
	mesh_node->setName("wall");
	mesh_node->mesh = mesh;
	root->addNode(mesh_node);

	Reference<Veltra::SceneNodeModel> model = new Veltra::SceneNodeModel();
	model->setName("wall");
	model->geometry = mesh_node;
	model->rotation = new Veltra::MatrixRotation();
	model->keyframes.push_back(Veltra::KeyFrame());
	model->materials.push_back(light);
	root->addNode(model);
	return root;
}

// Counts the host tone mapper's refreshes.
class CountingToneMapper : public DriverToneMapper
{
public:
	void updateAsync() override { ++async_count; }
	void updateAndWait() override { ++wait_count; }
	std::atomic<int> async_count{ 0 }, wait_count{ 0 };
};

// Stands in for a render thread: records the messages posted to it.
class RecordingThread : public MessageableThread
{
public:
	void doRun() override
	{
		ThreadMessageRef msg;
		do
		{
			getMessageQueue().dequeue(msg);
			record(msg.getPointer());
		} while(!dynamic_cast<KillThreadMessage*>(msg.getPointer()));
	}
	void record(ThreadMessage* m)
	{
		std::lock_guard<std::mutex> lock(mutex);
		if(const RenderControlMessage* c = dynamic_cast<RenderControlMessage*>(m))
			seen.push_back("control " + std::to_string(c->code));
		else if(const SetMaxContributionMessage* s = dynamic_cast<SetMaxContributionMessage*>(m))
			seen.push_back("max contribution " + std::to_string(s->scale));
		else if(dynamic_cast<PauseThreadMessage*>(m))
			seen.push_back("pause");
	}
	std::vector<std::string> messages()
	{
		std::lock_guard<std::mutex> lock(mutex);
		return seen;
	}
	std::mutex mutex;
	std::vector<std::string> seen;
};


// The master's real network threads, its listener on a port the system chooses and no
// discovery; the test reads the port once the listener listens.
class LoopbackNetworkFactory : public MasterNetworkThreadFactory
{
public:
	MessageableThreadRef makeListenerThread(const MasterListenerArgs& args) override
	{
		MasterListenerArgs on_any_port = args;
		on_any_port.port = 0;
		MessageableThreadRef thread = real.makeListenerThread(on_any_port);
		std::lock_guard<std::mutex> lock(mutex);
		listener = Reference<ListenerThread>(dynamic_cast<ListenerThread*>(thread.getPointer()));
		return thread;
	}
	MessageableThreadRef makeDiscoveryPacketListener(int32_t port, const Settings& settings, PrintOutput& print_output) override
	{
		return idle.makeDiscoveryPacketListener(port, settings, print_output);
	}
	int32_t port()
	{
		std::lock_guard<std::mutex> lock(mutex);
		return listener.nonNull() ? listener->getListeningPort() : 0;
	}

	std::mutex mutex;
	Reference<ListenerThread> listener;
	NetworkMasterThreadFactory real;
	IdleNetworkThreadFactory idle;
};

class LocalDriverRenderTest : public DriverFixture
{
public:
	static void SetUpTestSuite()
	{
		SobolDirectionNumbers::loadGlobal(".");
		LoaderTest::testDataDir(); // initialises the language's machine
	}
	static void TearDownTestSuite() { SobolDirectionNumbers::freeGlobal(); }

	LocalDriverRenderTest()
	{
		// The program directory's shipped files, with the small language library the scene's
		// materials compile against.
		base = dir.file("program");
		FileUtils::createDir(base);
		FileUtils::createDir(FileUtils::join(base, "data"));
		for(const char* f : { "default_settings.xml", "font.png", "font.ini" })
			FileUtils::copyFile(FileUtils::join(programDir(), f), FileUtils::join(base, f));
		for(const char* f : { "VSL_stdlib.txt", "VSL_stdlib_noise.txt", "VSL_stdlib_extra.txt" })
			FileUtils::copyFile(FileUtils::join(LoaderTest::testDataDir(), f), FileUtils::join(base, FileUtils::join("data", f)));
	}

	// The driver's render threads write into the buffer: the driver ends first.
	~LocalDriverRenderTest() override
	{
		if(thread.joinable())
			finish();
		driver.reset();
	}

	// A driver for the scene over its own render buffer, running.
	void startDriver(const Reference<Veltra::SceneNodeRoot>& scene, std::vector<std::string> args = {}, bool master = false,
		bool working = false)
	{
		root = scene;
		buffer = new Veltra::RenderBuffer(root);
		args.insert(args.begin(), "scene.vls");
		args.push_back("-t");
		args.push_back("2");
		make(args, master, working, buffer.getPointer(), &tone_mapper, base);
		ASSERT_TRUE(driver->veltraDriver.nonNull());
		start();
	}

	MasterBuffer& mb() { return *buffer->masterBuffer; }

	double samples()
	{
		BufferLock lock(mb());
		return mb().frontSamples;
	}

	std::vector<int32_t> statuses()
	{
		std::vector<int32_t> s;
		for(const StatusMessage* m : sink.ofType<StatusMessage>())
			s.push_back(m->status);
		return s;
	}

	// Index in the sink of the first message the predicate accepts; -1 when none.
	int indexOf(const std::function<bool(const ThreadMessage*)>& pred)
	{
		std::lock_guard<std::mutex> lock(sink.mutex);
		for(size_t i = 0; i < sink.messages.size(); ++i)
			if(pred(sink.messages[i].getPointer()))
				return (int)i;
		return -1;
	}

	int statusIndex(int32_t status)
	{
		return indexOf([status](const ThreadMessage* m) {
			const StatusMessage* s = dynamic_cast<const StatusMessage*>(m);
			return s && s->status == status;
		});
	}

	bool allThreadsPaused()
	{
		RenderPauseCounter& c = driver->renderThreadManager.pause_counter;
		std::lock_guard<std::recursive_mutex> lock(c.mutex);
		return c.thread_count > 0 && c.paused_count == c.thread_count;
	}

	// Builds, renders until two passes have ended and pauses.
	void renderTwoPassesAndPause()
	{
		post(new BuildSceneMessage(root.getPointer()));
		post(new StartRenderingMessage());
		ASSERT_TRUE(waitUntil([&] { return count<PassDoneMessage>() >= 2 || count<ErrorMessage>() > 0; }));
		ASSERT_EQ(count<ErrorMessage>(), 0u);
		post(new RenderControlMessage(RenderControlMessage::Pause));
		ASSERT_TRUE(waitUntil([&] { return allThreadsPaused(); }));
		drain();
	}

	std::string base;
	Reference<Veltra::SceneNodeRoot> root;
	Veltra::RenderBufferRef buffer;
	CountingToneMapper tone_mapper;
};

// The sums of the front buffer's floats over the left and the right third of the image.
struct SideSums
{
	double left = 0, right = 0, samples = 0;
	uint64_t epoch = 0;
};

SideSums sideSums(MasterBuffer& mb)
{
	SideSums s;
	BufferLock lock(mb);
	const RenderChannels& ch = mb.channels;
	for(uint64_t y = 0; y < ch.height; ++y)
		for(uint64_t x = 0; x < ch.width; ++x)
		{
			double& side = x < ch.width / 3 ? s.left : x >= ch.width - ch.width / 3 ? s.right : s.samples;
			if(&side == &s.samples)
				continue;
			for(uint64_t c = 0; c < ch.stride; ++c)
				side += ch.frontData[(y * ch.width + x) * ch.stride + c];
		}
	s.samples = mb.frontSamples;
	s.epoch = mb.sceneEpoch;
	return s;
}

} // namespace


TEST_F(LocalDriverRenderTest, BuildStartPauseResumeStopKill)
{
	startDriver(makeScene());
	post(new BuildSceneMessage(root.getPointer()));
	post(new StartRenderingMessage());
	ASSERT_TRUE(waitUntil([&] { return statusIndex(3) >= 0 || count<ErrorMessage>() > 0; }));
	ASSERT_EQ(count<ErrorMessage>(), 0u) << sink.ofType<ErrorMessage>()[0]->msg;

	// The build's reports in order.
	const int built = indexOf([](const ThreadMessage* m) {
		const BuildProgressMessage* p = dynamic_cast<const BuildProgressMessage*>(m);
		return p && p->message == "Scene built." && p->progress == 1.0;
	});
	const int update_done = indexOf([](const ThreadMessage* m) {
		const UpdateDoneMessage* u = dynamic_cast<const UpdateDoneMessage*>(m);
		return u && u->applied == 1;
	});
	const int progress = indexOf([](const ThreadMessage* m) { return dynamic_cast<const BuildProgressMessage*>(m) != nullptr; });
	EXPECT_EQ(statuses(), (std::vector<int32_t>{ 0, 2, 3 }));
	EXPECT_LT(statusIndex(0), progress);
	EXPECT_LT(progress, update_done);
	EXPECT_LT(update_done, statusIndex(2));
	EXPECT_LT(statusIndex(2), built);
	EXPECT_LT(built, statusIndex(3));
	drain();
	EXPECT_EQ(driver->renderState, 0);

	// Samples grow and passes end; each pass end takes the rate from the threads' count (two
	// quick pass ends may see the same count, so only the bookkeeping is looked at here); the
	// host's picture is refreshed.
	ASSERT_TRUE(waitUntil([&] { return count<PassDoneMessage>() >= 2; }));
	drain();
	EXPECT_GT(samples(), 0);
	{
		BufferLock lock(mb());
		EXPECT_GT(mb().samplesAtLastPass, 0);
		EXPECT_LE(mb().samplesAtLastPass, mb().frontSamples);
	}
	EXPECT_GT(tone_mapper.async_count.load(), 0);
	EXPECT_FALSE(mb().renderTimer.isPaused());

	// Pause: every thread stops and the buffer's timer with them.
	post(new RenderControlMessage(RenderControlMessage::Pause));
	ASSERT_TRUE(waitUntil([&] { return allThreadsPaused(); }));
	drain();
	EXPECT_EQ(driver->renderState, 1);
	EXPECT_TRUE(mb().renderTimer.isPaused());
	const double paused_samples = samples();
	const double paused_time = mb().getRenderTimeElapsed();
	std::this_thread::sleep_for(std::chrono::milliseconds(50));
	EXPECT_EQ(samples(), paused_samples);
	EXPECT_EQ(mb().getRenderTimeElapsed(), paused_time);

	// Resume: both run again.
	post(new RenderControlMessage(RenderControlMessage::Resume));
	ASSERT_TRUE(waitUntil([&] { return samples() > paused_samples; }));
	EXPECT_EQ(driver->renderState, 0);
	EXPECT_FALSE(mb().renderTimer.isPaused());

	// Stop ends the threads; the loop runs on until killed.
	post(new RenderControlMessage(RenderControlMessage::Stop));
	ASSERT_TRUE(waitUntil([&] { return driver->renderThreadManager.thread_manager.getNumThreads() == 0; }));
	EXPECT_EQ(finish(), 0);
	EXPECT_EQ(count<ErrorMessage>(), 0u);
}


TEST_F(LocalDriverRenderTest, BucketedRenderReachesFullResolutionAndKeepsAccumulating)
{
	for(const bool double_buffering : { true, false })
	{
		SCOPED_TRACE(double_buffering ? "double-buffered" : "single-buffered");
		sink.messages.clear();
		startDriver(makeScene([&](SceneNodeRenderSettings& s) {
			s.cpu_bucketed_rendering.set(true);
			s.use_double_buffering.set(double_buffering);
		}));
		ASSERT_TRUE(mb().bucketed);
		post(new BuildSceneMessage(root.getPointer()));
		post(new StartRenderingMessage());

		// Past the preview levels and several full-resolution passes.
		ASSERT_TRUE(waitUntil([&] {
			BufferLock lock(mb());
			return (mb().resolutionDivisor == 1 && mb().sampleIndexBase >= 8) || count<ErrorMessage>() > 0;
		}));
		ASSERT_EQ(count<ErrorMessage>(), 0u) << sink.ofType<ErrorMessage>()[0]->msg;
		post(new RenderControlMessage(RenderControlMessage::Pause));
		ASSERT_TRUE(waitUntil([&] { return allThreadsPaused(); }));
		drain();
		{
			BufferLock lock(mb());
			EXPECT_FALSE(mb().levelRestart);
			EXPECT_EQ(mb().frontDivisor, 1u);
			// The sum is the full-resolution passes' samples (the previews were replaced).
			EXPECT_DOUBLE_EQ(mb().frontSamples, (double)mb().sampleIndexBase * mb().layerWidth * mb().layerHeight);
			EXPECT_GE(mb().passCounter.load(), 3u + 3u);
		}
		if(double_buffering)
			EXPECT_GT(tone_mapper.async_count.load(), 0);
		else
			EXPECT_GT(tone_mapper.wait_count.load(), 0);
		EXPECT_EQ(finish(), 0);
		driver.reset();
		tone_mapper.async_count = 0;
		tone_mapper.wait_count = 0;
	}
}


TEST_F(LocalDriverRenderTest, CancelledBuilds)
{
	// A cancel behind the build cancels it; one behind a second build request spares the first.
	struct Case
	{
		int builds;
		std::vector<int32_t> statuses;
	};
	const Case cases[] = {
		{ 1, { 0, 1 } },
		{ 2, { 0, 2, 0, 1 } },
	};
	for(const Case& c : cases)
	{
		sink.messages.clear();
		root = makeScene();
		buffer = new Veltra::RenderBuffer(root);
		make({ "scene.vls", "-t", "2" }, false, false, buffer.getPointer(), nullptr, base);
		for(int i = 0; i < c.builds; ++i)
			post(new BuildSceneMessage(root.getPointer()));
		post(new CancelBuildSceneMessage());
		start();
		drain();
		EXPECT_EQ(finish(), 0);
		EXPECT_EQ(statuses(), c.statuses);
		EXPECT_EQ(count<ErrorMessage>(), 0u);
		driver.reset();
	}
}


TEST_F(LocalDriverRenderTest, AResumeAfterABuildRestartsWithAFreshDriver)
{
	startDriver(makeScene());
	post(new BuildSceneMessage(root.getPointer()));
	drain();
	ASSERT_EQ(statuses(), (std::vector<int32_t>{ 0, 2 }));
	EXPECT_EQ(driver->renderState, 2);
	const VeltraDriver* const first = driver->veltraDriver.getPointer();
	{
		BufferLock lock(mb());
		mb().frontSamples = 1e12; // stale samples a restart must not keep (far more than it renders)
	}

	post(new RenderControlMessage(RenderControlMessage::Resume));
	drain();
	EXPECT_NE(driver->veltraDriver.getPointer(), first);
	EXPECT_EQ(statuses(), (std::vector<int32_t>{ 0, 2, 0, 2, 3 }));
	EXPECT_EQ(count<UpdateDoneMessage>(), 2u);
	EXPECT_EQ(driver->renderState, 0);
	EXPECT_TRUE(driver->renderThreadManager.isStarted());
	EXPECT_LT(samples(), 1e12);
	EXPECT_EQ(finish(), 0);
}


// Without a GPU scene factory installed (this program never runs the library start-up) the world
// cannot make a GPU scene, so render initialisation fails before the programs would be built:
// the failure is reported once and ends the loop, before any start.
TEST_F(LocalDriverRenderTest, AGPUSceneThatCannotBeBuiltIsReportedOnce)
{
	startDriver(makeScene([](SceneNodeRenderSettings& s) { s.gpu.set(true); }));
	post(new BuildSceneMessage(root.getPointer()));
	post(new StartRenderingMessage());
	thread.join();
	EXPECT_EQ(result, 1);

	const std::vector<const ErrorMessage*> errors = sink.ofType<ErrorMessage>();
	ASSERT_EQ(errors.size(), 1u);
	EXPECT_NE(errors[0]->msg.find("GPU rendering is not available"), std::string::npos) << errors[0]->msg;
	EXPECT_EQ(statuses(), (std::vector<int32_t>{ 0 }));
	EXPECT_FALSE(driver->renderThreadManager.isStarted());
}


TEST_F(LocalDriverRenderTest, AMasterWritesTheSceneForTheNodesAndServesIt)
{
	Reference<RecordingNetworkFactory> factory = new RecordingNetworkFactory();
	ScopedNetworkFactory scoped(factory);
	startDriver(makeScene(), { "-n", "m" }, /*master=*/true, /*working=*/false);
	post(new BuildSceneMessage(root.getPointer()));
	post(new StartRenderingMessage());
	post(new EnableNetworkRenderingMessage()); // already serving: nothing more
	drain();
	EXPECT_EQ(finish(), 0);

	const std::string path = FileUtils::join(FileUtils::join(driver->cacheDir, "server_network_cache"),
		"scene_" + std::to_string(getpid()) + ".vls");
	ASSERT_TRUE(FileUtils::fileExists(path));
	ASSERT_EQ(factory->listeners.size(), 1u);
	const MasterListenerArgs& a = factory->listeners[0];
	EXPECT_EQ(a.scenePath, path);
	EXPECT_EQ(a.sceneChecksum, FileChecksum::fileChecksum(path));
	EXPECT_EQ(a.port, 7777);
	EXPECT_EQ(a.listenAddress, "127.0.0.1"); // the setting's default: this host only
	EXPECT_EQ(a.masterBuffer, &mb());
	EXPECT_EQ(a.superSampleFactor, 1);
	EXPECT_TRUE(driver->sceneWritten);

	// A master that does not render starts no threads; its render, done by the nodes, is timed
	// all the same (for "-halt" and the pictures' render time).
	EXPECT_EQ(driver->renderState, 0);
	EXPECT_FALSE(driver->renderThreadManager.isStarted());
	EXPECT_FALSE(mb().renderTimer.isPaused());
	EXPECT_EQ(statuses(), (std::vector<int32_t>{ 0, 2 }));

	// Once the master ends, the scene file served by nobody and the meshes written beside it
	// are removed: runs do not pile them up.
	const std::string mesh_dir = FileUtils::join(FileUtils::join(driver->cacheDir, "server_network_cache"),
		"scene_" + std::to_string(getpid()) + "_meshes");
	ASSERT_TRUE(FileUtils::isDirectory(mesh_dir));
	driver.reset();
	EXPECT_FALSE(FileUtils::fileExists(path));
	EXPECT_FALSE(FileUtils::fileExists(mesh_dir));
}


TEST_F(LocalDriverRenderTest, TheContributionLimitAppliesOnceOnReachingOneSamplePerPixel)
{
	for(const int32_t state : { 0, 1 })
	{
		SCOPED_TRACE("render state " + std::to_string(state));
		sink.messages.clear();
		Reference<Veltra::SceneNodeRoot> scene = makeScene([](SceneNodeRenderSettings& s) {
			s.clamp_contributions.set(true);
			s.max_contribution.set(3);
		});
		scene->getTonemapping()->tonemap_type = Veltra::SceneNodeTonemapping::TonemapType_Reinhard;
		startDriver(scene);
		post(new BuildSceneMessage(root.getPointer()));
		drain();
		ASSERT_EQ(statuses(), (std::vector<int32_t>{ 0, 2 }));

		// A stand-in render thread that takes no part in pausing records what it is sent.
		Reference<RecordingThread> thread_rec = new RecordingThread();
		driver->renderThreadManager.thread_manager.addThread(thread_rec);
		driver->renderState = state;

		MasterBuffer& b = mb();
		const double pixels = (double)b.imageWidth * (double)b.imageHeight;
		{
			BufferLock lock(b);
			b.frontSamples = 0.5 * pixels;
		}
		drain();
		EXPECT_TRUE(thread_rec->messages().empty());

		{
			BufferLock lock(b);
			b.channels.frontData[(size_t)(b.channels.stride * (b.channels.width * 5 + 5))] = 1e9f; // one very bright pixel
			b.frontSamples = 1.0 * pixels;
		}
		drain();
		{
			BufferLock lock(b);
			b.frontSamples = 4.0 * pixels; // later growth does not apply it again
		}
		drain();

		ASSERT_TRUE(waitUntil([&] { return thread_rec->messages().size() >= 3; }));
		drain();
		const std::vector<std::string> seen = thread_rec->messages();
		ASSERT_EQ(seen.size(), 3u);
		EXPECT_EQ(seen[0], "pause");
		EXPECT_EQ(seen[1].rfind("max contribution ", 0), 0u);
		// Running threads are reset and resumed; paused ones reset and stay paused.
		EXPECT_EQ(seen[2], state == 0 ? "control 3" : "control 2");
		{
			BufferLock lock(b);
			EXPECT_LT(b.channels.frontData[(size_t)(b.channels.stride * (b.channels.width * 5 + 5))], 1e9f);
		}
		EXPECT_EQ(finish(), 0);
		driver.reset();
	}
}


namespace
{

size_t appliedUpdates(DriverTest::RecordingSink& sink, uint8_t applied)
{
	size_t n = 0;
	for(const UpdateDoneMessage* m : sink.ofType<UpdateDoneMessage>())
		n += m->applied == applied;
	return n;
}

} // namespace


// While paused no pass ends: the first edit after a pass applies at once and keeps the render
// paused with a cleared buffer and its time at zero; edits after it wait for the next pass and
// are applied together.
TEST_F(LocalDriverRenderTest, EditsArePacedByPassesAndCoalesce)
{
	startDriver(makeScene());
	renderTwoPassesAndPause();
	ASSERT_FALSE(HasFatalFailure());
	const size_t loads = appliedUpdates(sink, 1);

	auto edit = [&](uint32_t flags) {
		Lock lock(root->mutex);
		root->getCamera()->setDirtyFlags(flags);
	};

	// A halt_time edit needs nothing.
	{
		Lock lock(root->mutex);
		root->getRenderSettingsPtr()->halt_time.set(1000);
		root->getRenderSettingsPtr()->setDirtyFlags(1);
	}
	post(new UpdateNodeMessage());
	drain();
	EXPECT_EQ(loads, appliedUpdates(sink, 1));
	EXPECT_FALSE(driver->updatePending);

	edit(1);
	post(new UpdateNodeMessage());
	drain();
	EXPECT_EQ(loads + 1, appliedUpdates(sink, 1));
	EXPECT_EQ(driver->renderState, 1);
	EXPECT_TRUE(allThreadsPaused());
	EXPECT_EQ(samples(), 0);
	{
		Lock lock(root->mutex);
		EXPECT_EQ(root->changed_nodes.size(), 0u);
		BufferLock buffer_lock(mb());
		EXPECT_EQ(mb().sceneEpoch, root->change_counter);
	}
	std::this_thread::sleep_for(std::chrono::milliseconds(30));
	EXPECT_EQ(samples(), 0); // still paused
	// The render's time starts again with the samples, and stays still while paused.
	{
		BufferLock buffer_lock(mb());
		EXPECT_TRUE(mb().renderTimer.isPaused());
		EXPECT_EQ(0.0, mb().getRenderTimeElapsed());
	}

	// No pass since: both edits wait.
	edit(1);
	post(new UpdateNodeMessage());
	edit(32);
	post(new UpdateNodeMessage());
	drain();
	EXPECT_EQ(loads + 1, appliedUpdates(sink, 1));
	EXPECT_TRUE(driver->updatePending);

	// The first pass after the resume applies them, once.
	post(new RenderControlMessage(RenderControlMessage::Resume));
	ASSERT_TRUE(waitUntil([&] { return appliedUpdates(sink, 1) > loads + 1; }));
	ASSERT_TRUE(waitUntil([&] { return samples() > 0; }));
	drain();
	EXPECT_EQ(loads + 2, appliedUpdates(sink, 1));
	EXPECT_EQ(driver->renderState, 0);
	EXPECT_EQ(finish(), 0);
	EXPECT_EQ(count<ErrorMessage>(), 0u);
	EXPECT_EQ(count<RealtimeErrorMessage>(), 0u);
}


// A pass end posted before an edit restarted the passes, and handled after it, belongs to an
// abandoned pass: it is not booked (which would fold the new pass's partial tiles into the
// picture as a whole pass); one of the new scene state is.
TEST_F(LocalDriverRenderTest, APassEndFromBeforeARestartIsNotBooked)
{
	startDriver(makeScene([](SceneNodeRenderSettings& s) { s.cpu_bucketed_rendering.set(true); }));
	renderTwoPassesAndPause();
	ASSERT_FALSE(HasFatalFailure());
	const uint64_t old_epoch = mb().sceneEpoch;

	// The first edit after a pass restarts at once and stays paused.
	{
		Lock lock(root->mutex);
		root->getCamera()->setDirtyFlags(1);
	}
	post(new UpdateNodeMessage());
	drain();
	ASSERT_EQ(driver->renderState, 1);
	ASSERT_GT(mb().sceneEpoch, old_epoch);
	const uint64_t passes = mb().passCounter;
	const double kept = samples(); // double-buffered: the picture stays until a new pass replaces it

	post(new PassDoneMessage(0, old_epoch));
	drain();
	EXPECT_EQ(mb().passCounter.load(), passes);
	EXPECT_EQ(samples(), kept);

	post(new PassDoneMessage(0, mb().sceneEpoch));
	drain();
	EXPECT_EQ(mb().passCounter.load(), passes + 1);
	EXPECT_EQ(finish(), 0);
}


// Disabling every render channel in place cannot be rendered: the update fails, the render waits
// paused, and the next edit is applied at once and resumes it.
TEST_F(LocalDriverRenderTest, AFailedInPlaceUpdateWaitsForTheNextEdit)
{
	startDriver(makeScene());
	post(new BuildSceneMessage(root.getPointer()));
	post(new StartRenderingMessage());
	ASSERT_TRUE(waitUntil([&] { return count<PassDoneMessage>() >= 1 || count<ErrorMessage>() > 0; }));
	ASSERT_EQ(count<ErrorMessage>(), 0u);

	auto setBeauty = [&](bool on) {
		Lock lock(root->mutex);
		root->getRenderSettingsPtr()->main_beauty_channel.set(on);
		root->getRenderSettingsPtr()->setDirtyFlags(1);
	};
	setBeauty(false);
	post(new UpdateNodeMessage());
	ASSERT_TRUE(waitUntil([&] { return appliedUpdates(sink, 0) > 0; }));
	drain();
	ASSERT_EQ(count<RealtimeErrorMessage>(), 1u);
	EXPECT_EQ(sink.ofType<RealtimeErrorMessage>()[0]->msg, "No render channels are enabled.");
	EXPECT_EQ(driver->renderState, 3);
	EXPECT_TRUE(allThreadsPaused());

	setBeauty(true);
	post(new UpdateNodeMessage());
	ASSERT_TRUE(waitUntil([&] { return appliedUpdates(sink, 1) >= 2; })); // the load, then this one
	drain();
	EXPECT_EQ(driver->renderState, 0);
	EXPECT_GT(mb().channels.stride, 0u);
	const double before = samples();
	ASSERT_TRUE(waitUntil([&] { return samples() > before; }));
	EXPECT_EQ(finish(), 0);
	EXPECT_EQ(count<ErrorMessage>(), 0u);
}


// With merged objects the first model edit reloads the scene through a new shared driver; the
// next is applied in place and, the scene being served to nodes, published once.
TEST_F(LocalDriverRenderTest, AModelEditUnmergesOnceThenAppliesInPlace)
{
	Reference<RecordingNetworkFactory> factory = new RecordingNetworkFactory();
	ScopedNetworkFactory scoped(factory);
	startDriver(makeScene(), { "-n", "wm" }, /*master=*/true, /*working=*/true);
	post(new BuildSceneMessage(root.getPointer()));
	post(new StartRenderingMessage());
	ASSERT_TRUE(waitUntil([&] { return count<PassDoneMessage>() >= 1 || count<ErrorMessage>() > 0; }));
	drain();
	ASSERT_EQ(count<ErrorMessage>(), 0u);
	ASSERT_TRUE(driver->merging);
	ASSERT_TRUE(driver->sceneWritten);
	const VeltraDriver* const first_driver = driver->veltraDriver.getPointer();

	Veltra::SceneNode* model = nullptr;
	for(auto it = root->getUIDTable().begin(); it != root->getUIDTable().end(); ++it)
		if(it->second->getNodeType() == Veltra::SceneNodeType_Model)
			model = it->second.getPointer();
	ASSERT_TRUE(model);
	auto moveModel = [&] {
		Lock lock(root->mutex);
		model->setDirtyFlags(Veltra::SceneNodeDirtyFlag_Transform);
	};

	size_t done = appliedUpdates(sink, 1);
	moveModel();
	post(new UpdateNodeMessage());
	ASSERT_TRUE(waitUntil([&] { return appliedUpdates(sink, 1) > done && statuses().size() >= 5; })); // built and started again
	drain();
	EXPECT_FALSE(driver->merging);
	EXPECT_NE(driver->veltraDriver.getPointer(), first_driver);
	EXPECT_EQ(driver->renderState, 0);
	EXPECT_TRUE(driver->networkUpdateHistory.empty()); // a rebuild serves the new scene file instead
	EXPECT_EQ(factory->listeners.size(), 2u);

	const VeltraDriver* const second_driver = driver->veltraDriver.getPointer();
	done = appliedUpdates(sink, 1);
	moveModel();
	post(new UpdateNodeMessage());
	ASSERT_TRUE(waitUntil([&] { return appliedUpdates(sink, 1) > done; }));
	drain();
	EXPECT_EQ(driver->veltraDriver.getPointer(), second_driver);
	ASSERT_EQ(driver->networkUpdateHistory.size(), 1u);
	const UpdateNodeXMLMsg& update = static_cast<const UpdateNodeXMLMsg&>(*driver->networkUpdateHistory[0]);
	EXPECT_EQ(update.xml.find("<update>\n<dirty_flags>32</dirty_flags>\n<node_update>\n"), 0u) << update.xml;
	EXPECT_EQ(update.xml.find("<dirty_flags>", 10), std::string::npos) << update.xml; // the model alone
	EXPECT_EQ(update.sceneRevision, sink.ofType<UpdateDoneMessage>().back()->changeCounter);
	EXPECT_EQ(finish(), 0);
	EXPECT_EQ(count<ErrorMessage>(), 0u);
	EXPECT_EQ(count<RealtimeErrorMessage>(), 0u);
}


// A rebuild asked for while paused only stops the render; resuming builds it again. The same
// rebuild with every channel disabled cannot go on and ends the loop.
TEST_F(LocalDriverRenderTest, RebuildsWhilePausedWaitForTheResume)
{
	startDriver(makeScene());
	post(new BuildSceneMessage(root.getPointer()));
	post(new StartRenderingMessage());
	ASSERT_TRUE(waitUntil([&] { return count<PassDoneMessage>() >= 1 || count<ErrorMessage>() > 0; }));
	post(new RenderControlMessage(RenderControlMessage::Pause));
	ASSERT_TRUE(waitUntil([&] { return allThreadsPaused(); }));
	drain();
	const VeltraDriver* const first_driver = driver->veltraDriver.getPointer();

	auto rebuildEdit = [&](bool beauty) {
		Lock lock(root->mutex);
		root->getRenderSettingsPtr()->main_beauty_channel.set(beauty);
		root->getRenderSettingsPtr()->setDirtyFlags(1 | 4); // 4: the scene must be built again
	};
	rebuildEdit(true);
	post(new UpdateNodeMessage());
	ASSERT_TRUE(waitUntil([&] { return driver->renderThreadManager.thread_manager.getNumThreads() == 0; }));
	drain();
	EXPECT_EQ(driver->renderState, 2);
	EXPECT_EQ(driver->veltraDriver.getPointer(), first_driver);

	post(new RenderControlMessage(RenderControlMessage::Resume));
	ASSERT_TRUE(waitUntil([&] { return samples() > 0; }));
	drain();
	EXPECT_EQ(driver->renderState, 0);
	EXPECT_NE(driver->veltraDriver.getPointer(), first_driver);
	EXPECT_EQ(count<ErrorMessage>(), 0u);

	ASSERT_TRUE(waitUntil([&] { return count<PassDoneMessage>() >= 3; }));
	rebuildEdit(false);
	post(new UpdateNodeMessage());
	thread.join(); // the loop ends on the error
	EXPECT_EQ(result, 1);
	ASSERT_EQ(count<ErrorMessage>(), 1u);
	EXPECT_EQ(sink.ofType<ErrorMessage>()[0]->msg, "No render channels are enabled.");
}


// A world left without any light has nothing to render: its threads stay paused, and it says so.
TEST_F(LocalDriverRenderTest, AWorldLeftWithoutLightStaysPaused)
{
	startDriver(makeScene());
	post(new BuildSceneMessage(root.getPointer()));
	post(new StartRenderingMessage());
	ASSERT_TRUE(waitUntil([&] { return count<PassDoneMessage>() >= 2 || count<ErrorMessage>() > 0; }));
	ASSERT_EQ(count<ErrorMessage>(), 0u);
	const size_t done = appliedUpdates(sink, 1);
	{
		Lock lock(root->mutex);
		for(auto it = root->getUIDTable().begin(); it != root->getUIDTable().end(); ++it)
			if(it->second->getNodeType() == Veltra::SceneNodeType_Material)
			{
				static_cast<Veltra::DiffuseMaterial&>(*static_cast<Veltra::SceneNodeMaterial&>(*it->second).material).base_emission = nullptr;
				it->second->setDirtyFlags(Veltra::SceneNodeDirtyFlag_Changed | Veltra::SceneNodeDirtyFlag_Emission);
			}
	}
	post(new UpdateNodeMessage());
	ASSERT_TRUE(waitUntil([&] { return appliedUpdates(sink, 1) > done; }));
	drain();
	EXPECT_TRUE(driver->veltraDriver->world->area_lights.empty());
	EXPECT_TRUE(allThreadsPaused());
	// A paused thread has counted every batch it took: nothing more is counted or rendered.
	const double kept = samples();
	std::this_thread::sleep_for(std::chrono::milliseconds(30));
	EXPECT_TRUE(allThreadsPaused());
	EXPECT_EQ(samples(), kept);
	EXPECT_EQ(finish(), 0);
	EXPECT_EQ(count<ErrorMessage>(), 0u);
	// Not in silence: the update says why nothing renders, as the build would.
	ASSERT_EQ(count<RealtimeErrorMessage>(), 1u);
	EXPECT_EQ(sink.ofType<RealtimeErrorMessage>()[0]->msg.rfind("Scene must contain at least one light source. ", 0), 0u)
		<< sink.ofType<RealtimeErrorMessage>()[0]->msg;
}


// A master that does not render and a render node on loopback: the node renders the master's
// scene, an emitter over the half x < 0 of the view; the master edits the mesh so that it covers
// the other half. The edited mesh is written into the master's network cache and named in the
// update, the node fetches it, and the pictures the master takes from it after the edit show the
// emitter on the other side only.
TEST_F(LocalDriverRenderTest, AMeshEditedOnTheMasterReachesANodeOnLoopback)
{
	Networking::createInstance();
	Reference<LoopbackNetworkFactory> factory = new LoopbackNetworkFactory();
	ScopedNetworkFactory scoped(factory);
	DriverTest::RecordingSink node_sink;
	ThreadManager node_threads;
	struct TearDown // the node, then the master, then the network go, also after a failed check
	{
		~TearDown()
		{
			node_threads.killThreadsBlocking();
			if(test.thread.joinable())
				test.finish();
			Networking::destroyInstance();
		}
		ThreadManager& node_threads;
		LocalDriverRenderTest& test;
	} tear_down{ node_threads, *this };

	startDriver(makeScene(nullptr, DriverTest::squareMesh(-100, -100, 0, 100, -1)), { "-n", "m" }, /*master=*/true, /*working=*/false);
	post(new BuildSceneMessage(root.getPointer()));
	post(new StartRenderingMessage());
	ASSERT_TRUE(waitUntil([&] { return factory->port() != 0 || count<ErrorMessage>() > 0; }));
	ASSERT_EQ(count<ErrorMessage>(), 0u);

	Reference<ClientRenderThread> node = new ClientRenderThread(programDir(), dir.file("node"),
		parse({ "-n", "s", "-h", "127.0.0.1:" + std::to_string(factory->port()), "-t", "1" }), &node_sink, nullptr);
	node->retryDelayMs = 10;
	node_threads.addThread(node);

	// Lit on one side only; which side the camera puts x < 0 on does not matter.
	SideSums before;
	ASSERT_TRUE(waitUntil([&] {
		before = sideSums(mb());
		return before.samples > 0;
	}));
	ASSERT_TRUE((before.left > 0) != (before.right > 0)) << before.left << " " << before.right;
	const bool lit_left = before.left > 0;

	Veltra::SceneNodeMesh* mesh_node = nullptr;
	{
		Lock lock(root->mutex);
		for(auto it = root->getUIDTable().begin(); it != root->getUIDTable().end(); ++it)
			if(it->second->getNodeType() == Veltra::SceneNodeType_Mesh)
				mesh_node = static_cast<Veltra::SceneNodeMesh*>(it->second.getPointer());
		ASSERT_TRUE(mesh_node);
		mesh_node->mesh = DriverTest::squareMesh(0, -100, 100, 100, -1);
		mesh_node->setDirtyFlags(Veltra::SceneNodeDirtyFlag_Changed);
	}
	const size_t done = appliedUpdates(sink, 1);
	post(new UpdateNodeMessage());
	ASSERT_TRUE(waitUntil([&] { return appliedUpdates(sink, 1) > done || count<RealtimeErrorMessage>() > 0; }));
	drain();
	ASSERT_EQ(count<RealtimeErrorMessage>(), 0u);

	// The update names the mesh written into the network cache.
	ASSERT_EQ(driver->networkUpdateHistory.size(), 1u);
	const UpdateNodeXMLMsg& update = static_cast<const UpdateNodeXMLMsg&>(*driver->networkUpdateHistory[0]);
	const std::string mesh_dir = FileUtils::join(FileUtils::join(driver->cacheDir, "server_network_cache"), "edited_meshes");
	ASSERT_EQ(update.files.size(), 1u);
	const std::string mesh_path = *update.files.begin();
	EXPECT_EQ(FileUtils::getDirectory(mesh_path), mesh_dir);
	EXPECT_TRUE(FileUtils::fileExists(mesh_path));
	EXPECT_NE(update.xml.find("<path>" + mesh_path + "</path>"), std::string::npos) << update.xml;

	// The node fetches it, and its frames of the edited scene show the other side lit.
	SideSums after;
	ASSERT_TRUE(waitUntil([&] {
		after = sideSums(mb());
		return after.epoch == update.sceneRevision && after.samples > 0;
	}));
	EXPECT_EQ(lit_left ? after.left : after.right, 0.0);
	EXPECT_GT(lit_left ? after.right : after.left, 0.0);
	EXPECT_EQ(node_sink.ofType<NodesUpdatedMessage>().size(), 1u);
	bool downloaded = false;
	for(const std::string& line : node_sink.log())
		downloaded |= line.rfind("\tDownloading file '" + mesh_path + "'", 0) == 0;
	EXPECT_TRUE(downloaded);
	EXPECT_EQ(count<ErrorMessage>(), 0u);
	EXPECT_EQ(node_sink.ofType<ErrorMessage>().size(), 0u);
}
