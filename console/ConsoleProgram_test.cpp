// Runs the built console program with a private application-data directory.

#include "scene_io/VliFile.h"
#include "graphics/RenderChannels.h"
#include "core/ChildProcess.h"
#include "core/FileUtils.h"
#include "core/PlatformUtils.h"
#include "core/TestUtils.h"
#include "console/ConsoleTestUtils.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace
{

// Also true for a link whose target is gone.
bool existsOrLinks(const std::string& path)
{
	struct stat st;
	return lstat(path.c_str(), &st) == 0;
}

const std::string banner = ":  =============================Veltra Started=======================================\n";

} // namespace

TEST_F(ConsoleProgram, ProgramNameAlonePrintsUsage)
{
	const RunResult r = run({});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, usage());
	EXPECT_EQ(r.err, "");
	EXPECT_FALSE(FileUtils::fileExists(logPath()));
}

TEST_F(ConsoleProgram, ParseErrorPrintsErrorVersionAndUsage)
{
	const RunResult r = run({ "a.vls", "b.vls" });
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, "Error parsing arguments: Unknown option 'b.vls'\n");
	EXPECT_EQ(r.out, "Veltra Renderer v5.0.0, Linux x86-64 build.\n" + usage());

	const RunResult n = run({ "-n", "x" });
	EXPECT_EQ(n.status, 1);
	EXPECT_EQ(n.err, "Error parsing arguments: -n value must be one of 's', 'm', 'wm'.\n");
}

TEST_F(ConsoleProgram, EachRunAppendsABanner)
{
	run({ "-v" });
	const std::string first = readFile(logPath());
	EXPECT_EQ(count(first, banner), 1u);
	run({ "--gpu_perf_test" });
	const std::string both = readFile(logPath());
	EXPECT_EQ(count(both, banner), 2u);
	EXPECT_EQ(both.substr(0, first.size()), first);
	// Each entry starts with the asctime text, e.g. "Thu Dec 17 12:09:03 2026".
	EXPECT_EQ(both.find(banner), 24u) << both;
}

TEST_F(ConsoleProgram, TestOptionReportsAndFails)
{
	const RunResult r = run({ "--test", "-seed", "3" });
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.out, "BUILD_TESTS is not enabled, tests cannot be run.\n");
}

// Scenes that cannot be read: the file, the line when there is one and what is wrong, status 1,
// and nothing written where the images would go.
TEST_F(ConsoleProgram, BadScenesFailBeforeAnythingIsWritten)
{
	struct Case { const char* name; std::string text; std::vector<std::string> expected; };
	const Case cases[] = {
		{ "missing.vls", "", { "No such file" } },
		{ "malformed.vls", "<scene>\n  <renderer_settings>\n</scene>\n", { "XML syntax error", "line 3" } },
		{ "width.vls", "<scene>\n<renderer_settings>\n<width>x</width>\n</renderer_settings>\n</scene>\n", { "width", "line 3" } },
		{ "material.vls", "<scene>\n<material>\n<uid>4</uid>\n<name>m</name>\n<diffuse><albedo><constant><rgb><rgb>1 x 1</rgb></rgb></constant></albedo></diffuse>\n</material>\n</scene>\n",
			{ "3-vector", "'1 x 1'", "line 5" } },
		{ "model.vls", "<scene>\n<model2>\n<uid>5</uid>\n<geometry_uid>77</geometry_uid>\n</model2>\n</scene>\n", { "UID 77" } },
	};
	for(const Case& c : cases)
	{
		const std::string scene = tmp.file(c.name);
		if(!c.text.empty())
			writeFile(scene, c.text);
		const RunResult r = run({ scene, "-o", tmp.file("out/a.png"), "-vlio", tmp.file("out/a.vli") });
		EXPECT_EQ(r.status, 1) << c.name;
		EXPECT_EQ(r.err.rfind("Error while loading scene: ", 0), 0u) << c.name << ": " << r.err;
		EXPECT_NE(r.err.find(scene), std::string::npos) << r.err;
		for(const std::string& e : c.expected)
			EXPECT_NE(r.err.find(e), std::string::npos) << c.name << ": '" << e << "' in " << r.err;
		EXPECT_FALSE(FileUtils::fileExists(tmp.file("out"))) << c.name;
	}
}

