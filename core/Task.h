#pragma once

#include "core/Reference.h"
#include "core/ThreadSafeRefCounted.h"

#include <cstddef>

namespace Veltra
{

// A unit of work for a TaskManager. Tasks whose work can fail catch their own exceptions
// and keep the outcome for the waiting code: an exception that leaves run() on a runner
// thread ends the program.
class Task : public ThreadSafeRefCounted
{
public:
	Task() {}
	virtual ~Task() {}

	// thread_index: index of the runner thread (0 to thread count - 1), or 0 when the task
	// runs on the waiting thread. Lets tasks pick per-thread scratch storage without locks.
	virtual void run(size_t thread_index) = 0;

	// Asks a running task to stop early. Long tasks override it to set a flag they poll.
	virtual void cancel() {}
};

typedef Reference<Task> TaskRef;

} // namespace Veltra
