// Where the output saver puts a render's images, which it saves, and when.

#include "sdk_library/RenderOutputSaver.h"

#include "sdk_client/ImageSaver.h"
#include "sdk_client/ImageSaverDLLAPI.h"
#include "sdk_client/Renderer.h"
#include "sdk_library/ImageSaverTestUtils.h"
#include "sdk_library/InterfaceTestUtils.h"
#include "sdk_client/VeltraContext.h"

#include "core/ArgumentParser.h"
#include "core/FileUtils.h"
#include "core/PrintOutput.h"
#include "core/TestUtils.h"
#include "render/drivers/CommandLineOptions.h"
#include "render/integrators/MasterBuffer.h"
#include "sdk_client/RenderBuffer.h"
#include "scene_io/RenderQueue.h"
#include "scene_io/Settings.h"
#include "sdk/FloatBuffer.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/SceneNodeTonemapping.h"
#include "sdk/UInt8Buffer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

#include <sys/stat.h>

using namespace Veltra;

namespace
{

ArgumentParser parse(std::vector<std::string> args)
{
	args.insert(args.begin(), "veltra_console");
	return buildCommandLineOptionSyntax(args);
}

struct Rig : RenderRig
{
	Rig()
	{
		makeContext(8, 6);
		settings->save_png.set(false);
		settings->save_vli.set(false);
		settings->save_untonemapped_exr.set(false);
		settings->save_tonemapped_exr.set(false);
		settings->save_render_channels_exr.set(false);
		settings->image_save_period.set(3600);
		makeBuffers();
		{
			BufferLock lock(*render_buffer->masterBuffer);
			render_buffer->masterBuffer->setResolutionDivisor(1);
		}
		{
			Lock lock(uint8->mutex);
			uint8->image.resizeNoCopy(8, 6, 3);
			std::memset(uint8->image.getData(), 0, uint8->image.numBytes());
		}
		saver = new ImageSaver(*context, String("/s/scene.vls"), render_buffer, uint8, nullptr, settings);
	}

	Reference<RenderOutputSaver> make(RenderQueue& queue, const std::vector<std::string>& args)
	{
		return new RenderOutputSaver(saver, nullptr, settings, app_data_dir.path(), program_dir.path(), queue, parse(args));
	}

	void waitForSaves() { waitForImageSaves(*saver->api); }

	Reference<ImageSaver> saver;
};

std::vector<std::string> paths(const RenderOutputSaver& s)
{
	return { s.pngPath, s.vliPath, s.untonemappedExrPath, s.tonemappedExrPath, s.channelsExrPath };
}

std::vector<std::string> withSuffixes(const std::string& base)
{
	return { base + ".png", base + ".vli", base + "_untonemapped.exr", base + "_tonemapped.exr", base + "_channels.exr" };
}

} // namespace

