// The client wrappers over interface objects made by the in-process factory.

#include "sdk_client/DataManager.h"
#include "sdk_client/ImageSaver.h"
#include "sdk_client/ImageSaverDLLAPI.h"
#include "sdk_client/Renderer.h"
#include "sdk_client/SDKMessages.h"
#include "sdk_client/ToneMapper.h"
#include "sdk_client/ToneMapperDLLAPI.h"
#include "sdk_library/ToneMapperState.h"
#include "sdk_library/InterfaceTestUtils.h"
#include "sdk_client/VeltraContext.h"
#include "sdk_client/VeltraInterfaceImpl.h"
#include "render/drivers/NonNetworkDriverMessages.h"
#include "render/integrators/RenderThreadMessages.h"
#include "core/MessageRecordingThread.h"

#include "core/FileUtils.h"
#include "core/TestUtils.h"
#include "graphics/FontTestUtils.h"
#include "graphics/Image.h"
#include "sdk_client/RenderBuffer.h"
#include "sdk/FloatBuffer.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/SceneNodeTonemapping.h"
#include "sdk/UInt8Buffer.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Veltra;

namespace
{

// A context for a program directory that has a font and the default settings, and a small
// render to tone-map.
struct Rig : RenderRig
{
	explicit Rig(bool with_font = true)
	{
		if(with_font)
		{
			FontTestUtils::writePatternFont(program_dir.file("font.png"));
			FontTestUtils::writeText(program_dir.file("font.ini"), FontTestUtils::widthsText(std::vector<int>(256, 7)));
		}
		makeContext(16, 12);
		makeBuffers();
	}
};

int32_t refuseEverything(const String&, InterfaceBase** out)
{
	*out = nullptr;
	return SDKResult_NoSuchInterface;
}

} // namespace

TEST(ToneMapper, FirstErrorSticks)
{
	Rig rig(false); // no font: the interface object's initialisation fails
	Reference<Veltra::ToneMapper> tm = new Veltra::ToneMapper(*rig.context, rig.render_buffer, rig.uint8, nullptr);
	const std::string error = tm->getErrorString().str();
	EXPECT_FALSE(error.empty());
	// Valid nodes, yet the update is refused with the first error and the API never sees it.
	EXPECT_TRUE(tm->update(new SceneNodeTonemapping(), rig.settings, new SceneNodeCamera()));
	EXPECT_EQ(tm->getErrorString().str(), error);
	EXPECT_FALSE(tm->api->updateRequested);

	Rig good;
	Reference<Veltra::ToneMapper> ok = new Veltra::ToneMapper(*good.context, good.render_buffer, good.uint8, nullptr);
	EXPECT_EQ(ok->getErrorString().str(), "");
	EXPECT_TRUE(ok->update(new SceneNodeTonemapping(), good.settings, nullptr)); // no camera
	EXPECT_EQ(ok->getErrorString().str(), "ToneMapperDLLAPI: Camera node is invalid.");
	// Refused settings are no failure of the tone mapper: valid ones after them are taken.
	EXPECT_FALSE(ok->update(new SceneNodeTonemapping(), good.settings, new SceneNodeCamera()));
	EXPECT_EQ(ok->getErrorString().str(), "");
	EXPECT_TRUE(ok->api->updateRequested);
}

TEST(ToneMapper, SetFloatBuffer)
{
	Rig rig;
	{
		Lock lock(rig.uint8->mutex);
		rig.uint8->image.resizeNoCopy(40, 30, 4);
	}
	Reference<Veltra::ToneMapper> tm = new Veltra::ToneMapper(*rig.context, rig.render_buffer, rig.uint8, nullptr);
	ASSERT_EQ(tm->getErrorString().str(), "");

	Reference<FloatBuffer> fb = new FloatBuffer();
	EXPECT_EQ(tm->setFloatBuffer(fb), 0);
	EXPECT_EQ(fb->width, 40u);
	EXPECT_EQ(fb->height, 30u);
	EXPECT_EQ(fb->pixels.size(), 40u * 30u * 4u);
	EXPECT_EQ(tm->api->state->floatBuffer, fb.getPointer());

	EXPECT_EQ(tm->setFloatBuffer(nullptr), 0);
	EXPECT_EQ(tm->api->state->floatBuffer, nullptr);
	EXPECT_TRUE(tm->floatBuffer.isNull());

	// A buffer that cannot be allocated: 4 and the text, and the buffer in use stays valid. The
	// address-space limit is set in a child process so that it cannot disturb other tests.
	EXPECT_EQ(tm->setFloatBuffer(fb), 0);
	{
		Lock lock(rig.uint8->mutex);
		rig.uint8->image.resizeNoCopy(6000, 5000, 1); // 30 MB here, 480 MB as floats
	}
	const pid_t pid = fork();
	ASSERT_NE(pid, -1);
	if(pid == 0)
	{
		struct rlimit limit;
		getrlimit(RLIMIT_AS, &limit);
		struct rusage usage;
		getrusage(RUSAGE_SELF, &usage);
		limit.rlim_cur = (rlim_t)usage.ru_maxrss * 1024 + ((rlim_t)256 << 20);
		setrlimit(RLIMIT_AS, &limit);
		Reference<FloatBuffer> big = new FloatBuffer();
		const int32_t r = tm->setFloatBuffer(big);
		const bool kept = tm->floatBuffer.getPointer() == fb.getPointer() && tm->api->state->floatBuffer == fb.getPointer() &&
			fb->pixels.size() == 40u * 30u * 4u;
		const bool text = tm->getErrorString().str() == "Failed to allocate float buffer, res 6000x5000, 480000000 B";
		_exit(r == 4 && kept && text ? 0 : (r == 0 ? 2 : 3));
	}
	int status = 0;
	ASSERT_EQ(waitpid(pid, &status, 0), pid);
	ASSERT_TRUE(WIFEXITED(status));
	EXPECT_EQ(WEXITSTATUS(status), 0) << "2: allocated, 3: wrong text or buffer replaced";
}