TEST_F(ConsoleProgram, UpperCaseVLQIsAQueue)
{
	const std::string queue = tmp.file("jobs.VLQ");
	writeFile(tmp.file("bad.vls"), "<scene>\n<renderer_settings>\n<width>x</width>\n</renderer_settings>\n</scene>\n");
	writeFile(queue, "<?xml version=\"1.0\"?>\n<render_queue>\n"
		"  <item><scene_path>bad.vls</scene_path></item>\n"
		"  <item><scene_path>missing.vls</scene_path></item>\n"
		"  <item><scene_path>bad.vls</scene_path></item>\n"
		"</render_queue>\n");
	const RunResult r = run({ queue });
	// Every item is tried; one failure fails the queue.
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(count(r.err, "Error while loading scene: "), 3u) << r.out << r.err;
	EXPECT_EQ(count(r.err, tmp.file("bad.vls")), 2u) << r.err;
	EXPECT_NE(r.err.find(tmp.file("missing.vls")), std::string::npos) << r.out << r.err;
}

TEST_F(ConsoleProgram, BadQueuesFailWithThePrefixedText)
{
	const std::string prefix = "Error while parsing render queue file : ";

	const std::string malformed = tmp.file("malformed.vlq");
	writeFile(malformed, "<render_queue>\n  <item>\n    <scene_path>a.vls</scene_path>\n</render_queue>\n");
	const RunResult m = run({ malformed });
	EXPECT_EQ(m.status, 1);
	EXPECT_EQ(m.err.rfind(prefix, 0), 0u) << m.err;
	EXPECT_NE(m.err.find(malformed), std::string::npos) << m.err;
	EXPECT_NE(m.err.find("Line 4"), std::string::npos) << m.err;

	const std::string no_path = tmp.file("nopath.vlq");
	writeFile(no_path, "<render_queue>\n  <item>\n    <seed>4</seed>\n  </item>\n</render_queue>\n");
	const RunResult n = run({ no_path });
	EXPECT_EQ(n.status, 1);
	EXPECT_EQ(n.err.rfind(prefix, 0), 0u) << n.err;
	EXPECT_NE(n.err.find("scene_path"), std::string::npos) << n.err;
	EXPECT_NE(n.err.find("line 2"), std::string::npos) << n.err;
	EXPECT_EQ(n.out, "");
}

TEST_F(ConsoleProgram, NonASCIIPathBytesAreKept)
{
	// UTF-8 accented letters and a byte that is no UTF-8 at all.
	const std::string name = "sc\xC3\xA8ne_\xE2\x82\xAC_\xFF.vlq";
	const RunResult r = run({ tmp.file(name) });
	EXPECT_EQ(r.status, 1);
	EXPECT_NE(r.err.find(tmp.file(name)), std::string::npos) << r.err;
}

// A render node whose settings cannot be read ends at once with status 1, saying why.
TEST_F(ConsoleProgram, NetworkNodeEndsOnUnreadableSettings)
{
	FileUtils::createDirsForPath(tmp.file("config/Veltra Renderer/settings.xml"));
	writeFile(tmp.file("config/Veltra Renderer/settings.xml"), "<not_settings></not_settings>\n");
	const RunResult n = run({ "-n", "s", "-h", "127.0.0.1:1" });
	EXPECT_EQ(n.status, 1) << n.out << n.err;
	EXPECT_NE(n.out.find("Error parsing settings: "), std::string::npos) << n.out << n.err;
	EXPECT_EQ(n.out.find("Attempting to connect"), std::string::npos) << n.out;
}

