// The quick render: the export thread's steps (work folder, paths, rates, clone, queue, launch)
// and its failures, the dialog's texts, cancellation and closing, and the renderer directory
// asked for when none is set. The renderer programs are stand-ins that record how they were
// started.

#include "exporters/cveltra/source/command/quickrender.h"

#include "exporters/cveltra/fakehost/HostInterface.h"
#include "exporters/cveltra/source/HostHelpers.h"
#include "exporters/cveltra/source/RendererLauncher.h"
#include "exporters/cveltra/source/SceneExport/VeltraSceneExporter.h"
#include "exporters/cveltra/source/testsupport/LauncherFixture.h"
#include "exporters/cveltra/source/videopost/VeltraRenderSettings.h"
#include "core/FileUtils.h"
#include "core/testsupport/LaunchRecord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>

namespace
{

using TestUtils::LaunchRecord;

// The renderer starts at the test's own nice level or below it: the low-priority switch lowers it
// to 10 unless it is lower already.
int ownNice()
{
	return ::getpriority(PRIO_PROCESS, 0);
}

std::string readText(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	std::stringstream s;
	s << in.rdbuf();
	return s.str();
}

class QuickRenderTest : public LauncherFixture
{
protected:
	void SetUp() override
	{
		LauncherFixture::SetUp();
		fakehost::clearInterfaceEvents();
		fakehost::dialogRecords().clear();
		FileUtils::createDirsForPath(records + "/");
		FileUtils::createDirsForPath(renderer_dir + "/");
		FileUtils::createDirsForPath(tmp.file("config") + "/");
		for(const char* name : { "veltra", "veltra_console" })
			std::filesystem::create_symlink(VELTRA_LAUNCH_RECORDER, renderer_dir + "/" + name);
		setRendererDirectoryPreference(renderer_dir);
		document.renderData.resize(1);
		fakehost::VideoPost effect;
		effect.type = RENDER_SETTINGS_EFFECT_TYPE;
		VeltraRenderSettings().init(document, effect);
		// Lit by a sun and sky: a scene without light is not handed to the renderer.
		effect.data.set(RS_BACKGROUND, (int64_t)RS_BACKGROUND_SUN_SKY);
		document.renderData[0].videoPosts.push_back(effect);
		addSpheres(1);
	}

	void addSpheres(int count)
	{
		for(int i = 0; i < count; ++i)
		{
			auto sphere = fakehost::makeObject(fakehost::OBJECT_SPHERE, "Sphere " + std::to_string(i));
			sphere->localMatrix.off = { i * 10.0, 0, 400 };
			document.addObject(sphere);
		}
	}

	fakehost::Container& settings() { return document.renderData[0].videoPosts[0].data; }

	// The started program's record (after it has ended), removed for the next start.
	LaunchRecord launched(const std::string& name)
	{
		if(!noChildren())
			waitForProgram();
		LaunchRecord r = LaunchRecord::read(records, name);
		std::filesystem::remove(records + "/" + name + ".record");
		return r;
	}

	std::string workFolder() const { return tmp.file("config") + "/Veltra for Cinema 4D"; }
	std::string quickFolder() const { return workFolder() + "/quickrender"; }

