// The render-settings video post rendering a document inside the stand-in host through the built
// SDK library: the host's calls, the status line, the output buffer, the failures.

#include "exporters/cveltra/source/videopost/VeltraRenderSettings.h"

#include "exporters/cveltra/fakehost/Evaluation.h"
#include "exporters/cveltra/fakehost/VideoPostRender.h"
#include "exporters/cveltra/source/HostHelpers.h"
#include "exporters/cveltra/source/InHostRenderState.h"
#include "exporters/cveltra/source/PluginStart.h"
#include "exporters/cveltra/source/VeltraSDK.h"
#include "exporters/cveltra/source/testsupport/InHostRenderFixture.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/UInt8Buffer.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <limits>

namespace
{

using fakehost::RenderContext;
using fakehost::RenderOutput;
using fakehost::RenderRequest;
using fakehost::RenderResult;

TEST(InHostRenderTest, SamplesPerSecondAroundEachUnit)
{
	const std::pair<double, const char*> cases[] = {
		{ 0, "0.0" }, { 500, "500.0" }, { 999.94, "999.9" }, { 1000, "1.000k" }, { 1500, "1.500k" }, { 999999, "999.999k" },
		{ 1e6, "1.000M" }, { 2.5e6, "2.500M" }, { 999999000, "999.999M" }, { 1e9, "1.000G" }, { 3.25e12, "3250.000G" },
	};
	for(const auto& c : cases)
		EXPECT_EQ(formatSamplesPerSecond(c.first), c.second) << c.first;
}

TEST(InHostRenderTest, HostRenderRegionInImagePixels)
{
	fakehost::Container data;
	RenderOutput output;
	output.renderData = &data;
	EXPECT_TRUE(VeltraRenderSettings::getRenderRegions(&output, 100, 50, 0, 0, 100, 50).empty());
	data.setBool(fakehost::RDATA_RENDERREGION, true);
	data.set(fakehost::RDATA_RENDERREGION_LEFT, (int64_t)10);
	data.set(fakehost::RDATA_RENDERREGION_TOP, (int64_t)5);
	data.set(fakehost::RDATA_RENDERREGION_RIGHT, (int64_t)20);
	data.set(fakehost::RDATA_RENDERREGION_BOTTOM, (int64_t)5);
	std::vector<Veltra::RenderRegion> r = VeltraRenderSettings::getRenderRegions(&output, 100, 50, 0, 0, 100, 50);
	ASSERT_EQ(r.size(), 1u);
	EXPECT_EQ(r[0].x1, 10);
	EXPECT_EQ(r[0].x2, 80);
	EXPECT_EQ(r[0].y1, 5);
	EXPECT_EQ(r[0].y2, 45);
	// An editor-view image at (30, 20), 40 x 20 inside the output: clipped to the image.
	r = VeltraRenderSettings::getRenderRegions(&output, 100, 50, 30, 20, 40, 20);
	ASSERT_EQ(r.size(), 1u);
	EXPECT_EQ(r[0].x1, 0);
	EXPECT_EQ(r[0].x2, 40);
	EXPECT_EQ(r[0].y1, 0);
	EXPECT_EQ(r[0].y2, 20);
}

constexpr int32_t W = InHostRenderFixture::W;
constexpr int32_t H = InHostRenderFixture::H;

TEST_F(InHostRenderLibraryTest, PictureViewerRenderHaltsAndCopiesTheFinalImage)
{
	// Enough samples that a pixel's spectral noise stays well inside the brightness checks below.
	effect->data.set(RS_HALT_SPP, 32.0);
	RenderOutput output;
	const RenderResult r = render(RenderRequest(), output);
	ASSERT_TRUE(r.found);
	const std::vector<std::pair<int32_t, int32_t>> expected = { { 1, 0 }, { 2, 0 }, { 4, 0 }, { 5, 0 }, { -5, 0 }, { -4, 0 }, { -2, 0 }, { -1, 0 } };
	EXPECT_EQ(kindsAndResults(r), expected);
	EXPECT_TRUE(fakehost::state().messageBoxes.empty()) << fakehost::state().messageBoxes.front();
	EXPECT_EQ(fakehost::state().messageBoxesOffMainThread, 0);

	// The status texts in their order.
	std::vector<std::string> texts = context.statusTexts();
	ASSERT_GE(texts.size(), 6u);
	EXPECT_EQ(texts[0], "");
	EXPECT_EQ(texts[1], "Exporting scene...");
	EXPECT_EQ(texts[2], "");
	EXPECT_EQ(texts[3], "Building scene...");
	EXPECT_EQ(texts[texts.size() - 2], "Final tonemapping...");
	EXPECT_EQ(texts.back(), "Closing render threads...");
	for(size_t i = 4; i + 2 < texts.size(); ++i)
		EXPECT_TRUE(texts[i].empty() || texts[i] == "Building scene..." || texts[i] == "Tonemapping..." || texts[i].rfind("Rendering: ", 0) == 0) << texts[i];
	EXPECT_TRUE(stateCleared());

	// The output equals the tone mapper's final 8-bit picture, which the kept saver still holds.
	ASSERT_TRUE(inHostImageSaver.nonNull());
	const Veltra::UInt8Buffer& picture = *inHostImageSaver->uint8Buffer;
	ASSERT_EQ(picture.image.getWidth(), (size_t)W);
	ASSERT_EQ(picture.image.getHeight(), (size_t)H);
	ASSERT_TRUE(output.rgba.has_value());
	const fakehost::OutputBuffer& out = *output.rgba;
	// Whole pictures only: the final one and any periodic one.
	EXPECT_GE(out.lineWrites, H);
	EXPECT_EQ(out.lineWrites % H, 0);
	uint8_t alpha_min = 255;
	for(int32_t y = 0; y < H; ++y)
		for(int32_t x = 0; x < W; ++x)
			for(int c = 0; c < 4; ++c)
			{
				const uint8_t v = out.pixels[((size_t)y * W + (size_t)x) * 4 + (size_t)c];
				ASSERT_EQ(v, picture.image.getPixel((size_t)x, (size_t)y)[c]) << x << "," << y << "," << c;
				alpha_min = c == 3 ? std::min(alpha_min, v) : alpha_min;
			}
	EXPECT_EQ(alpha_min, 255);
	// The white environment around the grey sphere: the corner brighter than the centre.
	const auto grey = [&](int32_t x, int32_t y) { return (int)out.pixels[((size_t)y * W + (size_t)x) * 4 + 1]; };
	EXPECT_GT(grey(0, 0), 200);
	EXPECT_LT(grey(W / 2, H / 2), grey(0, 0));
}

TEST_F(InHostRenderLibraryTest, EditorViewAndRegionRendersWriteOnlyTheirRectangle)
{
	// The editor view's frame: a 10 x 6 image at (4, 3) of the output.
	fakehost::setEditorViewFrame(document, { 4, 3, 14, 9 });
	RenderRequest editor;
	editor.renderFlags = 0;
	RenderOutput output;
	RenderResult r = render(editor, output);
	EXPECT_EQ(r.renderResult, 0);
	ASSERT_TRUE(output.rgba.has_value());
	const auto written = [](const fakehost::OutputBuffer& b, int32_t x, int32_t y) {
		const uint8_t* p = &b.pixels[((size_t)y * b.width + (size_t)x) * 4];
		return p[0] || p[1] || p[2] || p[3];
	};
	for(int32_t y = 0; y < H; ++y)
		for(int32_t x = 0; x < W; ++x)
			EXPECT_EQ(written(*output.rgba, x, y), x >= 4 && x < 14 && y >= 3 && y < 9) << x << "," << y;

	// The host's region in a picture-viewer render: borders 2, 1, 5, 3 (left, top, right, bottom).
	fakehost::Container& rd = document.renderData[0].data;
	rd.setBool(fakehost::RDATA_RENDERREGION, true);
	rd.set(fakehost::RDATA_RENDERREGION_LEFT, (int64_t)2);
	rd.set(fakehost::RDATA_RENDERREGION_TOP, (int64_t)1);
	rd.set(fakehost::RDATA_RENDERREGION_RIGHT, (int64_t)5);
	rd.set(fakehost::RDATA_RENDERREGION_BOTTOM, (int64_t)3);
	RenderOutput region_output;
	RenderContext fresh;
	context.outputSize.reset();
	fresh.outputSize = std::make_pair(W, H);
	r = fakehost::renderDocument(document, RenderRequest(), fresh, region_output);
	EXPECT_EQ(r.renderResult, 0);
	ASSERT_TRUE(region_output.rgba.has_value());
	// Only the region's rows, once per copied picture.
	EXPECT_GE(region_output.rgba->lineWrites, H - 1 - 3);
	EXPECT_EQ(region_output.rgba->lineWrites % (H - 1 - 3), 0);
	for(int32_t y = 0; y < H; ++y)
		for(int32_t x = 0; x < W; ++x)
			if(!(x >= 2 && x < W - 5 && y >= 1 && y < H - 3))
			{
				EXPECT_FALSE(written(*region_output.rgba, x, y)) << x << "," << y;
			}
}

TEST_F(InHostRenderLibraryTest, EachAnimationFrameExportsAgain)
{
	RenderRequest frames;
	frames.firstFrame = 0;
	frames.lastFrame = 1;
	RenderOutput output;
	const RenderResult r = render(frames, output);
	int inner = 0, rendered = 0;
	for(const fakehost::VideoPostCallRecord& c : r.calls)
	{
		EXPECT_EQ(c.result, 0) << c.kind;
		inner += c.kind == fakehost::VP_INNER && c.open;
		rendered += c.kind == fakehost::VP_RENDER && !c.open;
	}
	EXPECT_EQ(inner, 2);
	EXPECT_EQ(rendered, 2);
	int exports = 0;
	for(const std::string& t : context.statusTexts())
		exports += t == "Exporting scene...";
	EXPECT_EQ(exports, 2);
	EXPECT_TRUE(stateCleared());
}

// Every failure leaves the shared state cleared and reports through the relay only.
TEST_F(InHostRenderLibraryTest, FailuresGiveTheirResults)
{
	{
		SCOPED_TRACE("no output size");
		RenderOutput output;
		RenderContext none;
		const RenderResult r = fakehost::renderDocument(document, RenderRequest(), none, output);
		const std::vector<std::pair<int32_t, int32_t>> expected = { { 1, 0 }, { 2, 0 }, { 4, 0 }, { 5, 1 }, { -5, 0 }, { -4, 1 }, { -2, 0 }, { -1, 0 } };
		EXPECT_EQ(kindsAndResults(r), expected);
	}
	struct Case
	{
		const char* what;
		bool stopBeforeRenderStage;
		bool withRgbaBuffer;
		int32_t result;
	};
	for(const Case& k : { Case{ "stopped before the render stage", true, true, 6 }, Case{ "no RGBA buffer", false, false, 1 } })
	{
		SCOPED_TRACE(k.what);
		RenderRequest request;
		request.stopBeforeRenderStage = k.stopBeforeRenderStage;
		request.withRgbaBuffer = k.withRgbaBuffer;
		RenderOutput output;
		RenderContext c;
		c.outputSize = std::make_pair(W, H);
		EXPECT_EQ(fakehost::renderDocument(document, request, c, output).renderResult, k.result);
	}
	EXPECT_TRUE(fakehost::state().messageBoxes.empty());
	EXPECT_EQ(fakehost::state().messageBoxesOffMainThread, 0);
	EXPECT_TRUE(stateCleared());
}

// An object that cannot be exported is left out of the frame with a console line naming it; a
// host call that throws in the render's stages fails the frame with its text in a box: the
// host's render thread never meets an exception.
TEST_F(InHostRenderLibraryTest, BrokenObjectsAndThrowingHostCallsNeverReachTheHost)
{
	auto broken = fakehost::makeObject(fakehost::OBJECT_POLYGON, "Broken");
	broken->points = { { 0, 0, 300 }, { 10, 0, 300 }, { 0, std::numeric_limits<double>::quiet_NaN(), 300 } };
	broken->polygons = { { 0, 1, 2, 2 } };
	document.addObject(broken);
	{
		SCOPED_TRACE("broken object");
		RenderOutput output;
		EXPECT_EQ(render(RenderRequest(), output).renderResult, 0);
		const std::vector<std::string>& console = fakehost::state().console;
		EXPECT_EQ(std::count(console.begin(), console.end(),
					  "Object 'Broken' is skipped: its point 2 is not a finite number (0, nan, 300); correct or delete that point."),
			1) << testing::PrintToString(console);
		EXPECT_TRUE(fakehost::state().messageBoxes.empty());
	}
	{
		SCOPED_TRACE("throwing console");
		fakehost::state().throwingCalls = { "printConsole" };
		RenderOutput output;
		RenderResult r;
		EXPECT_NO_THROW(r = render(RenderRequest(), output));
		fakehost::state().throwingCalls.clear();
		// The stage that met it says an error was shown; the render stage after it fails.
		EXPECT_NE(std::find_if(r.calls.begin(), r.calls.end(), [](const fakehost::VideoPostCallRecord& c) { return c.result == 2; }), r.calls.end());
		EXPECT_EQ(r.renderResult, 1);
		fakehost::processSpecialEvents();
		const std::vector<std::string>& boxes = fakehost::state().messageBoxes;
		EXPECT_NE(std::find(boxes.begin(), boxes.end(), "The render failed: The host's printConsole failed."), boxes.end())
			<< testing::PrintToString(boxes);
		EXPECT_TRUE(stateCleared());
	}
}

// Without halts the render runs until the stop request, which still gives the final picture.
TEST_F(InHostRenderLibraryTest, StopRequestEndsARenderWithoutHalts)
{
	effect->data.set(RS_HALT_SPP, -1.0);
	effect->data.set(RS_HALT_TIME, -1.0);
	RenderRequest request;
	request.stopAtStatus = "Rendering: ";
	RenderOutput output;
	const RenderResult r = render(request, output);
	EXPECT_EQ(r.renderResult, 0);
	const std::vector<std::string> texts = context.statusTexts();
	ASSERT_GE(texts.size(), 2u);
	EXPECT_EQ(texts[texts.size() - 2], "Final tonemapping...");
	EXPECT_EQ(texts.back(), "Closing render threads...");
	ASSERT_TRUE(output.rgba.has_value());
	EXPECT_EQ(output.rgba->lineWrites % H, 0);
	EXPECT_GE(output.rgba->lineWrites, H);
}

// Stopped as the render stage begins, before a sample is taken: a preview or an interactive
// region render gives 1 with no final tone mapping and nothing copied; a picture-viewer render
// still tone-maps and copies its (empty) final picture.
TEST_F(InHostRenderLibraryTest, RenderStoppedBeforeATenthOfASamplePerPixel)
{
	effect->data.set(RS_HALT_SPP, -1.0);
	struct Case
	{
		uint32_t flags;
		int32_t result;
		bool finalToneMapping;
	};
	for(const Case& k : { Case{ fakehost::RENDERFLAG_PREVIEW, 1, false }, Case{ fakehost::RENDERFLAG_INTERACTIVE_REGION, 1, false },
			Case{ fakehost::RENDERFLAG_PICTURE_VIEWER, 0, true } })
	{
		SCOPED_TRACE(k.flags);
		RenderRequest request;
		request.renderFlags = k.flags;
		RenderContext c;
		c.outputSize = std::make_pair(W, H);
		c.stopWhenShown = "Building scene...";
		RenderOutput output;
		const RenderResult r = fakehost::renderDocument(document, request, c, output);
		EXPECT_EQ(r.renderResult, k.result);
		const std::vector<std::string> texts = c.statusTexts();
		EXPECT_EQ(std::find(texts.begin(), texts.end(), "Final tonemapping...") != texts.end(), k.finalToneMapping);
		EXPECT_EQ(std::find(texts.begin(), texts.end(), "Closing render threads...") != texts.end(), k.finalToneMapping);
		ASSERT_TRUE(output.rgba.has_value());
		EXPECT_EQ(output.rgba->lineWrites, k.finalToneMapping ? H : 0);
		EXPECT_TRUE(stateCleared());
	}
	EXPECT_TRUE(fakehost::state().messageBoxes.empty());
}

} // namespace

