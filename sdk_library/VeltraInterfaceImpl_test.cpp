#include "sdk_client/VeltraInterfaceImpl.h"

#include "sdk_client/DataManager.h"
#include "sdk_client/SDKMessages.h"
#include "sdk_client/ToneMapper.h"
#include "sdk_client/VeltraContext.h"
#include "render/drivers/DriverMessages.h"
#include "render/drivers/LocalDriverTestUtils.h"
#include "render/drivers/NonNetworkDriverMessages.h"
#include "render/integrators/RenderThreadMessages.h"
#include "sdk/SceneNode.h"
#include "core/FileUtils.h"
#include "core/MessageRecordingThread.h"
#include "core/PlatformUtils.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace Veltra;
using LocalDriverTest::programDir;
using LocalDriverTest::waitUntil;

namespace
{

// The texts of the log and error messages queued so far, popped.
std::vector<std::string> drainTexts(VeltraInterfaceImpl& vi)
{
	std::vector<std::string> texts;
	vi.lockMessageQueue();
	while(vi.isMessageQueueEmpty() == 0)
	{
		Handle<MessageInterface> m(static_cast<MessageInterface*>(vi.popMessage()));
		if(m->getType() == MessageType_Log)
			texts.push_back(static_cast<LogMessageInterface&>(*m).getMessage().str());
		else if(m->getType() == MessageType_Error)
			texts.push_back("error: " + static_cast<ErrorMessageInterface&>(*m).getMessage().str());
	}
	vi.unlockMessageQueue();
	return texts;
}

class VeltraInterfaceTest : public testing::Test
{
protected:
	VeltraInterfaceTest() : config_env("XDG_CONFIG_HOME", tmp.path().c_str()) {}

	// The interface with a recording thread in place of the render main thread.
	void addRecorder()
	{
		recorder = new MessageRecordingThread();
		vi.threadManager.addThread(recorder);
	}

	// The messages the recorder has got once n have arrived.
	std::vector<ThreadMessageRef> received(size_t n)
	{
		EXPECT_TRUE(waitUntil([&] { return recorder->messages().size() >= n; }));
		return recorder->messages();
	}

	// The texts posted once at least n have come and every render main thread has ended.
	std::vector<std::string> textsOnceThreadsEnd(size_t n)
	{
		std::vector<std::string> texts;
		EXPECT_TRUE(waitUntil([&] {
			for(const std::string& t : drainTexts(vi))
				texts.push_back(t);
			return texts.size() >= n && vi.threadManager.getNumThreads() == 0;
		}));
		return texts;
	}

	// A root that went through resolvePaths.
	static Reference<SceneNodeRoot> finalisedRoot()
	{
		Reference<SceneNodeRoot> root = new SceneNodeRoot();
		root->resolvePaths("");
		return root;
	}

	TestUtils::TempDir tmp;
	TestUtils::ScopedEnv config_env;
	VeltraInterfaceImpl vi;
	Reference<MessageRecordingThread> recorder; // stands in for the render main thread
};

} // namespace