// Each tool command with its outputs and exit status.
TEST_F(ConsoleProgram, ToolCommands)
{
	const std::string version = "Veltra Renderer v5.0.0, Linux x86-64 build.\n";
	struct Case
	{
		std::vector<std::string> args;
		int status;
		std::string out;
		std::string err;
	};
	const Case cases[] = {
		{ { "-v" }, 0, version, "" },
		{ { "-v", "--tonemap", "a.vls", "b.vli", "c.png" }, 0, version, "" },
		{ { "--thread_priority", "Normal", "--gpu_perf_test" }, 1, "", "Unknown priority 'Normal'.\n" },
		{ { "--thread_priority", "belownormal", "--benchmark", "1" }, 0, "Veltra has to be compiled with BUILD_TESTS to run this test.\n", "" },
		{ { "--benchmark", "1" }, 0, "Veltra has to be compiled with BUILD_TESTS to run this test.\n", "" },
		{ { "--gpu_perf_test" }, 1, "GPU performance tests have been removed.\n", "" },
		{ { "--merge_vli", tmp.file("missing.txt"), tmp.file("out.vli") }, 1, "", "Failed to open file '" + tmp.file("missing.txt") + "' for reading.\n" },
	};
	for(const Case& c : cases)
	{
		const RunResult r = run(c.args);
		EXPECT_EQ(r.status, c.status) << c.args[0];
		EXPECT_EQ(r.out, c.out) << c.args[0];
		EXPECT_EQ(r.err, c.err) << c.args[0];
	}

	// A scene path beside a tool command renders nothing: the command runs, says that the path is
	// ignored and ends (it once printed "Stopped." and never ended).
	const struct { std::vector<std::string> args; int status; std::string out_start; } beside[] = {
		{ { "scene.vls", "--clear_cache" }, 0, "Cache cleared.\n" },
		{ { "--clear_cache", "scene.vls" }, 0, "Cache cleared.\n" },
		{ { "scene.vls", "--merge_vli", tmp.file("missing.txt"), tmp.file("out.vli") }, 1, "" },
		{ { "scene.vls", "--tonemap", "a.vls", "b.vli", tmp.file("c.png") }, 1, "" },
	};
	for(const auto& c : beside)
	{
		const std::string command = c.args[0] == "scene.vls" ? c.args[1] : c.args[0];
		SCOPED_TRACE(command);
		const RunResult r = runEndingAfter(c.args, 120);
		EXPECT_EQ(r.status, c.status) << r.out << r.err;
		EXPECT_EQ(r.out.rfind(c.out_start, 0), 0u) << r.out;
		EXPECT_EQ(r.out.find("Stopped."), std::string::npos) << r.out;
		EXPECT_EQ(r.err.rfind("Warning: " + command + " is a command of its own; the scene path 'scene.vls' beside it is ignored.\n", 0), 0u) << r.err;
	}

	// The tone-map tool's failure: its message after "ERROR: " on standard error, status 1.
	const RunResult tonemap = run({ "--tonemap", "a.vls", "b.vli", "c.png" });
	EXPECT_EQ(tonemap.status, 1);
	EXPECT_NE(tonemap.err.find("ERROR: Error while trying to read veltra image (VLI) from 'b.vli': Error while reading VLI from file: "),
		std::string::npos) << tonemap.err;
	EXPECT_EQ(tonemap.out.find("ERROR"), std::string::npos) << tonemap.out;

	// Converting sky data without the generator's raw files fails at the first one and writes
	// nothing (generation itself is tested at small sample counts beside the tools).
	const RunResult convert = run({ "--convert_sky" });
	EXPECT_EQ(convert.status, 1);
	EXPECT_EQ(convert.out, "");
	EXPECT_NE(convert.err.find("skydata_0.raw_sky_data"), std::string::npos) << convert.err;

	// Normal priority after the default below normal is refused to an ordinary process and
	// reported; the command goes on.
	const RunResult normal = run({ "--thread_priority", "normal", "--benchmark", "1" });
	EXPECT_EQ(normal.status, 0);
	EXPECT_NE(normal.out.find("Veltra has to be compiled with BUILD_TESTS to run this test.\n"), std::string::npos);

	// The device list: PoCL or whatever platform is installed; a missing library fails the command.
	const RunResult gpu = run({ "--gpu_info" });
	EXPECT_EQ(gpu.out.rfind("OpenCL info:\n------------\n\n", 0), 0u) << gpu.out;
	if(gpu.status == 0)
	{
		// The report of the loaded library, every platform and every device.
		EXPECT_EQ(gpu.out.rfind("OpenCL info:\n------------\n\nSuccessfully loaded OpenCL functions from libOpenCL.so", 0), 0u) << gpu.out;
		EXPECT_NE(gpu.out.find("\nOpenCL dynamic lib path: /"), std::string::npos) << gpu.out;
		const std::string rule(28, '=');
		EXPECT_NE(gpu.out.find("\n\n" + rule + "Platform " + rule + "\n"), std::string::npos) << gpu.out;
		EXPECT_NE(gpu.out.find("\n----------- Device 0 -----------\n"), std::string::npos) << gpu.out;
		EXPECT_NE(gpu.out.find(" MHz\ndevice_global_mem_size: "), std::string::npos) << gpu.out;
		if(gpu.out.find("\nplatform_name: Portable Computing Language\n") != std::string::npos)
		{
			EXPECT_NE(gpu.out.find("\ndevice_type: CL_DEVICE_TYPE_CPU\n"), std::string::npos) << gpu.out;
		}
	}
	else
	{
		EXPECT_NE(gpu.err, "");
	}
}

