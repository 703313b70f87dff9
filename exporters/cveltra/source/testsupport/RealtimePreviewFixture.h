#pragma once

// The realtime preview's dialog opened over the in-host render's test document, with the host's
// main loop run on its fixed clock: 16 ms of host time a step.

#include "exporters/cveltra/fakehost/PreviewHost.h"
#include "exporters/cveltra/fakehost/TagMessages.h"
#include "exporters/cveltra/source/command/realtimePreviewCommand.h"
#include "exporters/cveltra/source/testsupport/InHostPictures.h"
#include "exporters/cveltra/source/testsupport/InHostRenderFixture.h"
#include "sdk_client/Renderer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

class RealtimePreviewFixture : public InHostRenderFixture
{
protected:
	void SetUp() override
	{
		InHostRenderFixture::SetUp();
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
		InHostRenderFixture::TearDown();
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
		ASSERT_TRUE(dialog().userClick(RealtimePreviewGadget::START));
		ASSERT_TRUE(area().hasRenderer());
		ASSERT_EQ(area().timerInterval(), 16);
	}

	RealtimePreviewCommand* command = nullptr;
};

