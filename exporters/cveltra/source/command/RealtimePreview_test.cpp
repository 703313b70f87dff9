// The realtime preview dialog rendering the test document in this process through the built SDK
// library, driven on the stand-in host's clock: the passes picked up, the halt point, resizes and
// switches, the buttons, and the interactive updates of camera, materials and environment.

#include "exporters/cveltra/source/command/realtimePreviewCommand.h"

#include "exporters/cveltra/fakehost/Evaluation.h"
#include "exporters/cveltra/fakehost/PreviewHost.h"
#include "exporters/cveltra/fakehost/TagMessages.h"
#include "exporters/cveltra/source/testsupport/InHostPictures.h"
#include "exporters/cveltra/source/testsupport/InHostRenderFixture.h"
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

class RealtimePreviewTest : public InHostRenderLibraryTest
{
protected:
	void SetUp() override
	{
		InHostRenderLibraryTest::SetUp();
		if(HasFatalFailure())
			return;
		fakehost::resetDirtyCounts();
		fakehost::setAvailableThreadCount(3); // the preview renders on one thread
		fakehost::state().fixedTimer = 100000;
		fakehost::setActiveDocument(&document);
		command = dynamic_cast<RealtimePreviewCommand*>(fakehost::findCommand(REALTIME_PREVIEW_COMMAND_ID));
		ASSERT_NE(command, nullptr);
		ASSERT_TRUE(command->execute(document));
		area().setSize(W, H);
	}
	void TearDown() override
	{
		if(command)
		{
			fakehost::destroyUserArea(area());
			command->dialog.close();
		}
		fakehost::setActiveDocument(nullptr);
		fakehost::setAvailableThreadCount(std::nullopt);
		InHostRenderLibraryTest::TearDown();
	}

	RealtimePreviewDialog& dialog() { return command->dialog; }
	RealtimePreviewArea& area() { return command->dialog.area; }

	// The host's main loop: the clock advances a poll interval at a time and the area's timer
	// runs, until the condition holds (false after a generous real-time limit).
	bool runUntil(const std::function<bool()>& condition, int32_t step_ms = 16)
	{
		const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
		while(!condition())
		{
			if(std::chrono::steady_clock::now() > limit)
				return false;
			*fakehost::state().fixedTimer += (uint32_t)step_ms;
			fakehost::runUserAreaTimers();
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}
		return true;
	}
	double spp() { return area().renderer->impl->getSamplesPerPixel(); }
	// Waits for the next picture picked up from the tone mapper.
	bool nextPicture()
	{
		const int before = area().drawMessages;
		return runUntil([&] { return area().drawMessages > before; });
	}
	InHostPicture picture()
	{
		InHostPicture p{ area().bitmap.width, area().bitmap.height, {} };
		for(uint8_t v : area().bitmap.pixels)
			p.rgb.push_back(v);
		return p;
	}
	bool enabled(int32_t id) { return dialog().gadget(id)->enabled; }
	void start()
	{
		ASSERT_TRUE(dialog().userClick(START));
		ASSERT_TRUE(area().hasRenderer());
		ASSERT_EQ(area().timerInterval(), 16);
	}

	RealtimePreviewCommand* command = nullptr;
};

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
	// interval since the last picture has passed.
	std::vector<int32_t> intervals;
	for(int pass = 0; pass < 4; ++pass)
	{
		const int32_t interval = area().toneMapInterval;
		ASSERT_TRUE(runUntil([&] { return area().toneMapPending; }));
		const int32_t asked = (int32_t)*fakehost::state().fixedTimer;
		if(pass > 0)
		{
			EXPECT_GT(asked - area().lastToneMapTick, interval);
			EXPECT_LE(asked - area().lastToneMapTick, interval + 16);
		}
		intervals.push_back(area().toneMapInterval);
		ASSERT_TRUE(nextPicture());
		EXPECT_FALSE(area().toneMapPending);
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

} // namespace
