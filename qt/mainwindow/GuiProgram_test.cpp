// The program veltra as a user starts it: the windowless roads, and a render that quits by
// itself at its halt.
#include "qt/testsupport/GuiTestUtils.h"

#include "graphics/ImageCodecs.h"
#include "scene_io/VliTestUtils.h"

#include "core/ChildProcess.h"
#include "core/FileUtils.h"
#include "core/PlatformUtils.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <unistd.h>

namespace
{

const std::string cornell_box = VELTRA_SOURCE_DIR "/examples/cornell_box.vls";

std::string programDir()
{
	return FileUtils::getDirectory(PlatformUtils::getExecutablePath());
}

std::string smallSettings(int size, double spp, const std::string& more = "")
{
	return "<auto_choose_num_threads>false</auto_choose_num_threads><num_threads>2</num_threads><width>" + std::to_string(size) +
		"</width><height>" + std::to_string(size) + "</height><halt_samples_per_pixel>" + std::to_string(spp) + "</halt_samples_per_pixel>" + more;
}

struct RunResult
{
	int status;
	std::string out;
	std::string err;
};

// With a limit, a run that is to end by itself in seconds: one still going after the (generous)
// limit waits for something, such as a box nobody answers, and is ended (SIGKILL: status 137).
RunResult runProgram(const std::string& name, const std::vector<std::string>& args, int limit_seconds = 0)
{
	const std::string program = FileUtils::join(programDir(), name);
	std::vector<std::string> argv = { program };
	argv.insert(argv.end(), args.begin(), args.end());
	ChildProcess child(program, argv);
	child.closeStdIn();
	std::mutex mutex;
	std::condition_variable ended;
	bool done = false;
	const pid_t pid = child.process_handle;
	std::thread watchdog([&] {
		std::unique_lock<std::mutex> lock(mutex);
		if(limit_seconds > 0 && !ended.wait_for(lock, std::chrono::seconds(limit_seconds), [&] { return done; }))
			::kill(pid, SIGKILL);
	});
	RunResult r;
	child.readAllRemainingOutput(r.out, r.err);
	r.status = child.waitForExitCode();
	{
		std::lock_guard<std::mutex> lock(mutex);
		done = true;
	}
	ended.notify_one();
	watchdog.join();
	return r;
}

RunResult run(const std::vector<std::string>& args)
{
	return runProgram("veltra", args);
}

// The test's working folder, for the program started from it; restored at the end.
class ScopedWorkingDir
{
public:
	explicit ScopedWorkingDir(const std::string& dir) : old(PlatformUtils::getCurrentDir()) { EXPECT_EQ(0, ::chdir(dir.c_str())); }
	~ScopedWorkingDir() { EXPECT_EQ(0, ::chdir(old.c_str())); }

private:
	std::string old;
};

// Red and green of the middle of the left and right walls.
void expectCornellWalls(const std::string& path)
{
	const Reference<Map2D> map = ImageCodecs::loadImage(programDir(), path);
	const uint64_t w = map->mapWidth(), h = map->mapHeight();
	double lr = 0, lg = 0, rr = 0, rg = 0;
	for(uint64_t y = h * 2 / 5; y < h * 3 / 5; ++y)
		for(uint64_t x = w / 20; x <= w / 8; ++x)
		{
			const Colour3f l = map->pixelColour(x, y), r = map->pixelColour(w - 1 - x, y);
			lr += l.r;
			lg += l.g;
			rr += r.r;
			rg += r.g;
		}
	EXPECT_GT(lr, 1.5 * lg) << path << ": the left wall is red";
	EXPECT_GT(rg, 1.5 * rr) << path << ": the right wall is green";
}

} // namespace

TEST(GuiProgram, WithCloseGuiOnHaltItRendersSavesAndQuitsByItself)
{
	GuiTest::TempDir tmp;
	const std::string out = tmp.file("box.png");
	const RunResult r = run({ cornell_box, "--settings", smallSettings(32, 4, "<close_gui_on_halt>true</close_gui_on_halt>"), "-o", out });
	EXPECT_EQ(0, r.status) << r.out << r.err;
	ASSERT_TRUE(FileUtils::fileExists(out)) << r.out << r.err;
	expectCornellWalls(out);
	EXPECT_NE(std::string::npos, r.out.find("Halt SPP reached, stopping...")) << r.out;
}

