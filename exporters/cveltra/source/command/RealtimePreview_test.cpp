// The realtime preview dialog rendering the test document in this process through the built SDK
// library, driven on the stand-in host's clock: the passes picked up, the halt point, resizes and
// switches, the buttons, and the interactive updates of camera, materials and environment.

#include "exporters/cveltra/source/command/realtimePreviewCommand.h"

#include "exporters/cveltra/fakehost/Evaluation.h"
#include "exporters/cveltra/fakehost/PreviewHost.h"
#include "exporters/cveltra/fakehost/TagMessages.h"
#include "exporters/cveltra/source/testsupport/InHostPictures.h"
#include "exporters/cveltra/source/testsupport/RealtimePreviewFixture.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/UInt8Buffer.h"
#include "sdk_client/Renderer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace
{

using namespace RealtimePreviewGadget;

class RealtimePreviewTest : public RealtimePreviewFixture
{
protected:
	std::string sdkLibrary() const override { return VELTRA_SDK_LIBRARY_PATH; }
};

TEST_F(RealtimePreviewTest, DialogOpensDockableAndComesBackWithTheLayout)
{
	EXPECT_EQ(fakehost::findOpenDialog(REALTIME_PREVIEW_COMMAND_ID), &dialog());
	EXPECT_EQ(dialog().positionX, fakehost::DIALOG_DEFAULT_POSITION);
	EXPECT_EQ(dialog().width, 640);
	EXPECT_EQ(dialog().height, 480);
	int32_t w = 0, h = 0;
	ASSERT_TRUE(area().getMinSize(w, h));
	EXPECT_EQ(std::make_pair(w, h), std::make_pair(160, 120));
	int32_t halt = 0, threads = 0;
	ASSERT_TRUE(dialog().getInt32(HALT_SPP, halt));
	ASSERT_TRUE(dialog().getInt32(THREADS, threads));
	EXPECT_EQ(halt, 64);
	EXPECT_EQ(threads, 1);
	EXPECT_EQ(dialog().gadget(THREADS)->maxValue, 3);
	EXPECT_EQ(dialog().gadget(HALT_SPP)->minValue, -1);
	EXPECT_EQ(dialog().gadget(HALT_SPP)->maxValue, 1000000);
	fakehost::destroyUserArea(area());
	dialog().close();
	ASSERT_TRUE(fakehost::restoreCommandLayout(REALTIME_PREVIEW_COMMAND_ID));
	EXPECT_EQ(dialog().restores, 1);
	EXPECT_TRUE(dialog().isOpen());
	EXPECT_EQ(fakehost::attachedUserArea(dialog(), AREA), &area());
}

TEST_F(RealtimePreviewTest, RendersTheDocumentAndShowsTheToneMappersPicture)
{
	useLinearToneMapping();
	EXPECT_TRUE(enabled(START));
	EXPECT_FALSE(enabled(PAUSE));
	EXPECT_FALSE(enabled(STOP));
	start();
	EXPECT_TRUE(previewActive);
	EXPECT_FALSE(enabled(START));
	EXPECT_FALSE(enabled(THREADS));
	EXPECT_TRUE(enabled(PAUSE));
	EXPECT_TRUE(enabled(STOP));
	Veltra::SceneNodeRenderSettingsRef rs = area().sceneRoot->getRenderSettings().downcast<Veltra::SceneNodeRenderSettings>();
	ASSERT_TRUE(rs.nonNull());
	EXPECT_EQ(rs->getIntSetting("num_threads"), 1);
	EXPECT_FALSE(rs->getBoolSetting("auto_choose_num_threads"));

	// Passes at growing intervals on the host clock: each asked for within one poll after the
	// interval since the last picture has passed. The library also tone-maps by itself at pass
	// ends, so a picture may arrive in the poll that asks: a request is seen by the interval it
	// lengthens, and measured from the last picture before that poll.
	std::vector<int32_t> intervals;
	for(int pass = 0; pass < 4; ++pass)
	{
		const int32_t interval = area().toneMapInterval;
		int32_t last_before = area().lastToneMapTick;
		ASSERT_TRUE(runUntil([&] {
			if(area().toneMapInterval != interval)
				return true;
			last_before = area().lastToneMapTick;
			return false;
		}));
		const int32_t asked = (int32_t)*fakehost::state().fixedTimer;
		if(pass > 0)
		{
			EXPECT_GT(asked - last_before, interval);
			EXPECT_LE(asked - last_before, interval + 16);
		}
		intervals.push_back(area().toneMapInterval);
		ASSERT_TRUE(runUntil([&] { return !area().toneMapPending; }));
	}
	EXPECT_EQ(intervals, (std::vector<int32_t>{ 375, 562, 843, 1264 }));

	// The area's bitmap is the tone mapper's picture, drawn over the whole area off-screen with
	// the frame of the render aspect (4:3, the area's own).
	{
		Lock lock(area().imageBuffer->mutex);
		const Bitmap& image = area().imageBuffer->image;
		ASSERT_EQ(image.getWidth(), (size_t)W);
		ASSERT_EQ(image.getHeight(), (size_t)H);
		for(int32_t y = 0; y < H; ++y)
			for(int32_t x = 0; x < W; ++x)
				for(int c = 0; c < 3; ++c)
					ASSERT_EQ(area().bitmap.pixels[((size_t)y * W + (size_t)x) * 3 + (size_t)c], image.getPixel((size_t)x, (size_t)y)[c]);
	}
	EXPECT_GT(area().offScreenDraws, 0);
	uint8_t r, g, b;
	area().bitmap.getPixel(3, 5, r, g, b);
	const fakehost::Bitmap& screen = area().screen();
	uint8_t sr, sg, sb;
	screen.getPixel(3, 5, sr, sg, sb);
	EXPECT_EQ(std::make_tuple(r, g, b), std::make_tuple(sr, sg, sb));
	ASSERT_GE(area().lines.size(), 2u);
	const auto& last = area().lines.back();
	EXPECT_EQ(last.x1, W);
	EXPECT_EQ(area().lines[area().lines.size() - 2].x1, 0);

	// Converged, the picture agrees with the in-host render of the same document.
	ASSERT_TRUE(dialog().userSetInt(HALT_SPP, 64));
	ASSERT_TRUE(runUntil([&] { return area().halted; }));
	ASSERT_TRUE(nextPicture());
	const InHostPicture preview = picture();
	ASSERT_TRUE(dialog().userClick(STOP));
	EXPECT_FALSE(area().hasRenderer());
	EXPECT_FALSE(previewActive);
	EXPECT_EQ(area().timerInterval(), 0);
	EXPECT_TRUE(enabled(START));
	EXPECT_TRUE(enabled(THREADS));
	EXPECT_FALSE(enabled(PAUSE));
	EXPECT_FALSE(enabled(STOP));

	effect->data.set(RS_HALT_SPP, 64.0);
	fakehost::state().fixedTimer.reset();
	fakehost::RenderOutput output;
	ASSERT_EQ(render(fakehost::RenderRequest(), output).renderResult, 0);
	ASSERT_TRUE(output.rgba.has_value());
	expectPicturesAgree(preview, pictureOf(*output.rgba), 1.5);
}

TEST_F(RealtimePreviewTest, HaltPointPausesAndRaisingItResumes)
{
	ASSERT_TRUE(dialog().userSetInt(HALT_SPP, 2));
	start();
	ASSERT_TRUE(runUntil([&] { return area().halted; }));
	const double at_halt = spp();
	EXPECT_GE(at_halt, 2);
	// It stays halted while the host keeps polling.
	ASSERT_TRUE(nextPicture());
	EXPECT_TRUE(area().halted);
	const double paused = spp();

	ASSERT_TRUE(dialog().userSetInt(HALT_SPP, -1));
	EXPECT_FALSE(area().halted);
	ASSERT_TRUE(runUntil([&] { return spp() > paused + 1; }));
	EXPECT_FALSE(area().halted);
}

TEST_F(RealtimePreviewTest, ResizesRestartOnceAfterTheySettleWithAFreshExport)
{
	start();
	ASSERT_TRUE(runUntil([&] { return spp() >= 1; }));
	// Held, so that no new object takes an old one's address.
	const Reference<Veltra::SceneNodeRoot> first_root = area().sceneRoot;
	const Reference<Veltra::Renderer> held_renderer = area().renderer;
	const Veltra::Renderer* first_renderer = held_renderer.getPointer();
	// Three resizes within a second.
	for(int32_t i = 1; i <= 3; ++i)
	{
		area().setSize(W + 4 * i, H + 3 * i);
		ASSERT_TRUE(runUntil([&, t0 = *fakehost::state().fixedTimer] { return *fakehost::state().fixedTimer >= t0 + 300; }));
		EXPECT_EQ(area().renderer.getPointer(), first_renderer) << "resize " << i;
	}
	const uint32_t last_resize = *fakehost::state().fixedTimer - 300;
	std::vector<Reference<Veltra::Renderer>> renderers;
	uint32_t restarted_at = 0;
	ASSERT_TRUE(runUntil([&] {
		if(area().renderer.getPointer() != first_renderer && renderers.empty())
		{
			renderers.push_back(area().renderer);
			restarted_at = *fakehost::state().fixedTimer;
		}
		return *fakehost::state().fixedTimer > last_resize + 3000;
	}));
	ASSERT_EQ(renderers.size(), 1u);
	EXPECT_EQ(area().renderer.getPointer(), renderers[0].getPointer()) << "restarted more than once";
	EXPECT_GT(restarted_at, last_resize + 1000);
	EXPECT_LE(restarted_at, last_resize + 1000 + 16);
	EXPECT_NE(area().sceneRoot.getPointer(), first_root.getPointer());
	{
		Lock lock(area().imageBuffer->mutex);
		EXPECT_EQ(area().imageBuffer->image.getWidth(), (size_t)W + 12);
		EXPECT_EQ(area().imageBuffer->image.getHeight(), (size_t)H + 9);
	}
	EXPECT_EQ(area().bitmap.width, W + 12);
	ASSERT_TRUE(nextPicture());
}

TEST_F(RealtimePreviewTest, SwitchesRestartOnTheKeptSceneAndGpuDisablesTheOthers)
{
	start();
	const Veltra::SceneNodeRoot* root = area().sceneRoot.getPointer();
	const Reference<Veltra::Renderer> renderer = area().renderer;
	ASSERT_TRUE(dialog().userSetBool(BIDIRECTIONAL, true));
	EXPECT_NE(area().renderer.getPointer(), renderer.getPointer());
	EXPECT_EQ(area().sceneRoot.getPointer(), root);
	Veltra::SceneNodeRenderSettingsRef rs = area().sceneRoot->getRenderSettings().downcast<Veltra::SceneNodeRenderSettings>();
	EXPECT_TRUE(rs->getBoolSetting("bidirectional"));
	EXPECT_FALSE(rs->getBoolSetting("metropolis"));
	EXPECT_TRUE(previewActive);
	ASSERT_TRUE(nextPicture());

	// GPU on: the other two switches are disabled and keep their values.
	ASSERT_TRUE(dialog().userSetBool(METROPOLIS, true));
	ASSERT_TRUE(dialog().userSetBool(GPU, false));
	EXPECT_TRUE(enabled(BIDIRECTIONAL));
	EXPECT_TRUE(enabled(METROPOLIS));
	ASSERT_TRUE(dialog().userSetBool(GPU, true));
	EXPECT_TRUE(rs->getBoolSetting("gpu"));
	EXPECT_FALSE(enabled(BIDIRECTIONAL));
	EXPECT_FALSE(enabled(METROPOLIS));
	bool value = false;
	EXPECT_TRUE(dialog().getBool(BIDIRECTIONAL, value) && value);
	EXPECT_TRUE(dialog().getBool(METROPOLIS, value) && value);
	EXPECT_TRUE(area().bidirectional && area().metropolis);
	EXPECT_FALSE(dialog().userSetBool(BIDIRECTIONAL, false));
	ASSERT_TRUE(dialog().userClick(STOP));
}

TEST_F(RealtimePreviewTest, ButtonsPauseResumeAndStop)
{
	start();
	ASSERT_TRUE(dialog().userClick(PAUSE));
	EXPECT_TRUE(enabled(START));
	EXPECT_TRUE(enabled(STOP));
	EXPECT_FALSE(enabled(PAUSE));
	EXPECT_FALSE(dialog().userClick(PAUSE));
	const Veltra::Renderer* renderer = area().renderer.getPointer();
	ASSERT_TRUE(dialog().userClick(START)); // resumes the same render
	EXPECT_EQ(area().renderer.getPointer(), renderer);
	EXPECT_FALSE(enabled(START));
	EXPECT_TRUE(enabled(PAUSE));
	ASSERT_TRUE(nextPicture());

	// The thread field takes effect at the next start.
	ASSERT_TRUE(dialog().userClick(STOP));
	EXPECT_TRUE(area().sceneRoot.isNull());
	ASSERT_TRUE(dialog().userSetInt(THREADS, 2));
	start();
	Veltra::SceneNodeRenderSettingsRef rs = area().sceneRoot->getRenderSettings().downcast<Veltra::SceneNodeRenderSettings>();
	EXPECT_EQ(rs->getIntSetting("num_threads"), 2);
	// The destroy message stops the render and drops the scene.
	fakehost::destroyUserArea(area());
	EXPECT_FALSE(area().hasRenderer());
	EXPECT_TRUE(area().sceneRoot.isNull());
	EXPECT_FALSE(previewActive);
}

} // namespace