	const std::string records = tmp.file("records");
	const std::string renderer_dir = tmp.file("renderer dir");
	TestUtils::ScopedEnv record_dir{ "LAUNCH_RECORD_DIR", records.c_str() };
	fakehost::Document document;
};

// Scene path, image path and the queue item's output, or the failure, by the path switches and
// the document's state.
TEST_F(QuickRenderTest, PathSwitchesSettleSceneAndImagePaths)
{
	const std::string docs = tmp.file("docs");
	FileUtils::createDirsForPath(docs + "/");
	struct Case
	{
		const char* name;
		bool elsewhere, beside_document, choose_image, renders_folder;
		std::string chosen_scene, image_path;
		bool saved;
		std::string scene, image, failure;
	};
	const std::string q = quickFolder();
	const Case cases[] = {
		{ "defaults", false, false, false, false, "", "", false, q + "/quickrender.vls", "", "" },
		{ "1393 ignored without 1408", false, false, false, false, docs + "/chosen.abc", "", true, q + "/quickrender.vls", "", "" },
		{ "image 1422 without 1408, also with 1423", false, false, true, true, "", docs + "/pic.png", false, q + "/quickrender.vls",
			docs + "/pic.png", "" },
		{ "beside the saved document", true, true, false, false, "", "", true, docs + "/scene.vls", "", "" },
		{ "beside an unsaved document", true, true, false, false, "", "", false, "", "", "Document is not saved, cannot obtain document path." },
		{ "chosen scene file", true, false, false, false, docs + "/chosen.abc", "", false, docs + "/chosen.vls", "", "" },
		{ "chosen scene file, empty", true, false, false, false, "", "", false, "", "", "Export filename is empty or directory does not exist." },
		{ "chosen scene in a missing directory", true, false, false, false, docs + "/absent/chosen.vls", "", false, "", "",
			"Export filename is empty or directory does not exist." },
		{ ".renders folder", true, false, true, true, docs + "/chosen.vls", docs + "/ignored.png", false, docs + "/chosen.vls",
			docs + "/chosen.renders/chosen", "" },
		{ ".renders folder not creatable", true, false, true, true, docs + "/blocked.vls", "", false, "", "", "Cannot create render directory." },
		{ "image 1422 with 1408 but not 1423", true, true, true, false, "", docs + "/pic", true, docs + "/scene.vls", docs + "/pic", "" },
	};
	// A file where the ".renders" folder would go.
	std::ofstream(docs + "/blocked.renders") << "x";
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		fakehost::state().console.clear();
		fakehost::Container& s = settings();
		s.setBool(RS_WRITE_SCENE_ELSEWHERE, c.elsewhere);
		s.setBool(RS_SCENE_BESIDE_DOCUMENT, c.beside_document);
		s.setBool(RS_CHOOSE_IMAGE_OUTPUT, c.choose_image);
		s.setBool(RS_IMAGES_BESIDE_DOCUMENT, c.renders_folder);
		s.set(RS_SCENE_PATH, fakehost::Filename{ c.chosen_scene });
		s.set(RS_IMAGE_OUTPUT_PATH, fakehost::Filename{ c.image_path });
		document.path = c.saved ? docs : "";
		document.fileName = c.saved ? "scene.c4d" : "";
		QuickRenderProgress progress;
		QuickRenderExportThread thread(&document, &progress);
		thread.main();
		// The quick-render folder is made afresh even when the run fails later.
		EXPECT_TRUE(std::filesystem::is_directory(q));
		const LaunchRecord r = launched("veltra");
		if(!c.failure.empty())
		{
			EXPECT_EQ(thread.failed, 1);
			EXPECT_EQ(thread.errorText, c.failure);
			EXPECT_EQ(fakehost::state().console.back(), c.failure);
			EXPECT_FALSE(r.valid);
			continue;
		}
		EXPECT_EQ(thread.failed, 0) << thread.errorText;
		EXPECT_EQ(thread.scenePath, c.scene);
		EXPECT_EQ(thread.imagePath, c.image);
		const std::string queue = c.scene.substr(0, c.scene.size() - 3) + "vlq";
		EXPECT_EQ(thread.queuePath, queue);
		EXPECT_TRUE(std::filesystem::is_regular_file(c.scene));
		const std::string text = readText(queue);
		EXPECT_NE(text.find("<scene_path>" + c.scene + "</scene_path>"), std::string::npos) << text;
		if(c.image.empty())
			EXPECT_EQ(text.find("<output_path>"), std::string::npos) << text;
		else
			EXPECT_NE(text.find("<output_path>" + c.image + "</output_path>"), std::string::npos) << text;
		ASSERT_TRUE(r.valid);
		ASSERT_GE(r.args.size(), 2u);
		EXPECT_EQ(r.args[1], queue);
		EXPECT_EQ(r.nice, std::max(ownNice(), 10)); // 1399 on by default
	}
}

