#pragma once

#include "core/MyThread.h"
#include "core/Reference.h"
#include "core/ThreadMessage.h"
#include "core/ThreadSafeQueue.h"

class ThreadManager;

// A thread with its own queue of incoming messages. Subclasses implement doRun(), a loop
// that takes messages from getMessageQueue() and returns when it takes a
// KillThreadMessage. When it returns, the thread leaves its ThreadManager by itself.
class MessageableThread : public MyThread
{
public:
	MessageableThread();
	virtual ~MessageableThread();

	// Fixed wrapper: doRun(), then leave the manager.
	void run() override final;

	virtual void doRun() = 0;

	// Called (under the manager's mutex) when the thread is told to stop. Threads that
	// block outside their queue (sockets, waits) override it to unblock themselves.
	virtual void kill() {}

	ThreadSafeQueue<ThreadMessageRef>& getMessageQueue() { return message_queue; }

	ThreadManager* getThreadManager() { return thread_manager; }

private:
	friend class ThreadManager;

	ThreadSafeQueue<ThreadMessageRef> message_queue;
	ThreadManager* thread_manager; // null when not managed
};

typedef Reference<MessageableThread> MessageableThreadRef;