// The tone-mapped EXR asked for on the command line alone (no scene setting) is saved too.
TEST(GuiProgram, WithCloseGuiOnHaltTheToneMappedEXROfTheCommandLineIsSaved)
{
	GuiTest::TempDir tmp;
	const std::string exr = tmp.file("box_tonemapped.exr");
	const RunResult r = run({ cornell_box, "--settings", smallSettings(16, 2, "<close_gui_on_halt>true</close_gui_on_halt>"), "-texro", exr });
	EXPECT_EQ(0, r.status) << r.out << r.err;
	ASSERT_TRUE(FileUtils::fileExists(exr)) << r.out << r.err;
	EXPECT_FALSE(FileUtils::readEntireFile(exr).empty());
}

// The asked-for file cannot be written: the program says so on standard error, keeps the render
// where the console keeps it and ends with status 1 rather than quitting as if all went well.
TEST(GuiProgram, WithCloseGuiOnHaltAFailedSaveKeepsTheRenderAndFails)
{
	GuiTest::TempDir tmp;
	const TestUtils::ScopedEnv config("XDG_CONFIG_HOME", tmp.file("config").c_str());
	const std::string out = tmp.file("box.png");
	FileUtils::writeEntireFile(out, std::string("earlier picture"));
	FileUtils::createDir(out + "_temp"); // the PNG cannot be written under its temporary name
	const RunResult r = run({ cornell_box, "--settings", smallSettings(16, 2, "<close_gui_on_halt>true</close_gui_on_halt>"), "-o", out });
	EXPECT_EQ(1, r.status) << r.out << r.err;
	EXPECT_NE(std::string::npos, r.err.find("Failed to save PNG")) << r.err;
	const std::string kept = keptRenderPath(r.err);
	ASSERT_NE("", kept) << r.err;
	EXPECT_EQ(FileUtils::getDirectory(kept), tmp.file("config/Veltra Renderer/renders"));
	EXPECT_GE(Vli(kept).info.num_samples, 2.0 * 16 * 16);
	EXPECT_EQ(FileUtils::readEntireFile(out), "earlier picture");
}

// The output folder is made when it alone is missing; two missing levels are refused. The
// console program and this one hold the same rule. A run meant to quit by itself waits for
// nobody then: the reason is on standard error, the render goes on to its halt and is kept as a
// .vli in the renders folder, and the program ends with status 1.
TEST(GuiProgram, WithCloseGuiOnHaltAnOutputFolderThatCannotBeMadeKeepsTheRenderAndFails)
{
	GuiTest::TempDir tmp;
	const TestUtils::ScopedEnv config("XDG_CONFIG_HOME", tmp.file("config").c_str());
	const std::string close = smallSettings(16, 2, "<close_gui_on_halt>true</close_gui_on_halt>");

	for(const char* program : { "veltra", "veltra_console" })
	{
		SCOPED_TRACE(program);
		const std::string one_level = tmp.file(std::string(program) + "_new/box.png");
		const RunResult made = runProgram(program, { cornell_box, "--settings", close, "-o", one_level }, 300);
		EXPECT_EQ(0, made.status) << made.out << made.err;
		EXPECT_TRUE(FileUtils::fileExists(one_level)) << made.out << made.err;
	}
	const RunResult console = runProgram("veltra_console", { cornell_box, "--settings", close, "-o", tmp.file("nodir/sub/box.png") }, 300);
	EXPECT_EQ(1, console.status) << console.out << console.err;
	EXPECT_NE(std::string::npos, console.err.find("Failed to create render output directory: ")) << console.err;

	const std::string out = tmp.file("nodir/sub/box.png");
	const RunResult r = runProgram("veltra", { cornell_box, "--settings", close, "-o", out }, 300);
	EXPECT_EQ(1, r.status) << r.out << r.err;
	EXPECT_NE(std::string::npos, r.err.find("Error: Failed to create render output directory: ")) << r.err;
	const std::string kept = keptRenderPath(r.err);
	ASSERT_NE("", kept) << r.out << r.err;
	EXPECT_EQ(FileUtils::getDirectory(kept), tmp.file("config/Veltra Renderer/renders"));
	EXPECT_GE(Vli(kept).info.num_samples, 2.0 * 16 * 16);
	EXPECT_FALSE(FileUtils::fileExists(tmp.file("nodir")));
}