// The launch switches reach the launcher; the console program is started when chosen.
TEST_F(QuickRenderTest, LaunchSwitchesReachTheRenderer)
{
	fakehost::Container& s = settings();
	s.setBool(RS_LOW_PRIORITY, false);
	s.setBool(RS_CONSOLE_PROGRAM, true);
	s.setBool(RS_NETWORK, true);
	s.setBool(RS_WORKING_MASTER, false);
	s.set(RS_NETWORK_PORT, (int64_t)7788);
	QuickRenderProgress progress;
	QuickRenderExportThread thread(&document, &progress);
	thread.main();
	EXPECT_EQ(thread.failed, 0);
	const LaunchRecord r = launched("veltra_console");
	ASSERT_TRUE(r.valid);
	EXPECT_FALSE(LaunchRecord::read(records, "veltra").valid);
	const std::vector<std::string> expected_start{ "veltra_console", quickFolder() + "/quickrender.vlq", "-p", "7788", "-n", "m", "-seed" };
	ASSERT_EQ(r.args.size(), expected_start.size() + 1);
	EXPECT_EQ(std::vector<std::string>(r.args.begin(), r.args.end() - 1), expected_start);
	EXPECT_EQ(r.nice, ownNice());
	EXPECT_EQ(fakehost::interfaceEvents(),
		(std::vector<std::string>{ "threads stopped", "cursor busy", "spinner on", "status cleared", "cursor normal" }));
}

// Motion blur with a multiplier works on a clone at the multiplied rate, the user's document
// untouched; without it the document is left at the render data's rate.
TEST_F(QuickRenderTest, MotionBlurExportsAClone)
{
	document.fps = 25;
	fakehost::Container& rd = document.renderData[0].data;
	rd.set(fakehost::RDATA_FRAMESEQUENCE, (int64_t)0);
	rd.set(fakehost::RDATA_FRAMEFROM, fakehost::Time{ 0, 1 });
	rd.set(fakehost::RDATA_FRAMETO, fakehost::Time{ 10, 25 });
	rd.set(fakehost::RDATA_FRAMERATE, (int64_t)25);
	settings().setBool(RS_MOTION_BLUR, true);
	settings().set(RS_MOTION_BLUR_STEPS, (int64_t)4);
	{
		QuickRenderProgress progress;
		QuickRenderExportThread thread(&document, &progress);
		EXPECT_TRUE(thread.cloned);
		EXPECT_NE(thread.document, &document);
		EXPECT_EQ(fakehost::state().console.back(), "Cloning document.");
		// A full copy: every object, the links' markers kept.
		ASSERT_EQ(thread.document->objects.size(), document.objects.size());
		EXPECT_NE(thread.document->objects[0].get(), document.objects[0].get());
		EXPECT_EQ(fakehost::findObject(*thread.document, fakehost::linkTo(document.objects[0].get())), thread.document->objects[0].get());
		thread.main();
		EXPECT_EQ(thread.failed, 0) << thread.errorText;
		EXPECT_EQ(thread.exportRate, 100);
		EXPECT_EQ(thread.firstFrame, 0);
		EXPECT_EQ(thread.lastFrame, 40);
		EXPECT_EQ(thread.document->fps, 100);
		EXPECT_FALSE(thread.document->evaluations.empty());
		// Eleven numbered scenes, one per output frame.
		const std::string text = readText(thread.queuePath);
		size_t items = 0;
		for(size_t at = text.find("<item>"); at != std::string::npos; at = text.find("<item>", at + 1))
			++items;
		EXPECT_EQ(items, 11u);
		EXPECT_TRUE(std::filesystem::exists(quickFolder() + "/quickrender_frame000010.vls"));
	}
	EXPECT_EQ(fakehost::state().console.back(), "Freeing document.");
	EXPECT_EQ(document.fps, 25);
	EXPECT_TRUE(document.evaluations.empty());
	launched("veltra");

	// A frame range converted from the document's rate, rounded down; the document keeps the
	// render data's rate.
	settings().setBool(RS_MOTION_BLUR, false);
	document.fps = 30;
	rd.set(fakehost::RDATA_FRAMEFROM, fakehost::Time{ 7, 30 });
	rd.set(fakehost::RDATA_FRAMETO, fakehost::Time{ 11, 30 });
	QuickRenderProgress progress;
	QuickRenderExportThread thread(&document, &progress);
	EXPECT_FALSE(thread.cloned);
	thread.main();
	EXPECT_EQ(thread.failed, 0) << thread.errorText;
	EXPECT_EQ(thread.firstFrame, 5); // 7 / 30 s at 25 per second: 5.83
	EXPECT_EQ(thread.lastFrame, 9); // 11 / 30 s: 9.17
	EXPECT_EQ(document.fps, 25);
	EXPECT_FALSE(document.evaluations.empty());
	launched("veltra");
}

