#include "render/drivers/ConsoleLoggingMessageSink.h"

#include "core/Clock.h"

#include <cstdio>

void ConsoleLoggingMessageSink::handleMessage(const ThreadMessageRef& msg)
{
	if(const LogMessage* m = dynamic_cast<const LogMessage*>(msg.getPointer()))
	{
		std::fwrite(m->msg.data(), 1, m->msg.size(), stdout);
		log << Clock::currentTimeString() << ":  " << m->msg;
		log.flush();
	}
	else if(const ErrorMessage* m = dynamic_cast<const ErrorMessage*>(msg.getPointer()))
	{
		std::fwrite(m->msg.data(), 1, m->msg.size(), stderr);
		std::fflush(stderr);
		log << Clock::currentTimeString() << ":  " << m->msg;
		log.flush();
	}
}
