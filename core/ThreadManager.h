#pragma once

#include "core/MessageableThread.h"
#include "core/Mutex.h"
#include "core/Reference.h"
#include "core/ThreadMessage.h"

#include <cstddef>
#include <set>

// The running messageable threads of one owner. Lock order: the manager's mutex is taken
// before the queue mutex of one of its threads, never the reverse.
class ThreadManager
{
public:
	ThreadManager();
	// Kills the remaining threads and waits for them.
	~ThreadManager();

	ThreadManager(const ThreadManager&) = delete;
	ThreadManager& operator=(const ThreadManager&) = delete;

	// Registers and launches the thread. On MyThreadExcep the set is left as before and the
	// exception is passed on.
	void addThread(const MessageableThreadRef& thread);

	// Posts the one message object to every managed thread.
	void enqueueMessage(const ThreadMessageRef& msg);

	// Posts one shared KillThreadMessage to every managed thread and calls its kill() hook.
	void killThreadsNonBlocking();

	// killThreadsNonBlocking, then waits until every thread has ended.
	void killThreadsBlocking();

	// Number of threads that have not yet finished their loop.
	size_t getNumThreads();

private:
	friend class MessageableThread;

	std::set<MessageableThreadRef> threads; // ordered by address
	Mutex mutex;
};
