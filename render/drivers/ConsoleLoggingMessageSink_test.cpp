/*
 * Feeds messages straight to the sink and compares the captured standard streams with a string
 * stream that serves as its log. The first test mixes message types and line ends; untimedLines
 * strips the timestamps so that the log compares without regard to the clock. The second hands the
 * sink a log that refuses writes.
 */
#include "render/drivers/ConsoleLoggingMessageSink.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

namespace
{

class OtherMessage : public ThreadMessage {};

// The log's lines without their timestamps; checks that each has one.
std::vector<std::string> untimedLines(const std::string& log)
{
	std::vector<std::string> lines;
	std::istringstream in(log);
	for(std::string line; std::getline(in, line);)
	{
		// The first match ends the timestamp, since the colons inside 12:09:03 are followed by
		// digits; for the sample stamp below, 24 characters long, sep is 24.
		const size_t sep = line.find(":  ");
		EXPECT_NE(sep, std::string::npos) << line;
		EXPECT_GE(sep, 20u) << line; // "Thu Dec 17 12:09:03 2026"
		lines.push_back(sep == std::string::npos ? line : line.substr(sep + 3));
	}
	return lines;
}

} // namespace

TEST(ConsoleLoggingMessageSink, LogToStdoutErrorsToStderrBothIntoTheLog)
{
	std::ostringstream log;
	ConsoleLoggingMessageSink sink(log);

	testing::internal::CaptureStdout();
	testing::internal::CaptureStderr();
	sink.handleMessage(new LogMessage("Loading scene...\n"));
	sink.handleMessage(new ErrorMessage(Veltra::Exception("Scene failed\n")));
	sink.handleMessage(new LogMessage("no line end"));
	sink.handleMessage(new OtherMessage());
	sink.handleMessage(new KillThreadMessage());
	sink.handleMessage(new ErrorMessage(Veltra::Exception("Unpack failed: no file 'a.pvls'.")));
	sink.handleMessage(new LogMessage("\n"));
	// The sink flushes stderr itself but not stdout, whose text may still sit in the stdio buffer.
	std::fflush(stdout);
	const std::string out = testing::internal::GetCapturedStdout();
	const std::string err = testing::internal::GetCapturedStderr();

	// A text without a line end is given one, on the console and in the log.
	EXPECT_EQ(out, "Loading scene...\nno line end\n\n");
	EXPECT_EQ(err, "Scene failed\nUnpack failed: no file 'a.pvls'.\n");
	const std::vector<std::string> lines = untimedLines(log.str());
	// Seven messages give five lines: OtherMessage and KillThreadMessage match neither type the
	// sink tests for.
	ASSERT_EQ(lines.size(), 5u);
	EXPECT_EQ(lines[0], "Loading scene...");
	EXPECT_EQ(lines[1], "Scene failed");
	EXPECT_EQ(lines[2], "no line end");
	EXPECT_EQ(lines[3], "Unpack failed: no file 'a.pvls'.");
	EXPECT_EQ(lines[4], "");
}

TEST(ConsoleLoggingMessageSink, FailedLogStillPrints)
{
	std::ostringstream log;
	// With badbit set, insertions into the log write nothing.
	log.setstate(std::ios::badbit);
	ConsoleLoggingMessageSink sink(log);
	testing::internal::CaptureStderr();
	sink.handleMessage(new ErrorMessage("lost log\n"));
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "lost log\n");
	EXPECT_EQ(log.str(), "");
}