// No render data: 640 by 480; a missing render-settings object leaves the defaults.
TEST_F(QuickRenderTest, WithoutRenderDataTheImageIs640By480)
{
	document.renderData.clear();
	QuickRenderProgress progress;
	QuickRenderExportThread thread(&document, &progress);
	thread.main();
	EXPECT_EQ(thread.failed, 0) << thread.errorText;
	const std::string scene = readText(thread.scenePath);
	EXPECT_NE(scene.find("640"), std::string::npos);
	EXPECT_NE(scene.find("480"), std::string::npos);
	const LaunchRecord r = launched("veltra");
	EXPECT_TRUE(r.valid);
}

// Each run starts from an empty quick-render folder; one that cannot be made fails after eleven
// attempts 5 ms apart on the host clock.
TEST_F(QuickRenderTest, QuickRenderFolderIsFreshOrTheRunFails)
{
	FileUtils::createDirsForPath(quickFolder() + "/old/");
	std::ofstream(quickFolder() + "/old/stale.vls") << "stale";
	{
		QuickRenderProgress progress;
		QuickRenderExportThread thread(&document, &progress);
		thread.main();
		EXPECT_EQ(thread.failed, 0);
		EXPECT_FALSE(std::filesystem::exists(quickFolder() + "/old"));
		launched("veltra");
	}

	// The work folder is a file: nothing can be made below it.
	std::filesystem::remove_all(workFolder());
	std::ofstream(workFolder()) << "not a folder";
	fakehost::state().fixedTimer = 5000;
	fakehost::clearInterfaceEvents();
	QuickRenderProgress progress;
	QuickRenderExportThread thread(&document, &progress);
	thread.main();
	const std::string text = "Error: Quickrender dir (\"" + quickFolder() + "\") could not be created";
	EXPECT_EQ(thread.failed, 1);
	EXPECT_EQ(thread.errorText, text);
	EXPECT_EQ(fakehost::state().console.back(), text);
	EXPECT_EQ(*fakehost::state().fixedTimer, 5000u + 10 * 5);
	const std::vector<std::string> events = fakehost::interfaceEvents();
	EXPECT_EQ(std::count(events.begin(), events.end(), "wait 5"), 10);
	EXPECT_EQ(events.back(), "cursor normal");
	EXPECT_FALSE(launched("veltra").valid);
}