TEST_F(ConsoleProgram, MergeVliSumsTheListedFiles)
{
	std::vector<float> expected;
	std::string list = "\n";
	for(int i = 0; i < 3; ++i)
	{
		RenderChannels rc;
		RenderChannelInfo info;
		rc.buildLayout(info, 1, { "Layer 0" }, false);
		rc.width = 6;
		rc.height = 4;
		rc.frontData.resizeNoCopy(rc.numFloats());
		for(size_t k = 0; k < rc.frontData.size(); ++k)
			rc.frontData[k] = (float)(i + 1) + 0.25f * (float)k;
		const std::string path = tmp.file("part" + std::to_string(i) + ".vli");
		VliFile::write(rc, 10.0 * (i + 1), 6, 4, 1, path, 1.0, 3, "scene.vls", "");
		if(expected.empty())
			expected.assign(rc.frontData.begin(), rc.frontData.end());
		else
			for(size_t k = 0; k < expected.size(); ++k)
				expected[k] += rc.frontData[k];
		list += path + "\n\n";
	}
	writeFile(tmp.file("list.txt"), list);

	// Into a folder not there yet: it is made, as a render makes the folder of its output.
	const RunResult r = run({ "--merge_vli", tmp.file("list.txt"), tmp.file("new folder/merged.vli") });
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.out, "Merging VLI files listed in '" + tmp.file("list.txt") + "'.\n");

	RenderChannels merged;
	VliFileInfo info;
	VliFile::read(tmp.file("new folder/merged.vli"), merged, info);
	EXPECT_EQ(info.num_samples, 60.0);
	ASSERT_EQ(merged.frontData.size(), expected.size());
	for(size_t k = 0; k < expected.size(); ++k)
		EXPECT_EQ(merged.frontData[k], expected[k]) << k;
}

// The five cache trees go; other files of the custom cache directory and whatever a linked
// tree points to stay.
TEST_F(ConsoleProgram, ClearCacheKeepsOtherFilesAndLinkTargets)
{
	const std::string cache = tmp.file("my cache");
	FileUtils::createDirsForPath(FileUtils::join(cache, "tree_cache/a/b.bin"));
	writeFile(FileUtils::join(cache, "tree_cache/a/b.bin"), "x");
	FileUtils::createDir(FileUtils::join(cache, "program_cache"));
	writeFile(FileUtils::join(cache, "keep.txt"), "keep");
	FileUtils::createDir(FileUtils::join(cache, "unrelated"));
	const std::string outside = tmp.file("outside");
	FileUtils::createDir(outside);
	writeFile(FileUtils::join(outside, "precious.txt"), "p");
	ASSERT_EQ(symlink(outside.c_str(), FileUtils::join(cache, "app_diffr_cache").c_str()), 0);

	FileUtils::createDirsForPath(tmp.file("config/Veltra Renderer/settings.xml"));
	writeFile(tmp.file("config/Veltra Renderer/settings.xml"), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<settings>\n"
		"  <use_custom_cache_directory_path>true</use_custom_cache_directory_path>\n"
		"  <cache_directory_path>" + cache + "</cache_directory_path>\n</settings>\n");

	const RunResult r = run({ "--clear_cache" });
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.out, "Cache cleared.\n");
	EXPECT_EQ(r.err, "");
	for(const char* gone : { "tree_cache", "program_cache", "app_diffr_cache" })
		EXPECT_FALSE(existsOrLinks(FileUtils::join(cache, gone))) << gone;
	EXPECT_TRUE(FileUtils::fileExists(FileUtils::join(cache, "keep.txt")));
	EXPECT_TRUE(FileUtils::fileExists(FileUtils::join(cache, "unrelated")));
	EXPECT_EQ(readFile(FileUtils::join(outside, "precious.txt")), "p");
}
