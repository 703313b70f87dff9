#pragma once

#include "core/ThreadMessage.h"

#include <ostream>

// The sink of a command the core entry runs on its own thread: log texts go to standard
// output, error texts to standard error, and both, timestamped, into the log. Other messages
// are ignored. Texts are written unchanged (they carry their own line ends). Takes no lock: the
// command's threads may interleave their writes.
class ConsoleLoggingMessageSink : public ThreadMessageSink
{
public:
	explicit ConsoleLoggingMessageSink(std::ostream& log_) : log(log_) {}

	void handleMessage(const ThreadMessageRef& msg) override;

private:
	std::ostream& log; // borrowed; a stream in a failed state swallows the writes
};