TEST(RenderOutputSaver, OutputPaths)
{
	Rig rig;
	const std::string renders = rig.app_data_dir.file("renders");
	TestUtils::TempDir out;

	struct Case
	{
		std::vector<std::string> items; // output paths of the queue's items ("" none)
		size_t current;
		std::vector<std::string> args;
		std::vector<std::string> expected; // "" where the default name is expected
		std::string expected_dir; // created and reported as outputDir
	};
	const std::string a_png = out.file("r/a.png");
	const Case cases[] = {
		// The item's path, "%frame" as the index with at least five digits.
		{ { "", "", "", out.file("shots/shot_%frame") }, 3, { "-o", a_png }, withSuffixes(out.file("shots/shot_00003")), out.file("shots") },
		{ { out.file("f%frame/%frame") }, 0, {}, withSuffixes(out.file("f00000/00000")), out.file("f00000") },
		// One item without a path: the options set their paths, the others keep the defaults.
		{ { "" }, 0, { "-o", a_png, "-channels", out.file("c/ch.exr") }, { a_png, "", "", "", out.file("c/ch.exr") }, renders },
		// Several items without paths: the options set nothing.
		{ { "", "" }, 1, { "-o", a_png, "-vlio", out.file("v.vli") }, { "", "", "", "", "" }, renders },
	};
	for(const Case& c : cases)
	{
		RenderQueue queue;
		for(const std::string& p : c.items)
		{
			queue.addItem("/s/scene.vls", 0);
			queue.items.back().output_path = p;
		}
		for(size_t i = 0; i < c.current; ++i)
			queue.moveToNextItem();
		Reference<RenderOutputSaver> s = rig.make(queue, c.args);
		const std::vector<std::string> got = paths(*s);
		for(size_t i = 0; i < 5; ++i)
		{
			if(c.expected[i].empty())
			{
				// "im" + seconds since 1970 in the render directory, the same name for all five; with
				// several items queued, the item's place follows, so that no two items share it.
				EXPECT_EQ(FileUtils::getDirectory(got[i]), renders) << got[i];
				const std::string name = FileUtils::getFilename(got[i]);
				EXPECT_EQ(name.substr(0, 2), "im") << name;
				const std::string stem = name.substr(2, name.find_first_of("._") - 2);
				EXPECT_NEAR(std::stod(stem), (double)std::time(nullptr), 5.0) << name;
				const std::string place = c.items.size() > 1 ? "_0000" + std::to_string(c.current) : std::string();
				EXPECT_EQ(got[i], withSuffixes(FileUtils::join(renders, "im" + stem + place))[i]);
			}
			else
				EXPECT_EQ(got[i], c.expected[i]);
		}
		EXPECT_EQ(s->outputDir, c.expected_dir);
		EXPECT_TRUE(FileUtils::fileExists(c.expected_dir)) << c.expected_dir;
	}
	EXPECT_TRUE(FileUtils::fileExists(out.file("r"))); // the one-item case made its option's folder
	EXPECT_TRUE(FileUtils::fileExists(out.file("c")));

	// An index of six digits is not cut.
	RenderQueue big;
	for(int i = 0; i < 3; ++i)
		big.addItem("/s/scene.vls", 0);
	big.items.back().output_path = out.file("x_%frame");
	big.moveToNextItem();
	big.moveToNextItem();
	big.current_index = 123456;
	EXPECT_EQ(rig.make(big, {})->pngPath, out.file("x_123456.png"));

	// A queue file's relative output path belongs to its folder; a name ending in ".png" is the
	// picture's as written, and the other outputs take its stem.
	RenderQueue from_file;
	from_file.addItem("/s/scene.vls", 0);
	FileUtils::createDir(out.file("queues"));
	from_file.queue_path = out.file("queues/q.vlq");
	for(const char* given : { "pictures/glass.png", "pictures/glass" })
	{
		from_file.items.back().output_path = given;
		const Reference<RenderOutputSaver> s = rig.make(from_file, {});
		EXPECT_EQ(paths(*s), withSuffixes(out.file("queues/pictures/glass"))) << given;
	}
	from_file.items.back().output_path = out.file("abs/shot.PNG");
	EXPECT_EQ(rig.make(from_file, {})->pngPath, out.file("abs/shot.PNG"));
	EXPECT_EQ(rig.make(from_file, {})->vliPath, out.file("abs/shot.vli"));

	// A folder that cannot be made.
	RenderQueue one;
	one.addItem("/s/scene.vls", 0);
	FileUtils::writeEntireFile(out.file("file"), "x");
	try
	{
		rig.make(one, { "-o", out.file("file/sub/a.png") });
		ADD_FAILURE();
	}
	catch(Exception& e)
	{
		EXPECT_EQ(std::string(e.what()).rfind("Failed to create render output directory: ", 0), 0u) << e.what();
	}
}