namespace
{

// A tone mapper that cannot start (its overlay font is missing) is reported through the message
// object on the main thread; the render ends with 2 and leaves nothing behind.
TEST_F(InHostRenderLibraryTest, RefusingToneMapperIsReportedAndCleanedUp)
{
	std::filesystem::remove(tmp.file("cveltraR20") + "/veltra_x64/font.png");
	RenderOutput output;
	const RenderResult r = render(RenderRequest(), output);
	EXPECT_EQ(r.renderResult, 2);
	ASSERT_EQ(fakehost::state().messageBoxes.size(), 1u);
	EXPECT_EQ(fakehost::state().messageBoxes[0].rfind("Error while creating tonemapper: ", 0), 0u) << fakehost::state().messageBoxes[0];
	EXPECT_EQ(fakehost::state().messageBoxesOffMainThread, 0);
	EXPECT_TRUE(stateCleared());
	ASSERT_TRUE(output.rgba.has_value());
	EXPECT_EQ(output.rgba->lineWrites, 0);
}

} // namespace

namespace
{

// Calls of the execute callback made directly, on the plug-in's object of the document's video
// post: the export's adjustments of the scene's render settings, and the renderer's arguments.
TEST_F(InHostRenderLibraryTest, InnerStageSettingsAndRendererArguments)
{
	VeltraRenderSettings& vp = static_cast<VeltraRenderSettings&>(*effect->plugin);
	fakehost::Container& q = effect->data;
	q.set(RS_INTEGRATOR, (int64_t)RS_INTEGRATOR_BIDIR_MLT);
	q.set(RS_HALT_TIME, 30.0);
	q.setBool(RS_NETWORK, true);
	context.outputSize = std::make_pair(W, H);
	RenderOutput output;
	struct Case
	{
		uint32_t flags;
		bool network;
		bool working_master;
		std::vector<std::string> tail; // after the scene path, "-seed", "17"
	};
	for(const Case& c : { Case{ fakehost::RENDERFLAG_PICTURE_VIEWER, true, true, { "-n", "wm" } },
			Case{ fakehost::RENDERFLAG_PICTURE_VIEWER, true, false, { "-n", "m" } }, Case{ 0, true, true, { "-n", "wm" } },
			Case{ fakehost::RENDERFLAG_PICTURE_VIEWER, false, true, {} }, Case{ fakehost::RENDERFLAG_PREVIEW, true, true, {} },
			Case{ fakehost::RENDERFLAG_INTERACTIVE_REGION, true, true, {} } })
	{
		SCOPED_TRACE(c.flags);
		q.setBool(RS_NETWORK, c.network);
		q.setBool(RS_WORKING_MASTER, c.working_master);
		fakehost::VideoPostCall call;
		call.context = &context;
		call.document = &document;
		call.output = &output;
		call.renderFlags = c.flags;
		call.kind = fakehost::VP_FRAME_SEQUENCE;
		call.open = true;
		ASSERT_EQ(vp.execute(*effect, &call), 0);
		call.kind = fakehost::VP_INNER;
		ASSERT_EQ(vp.execute(*effect, &call), 0);
		ASSERT_TRUE(vp.sceneRoot.nonNull());
		Veltra::SceneNodeRenderSettingsRef rs = vp.sceneRoot->getRenderSettings().downcast<Veltra::SceneNodeRenderSettings>();
		ASSERT_TRUE(rs.nonNull());
		const bool region = c.flags == fakehost::RENDERFLAG_INTERACTIVE_REGION;
		EXPECT_EQ(rs->getBoolSetting("bidirectional"), !region);
		EXPECT_EQ(rs->getBoolSetting("metropolis"), !region);
		EXPECT_EQ(rs->getDoubleSetting("halt_time"), region ? -1 : 30);
		EXPECT_EQ(rs->getDoubleSetting("halt_samples_per_pixel"), region ? 16 : 2);
		if(region)
		{
			EXPECT_EQ(rs->getIntSetting("super_sample_factor"), 1);
		}
		EXPECT_TRUE(rs->render_regions.empty());

		std::vector<std::string> expected = { vp.scenePath, "-seed", "17" };
		expected.insert(expected.end(), c.tail.begin(), c.tail.end());
		EXPECT_EQ(vp.rendererArguments(*effect, 17), expected);
		EXPECT_EQ(vp.scenePath.substr(vp.scenePath.size() - std::string("/quickrender/quickrender.vls").size()), "/quickrender/quickrender.vls");

		call.kind = fakehost::VP_FRAME;
		call.open = false;
		EXPECT_EQ(vp.execute(*effect, &call), 0);
		EXPECT_TRUE(vp.sceneRoot.isNull());
		call.kind = fakehost::VP_FRAME_SEQUENCE;
		EXPECT_EQ(vp.execute(*effect, &call), 0);
		EXPECT_EQ(vp.exporter, nullptr);
	}
	// Without a call record: a console line and 0.
	fakehost::state().console.clear();
	EXPECT_EQ(vp.execute(*effect, nullptr), 0);
	EXPECT_EQ(fakehost::state().console, std::vector<std::string>{ "*vps is null." });
}

// While a picture-viewer render runs, the shared state holds it: its paused flag shows the
// paused status, its tone-map request is taken by the render and tone-maps.
TEST_F(InHostRenderLibraryTest, SharedStateReachesTheRunningRender)
{
	effect->data.set(RS_HALT_SPP, -1.0);
	effect->data.set(RS_HALT_TIME, -1.0);
	RenderRequest request;
	bool published = false, requested = false, taken = false;
	size_t texts_at_request = 0;
	request.onMainThread = [&] {
		Lock lock(inHostRenderState.mutex);
		if(inHostRenderState.renderer.nonNull())
		{
			published = published || (inHostRenderState.newRender && inHostRenderState.toneMapper.nonNull() && inHostRenderState.sceneRoot.nonNull());
			if(!requested)
			{
				texts_at_request = context.statusTexts().size();
				inHostRenderState.toneMapRequested = true;
				requested = true;
			}
			else if(!inHostRenderState.toneMapRequested)
			{
				taken = true;
				inHostRenderState.paused = true;
			}
		}
	};
	request.stopAtStatus = "Paused: ";
	RenderOutput output;
	const RenderResult r = render(request, output);
	EXPECT_EQ(r.renderResult, 0);
	EXPECT_TRUE(published);
	EXPECT_TRUE(taken);
	const std::vector<std::string> texts = context.statusTexts();
	ASSERT_GE(texts.size(), texts_at_request);
	const auto from = texts.begin() + (ptrdiff_t)texts_at_request;
	EXPECT_NE(std::find(from, texts.end(), "Tonemapping..."), texts.end());
	const auto paused = std::find_if(from, texts.end(), [](const std::string& t) { return t.rfind("Paused: ", 0) == 0; });
	ASSERT_NE(paused, texts.end());
	EXPECT_EQ(paused->substr(paused->size() - 5), " s/px");
	EXPECT_EQ(*(paused - 1), "");
	EXPECT_TRUE(stateCleared());
}

} // namespace
