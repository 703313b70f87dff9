// The in-host render over the scripted SDK library (testsupport/ScriptedSDK.h): when it
// tone-maps by the render's own clock, and what each failure of the library leaves behind.

#include "exporters/cveltra/source/testsupport/ScriptedSDKFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{

using fakehost::RenderContext;
using fakehost::RenderOutput;
using fakehost::RenderRequest;
using fakehost::RenderResult;

class InHostScriptedTest : public ScriptedSDKFixture
{
};

// The render clock steps 1 s per poll from the start of rendering at 1 s, one sample per pixel
// per second, halting past 20 samples per pixel (16 for an interactive region render). A
// tone mapping starts at the first poll more than the interval after the last one.
TEST_F(InHostScriptedTest, PeriodicToneMappingFollowsTheRenderClock)
{
	effect->data.set(RS_HALT_SPP, 20.0);
	struct Case
	{
		const char* what;
		uint32_t flags;
		std::vector<double> times;
	};
	const Case cases[] = {
		// Intervals 2, 4, 8 s: after 1 s at 4, 9 and 18 s, then the final one at the halt.
		{ "picture viewer", fakehost::RENDERFLAG_PICTURE_VIEWER, { 4, 9, 18, 21 } },
		// 2 s, then every 4 s.
		{ "editor view", 0, { 4, 9, 14, 19, 21 } },
		{ "preview", fakehost::RENDERFLAG_PREVIEW, { 21 } },
		{ "interactive region", fakehost::RENDERFLAG_INTERACTIVE_REGION, { 17 } },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		setScript(ScriptedSDKScript());
		RenderRequest request;
		request.renderFlags = c.flags;
		RenderContext rc;
		rc.outputSize = std::make_pair(W, H);
		RenderOutput output;
		EXPECT_EQ(fakehost::renderDocument(document, request, rc, output).renderResult, 0);
		EXPECT_EQ(toneMappings(), c.times);
		const std::vector<std::string> texts = rc.statusTexts();
		EXPECT_EQ(std::count(texts.begin(), texts.end(), "Tonemapping..."), (std::ptrdiff_t)c.times.size() - 1);
		ASSERT_TRUE(output.rgba.has_value());
		EXPECT_EQ(output.rgba->lineWrites, H * (int)c.times.size()); // each picture copied once
	}
	EXPECT_TRUE(fakehost::state().messageBoxes.empty());
	inHostImageSaver = Reference<Veltra::ImageSaver>();
	EXPECT_EQ(liveObjects(), 0);
}

// Each failure of the library is shown in a box on the main thread, ends the render with its
// result, and leaves no state and no library object behind but the picture viewer's image saver,
// which the save commands keep.
TEST_F(InHostScriptedTest, LibraryFailuresAreShownAndReleaseEverything)
{
	struct Case
	{
		const char* what;
		ScriptedSDKFailure failure;
		uint32_t flags;
		int32_t result;
		std::string box; // empty: none
		bool finalToneMapping;
	};
	const Case cases[] = {
		{ "no failure", SCRIPTED_NO_FAILURE, fakehost::RENDERFLAG_PICTURE_VIEWER, 0, "", true },
		{ "tone mapper refuses", SCRIPTED_TONE_MAPPER_REFUSES, fakehost::RENDERFLAG_PICTURE_VIEWER, 2,
			"Error while creating tonemapper: scripted tone mapping refused", false },
		{ "renderer refuses", SCRIPTED_RENDERER_REFUSES, fakehost::RENDERFLAG_PICTURE_VIEWER, 2, "Error build scene failed.", false },
		{ "error while rendering", SCRIPTED_ERROR_WHILE_RENDERING, fakehost::RENDERFLAG_PICTURE_VIEWER, 2, "ERROR: scripted render failure", false },
		{ "error while rendering in the editor view", SCRIPTED_ERROR_WHILE_RENDERING, 0, 2, "ERROR: scripted render failure", false },
	};
	// Halting at 3 s, before a periodic tone mapping; the scripted error comes at the third poll.
	effect->data.set(RS_HALT_SPP, 2.0);
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		fakehost::state().messageBoxes.clear();
		ScriptedSDKScript s;
		s.failure = c.failure;
		setScript(s);
		RenderRequest request;
		request.renderFlags = c.flags;
		RenderContext rc;
		rc.outputSize = std::make_pair(W, H);
		RenderOutput output;
		const RenderResult r = fakehost::renderDocument(document, request, rc, output);
		EXPECT_EQ(r.renderResult, c.result);
		EXPECT_EQ(fakehost::state().messageBoxes, c.box.empty() ? std::vector<std::string>() : std::vector<std::string>{ c.box });
		EXPECT_EQ(fakehost::state().messageBoxesOffMainThread, 0);
		const std::vector<std::string> texts = rc.statusTexts();
		EXPECT_EQ(std::find(texts.begin(), texts.end(), "Final tonemapping...") != texts.end(), c.finalToneMapping);
		EXPECT_EQ(!texts.empty() && texts.back() == "Closing render threads...", c.finalToneMapping);
		if(c.failure == SCRIPTED_TONE_MAPPER_REFUSES || c.failure == SCRIPTED_RENDERER_REFUSES)
		{
			EXPECT_EQ(texts.back(), "Building scene...");
		}
		EXPECT_EQ(toneMappings().size(), c.finalToneMapping ? 1u : 0u) << testing::PrintToString(toneMappings());
		EXPECT_TRUE(stateCleared());
		EXPECT_EQ(inHostImageSaver.nonNull(), c.flags == fakehost::RENDERFLAG_PICTURE_VIEWER);
		inHostImageSaver = Reference<Veltra::ImageSaver>();
		EXPECT_EQ(liveObjects(), 0);
	}
}

// A preview the user stops while rendering: below a tenth of a sample per pixel it gives 1 with
// no final tone mapping and nothing copied; with more it ends as a picture. The stop comes with
// the first rendering status, a few polls in: 0.01 samples per pixel at most at 0.001 a second.
TEST_F(InHostScriptedTest, PreviewStoppedWhileRendering)
{
	effect->data.set(RS_HALT_SPP, -1.0);
	effect->data.set(RS_HALT_TIME, -1.0);
	for(const double rate : { 0.001, 1.0 })
	{
		SCOPED_TRACE(rate);
		ScriptedSDKScript s;
		s.samplesPerPixelPerSecond = rate;
		setScript(s);
		RenderRequest request;
		request.renderFlags = fakehost::RENDERFLAG_PREVIEW;
		RenderContext rc;
		rc.outputSize = std::make_pair(W, H);
		rc.stopWhenShown = "Rendering: ";
		RenderOutput output;
		const RenderResult r = fakehost::renderDocument(document, request, rc, output);
		const bool below = rate < 1;
		EXPECT_EQ(r.renderResult, below ? 1 : 0);
		const std::vector<std::string> texts = rc.statusTexts();
		EXPECT_EQ(std::find(texts.begin(), texts.end(), "Final tonemapping...") == texts.end(), below);
		EXPECT_EQ(toneMappings().size(), below ? 0u : 1u);
		ASSERT_TRUE(output.rgba.has_value());
		EXPECT_EQ(output.rgba->lineWrites, below ? 0 : H);
		EXPECT_EQ(liveObjects(), 0);
	}
	EXPECT_TRUE(fakehost::state().messageBoxes.empty());
}

} // namespace