// A command line that cannot be read ends a run without a window, or one meant to quit by
// itself, with the reason on standard error and status 1: no box waits for a click.
TEST(GuiProgram, AnUnattendedRunWithABadCommandLineEndsWithItsError)
{
	const std::vector<std::string> unattended[] = {
		{ "--noninteractive", cornell_box, "-haltspp" },
		{ cornell_box, "--settings", "<close_gui_on_halt>true</close_gui_on_halt>", "-haltspp" },
	};
	for(const std::vector<std::string>& args : unattended)
	{
		SCOPED_TRACE(args[0]);
		const RunResult r = runProgram("veltra", args, 300);
		EXPECT_EQ(1, r.status) << r.out << r.err;
		EXPECT_NE(std::string::npos, r.err.find("Failed to find expected token following '-haltspp'")) << r.err;
	}
}

// An OpenCL render (PoCL's CPU device where there is no other) started with empty kernel caches,
// the program's and the OpenCL runtime's, halted by its second preview pass: the picture the
// halt saves is the one on view then, and it is the scene at the image's own size, not memory
// the render has not written or a buffer read with another row length: the walls where they
// are, and light in the top and the bottom half.
TEST(GuiProgram, TheFirstPicturesOfAnOpenCLRenderAreTheScene)
{
	GuiTest::TempDir tmp;
	FileUtils::createDir(tmp.file("pocl"));
	const TestUtils::ScopedEnv kernel_cache("POCL_CACHE_DIR", tmp.file("pocl").c_str());
	const TestUtils::ScopedEnv config("XDG_CONFIG_HOME", tmp.file("config").c_str());
	const TestUtils::ScopedEnv cache("XDG_CACHE_HOME", tmp.file("cache").c_str());
	const std::string out = tmp.file("first.png");
	const int size = 128;
	const RunResult r = run({ cornell_box, "--settings",
		smallSettings(size, 0.2, "<gpu>true</gpu><denoise>false</denoise><close_gui_on_halt>true</close_gui_on_halt>"), "-o", out });
	if((r.out + r.err).find("OpenCL could not be initialised.") != std::string::npos)
		GTEST_SKIP() << "no OpenCL on this machine";
	ASSERT_EQ(0, r.status) << r.out << r.err;
	ASSERT_TRUE(FileUtils::fileExists(out)) << r.out << r.err;
	expectCornellWalls(out);

	const Reference<Map2D> map = ImageCodecs::loadImage(programDir(), out);
	ASSERT_EQ((uint64_t)size, map->mapWidth());
	ASSERT_EQ((uint64_t)size, map->mapHeight());
	double top = 0, bottom = 0;
	for(uint64_t y = 0; y < (uint64_t)size; ++y)
		for(uint64_t x = 0; x < (uint64_t)size; ++x)
		{
			const Colour3f c = map->pixelColour(x, y);
			(y < (uint64_t)size / 2 ? top : bottom) += c.r + c.g + c.b;
		}
	EXPECT_GT(bottom, 0.3 * top) << "the lower half is lit too";
	EXPECT_GT(top, 0.3 * bottom) << "the upper half is lit too";
}


TEST(GuiProgram, NoninteractiveRendersWithoutADisplay)
{
	GuiTest::TempDir tmp;
	const TestUtils::ScopedEnv no_platform("QT_QPA_PLATFORM", nullptr);
	const TestUtils::ScopedEnv no_display("DISPLAY", nullptr);
	const TestUtils::ScopedEnv no_wayland("WAYLAND_DISPLAY", nullptr);
	const std::string out = tmp.file("box.png");
	const RunResult r = run({ "--noninteractive", cornell_box, "--settings", smallSettings(24, 2), "-o", out });
	EXPECT_EQ(0, r.status) << r.out << r.err;
	EXPECT_TRUE(FileUtils::fileExists(out)) << r.out << r.err;

	// A malformed scene fails with its file and line, as the console program says it.
	const std::string bad = tmp.file("bad.vls");
	std::ofstream(bad, std::ios::binary) << "<?xml version=\"1.0\"?>\n<scene>\n\t<camera>\n</scene>\n";
	const RunResult b = run({ "--noninteractive", bad, "-o", tmp.file("bad.png") });
	EXPECT_EQ(1, b.status) << b.out << b.err;
	EXPECT_NE(std::string::npos, b.err.find(bad)) << b.err;
	EXPECT_NE(std::string::npos, b.err.find("line")) << b.err;
	EXPECT_FALSE(FileUtils::fileExists(tmp.file("bad.png")));
}