// A queue file or a scene that cannot be written, a missing application-data folder and a
// renderer that cannot start end the run as failures naming the file or the program; nothing is
// started on a missing queue.
TEST_F(QuickRenderTest, WriteAndLaunchFailuresAreFailures)
{
	const std::string docs = tmp.file("docs");
	FileUtils::createDirsForPath(docs + "/chosen.vlq/");
	FileUtils::createDirsForPath(docs + "/taken.vls/");
	// Runs the export on the document at once: its failure flag and text.
	auto run = [&] {
		QuickRenderProgress progress;
		QuickRenderExportThread thread(&document, &progress);
		thread.main();
		return std::make_pair(thread.failed, thread.errorText);
	};
	settings().setBool(RS_WRITE_SCENE_ELSEWHERE, true);
	settings().set(RS_SCENE_PATH, fakehost::Filename{ docs + "/chosen.vls" });
	EXPECT_EQ(run(), std::make_pair(1, "Failed to write render queue file '" + docs + "/chosen.vlq'"));
	EXPECT_FALSE(launched("veltra").valid);

	// A scene file that cannot be written leaves nothing to render.
	settings().set(RS_SCENE_PATH, fakehost::Filename{ docs + "/taken.vls" });
	EXPECT_EQ(run(), std::make_pair(1, "Failed to write scene file '" + docs + "/taken.vls'"));
	EXPECT_FALSE(std::filesystem::exists(docs + "/taken.vlq"));
	EXPECT_FALSE(launched("veltra").valid);

	// Without an application-data folder the run fails with the platform's text.
	{
		TestUtils::ScopedEnv no_config("XDG_CONFIG_HOME", nullptr);
		TestUtils::ScopedEnv no_home("HOME", nullptr);
		EXPECT_EQ(run(), std::make_pair(1, std::string("SHGetFolderPath() failed")));
		EXPECT_EQ(fakehost::interfaceEvents().back(), "cursor normal");
	}

	settings().setBool(RS_WRITE_SCENE_ELSEWHERE, false);
	settings().setBool(RS_CONSOLE_PROGRAM, true);
	std::filesystem::remove(renderer_dir + "/veltra_console");
	EXPECT_EQ(run(), std::make_pair(1, "Could not start the renderer program '" + renderer_dir + "/veltra_console'"));
	EXPECT_TRUE(std::filesystem::exists(quickFolder() + "/quickrender.vlq"));

	// A scene without light is not handed to the renderer, which would name only its file: the
	// user is told what to do in the host.
	settings().set(RS_BACKGROUND, (int64_t)RS_BACKGROUND_NONE);
	std::string no_light = NO_LIGHT_TEXT;
	no_light.pop_back();
	EXPECT_EQ(run(), std::make_pair(1, no_light));
	EXPECT_NE(no_light.find("add a light object"), std::string::npos);
	EXPECT_EQ(no_light.find(".vls"), std::string::npos);
}

TEST(QuickRenderTimeTest, ElapsedTimeInBothForms)
{
	struct Case
	{
		uint32_t start, now;
		const char* minutes;
		const char* seconds;
	};
	const Case cases[] = {
		{ 1000, 1000 + 75500, "1 m, 15.500 s", "75.500 s" },
		{ 0, 120000, "2 m, 0.000 s", "120.000 s" },
		{ 500, 500 + 3 * 3600000 + 2250, "180 m, 2.250 s", "10802.250 s" },
		{ 20, 20 + 999, "0 m, 0.999 s", "0.999 s" },
		{ 7, 7, "0 m, 0.000 s", "0.000 s" },
		{ 4294967000u, 704, "0 m, 1.000 s", "1.000 s" }, // across the timer's wrap
	};
	for(const Case& c : cases)
	{
		fakehost::state().fixedTimer = c.now;
		EXPECT_EQ(formatElapsedTime((int32_t)c.start, false), c.minutes);
		EXPECT_EQ(formatElapsedTime((int32_t)c.start, true), c.seconds);
	}
	fakehost::state().fixedTimer.reset();
}

