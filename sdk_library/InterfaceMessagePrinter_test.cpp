/*
 * Runs printInterfaceMessages over a mixed list and compares standard output, standard error and
 * the log with exact texts. The log's time prefix is cut off first, which makes the result
 * independent of the clock. Later calls reuse the flag and the emptied list to show what carries
 * over between polls.
 */
#include "sdk_library/InterfaceMessagePrinter.h"

#include "sdk_client/SDKMessages.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace Veltra;

namespace
{

// Each log line starts with the asctime text, e.g. "Thu Dec 17 12:09:03 2026" (24 bytes).
std::vector<std::string> logLinesWithoutTime(const std::string& log)
{
	std::vector<std::string> lines;
	std::istringstream in(log);
	std::string line;
	// Only the first line of a message has a time, so the "lines" of "two\nlines" is under 24
	// bytes and becomes "<short> lines" instead of making substr throw.
	while(std::getline(in, line))
		lines.push_back(line.size() >= 24 ? line.substr(24) : "<short> " + line);
	return lines;
}

} // namespace


TEST(InterfaceMessagePrinter, TrimsAndRoutesEachKind)
{
	Vector<Handle<MessageInterface>> messages;
	messages.push_back(Handle<MessageInterface>(new LogMessage("Done.\r\n  ")));
	messages.push_back(Handle<MessageInterface>(new StatusMessage(2))); // skipped
	messages.push_back(Handle<MessageInterface>(new ErrorMessage("\tbad scene \t\n")));
	messages.push_back(Handle<MessageInterface>(new AssetsMissingMessage(Vector<String>{ "a.png", "b c.exr" })));
	messages.push_back(Handle<MessageInterface>(new ProgressMessage("Building", 0.5))); // skipped
	messages.push_back(Handle<MessageInterface>(new LogMessage("two\nlines\n")));
	messages.push_back(Handle<MessageInterface>(new LogMessage("WARNING: Ignoring model 'm' (UID: 3):Last frame must have time >= 1.0.")));

	std::ostringstream log;
	bool error_seen = false;
	// The streams are captured separately, so order is checked within each one, not between them.
	testing::internal::CaptureStdout();
	testing::internal::CaptureStderr();
	printInterfaceMessages(messages, error_seen, log);
	const std::string err = testing::internal::GetCapturedStderr();
	const std::string out = testing::internal::GetCapturedStdout();

	EXPECT_EQ(out, "Done.\ntwo\nlines\n");
	// Only the tail is trimmed; warnings go to standard error.
	EXPECT_EQ(err, "\tbad scene\nMissing asset: a.png\nMissing asset: b c.exr\nWARNING: Ignoring model 'm' (UID: 3):Last frame must have time >= 1.0.\n");
	// The warning has no "Error:" prefix here although it went to standard error.
	EXPECT_EQ(logLinesWithoutTime(log.str()), (std::vector<std::string>{ ":  Done.", ":  Error: \tbad scene", ":  Missing asset: a.png",
		":  Missing asset: b c.exr", ":  two", "<short> lines", ":  WARNING: Ignoring model 'm' (UID: 3):Last frame must have time >= 1.0." }));
	EXPECT_TRUE(error_seen);
	for(size_t i = 0; i < messages.size(); ++i)
		EXPECT_TRUE(messages[i].isNull()) << i; // released as handled

	// The flag is never reset here.
	Vector<Handle<MessageInterface>> more;
	// error_seen is still true from the first call, and a list without errors must leave it so.
	more.push_back(Handle<MessageInterface>(new LogMessage("ok")));
	testing::internal::CaptureStdout();
	printInterfaceMessages(more, error_seen, log);
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "ok\n");
	EXPECT_TRUE(error_seen);

	bool fresh = false;
	testing::internal::CaptureStdout();
	// The call above left a null handle in the list, so this one has a message slot but nothing to
	// print.
	printInterfaceMessages(more, fresh, log); // the released handles print nothing
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
	EXPECT_FALSE(fresh);
}
