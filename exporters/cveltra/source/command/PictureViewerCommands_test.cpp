// The picture viewer's commands on an in-host render of the built SDK library: pause, resume and
// update image with their states, the two EXR saves from the kept image saver, the tone-mapping
// dialog reaching the running render's tone mapper, and c4dsim driving them as a user would.

#include "exporters/cveltra/source/command/PictureViewerCommands.h"
#include "exporters/cveltra/source/command/pauseCommand.h"
#include "exporters/cveltra/source/command/resumeCommand.h"
#include "exporters/cveltra/source/command/saveChannelsCommand.h"
#include "exporters/cveltra/source/command/saveUntonemappedImageCommand.h"
#include "exporters/cveltra/source/command/tonemappingCommand.h"
#include "exporters/cveltra/source/command/updateCommand.h"

#include "exporters/cveltra/fakehost/AsyncDialog.h"
#include "exporters/cveltra/fakehost/PictureViewer.h"
#include "exporters/cveltra/fakehost/VideoPostRender.h"
#include "exporters/cveltra/source/HostHelpers.h"
#include "exporters/cveltra/source/InHostRenderState.h"
#include "exporters/cveltra/source/PluginStart.h"
#include "exporters/cveltra/source/VeltraSDK.h"
#include "exporters/cveltra/source/testsupport/ExportFixture.h"
#include "exporters/cveltra/source/testsupport/InHostRenderFixture.h"
#include "exporters/cveltra/source/testsupport/PluginFolder.h"
#include "exporters/cveltra/source/videopost/VeltraRenderSettings.h"
#include "graphics/EXRCodec.h"
#include "graphics/ImageMap.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/SceneNodeTonemapping.h"
#include "sdk/UInt8Buffer.h"
#include "sdk_client/ImageSaverDLLAPI.h"
#include "core/TestUtils.h"
#include "sdk_client/testsupport/RunCommand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

namespace
{

using fakehost::RenderContext;
using fakehost::RenderOutput;
using fakehost::RenderRequest;

constexpr int32_t W = 16;
constexpr int32_t H = 12;
const int32_t picture_viewer_ids[] = { TONE_MAPPING_COMMAND_ID, PAUSE_RENDER_COMMAND_ID, RESUME_RENDER_COMMAND_ID, UPDATE_IMAGE_COMMAND_ID,
	SAVE_CHANNELS_COMMAND_ID, SAVE_UNTONEMAPPED_COMMAND_ID };

// The host's menu states of the picture viewer's commands, by id.
std::map<int32_t, bool> menuStates(fakehost::Document& document)
{
	std::map<int32_t, bool> states;
	for(const fakehost::MenuCommandState& s : fakehost::redrawPictureViewerMenu(document))
		if(s.registered)
			states[s.id] = s.enabled;
	return states;
}

double samplesPerPixel()
{
	Lock lock(inHostRenderState.mutex);
	return inHostRenderState.renderer.isNull() ? -1 : inHostRenderState.renderer->impl->getSamplesPerPixel();
}

int countTexts(const RenderContext& context, const std::string& text, size_t from = 0)
{
	const std::vector<std::string> texts = context.statusTexts();
	int n = 0;
	for(size_t i = from; i < texts.size(); ++i)
		n += texts[i] == text;
	return n;
}

int countPrefix(const RenderContext& context, const std::string& prefix, size_t from)
{
	const std::vector<std::string> texts = context.statusTexts();
	int n = 0;
	for(size_t i = from; i < texts.size(); ++i)
		n += texts[i].rfind(prefix, 0) == 0;
	return n;
}

// The mean of the tone mapper's 8-bit picture (the host's picture), all channels but alpha.
double meanPicture()
{
	Reference<Veltra::UInt8Buffer> image;
	{
		Lock lock(inHostRenderState.mutex);
		if(inHostImageSaver.isNull())
			return -1;
		image = inHostImageSaver->uint8Buffer;
	}
	Lock lock(image->mutex);
	const Bitmap& b = image->image;
	double sum = 0;
	size_t n = 0;
	for(size_t y = 0; y < b.getHeight(); ++y)
		for(size_t x = 0; x < b.getWidth(); ++x)
			for(size_t c = 0; c < 3; ++c, ++n)
				sum += b.getPixel(x, y)[c];
	return n ? sum / (double)n : -1;
}

// The in-host render fixture over the built SDK library with the picture viewer's menu; a document
// with a grey sphere under the uniform white environment, rendered into the picture viewer.
class PictureViewerCommandsTest : public InHostRenderFixture
{
protected:
	std::string sdkLibrary() const override { return VELTRA_SDK_LIBRARY_PATH; }