TEST(RenderOutputSaver, SavesEnabledFormatsInOrder)
{
	Rig rig;
	TestUtils::TempDir out;
	rig.settings->save_vli.set(true);
	rig.settings->image_save_period.set(12.5);
	Reference<SceneNodeTonemapping> tonemapping = new SceneNodeTonemapping();
	rig.root->addNode(tonemapping);

	RenderQueue queue;
	queue.addItem("/s/scene.vls", 0);
	Reference<RenderOutputSaver> s = rig.make(queue, { "-o", out.file("a.png"), "-vlio", out.file("a.vli"), "-uexro", out.file("u.exr"),
		"-image_save_period", "2" });
	EXPECT_EQ(s->imageSavePeriod, 2.0);

	BufferedPrintOutput lines;
	s->saveImages(lines);
	rig.waitForSaves();
	const std::vector<std::string> expected = {
		"Saving untone-mapped EXR to '" + out.file("u.exr") + "'...",
		"Saving VLI to '" + out.file("a.vli") + "'...",
		"Saving PNG to '" + out.file("a.png") + "'...",
	};
	EXPECT_EQ(lines.lines, expected);
	EXPECT_TRUE(FileUtils::fileExists(out.file("a.png")));

	// The .vli carries the render settings and the tone mapping as scene data.
	const std::string vli = FileUtils::readEntireFile(out.file("a.vli"));
	const size_t open = vli.find("<scenedata>");
	ASSERT_NE(open, std::string::npos);
	const size_t close = vli.find("</scenedata>");
	ASSERT_NE(close, std::string::npos);
	const std::string scenedata = vli.substr(open, close - open);
	EXPECT_NE(scenedata.find("<renderer_settings>"), std::string::npos);
	EXPECT_NE(scenedata.find("<tonemapping>"), std::string::npos);
	EXPECT_LT(scenedata.find("<renderer_settings>"), scenedata.find("<tonemapping>"));

	// Successes come back as messages; no failure is stored.
	Vector<String> messages;
	rig.saver->api->getMessages(messages);
	EXPECT_EQ(messages.size(), 3u);
	EXPECT_EQ(rig.saver->getErrorString().str(), "");

	// An unwritable path: the failure is a message line, not the stored error.
	RenderQueue q2;
	q2.addItem("/s/scene.vls", 0);
	FileUtils::writeEntireFile(out.file("blocker"), "x");
	Reference<RenderOutputSaver> bad = rig.make(q2, { "-o", out.file("a2.png") });
	bad->pngPath = out.file("blocker/a.png");
	bad->saveImages(lines);
	rig.waitForSaves();
	rig.saver->api->getMessages(messages);
	ASSERT_EQ(messages.size(), 2u); // the .vli (still enabled by the settings), then the PNG
	EXPECT_EQ(messages[1].str().rfind("Failed to save PNG", 0), 0u) << messages[1].str();
	EXPECT_EQ(rig.saver->getErrorString().str(), "");
}

TEST(RenderOutputSaver, MetadataIsEmptyWithoutRootAndSavesAreSpacedByThePeriod)
{
	Rig rig;
	TestUtils::TempDir out;
	Reference<SceneNodeRenderSettings> loose = SceneNodeRenderSettings::getDefaults();
	loose->save_png.set(false);
	loose->image_save_period.set(0.05);
	RenderQueue queue;
	queue.addItem("/s/scene.vls", 0);
	Reference<RenderOutputSaver> s = new RenderOutputSaver(rig.saver, nullptr, loose, rig.app_data_dir.path(), rig.program_dir.path(), queue,
		parse({ "-vlio", out.file("m.vli") }));
	EXPECT_FALSE(s->shouldSaveImages()); // the period has not passed
	BufferedPrintOutput lines;
	s->saveImages(lines);
	EXPECT_EQ(lines.lines, std::vector<std::string>{ "Saving VLI to '" + out.file("m.vli") + "'..." });
	rig.waitForSaves();
	EXPECT_EQ(FileUtils::readEntireFile(out.file("m.vli")).find("<scenedata>"), std::string::npos);

	// Past the period, and the saver idle: due. A save still running is never due.
	while(s->saveTimer.elapsed() <= 0.05)
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	EXPECT_TRUE(s->shouldSaveImages());
	Reference<RenderOutputSaver> no_saver = new RenderOutputSaver(nullptr, nullptr, loose, rig.app_data_dir.path(), rig.program_dir.path(), queue, parse({}));
	EXPECT_FALSE(no_saver->shouldSaveImages());
}

TEST(RenderOutputSaver, DefaultDirectory)
{
	TestUtils::TempDir program_dir, app_data_dir, custom;
	EXPECT_EQ(getDefaultRenderOutputDirectory(app_data_dir.path(), program_dir.path()), app_data_dir.file("renders")); // unreadable settings

	Settings settings;
	settings.use_custom_render_directory_path = true;
	settings.render_directory_path = custom.path();
	settings.save(program_dir.file("default_settings.xml"));
	EXPECT_EQ(getDefaultRenderOutputDirectory(app_data_dir.path(), program_dir.path()), custom.path());

	createRenderOutputDirectory(""); // nothing
	createRenderOutputDirectory(custom.file("new"));
	EXPECT_TRUE(FileUtils::fileExists(custom.file("new")));
	createRenderOutputDirectory(custom.file("new")); // already there
}