TEST(ImageSaver, ConnectsTheSaverAndKeepsItsInputs)
{
	Rig rig;
	Reference<FloatBuffer> fb = new FloatBuffer();
	Reference<ImageSaver> saver = new ImageSaver(*rig.context, String("/s/scene.vls"), rig.render_buffer, rig.uint8, fb, rig.settings);
	EXPECT_EQ(saver->api->programDir.str(), rig.program_dir.path());
	EXPECT_EQ(saver->getErrorString().str(), "");
	EXPECT_TRUE(saver->api->allTasksDone());
	EXPECT_EQ(saver->renderSettings.getPointer(), rig.settings.getPointer());
	EXPECT_EQ(saver->floatBuffer.getPointer(), fb.getPointer());
}

// The renderer's scene update goes straight to its interface object, which posts it to the render.
TEST(Renderer, UpdateScenePostsTheNodeUpdate)
{
	Rig rig;
	Reference<Renderer> renderer = new Renderer(rig.context);
	Reference<MessageRecordingThread> recorder = new MessageRecordingThread();
	renderer->impl->interface->threadManager.addThread(recorder);
	renderer->updateScene();
	ASSERT_TRUE(TestUtils::waitUntil([&] { return recorder->messages().size() >= 1; }));
	EXPECT_NE(dynamic_cast<UpdateNodeMessage*>(recorder->messages()[0].getPointer()), nullptr);
}

// Realtime mode, priority and the timing reset go to the interface object, which posts them to
// the render; a priority outside 0..-3 is refused and posts nothing.
TEST(Renderer, RealtimePriorityAndTimingResetArePosted)
{
	Rig rig;
	Reference<Renderer> renderer = new Renderer(rig.context);
	Reference<MessageRecordingThread> recorder = new MessageRecordingThread();
	renderer->impl->interface->threadManager.addThread(recorder);
	renderer->impl->setRealtime(true);
	EXPECT_EQ(renderer->impl->setPriority(1), 19);
	EXPECT_EQ(renderer->impl->setPriority(-3), 0);
	renderer->impl->resetTimingAndCancelBuild();
	ASSERT_TRUE(TestUtils::waitUntil([&] { return recorder->messages().size() >= 3; }));
	const auto* realtime = dynamic_cast<SetRealtimeMessage*>(recorder->messages()[0].getPointer());
	ASSERT_NE(realtime, nullptr);
	EXPECT_TRUE(realtime->realtime);
	const auto* priority = dynamic_cast<SetPriorityMessage*>(recorder->messages()[1].getPointer());
	ASSERT_NE(priority, nullptr);
	EXPECT_EQ(priority->priority, 3);
	EXPECT_NE(dynamic_cast<CancelBuildSceneMessage*>(recorder->messages()[2].getPointer()), nullptr);
}

// A context that cannot make "VeltraInterface": the wrappers say so once and refuse the rest.
TEST(Renderer, WithoutInterfaceObjectEveryCallIsRefused)
{
	Rig rig;
	rig.context->createInstanceFunc = refuseEverything;
	testing::internal::CaptureStdout();
	Reference<Renderer> renderer = new Renderer(rig.context);
	Reference<NetworkSlave> node = new NetworkSlave(rig.context);
	EXPECT_EQ(testing::internal::GetCapturedStdout(),
		"Failed to create Instance of 'VeltraInterface'\nFailed to create Instance of 'VeltraInterface'\n");

	RendererImpl& r = *renderer->impl;
	EXPECT_EQ(r.initialiseWithScene(rig.root, rig.render_buffer, Vector<String>(), nullptr, nullptr), 1);
	EXPECT_EQ(renderer->getErrorString().str(), "No 'VeltraInterface' object.");
	EXPECT_EQ(r.sceneRoot.getPointer(), rig.root.getPointer()); // kept all the same
	r.startRendering();
	r.pauseRendering();
	r.resumeRendering();
	r.stopRendering();
	r.cancelBuildScene();
	renderer->updateScene();
	r.setRealtime(true);
	EXPECT_EQ(r.setPriority(-3), 19);
	r.resetTimingAndCancelBuild();
	r.shutdown();
	EXPECT_EQ(r.getSamplesPerPixel(), 0.0);
	EXPECT_EQ(r.getRegionSamplesPerPixel(), 0.0);
	EXPECT_EQ(r.getRenderTimeElapsed(), 0.0);
	EXPECT_EQ(r.getSamplesPerSecond(), 0.0);
	MessageVector messages(3);
	renderer->processMessages(messages);
	EXPECT_TRUE(messages.empty());

	EXPECT_EQ(node->impl->start(String("master")), 1);
	EXPECT_EQ(node->impl->getErrorString().str(), "No 'VeltraInterface' object.");
	EXPECT_TRUE(node->impl->hasStopped());
}