	void SetUp() override
	{
		ASSERT_NO_FATAL_FAILURE(InHostRenderFixture::SetUp());
		ASSERT_TRUE(PluginMessage(MESSAGE_BUILD_MENU, nullptr));
		// No halts: each test's steps end the render.
		effect->data.set(RS_HALT_SPP, -1.0);
		effect->data.set(RS_HALT_TIME, -1.0);
		context.outputSize = std::make_pair(W, H);
	}
	void TearDown() override
	{
		if(ToneMappingCommand* t = dynamic_cast<ToneMappingCommand*>(pictureViewerCommand(TONE_MAPPING_COMMAND_ID)))
			t->dialog.close();
		InHostRenderFixture::TearDown();
	}

	// Renders with the steps run in turn on the main thread, each until it answers true; the
	// render is stopped after the last (or, failing, after a minute: a step that never ends).
	bool renderWithSteps(std::vector<std::function<bool()>> steps)
	{
		size_t next = 0;
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
		RenderRequest request;
		request.onMainThread = [&] {
			fakehost::deliverDialogMessages();
			while(next < steps.size() && steps[next]())
				++next;
			if(next == steps.size() || std::chrono::steady_clock::now() > deadline)
				context.stop = true;
		};
		RenderOutput output;
		const fakehost::RenderResult r = fakehost::renderDocument(document, request, context, output);
		EXPECT_EQ(r.renderResult, 0);
		EXPECT_EQ(next, steps.size()) << "the render ended at step " << next;
		return next == steps.size();
	}
};

// The start-up's rows 15 to 18, 20 and 21 carry their commands, in the picture viewer's menu.
TEST_F(PictureViewerCommandsTest, RegisteredWithTheirCommandsInThePictureViewerMenu)
{
	for(int32_t id : picture_viewer_ids)
	{
		SCOPED_TRACE(id);
		const fakehost::Registration* r = fakehost::findRegistration(fakehost::KIND_COMMAND, id);
		ASSERT_NE(r, nullptr);
		EXPECT_EQ(r->info, (int64_t)1 << 29);
		EXPECT_EQ(fakehost::findCommand(id), pictureViewerCommand(id));
		EXPECT_NE(fakehost::findCommand(id), nullptr);
	}
	EXPECT_EQ(fakehost::findRegistration(fakehost::KIND_COMMAND, PAUSE_RENDER_COMMAND_ID)->icon, "pause.tif");
	EXPECT_EQ(fakehost::findRegistration(fakehost::KIND_COMMAND, RESUME_RENDER_COMMAND_ID)->icon, "resume.tif");
	EXPECT_EQ(fakehost::findRegistration(fakehost::KIND_COMMAND, UPDATE_IMAGE_COMMAND_ID)->icon, "imageupdate.tif");
	EXPECT_EQ(pictureViewerCommand(1050119), nullptr);
	std::vector<int32_t> in_menu;
	for(const fakehost::MenuCommandState& s : fakehost::redrawPictureViewerMenu(document))
		in_menu.push_back(s.id);
	for(int32_t id : picture_viewer_ids)
		EXPECT_NE(std::find(in_menu.begin(), in_menu.end(), id), in_menu.end()) << id;
}

// Before any in-host render: only the dialog is enabled; executing the others anyway changes
// nothing, and the saves refuse without showing a dialog.
TEST_F(PictureViewerCommandsTest, WithoutARenderTheCommandsAreDisabledAndChangeNothing)
{
	const std::map<int32_t, bool> expected = { { TONE_MAPPING_COMMAND_ID, true }, { PAUSE_RENDER_COMMAND_ID, false },
		{ RESUME_RENDER_COMMAND_ID, false }, { UPDATE_IMAGE_COMMAND_ID, false }, { SAVE_CHANNELS_COMMAND_ID, false },
		{ SAVE_UNTONEMAPPED_COMMAND_ID, false }, { 1050119, false } };
	EXPECT_EQ(menuStates(document), expected);
	for(int32_t id : { PAUSE_RENDER_COMMAND_ID, RESUME_RENDER_COMMAND_ID, UPDATE_IMAGE_COMMAND_ID })
	{
		EXPECT_FALSE(fakehost::runMenuCommand(id, document)) << id;
		EXPECT_TRUE(fakehost::findCommand(id)->execute(document)) << id;
	}
	for(int32_t id : { SAVE_CHANNELS_COMMAND_ID, SAVE_UNTONEMAPPED_COMMAND_ID })
		EXPECT_FALSE(fakehost::findCommand(id)->execute(document)) << id;
	EXPECT_TRUE(fakehost::state().fileDialogs.empty());
	Lock lock(inHostRenderState.mutex);
	EXPECT_FALSE(inHostRenderState.paused);
	EXPECT_FALSE(inHostRenderState.toneMapRequested);
	EXPECT_TRUE(inHostRenderState.renderer.isNull());
}

// Pause and resume are enabled in turn and act on the samples; an update while paused gives
// exactly one tone mapping.
TEST_F(PictureViewerCommandsTest, PauseResumeAndUpdateActOnTheRunningRender)
{
	double paused_spp = -1;
	size_t texts_at_update = 0;
	int paused_statuses = 0;
	using State = std::map<int32_t, bool>;
	const auto states_are = [&](bool pause, bool resume) {
		const State s = menuStates(document);
		EXPECT_EQ(s.at(PAUSE_RENDER_COMMAND_ID), pause);
		EXPECT_EQ(s.at(RESUME_RENDER_COMMAND_ID), resume);
		EXPECT_TRUE(s.at(UPDATE_IMAGE_COMMAND_ID));
		EXPECT_TRUE(s.at(SAVE_CHANNELS_COMMAND_ID));
		EXPECT_TRUE(s.at(SAVE_UNTONEMAPPED_COMMAND_ID));
	};
	const bool done = renderWithSteps({
		// Rendering, with samples.
		[&] { return samplesPerPixel() > 0 && countPrefix(context, "Rendering: ", 0) > 0; },
		[&] {
			states_are(true, false);
			EXPECT_TRUE(fakehost::runMenuCommand(PAUSE_RENDER_COMMAND_ID, document));
			states_are(false, true);
			// A second pause is not offered.
			EXPECT_FALSE(fakehost::runMenuCommand(PAUSE_RENDER_COMMAND_ID, document));
			paused_statuses = countPrefix(context, "Paused: ", 0);
			return true;
		},
		// The render threads stop within a few status updates; then the samples stay.
		[&] { return countPrefix(context, "Paused: ", 0) >= paused_statuses + 3; },
		[&] {
			paused_spp = samplesPerPixel();
			texts_at_update = context.statusTexts().size();
			EXPECT_TRUE(fakehost::runMenuCommand(UPDATE_IMAGE_COMMAND_ID, document));
			Lock lock(inHostRenderState.mutex);
			EXPECT_TRUE(inHostRenderState.paused);
			return true;
		},
		// The tone mapping's picture reached the host (the status cleared after it), and a few
		// status updates later nothing else was tone-mapped.
		[&] {
			Lock lock(inHostRenderState.mutex);
			return !inHostRenderState.toneMapRequested && countTexts(context, "Tonemapping...", texts_at_update) == 1 &&
				countTexts(context, "", texts_at_update) >= 2;
		},
		[&] { return countPrefix(context, "Paused: ", texts_at_update) >= 4; },
		[&] {
			EXPECT_EQ(countTexts(context, "Tonemapping...", texts_at_update), 1);
			EXPECT_EQ(samplesPerPixel(), paused_spp);
			EXPECT_TRUE(fakehost::runMenuCommand(RESUME_RENDER_COMMAND_ID, document));
			states_are(true, false);
			return true;
		},
		[&] { return samplesPerPixel() > paused_spp; },
	});
	EXPECT_TRUE(done);
	EXPECT_GT(paused_spp, 0);
	// After the render the saves stay; the render's commands go grey.
	const State after = menuStates(document);
	EXPECT_FALSE(after.at(PAUSE_RENDER_COMMAND_ID));
	EXPECT_FALSE(after.at(RESUME_RENDER_COMMAND_ID));
	EXPECT_FALSE(after.at(UPDATE_IMAGE_COMMAND_ID));
	EXPECT_TRUE(after.at(SAVE_CHANNELS_COMMAND_ID));
	EXPECT_TRUE(after.at(SAVE_UNTONEMAPPED_COMMAND_ID));
}

// A dialog change during the render reaches its tone mapper: a linear scale of a twentieth
// darkens the next picture; the display channel is handed over too.
TEST_F(PictureViewerCommandsTest, DialogChangesReachTheRunningTonemapper)
{
	ToneMappingCommand& command = *dynamic_cast<ToneMappingCommand*>(pictureViewerCommand(TONE_MAPPING_COMMAND_ID));
	ToneMappingDialog& dialog = command.dialog;
	double before = -1, after = -1;
	size_t texts_at_change = 0;
	int paused_statuses = 0;
	const bool done = renderWithSteps({
		[&] { return countTexts(context, "Tonemapping...") > 0 && countPrefix(context, "Rendering: ", 0) > 0; },
		[&] {
			EXPECT_TRUE(fakehost::runMenuCommand(PAUSE_RENDER_COMMAND_ID, document));
			EXPECT_TRUE(fakehost::runMenuCommand(UPDATE_IMAGE_COMMAND_ID, document));
			paused_statuses = countPrefix(context, "Paused: ", 0);
			return true;
		},
		[&] { return countPrefix(context, "Paused: ", 0) >= paused_statuses + 3; },
		[&] {
			EXPECT_TRUE(fakehost::runMenuCommand(TONE_MAPPING_COMMAND_ID, document));
			EXPECT_TRUE(dialog.isOpen());
			return true;
		},
		// The host's messages reach the open dialog before the user acts.
		[&] { return dialog.messages >= 2; },
		[&] {
			before = meanPicture();
			texts_at_change = context.statusTexts().size();
			EXPECT_TRUE(dialog.userChoose(ToneMappingGadget::METHOD, ToneMappingGadget::METHOD_LINEAR));
			EXPECT_TRUE(dialog.userSetFloat(ToneMappingGadget::LINEAR_SCALE, 0.05));
			Lock lock(inHostRenderState.mutex);
			const Veltra::SceneNodeTonemappingRef t = inHostRenderState.sceneRoot->getTonemapping();
			EXPECT_EQ(t->tonemap_type, Veltra::SceneNodeTonemapping::TonemapType_Linear);
			EXPECT_EQ(t->scale, 0.05);
			return true;
		},
		[&] { return countTexts(context, "Tonemapping...", texts_at_change) >= 1 && countTexts(context, "", texts_at_change) >= 2; },
		[&] {
			after = meanPicture();
			return true;
		},
	});
	EXPECT_TRUE(done);
	EXPECT_GT(before, 20);
	EXPECT_LT(after, before * 0.5);
}

// The dialog opened before the render shows the defaults; the render started meanwhile is
// taken over at a host message: its channels, its tone mapping and its layer rows.
TEST_F(PictureViewerCommandsTest, DialogTakesOverARenderStartedWhileItIsOpen)
{
	effect->data.setBool(1464, true); // normals
	ToneMappingDialog& dialog = dynamic_cast<ToneMappingCommand*>(pictureViewerCommand(TONE_MAPPING_COMMAND_ID))->dialog;
	ASSERT_TRUE(fakehost::runMenuCommand(TONE_MAPPING_COMMAND_ID, document));
	ASSERT_EQ(dialog.entriesOf(ToneMappingGadget::DISPLAY_CHANNEL).size(), 1u);
	EXPECT_TRUE(dialog.childrenOf(ToneMappingGadget::LAYER_GROUP).empty());
	const bool done = renderWithSteps({
		// Published, and its new-render flag taken by the dialog's message handling.
		[&] {
			Lock lock(inHostRenderState.mutex);
			return inHostRenderState.sceneRoot.nonNull() && !inHostRenderState.newRender;
		},
		[&] {
			std::vector<int32_t> channels;
			for(const auto& e : dialog.entriesOf(ToneMappingGadget::DISPLAY_CHANNEL))
				channels.push_back(e.first);
			EXPECT_EQ(channels, (std::vector<int32_t>{ 0, 10 }));
			Lock lock(inHostRenderState.mutex);
			const Veltra::SceneNodeTonemappingRef t = inHostRenderState.sceneRoot->getTonemapping();
			const Veltra::SceneNodeRenderSettings* rs = inHostRenderState.sceneRoot->getRenderSettingsPtr();
			EXPECT_TRUE(t.nonNull());
			EXPECT_TRUE(rs != nullptr);
			if(t.nonNull())
			{
				double pre_scale = -1;
				EXPECT_TRUE(dialog.getFloat(ToneMappingGadget::PRE_SCALE, pre_scale));
				EXPECT_EQ(pre_scale, t->pre_scale);
			}
			if(rs)
			{
				EXPECT_EQ(dialog.childrenOf(ToneMappingGadget::LAYER_ROWS).size(), rs->layer_settings.size());
			}
			return true;
		},
	});
	EXPECT_TRUE(done);
}

// After the render both saves write their EXR files through the kept saver, with the suffix the
// dialog forces and non-ASCII names as UTF-8: the render's size, the untone-mapped image's
// linear values (the grey sphere reflects 0.8^2.2 of the uniform environment around it) and a
// channel set per layer and enabled channel.
TEST_F(PictureViewerCommandsTest, SavesWriteTheLastRendersOutputs)
{
	effect->data.set(RS_HALT_SPP, 24.0);
	effect->data.setBool(1464, true); // normals
	effect->data.setBool(1466, true); // depth
	RenderOutput output;
	ASSERT_EQ(fakehost::renderDocument(document, RenderRequest(), context, output).renderResult, 0);
	ASSERT_TRUE(inHostImageSaver.nonNull());
	const std::map<int32_t, bool> states = menuStates(document);
	EXPECT_TRUE(states.at(SAVE_CHANNELS_COMMAND_ID));
	EXPECT_TRUE(states.at(SAVE_UNTONEMAPPED_COMMAND_ID));

	const std::string untonemapped = tmp.file("ünbearbeitet");
	const std::string layers = tmp.file("layers.exr");
	fakehost::state().fileDialogAnswers = { untonemapped, layers, std::nullopt };
	EXPECT_TRUE(fakehost::runMenuCommand(SAVE_UNTONEMAPPED_COMMAND_ID, document));
	EXPECT_TRUE(fakehost::runMenuCommand(SAVE_CHANNELS_COMMAND_ID, document));
	// Cancelled: nothing saved, still done.
	EXPECT_TRUE(fakehost::runMenuCommand(SAVE_CHANNELS_COMMAND_ID, document));
	ASSERT_EQ(fakehost::state().fileDialogs.size(), 3u);
	EXPECT_EQ(fakehost::state().fileDialogs[0].title, "Save untonemapped EXR");
	EXPECT_EQ(fakehost::state().fileDialogs[1].title, "Save Layers and Channels to EXR");
	EXPECT_EQ(fakehost::state().fileDialogs[0].mode, fakehost::SELECT_SAVE);
	EXPECT_EQ(fakehost::forcedSuffixes().back(), "exr");

	Veltra::SceneNodeRenderSettingsRef rs = inHostImageSaver->renderSettings;
	ASSERT_TRUE(rs.nonNull());
	while(!inHostImageSaver->api->allTasksDone())
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	EXPECT_EQ(inHostImageSaver->getErrorString().str(), "");

	const std::string untonemapped_file = untonemapped + ".exr";
	ASSERT_TRUE(std::filesystem::exists(std::filesystem::u8path(untonemapped_file)));
	const Reference<ImageMapFloat> image = EXRCodec::readAsFloat(untonemapped_file);
	ASSERT_TRUE(image.nonNull());
	ASSERT_EQ(image->width, (size_t)W);
	ASSERT_EQ(image->height, (size_t)H);
	ASSERT_GE(image->num_channels, 3u);
	// Mean over the corners (environment) and the centre (the sphere) of each channel.
	for(size_t c = 0; c < 3; ++c)
	{
		double environment = 0, sphere = 0;
		const size_t corners[4][2] = { { 0, 0 }, { W - 1, 0 }, { 0, H - 1 }, { W - 1, H - 1 } };
		for(const auto& p : corners)
			environment += image->getPixel(p[0], p[1])[c] / 4;
		for(size_t y = H / 2 - 1; y <= H / 2; ++y)
			for(size_t x = W / 2 - 1; x <= W / 2; ++x)
				sphere += image->getPixel(x, y)[c] / 4;
		EXPECT_GT(environment, 0.1) << c;
		EXPECT_NEAR(sphere / environment, std::pow(0.8, 2.2), 0.1) << c;
	}

	ASSERT_TRUE(std::filesystem::exists(layers));
	const Reference<Map2D> combined = EXRCodec::read(layers);
	ASSERT_TRUE(combined.nonNull());
	EXPECT_EQ(combined->mapWidth(), (size_t)W);
	EXPECT_EQ(combined->mapHeight(), (size_t)H);
	ASSERT_GE(rs->layer_settings.size(), 1u);
	std::vector<std::string> names;
	for(size_t i = 0; i < rs->layer_settings.size(); ++i)
	{
		const std::string l = rs->layer_settings.size() > 1 || !rs->layer_settings[i]->name.empty() ? rs->layer_settings[i]->name.str() + "." : "";
		for(const char* c : { "R", "G", "B" })
			names.push_back(l + c);
	}
	for(const char* n : { "normals.X", "normals.Y", "normals.Z", "depth" })
		names.push_back(n);
	for(const std::string& n : names)
	{
		const Reference<ImageMapFloat> channel = EXRCodec::readChannel(layers, n);
		ASSERT_TRUE(channel.nonNull()) << n;
		EXPECT_EQ(channel->width, (size_t)W) << n;
		EXPECT_EQ(channel->height, (size_t)H) << n;
	}
	EXPECT_TRUE(EXRCodec::readChannel(layers, "position.X").isNull());
}

TEST(ToVeltraStringTest, HostFileNamesAsUTF8)
{
	for(const std::string& text : { std::string(), std::string("/tmp/a b/c.exr"), std::string("/tmp/\xc3\xbc\xe2\x82\xac\xf0\x9f\x98\x80.exr") })
		EXPECT_EQ(toVeltraString(fakehost::Filename{ text }).str(), text);
}

// c4dsim renders its fixture into the picture viewer while a scripted user works the menu: the
// same states and effects through the built plug-in.
TEST(PictureViewerRunnerTest, ScriptedUserDuringARenderOfTheRunner)
{
	TestUtils::TempDir dir("cveltra_picture_viewer_runner");
	const std::string untonemapped = dir.file("\xc3\xbcnbearbeitet");
	const std::string layers = dir.file("layers.exr");
	std::string command = "XDG_CONFIG_HOME='" + dir.file("config") + "' '" + VELTRA_C4DSIM_PATH + "' --render '" + dir.file("out.png") +
		"' --halt-spp -1 --file-answer '" + untonemapped + "' --file-answer '" + layers + "'";
	for(const char* step : { "wait-status Rendering: ", "menu", "run 1023695", "menu", "wait-status Paused: ", "wait-status Paused: ",
			"wait-status Paused: ", "spp", "tone-mappings", "run 1027825", "wait-status Tonemapping...", "wait-status Paused: ",
			"wait-status Paused: ", "wait-status Paused: ", "wait-status Paused: ", "spp", "tone-mappings", "run 1023696", "menu",
			"wait-growth", "stop", "end", "menu", "execute 1023695", "execute 1027825", "menu", "run 1050117", "run 1050118" })
		command += std::string(" --picture-viewer '") + step + "'";
	const CommandResult r = runCommand(command + " '" + VELTRA_PLUGIN_PATH + "' 2>&1");
	ASSERT_EQ(r.status, 0) << r.text;

	std::vector<std::string> menus, spp, tone_mappings, runs;
	std::istringstream lines(r.text);
	for(std::string line; std::getline(lines, line);)
	{
		if(line.rfind("Menu: ", 0) == 0)
			menus.push_back(line.substr(6));
		else if(line.rfind("Samples per pixel: ", 0) == 0)
			spp.push_back(line.substr(19));
		else if(line.rfind("Tone mappings: ", 0) == 0)
			tone_mappings.push_back(line.substr(15));
		else if(line.rfind("Run ", 0) == 0 || line.rfind("Execute ", 0) == 0)
			runs.push_back(line);
		EXPECT_EQ(line.rfind("Step ", 0), std::string::npos) << line;
	}
	const std::string running = "1023599 on, 1023695 on, 1023696 off, 1027825 on, 1050118 on, 1050117 on, 1050119 off,";
	const std::string paused = "1023599 on, 1023695 off, 1023696 on, 1027825 on, 1050118 on, 1050117 on, 1050119 off,";
	const std::string ended = "1023599 on, 1023695 off, 1023696 off, 1027825 off, 1050118 on, 1050117 on, 1050119 on,";
	EXPECT_EQ(menus, (std::vector<std::string>{ running, paused, running, ended, ended })) << r.text;
	ASSERT_EQ(spp.size(), 2u) << r.text;
	EXPECT_EQ(spp[0], spp[1]);
	EXPECT_GT(std::stod(spp[0]), 0);
	ASSERT_EQ(tone_mappings.size(), 2u) << r.text;
	EXPECT_EQ(std::stoi(tone_mappings[1]), std::stoi(tone_mappings[0]) + 1);
	EXPECT_EQ(runs, (std::vector<std::string>{ "Run 1023695: true", "Run 1027825: true", "Run 1023696: true", "Execute 1023695: true",
						"Execute 1027825: true", "Run 1050117: true", "Run 1050118: true" }));

	// The saves, written by the end of the run at the fixture's size.
	for(const std::string& file : { untonemapped + ".exr", layers })
	{
		SCOPED_TRACE(file);
		ASSERT_TRUE(std::filesystem::exists(std::filesystem::u8path(file)));
		const Reference<Map2D> image = EXRCodec::read(file);
		ASSERT_TRUE(image.nonNull());
		EXPECT_EQ(image->mapWidth(), 32u);
		EXPECT_EQ(image->mapHeight(), 24u);
	}
}

} // namespace