TEST_F(VeltraInterfaceTest, RejectionsGiveTheirCodeAndText)
{
	// Nothing runs before the paths are set.
	EXPECT_EQ(vi.initialise(Vector<String>{ "-v" }), 12);
	EXPECT_EQ(vi.getLastErrorString(), "Veltra not initialised.");
	EXPECT_EQ(vi.threadManager.getNumThreads(), 0u);

	EXPECT_EQ(vi.setPaths(programDir(), tmp.path()), 0);
	EXPECT_EQ(vi.setPaths("/other", "/other"), 13);
	EXPECT_EQ(vi.basePath, programDir());
	EXPECT_EQ(vi.appDataPath, tmp.path());

	EXPECT_EQ(vi.initialise(Vector<String>{ "a.vls", "b.vls" }), 1);
	EXPECT_EQ(vi.getLastErrorString().str().rfind("ArgumentParserExcep: ", 0), 0u) << vi.getLastErrorString().str();
	EXPECT_EQ(vi.threadManager.getNumThreads(), 0u);

	// A root not through resolvePaths is held but not used.
	const Reference<SceneNodeRoot> raw = new SceneNodeRoot();
	EXPECT_EQ(vi.initialiseWithScene(raw, nullptr, Vector<String>{ "-v" }, nullptr, nullptr), 23);
	EXPECT_EQ(vi.getLastErrorString(), "Scene graph not finalised.");
	EXPECT_EQ(vi.threadManager.getNumThreads(), 0u);
	EXPECT_FALSE(vi.sceneInitialised);

	EXPECT_EQ(vi.initialiseWithScene(finalisedRoot(), nullptr, Vector<String>{ "a.vls", "b.vls" }, nullptr, nullptr), 1);
	EXPECT_EQ(vi.getLastErrorString().str().rfind("ArgumentParserExcep: ", 0), 0u);

	EXPECT_EQ(vi.setPriority(5), 19);
	EXPECT_EQ(vi.setPriority(1), 19);
	EXPECT_EQ(vi.setPriority(-4), 19);
	EXPECT_EQ(vi.reservedQuery(), 1);
	EXPECT_EQ(vi.getVersionString(), "Veltra Renderer v5.0.0, Linux x86-64 build.");
}

TEST_F(VeltraInterfaceTest, StatisticsAreZeroWithoutARender)
{
	EXPECT_EQ(vi.getSamplesPerPixel(), 0);
	EXPECT_EQ(vi.getRegionSamplesPerPixel(), 0);
	EXPECT_EQ(vi.getRenderTimeElapsed(), 0);
	EXPECT_EQ(vi.getNumSamples(), 0u);
	EXPECT_EQ(vi.getSamplesPerSecond(), 0);
	EXPECT_EQ(vi.popMessage(), nullptr);
	EXPECT_EQ(vi.isMessageQueueEmpty(), 1);
}

// Each host call posts its one message (stopping posts two, the cancel first); the priority
// codes map onto the thread priorities.
TEST_F(VeltraInterfaceTest, HostCallsPostTheirMessages)
{
	vi.stopRendering(); // no thread runs: dropped
	addRecorder();

	vi.cancelBuildScene();
	vi.startRendering();
	vi.pauseRendering();
	vi.resumeRendering();
	vi.stopRendering();
	vi.updateScene();
	vi.setRealtime(true);
	vi.traceRayThroughPixel(0.25f, 0.75f);
	const double origin[3] = { 1, 2, 3 }, direction[3] = { 0, 0, -1 };
	vi.traceRay(origin, direction);
	vi.enableNetworkRendering();
	vi.disableNetworkRendering();
	vi.settingsChanged();
	for(const int32_t p : { 0, -1, -2, -3 })
		EXPECT_EQ(vi.setPriority(p), 0);
	vi.invalidateResource("textures/wood.png");

	const std::vector<ThreadMessageRef> m = received(18);
	ASSERT_EQ(m.size(), 18u);
	const auto control = [&](size_t i) { return dynamic_cast<RenderControlMessage&>(*m[i]).code; };
	EXPECT_NE(dynamic_cast<CancelBuildSceneMessage*>(m[0].getPointer()), nullptr);
	EXPECT_NE(dynamic_cast<StartRenderingMessage*>(m[1].getPointer()), nullptr);
	EXPECT_EQ(control(2), 0);
	EXPECT_EQ(control(3), 4);
	EXPECT_NE(dynamic_cast<CancelBuildSceneMessage*>(m[4].getPointer()), nullptr);
	EXPECT_EQ(control(5), 1);
	EXPECT_NE(dynamic_cast<UpdateNodeMessage*>(m[6].getPointer()), nullptr);
	const SetRealtimeMessage& rt = dynamic_cast<SetRealtimeMessage&>(*m[7]);
	EXPECT_TRUE(rt.realtime);
	EXPECT_EQ(rt.splat_radius, 1);
	const TraceRayThroughPixelMessage& px = dynamic_cast<TraceRayThroughPixelMessage&>(*m[8]);
	EXPECT_EQ(px.x, 0.25);
	EXPECT_EQ(px.y, 0.75);
	const TraceRayMessage& ray = dynamic_cast<TraceRayMessage&>(*m[9]);
	EXPECT_EQ(ray.origin[2], 3);
	EXPECT_EQ(ray.direction[2], -1);
	EXPECT_NE(dynamic_cast<EnableNetworkRenderingMessage*>(m[10].getPointer()), nullptr);
	EXPECT_NE(dynamic_cast<DisableNetworkRenderingMessage*>(m[11].getPointer()), nullptr);
	EXPECT_NE(dynamic_cast<SettingsFileChanged*>(m[12].getPointer()), nullptr);
	for(int i = 0; i < 4; ++i)
		EXPECT_EQ(dynamic_cast<SetPriorityMessage&>(*m[13 + i]).priority, i);
	EXPECT_EQ(dynamic_cast<InvalidateResourceMessage&>(*m[17]).path, "textures/wood.png");
}