// The dialog's texts at each tick follow the progress record.
TEST_F(QuickRenderTest, DialogTextsFollowTheProgress)
{
	QuickRenderDialog dialog(&document);
	ASSERT_TRUE(dialog.createLayout());
	EXPECT_EQ(dialog.title, "VLS Exporting...");
	ASSERT_EQ(dialog.texts.size(), 2u);
	EXPECT_EQ(dialog.texts[0].id, 10001);
	EXPECT_EQ(dialog.texts[0].text, "Exporting...");
	EXPECT_EQ(dialog.texts[1].id, 10002);
	EXPECT_EQ(dialog.texts[1].text, "time...");
	EXPECT_EQ(dialog.texts[0].width, 400);
	EXPECT_EQ(dialog.texts[0].height, 20);
	dialog.startTick = 1000;
	struct Tick
	{
		int32_t busy, current, total;
		const char* phase;
		const char* time;
	};
	const Tick ticks[] = {
		{ 0, 0, 12, "Preprocessing 0 of 12", "Time elapsed: 0 m, 0.100 s" },
		{ 0, 7, 12, "Preprocessing 7 of 12", "Time elapsed: 0 m, 0.200 s" },
		{ 1, 0, 3, "Exporting 0 of 3", "Time elapsed: 0 m, 0.300 s" },
		{ 1, 3, 3, "Exporting 3 of 3", "Time elapsed: 0 m, 0.400 s" },
	};
	uint32_t now = 1000;
	for(const Tick& t : ticks)
	{
		now += 100;
		fakehost::state().fixedTimer = now;
		dialog.progress.busy = t.busy;
		dialog.progress.current = t.current;
		dialog.progress.total = t.total;
		dialog.timer();
		EXPECT_EQ(dialog.getString(10001), t.phase);
		EXPECT_EQ(dialog.getString(10002), t.time);
	}
}

// A full run through the command: the modal dialog at (400, 400), the thread started at normal
// priority, the texts ticking over the pre-pass and then the export, and the dialog closing
// itself once the renderer is launched.
TEST_F(QuickRenderTest, CommandRunsTheDialogUntilTheRendererIsLaunched)
{
	fakehost::Container& rd = document.renderData[0].data;
	rd.set(fakehost::RDATA_FRAMESEQUENCE, (int64_t)0);
	rd.set(fakehost::RDATA_FRAMEFROM, fakehost::Time{ 20, 30 });
	rd.set(fakehost::RDATA_FRAMETO, fakehost::Time{ 22, 30 });
	rd.set(fakehost::RDATA_FRAMERATE, (int64_t)30);
	// Each evaluation lasts a few milliseconds, so that the dialog ticks in between.
	document.onEvaluate = [](fakehost::Document&, double) { std::this_thread::sleep_for(std::chrono::milliseconds(3)); };
	fakehost::state().fixedTimer = 100000;
	QuickRenderDialog dialog(&document);
	ASSERT_TRUE(dialog.openModal(400, 400));
	EXPECT_EQ(dialog.positionX, 400);
	EXPECT_EQ(dialog.positionY, 400);
	EXPECT_EQ(fakehost::interfaceEvents().front(), "thread \"VLS Export Thread\" started at priority 0");
	EXPECT_FALSE(dialog.exportThread);
	EXPECT_EQ(dialog.timerMilliseconds(), 0u);
	EXPECT_TRUE(fakehost::state().messageBoxes.empty());
	ASSERT_FALSE(dialog.tickTexts.empty());
	// Once "Exporting" shows, "Preprocessing" does not come back.
	bool exporting = false;
	for(const auto& texts : dialog.tickTexts)
	{
		const std::string& phase = texts.at(10001);
		if(phase.rfind("Exporting ", 0) == 0)
			exporting = true;
		else
			EXPECT_FALSE(exporting) << phase;
	}
	EXPECT_EQ(dialog.tickTexts.back().at(10001).rfind("Exporting ", 0), 0u);
	EXPECT_EQ(dialog.tickTexts.back().at(10002).rfind("Time elapsed: 0 m, ", 0), 0u);
	EXPECT_TRUE(launched("veltra").valid);
}

