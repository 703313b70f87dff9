// Runs the built console program with a private application-data directory.

#include "core/ChildProcess.h"
#include "core/FileUtils.h"
#include "core/PlatformUtils.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace
{

std::string readFile(const std::string& path)
{
	std::ifstream f(path, std::ios::binary);
	std::stringstream s;
	s << f.rdbuf();
	return s.str();
}

void writeFile(const std::string& path, const std::string& text)
{
	std::ofstream(path, std::ios::binary) << text;
}

struct RunResult
{
	int status;
	std::string out;
	std::string err;
};

class ConsoleProgram : public testing::Test
{
protected:
	ConsoleProgram()
	:	config_env("XDG_CONFIG_HOME", tmp.file("config").c_str()),
		home_env("HOME", tmp.path().c_str())
	{}

	RunResult run(const std::vector<std::string>& args)
	{
		const std::string program = FileUtils::join(FileUtils::getDirectory(PlatformUtils::getExecutablePath()), "veltra_console");
		std::vector<std::string> argv = { program };
		argv.insert(argv.end(), args.begin(), args.end());
		ChildProcess child(program, argv);
		child.closeStdIn();
		RunResult r;
		child.readAllRemainingOutput(r.out, r.err);
		r.status = child.waitForExitCode();
		return r;
	}

	std::string logPath() const { return tmp.file("config/Veltra Renderer/log.txt"); }

	static std::string usage() { return readFile(VELTRA_SOURCE_DIR "/console/testdata/usage.txt"); }

	TestUtils::TempDir tmp;
	TestUtils::ScopedEnv config_env;
	TestUtils::ScopedEnv home_env;
};

size_t count(const std::string& text, const std::string& what)
{
	size_t n = 0;
	for(size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
		++n;
	return n;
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
	run({ "-halt" });
	const std::string first = readFile(logPath());
	EXPECT_EQ(count(first, banner), 1u);
	run({ "-t", "x" });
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

TEST_F(ConsoleProgram, CommandsAreNotBuiltYet)
{
	const RunResult c = run({ "-v" });
	EXPECT_EQ(c.status, 1);
	EXPECT_NE(c.err.find("not built yet"), std::string::npos) << c.err;
	EXPECT_NE(readFile(logPath()).find("not built yet"), std::string::npos);
}