TEST(GuiProgram, TestOptionsEndWithStatusOne)
{
	const TestUtils::ScopedEnv no_platform("QT_QPA_PLATFORM", nullptr);
	const TestUtils::ScopedEnv no_display("DISPLAY", nullptr);
	const RunResult t = run({ "--test" });
	EXPECT_EQ(1, t.status) << t.out << t.err;
	EXPECT_NE(std::string::npos, t.out.find("BUILD_TESTS is not enabled, tests cannot be run.")) << t.out;
	// "--test" wins over network-node mode.
	EXPECT_EQ(1, run({ "--test", "-n", "s" }).status);
}

// As the README starts it: the scene and the picture named relative to the folder the program
// is started in, though the program works in its own.
TEST(GuiProgram, CommandLinePathsAreReadFromTheStartFolder)
{
	GuiTest::TempDir tmp;
	FileUtils::copyFile(cornell_box, tmp.file("box.vls"));
	const ScopedWorkingDir in_tmp(tmp.path());
	const RunResult r = run({ "box.vls", "--settings", smallSettings(32, 4, "<close_gui_on_halt>true</close_gui_on_halt>"), "-o", "box.png" });
	EXPECT_EQ(0, r.status) << r.out << r.err;
	ASSERT_TRUE(FileUtils::fileExists(tmp.file("box.png"))) << r.out << r.err;
	expectCornellWalls(tmp.file("box.png"));
}

// A run that was to save a picture and quit by itself never waits for somebody to answer a
// box: a scene that cannot be read ends it at once, with the error and status 1.
TEST(GuiProgram, AScriptedRunOfASceneThatFailsEndsWithItsError)
{
	GuiTest::TempDir tmp;
	const std::string bad = tmp.file("bad.vls");
	std::ofstream(bad, std::ios::binary) << "<?xml version=\"1.0\"?>\n<scene>\n\t<camera>\n</scene>\n";
	const std::string close = "<close_gui_on_halt>true</close_gui_on_halt>";
	const struct { std::string scene; std::string expected; } cases[] = {
		{ bad, "line 4" },
		{ tmp.file("absent.vls"), "Failed to open file '" + tmp.file("absent.vls") + "'" },
	};
	for(const auto& c : cases)
	{
		const RunResult r = run({ c.scene, "--settings", close, "-o", tmp.file("out.png") });
		EXPECT_EQ(1, r.status) << c.scene << r.out << r.err;
		EXPECT_NE(std::string::npos, r.err.find(c.expected)) << r.err;
		EXPECT_FALSE(FileUtils::fileExists(tmp.file("out.png")));
	}
}

// A queue that renders on its own and closes the program at its end: a last item that cannot be
// read ends the program all the same, with status 1, after the items before it rendered.
TEST(GuiProgram, AFailingLastItemOfAnAutomaticQueueEndsTheProgram)
{
	GuiTest::TempDir tmp;
	const std::string bad = tmp.file("bad.vls");
	std::ofstream(bad, std::ios::binary) << "<?xml version=\"1.0\"?>\n<scene>\n\t<camera>\n</scene>\n";
	const std::string queue = tmp.file("q.vlq");
	std::ofstream(queue, std::ios::binary) << "<render_queue><item><scene_path>" << cornell_box << "</scene_path></item><item><scene_path>" << bad
										   << "</scene_path></item></render_queue>";
	const RunResult r = run({ queue, "--settings", smallSettings(16, 2, "<close_gui_on_halt>true</close_gui_on_halt>") });
	EXPECT_EQ(1, r.status) << r.out << r.err;
	EXPECT_NE(std::string::npos, r.out.find("Halt SPP reached, stopping...")) << r.out;
	EXPECT_NE(std::string::npos, r.err.find("line 4")) << r.err;
}

TEST(GuiProgram, HelpPrintsTheOptionsWithoutAWindow)
{
	const TestUtils::ScopedEnv no_platform("QT_QPA_PLATFORM", nullptr);
	const TestUtils::ScopedEnv no_display("DISPLAY", nullptr);
	for(const char* help : { "--help", "-help" })
	{
		const RunResult r = run({ help });
		EXPECT_EQ(0, r.status) << r.out << r.err;
		EXPECT_NE(std::string::npos, r.out.find("------------Usage:------------")) << r.out;
		EXPECT_NE(std::string::npos, r.out.find("-haltspp N")) << r.out;
	}
}
