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

TEST_F(ConsoleProgram, SceneIsChecked)
{
	const RunResult r = run({ VELTRA_SOURCE_DIR "/examples/cornell_box.vls", "-seed", "7" });
	EXPECT_EQ(r.status, 0) << r.out << r.err;
	EXPECT_NE(r.out.find("Rendering is not available in this build yet"), std::string::npos) << r.out;
}

TEST_F(ConsoleProgram, UpperCaseVLQIsAQueue)
{
	const std::string queue = tmp.file("jobs.VLQ");
	writeFile(queue, "<?xml version=\"1.0\"?>\n<render_queue>\n"
		"  <item><scene_path>" VELTRA_SOURCE_DIR "/examples/cornell_box.vls</scene_path></item>\n"
		"  <item><scene_path>missing.vls</scene_path></item>\n"
		"  <item><scene_path>" VELTRA_SOURCE_DIR "/examples/cornell_box.vls</scene_path></item>\n"
		"</render_queue>\n");
	const RunResult r = run({ queue });
	// The middle item fails, the others still run; one failure fails the queue.
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(count(r.out, "Rendering is not available in this build yet"), 2u) << r.out << r.err;
	EXPECT_NE((r.out + r.err).find(tmp.file("missing.vls")), std::string::npos) << r.out << r.err;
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

TEST_F(ConsoleProgram, CommandsAndNetworkNodeAreNotBuiltYet)
{
	const RunResult c = run({ "-v" });
	EXPECT_EQ(c.status, 1);
	EXPECT_NE(c.err.find("not built yet"), std::string::npos) << c.err;
	EXPECT_NE(readFile(logPath()).find("not built yet"), std::string::npos);

	const RunResult n = run({ "scene.vls", "-n", "s" });
	EXPECT_EQ(n.status, 1);
	EXPECT_NE(n.err.find("not built yet"), std::string::npos) << n.err;
}
