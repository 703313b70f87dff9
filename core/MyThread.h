#pragma once

#include "core/Condition.h"
#include "core/Exception.h"
#include "core/Mutex.h"
#include "core/ThreadSafeRefCounted.h"

#include <pthread.h>
#include <string>
#include <sys/types.h>

class MyThreadExcep : public Veltra::Exception
{
public:
	MyThreadExcep(const std::string& s_) : Veltra::Exception(s_) {}
};

// Sets the priority of the thread with kernel id tid (0: the calling thread): 0 normal (nice 0),
// 1 below normal (nice 5), 2 lowest (nice 10), 3 idle (SCHED_IDLE), the lowered levels never
// above the process's own priority (its main thread's nice value); any other value normal.
// Returns 0, or the system's error number when it refuses. A refused raise (an unprivileged
// process cannot raise a lowered thread) is not an error: it returns 0 and sets
// *raise_refused when that is not null.
int setThreadPriorityForTid(pid_t tid, int priority, bool* raise_refused = nullptr);

// An operating-system thread running run(). The object is reference-counted: launch()
// adds a reference owned by the running thread, dropped when run() returns, so the object
// may outlive its starter and may be deleted on its own thread.
class MyThread : public ThreadSafeRefCounted
{
public:
	MyThread();
	virtual ~MyThread();

	MyThread(const MyThread&) = delete;
	MyThread& operator=(const MyThread&) = delete;

	virtual void run() = 0;

	// Starts the thread. Throws MyThreadExcep "Thread creation failed." when the system
	// refuses.
	void launch();

	// 0 normal, 1 below normal, 2 lowest, 3 idle; any other value normal. Throws
	// MyThreadExcep "SetThreadPriority failed: ..." when the system refuses, except that a
	// refused raise (no right to raise priority) is ignored.
	void setPriority(int priority);

	// Waits until run() has returned. Returns at once when never launched or already ended;
	// may be called any number of times, from any thread holding a reference.
	void join();

	bool hasFinished();

	// Waits until every thread of this module whose run() has returned has also left the
	// module's code (its last instructions run after join() returns). A library calls this
	// before it may be unloaded; threads still running are not waited for.
	static void waitForFinishedThreadsToExit();

private:
	static void* threadEntry(void* arg);
	void applyPriority(int priority); // state_mutex held, tid known

	Mutex state_mutex;
	Condition finished_cond;
	bool launched;
	bool finished;
	pid_t tid; // kernel thread id, 0 until the thread has started
	int pending_priority; // -1 = none; applied by the thread when it starts
};
