#include "render/drivers/ConsoleLoggingMessageSink.h"

#include "core/Clock.h"

#include <cstdio>

namespace
{

// Each message is a whole line: one that ends without a line end gets one, so that the next
// output (the shell's prompt too) does not run on after it.
std::string asLine(const std::string& text)
{
	return !text.empty() && text.back() == '\n' ? text : text + "\n";
}

} // namespace

void ConsoleLoggingMessageSink::handleMessage(const ThreadMessageRef& msg)
{
	if(const LogMessage* m = dynamic_cast<const LogMessage*>(msg.getPointer()))
	{
		const std::string line = asLine(m->msg);
		std::fwrite(line.data(), 1, line.size(), stdout);
		log << Clock::currentTimeString() << ":  " << line;
		log.flush();
	}
	else if(const ErrorMessage* m = dynamic_cast<const ErrorMessage*>(msg.getPointer()))
	{
		const std::string line = asLine(m->msg);
		std::fwrite(line.data(), 1, line.size(), stderr);
		std::fflush(stderr);
		log << Clock::currentTimeString() << ":  " << line;
		log.flush();
	}
}
