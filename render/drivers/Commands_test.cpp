#include "render/drivers/Commands.h"

#include "render/drivers/CommandLineOptions.h"
#include "render/drivers/DriverTestUtils.h"
#include "render/spectral/SharedDataCache.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <fstream>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{

struct CommandRun
{
	int status;
	std::string out;
	std::string err;
};

CommandRun run(std::vector<std::string> args, DriverTest::RecordingSink& sink)
{
	args.insert(args.begin(), "veltra");
	const ArgumentParser options = buildCommandLineOptionSyntax(args);
	ThreadSafeQueue<ThreadMessageRef> queue;
	testing::internal::CaptureStdout();
	testing::internal::CaptureStderr();
	CommandRun r;
	r.status = runCommand(options, "/nonexistent", "/nonexistent", nullptr, nullptr, &queue, &sink, nullptr);
	r.err = testing::internal::GetCapturedStderr();
	r.out = testing::internal::GetCapturedStdout();
	return r;
}

int threadNice()
{
	errno = 0;
	return getpriority(PRIO_PROCESS, (id_t)syscall(SYS_gettid));
}

} // namespace


// The priority is set by every command past the tone-map tool, below normal unless asked; an
// unknown name stops the command; a refused change is reported and the command goes on.
TEST(Commands, ProcessPriority)
{
	DriverTest::RecordingSink sink;
	const int start_nice = threadNice();

	CommandRun r = run({ "--thread_priority", "Normal", "--benchmark", "1" }, sink);
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, "Unknown priority 'Normal'.\n");
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(threadNice(), start_nice);

	r = run({ "-v", "--thread_priority", "bad" }, sink); // the version comes first
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");

	r = run({ "--benchmark", "1" }, sink);
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, "Veltra has to be compiled with BUILD_TESTS to run this test.\n");
	EXPECT_EQ(threadNice(), 10);

	r = run({ "--thread_priority", "belownormal", "--benchmark", "1" }, sink);
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(threadNice(), 10);

	// Going back needs privileges an ordinary process lacks.
	r = run({ "--thread_priority", "normal", "--benchmark", "1" }, sink);
	EXPECT_EQ(r.status, 0);
	if(threadNice() != 0)
	{
		EXPECT_EQ(r.out.rfind("ERROR: SetPriorityClass failed: ", 0), 0u) << r.out;
	}
	EXPECT_NE(r.out.find("Veltra has to be compiled with BUILD_TESTS to run this test.\n"), std::string::npos);
	EXPECT_TRUE(sink.messages.empty());
}

// A network value the parser let through (it is set after parsing) fails as a parse error:
// usage on standard output, the reason to the sink.
TEST(Commands, ParseErrorsPrintUsageAndPostTheReason)
{
	DriverTest::RecordingSink sink;
	ArgumentParser options = buildCommandLineOptionSyntax({ "veltra", "-n", "m" });
	options.setArgStringValue("-n", "x");
	ThreadSafeQueue<ThreadMessageRef> queue;
	testing::internal::CaptureStdout();
	const int status = runCommand(options, "/nonexistent", "/nonexistent", nullptr, nullptr, &queue, &sink, nullptr);
	const std::string out = testing::internal::GetCapturedStdout();
	EXPECT_EQ(status, 1);
	EXPECT_EQ(out, usageText());
	ASSERT_EQ(sink.ofType<ErrorMessage>().size(), 1u);
	EXPECT_EQ(sink.ofType<ErrorMessage>()[0]->msg, "ArgumentParserExcep: -n value must be one of 's', 'm', 'wm'.");

}

// A render node whose settings cannot be read says so and ends at once, starting nothing.
TEST(Commands, RenderNodeWithBadSettingsEndsAtOnce)
{
	TestUtils::TempDir program, app_data;
	{
		std::ofstream(program.file("default_settings.xml")) << "<settings></settings>\n";
		std::ofstream(app_data.file("settings.xml")) << "<not_settings></not_settings>\n";
	}
	DriverTest::RecordingSink sink;
	const ArgumentParser options = buildCommandLineOptionSyntax({ "veltra", "-n", "s", "-h", "127.0.0.1:1" });
	ThreadSafeQueue<ThreadMessageRef> queue;
	const int status = runCommand(options, program.path(), app_data.path(), nullptr, nullptr, &queue, &sink, nullptr);
	EXPECT_EQ(status, 1);
	const std::vector<std::string> log = sink.log();
	ASSERT_EQ(log.size(), 2u);
	EXPECT_EQ(log[1].rfind("Error parsing settings: ", 0), 0u) << log[1];
	EXPECT_NE(log[1].find("settings"), std::string::npos);
	EXPECT_EQ(log[1].back(), '\n');
	for(const std::string& line : log)
		EXPECT_EQ(line.find("Attempting to connect"), std::string::npos) << line;
	EXPECT_TRUE(sink.ofType<ErrorMessage>().empty());
}
