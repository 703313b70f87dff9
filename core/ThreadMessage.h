#pragma once

#include "core/Exception.h"
#include "core/Reference.h"
#include "core/ThreadSafeRefCounted.h"

#include <string>

// A message posted between threads. Held through References: a message broadcast to
// several threads is one object. Subclasses add their payload and name.
class ThreadMessage : public ThreadSafeRefCounted
{
public:
	ThreadMessage() {}
	virtual ~ThreadMessage() {}

	virtual const std::string debugName() const { return "ThreadMessage"; }
};

typedef Reference<ThreadMessage> ThreadMessageRef;

// Tells a messageable thread's loop to end.
class KillThreadMessage : public ThreadMessage
{
public:
	KillThreadMessage() {}

	const std::string debugName() const override { return "KillThreadMessage"; }
};

// Text for the log. The text carries its own line end where one is wanted.
class LogMessage : public ThreadMessage
{
public:
	explicit LogMessage(const std::string& msg_) : msg(msg_) {}

	const std::string debugName() const override { return "LogMessage"; }

	std::string msg; // UTF-8
};

// An error to report. The text carries its own line end where one is wanted.
class ErrorMessage : public ThreadMessage
{
public:
	explicit ErrorMessage(const std::string& msg_) : msg(msg_) {}
	explicit ErrorMessage(const Veltra::Exception& e) : msg(e.what()) {}

	const std::string debugName() const override { return "ErrorMessage"; }

	std::string msg; // UTF-8
};

// Receiver of messages not delivered into a thread's queue. It runs on the posting
// thread, so implementations used by several threads must be thread-safe.
class ThreadMessageSink
{
public:
	virtual ~ThreadMessageSink() {}

	virtual void handleMessage(const ThreadMessageRef& msg) = 0;
};