// Typing "x" or "q", or asking to close, while the export runs stops the thread at its next
// break test; the dialog stays open until the thread has ended, then shows the cancellation in
// a warning box, launches nothing and closes.
TEST_F(QuickRenderTest, TypingXOrQCancelsTheExport)
{
	addSpheres(2000);
	for(const fakehost::DialogUserAction& action :
		{ fakehost::DialogUserAction{ 0, false, "x" }, fakehost::DialogUserAction{ 0, false, "q" }, fakehost::DialogUserAction{ 0, true, "" } })
	{
		SCOPED_TRACE(action.close ? std::string("close") : action.text);
		fakehost::state().messageBoxes.clear();
		fakehost::state().messageBoxIcons.clear();
		QuickRenderDialog dialog(&document);
		std::atomic<bool> exporting{ false };
		// The export holds at its first evaluation until the user has acted.
		document.onEvaluate = [&](fakehost::Document&, double) {
			exporting = true;
			for(int i = 0; i < 20000 && !dialog.exportThread->stop; ++i)
				std::this_thread::sleep_for(std::chrono::milliseconds(1));
		};
		dialog.readyForUser = [&] { return exporting.load(); };
		dialog.userActions = { action };
		ASSERT_TRUE(dialog.openModal(400, 400));
		// A close request while the thread runs is declined; the dialog closes once it has ended.
		EXPECT_EQ(dialog.closeRefusals, action.close ? 1 : 0);
		EXPECT_GE(dialog.ticks, 1);
		EXPECT_FALSE(dialog.exportThread);
		ASSERT_EQ(fakehost::state().messageBoxes.size(), 1u);
		EXPECT_EQ(fakehost::state().messageBoxes[0], "Export failed:\nExport was cancelled by user.");
		EXPECT_EQ(fakehost::state().messageBoxIcons[0], fakehost::BOX_EXCLAMATION);
		EXPECT_FALSE(std::filesystem::exists(quickFolder() + "/quickrender.vlq"));
		EXPECT_FALSE(launched("veltra").valid);
	}
	document.onEvaluate = nullptr;
}

// Without a renderer directory the directory dialog comes first: a cancel keeps the export
// dialog from opening, a valid choice lets the export start.
TEST_F(QuickRenderTest, MissingRendererDirectoryIsAskedFor)
{
	getPreferencesContainer().set(PREF_RENDERER_DIRECTORY, fakehost::Filename{ "" });
	fakehost::HostState& host = fakehost::state();
	host.fileDialogAnswers = { std::nullopt };
	QuickRenderCommand command;
	EXPECT_FALSE(command.execute(document));
	ASSERT_EQ(host.fileDialogs.size(), 1u);
	EXPECT_EQ(host.fileDialogs[0].title, "Please choose the Veltra directory.");
	EXPECT_TRUE(fakehost::dialogRecords().empty());
	EXPECT_FALSE(std::filesystem::exists(quickFolder()));

	host.fileDialogAnswers = { renderer_dir };
	EXPECT_TRUE(command.execute(document));
	EXPECT_EQ(host.fileDialogs.size(), 2u);
	ASSERT_EQ(fakehost::dialogRecords().size(), 1u);
	EXPECT_EQ(fakehost::dialogRecords()[0].title, "VLS Exporting...");
	EXPECT_TRUE(launched("veltra").valid);
}

// Registration: id 1023920 with string 10020, the icon and the help text; none without the string.
TEST_F(QuickRenderTest, Registration)
{
	fakehost::HostState& host = fakehost::state();
	host.strings[10020] = "Veltra Quick Render";
	ASSERT_TRUE(registerQuickRenderCommand());
	const fakehost::Registration* r = fakehost::findRegistration(fakehost::KIND_COMMAND, QUICK_RENDER_COMMAND_ID);
	ASSERT_NE(r, nullptr);
	EXPECT_EQ(r->name, "Veltra Quick Render");
	EXPECT_EQ(r->icon, "export.tif");
	EXPECT_EQ(r->description, "Render with Veltra");
	EXPECT_EQ(r->info, 0);
	fakehost::CommandData* command = fakehost::findCommand(QUICK_RENDER_COMMAND_ID);
	ASSERT_NE(command, nullptr);
	EXPECT_TRUE(command->enabled(document));

	host.reset();
	EXPECT_TRUE(registerQuickRenderCommand());
	EXPECT_TRUE(host.registrations.empty());
	EXPECT_EQ(fakehost::findCommand(QUICK_RENDER_COMMAND_ID), nullptr);
}

} // namespace