// Each initialise starts a further render main thread; initialiseWithScene succeeds once.
TEST_F(VeltraInterfaceTest, InitialiseRunsACommandPerCallSceneOnlyOnce)
{
	ASSERT_EQ(vi.setPaths(programDir(), tmp.path()), 0);
	ASSERT_EQ(vi.initialise(Vector<String>{ "-v" }), 0);
	ASSERT_EQ(vi.initialise(Vector<String>{ "--gpu_perf_test" }), 0);

	std::vector<std::string> texts = textsOnceThreadsEnd(4);
	std::sort(texts.begin(), texts.end());
	EXPECT_EQ(texts, (std::vector<std::string>{ "Executing '--gpu_perf_test'\n", "Executing '-v'\n", "Stopped.\n", "Stopped.\n" }));

	const Reference<SceneNodeRoot> root = finalisedRoot();
	ASSERT_EQ(vi.initialiseWithScene(root, nullptr, Vector<String>{ "-v" }, nullptr, nullptr), 0);
	EXPECT_TRUE(vi.sceneInitialised);
	EXPECT_EQ(vi.initialiseWithScene(finalisedRoot(), nullptr, Vector<String>{ "-v" }, nullptr, nullptr), 21);
	EXPECT_EQ(vi.getLastErrorString(), "initialise with scene already called.");
	EXPECT_EQ(vi.sceneRoot.getPointer(), root.getPointer());

	EXPECT_EQ(textsOnceThreadsEnd(2), (std::vector<std::string>{ "Executing '-v'\n", "Stopped.\n" }));
}

// A command that throws ends its thread with the error, then "Stopped."; the host goes on.
TEST_F(VeltraInterfaceTest, AThrowingCommandEndsOnlyItsThread)
{
	// No OpenCL platform can be found, so listing the devices fails.
	TestUtils::ScopedEnv vendors("OCL_ICD_VENDORS", tmp.file("no_vendors").c_str());
	ASSERT_EQ(vi.setPaths(programDir(), tmp.path()), 0);
	ASSERT_EQ(vi.initialise(Vector<String>{ "--gpu_info" }), 0);

	std::vector<std::string> texts = textsOnceThreadsEnd(3);
	ASSERT_EQ(texts.size(), 3u);
	EXPECT_EQ(texts[0], "Executing '--gpu_info'\n");
	EXPECT_EQ(texts[1].rfind("error: ", 0), 0u) << texts[1];
	EXPECT_EQ(texts[2], "Stopped.\n");

	// The host runs on: the next command runs normally.
	ASSERT_EQ(vi.initialise(Vector<String>{ "-v" }), 0);
	vi.shutdown();
	EXPECT_EQ(vi.threadManager.getNumThreads(), 0u);
}
