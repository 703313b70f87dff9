#pragma once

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

// Receiver of messages not delivered into a thread's queue. It runs on the posting
// thread, so implementations used by several threads must be thread-safe.
class ThreadMessageSink
{
public:
	virtual ~ThreadMessageSink() {}

	virtual void handleMessage(const ThreadMessageRef& msg) = 0;
};
