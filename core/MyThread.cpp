#include "core/MyThread.h"

#include "core/PlatformUtils.h"
#include "core/Reference.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{

// The OS threads this module started and nobody has reaped yet. They are joinable so that a
// thread that has left run() can be waited for until it has left this module's code too: the
// SDK library waits so at its last shutdown, before a host unloads it. Plain storage that needs
// no construction or destruction, and is freed whenever the list empties, so that a library
// loaded and unloaded again and again leaves nothing behind.
struct LaunchedThread
{
	pthread_t handle;
	bool runReturned; // run() has returned: the thread is on its way out
};

pthread_mutex_t launched_mutex = PTHREAD_MUTEX_INITIALIZER;
LaunchedThread* launched_threads = nullptr;
size_t num_launched = 0;
size_t launched_capacity = 0;

struct LaunchedLock
{
	LaunchedLock() { pthread_mutex_lock(&launched_mutex); }
	~LaunchedLock() { pthread_mutex_unlock(&launched_mutex); }
};

// launched_mutex held. False when memory runs out.
bool addLaunched(pthread_t handle)
{
	if(num_launched == launched_capacity)
	{
		const size_t capacity = launched_capacity == 0 ? 16 : 2 * launched_capacity;
		LaunchedThread* grown = (LaunchedThread*)std::realloc(launched_threads, capacity * sizeof(LaunchedThread));
		if(!grown)
			return false;
		launched_threads = grown;
		launched_capacity = capacity;
	}
	launched_threads[num_launched++] = { handle, false };
	return true;
}

// launched_mutex held.
void removeLaunched(size_t i)
{
	launched_threads[i] = launched_threads[--num_launched];
	if(num_launched == 0)
	{
		std::free(launched_threads);
		launched_threads = nullptr;
		launched_capacity = 0;
	}
}

// Releases the threads that have exited. launched_mutex held.
void reapExitedThreads()
{
	for(size_t i = 0; i < num_launched;)
	{
		if(pthread_tryjoin_np(launched_threads[i].handle, nullptr) == 0)
			removeLaunched(i);
		else
			++i;
	}
}

void markRunReturned(pthread_t self)
{
	LaunchedLock lock;
	for(size_t i = 0; i < num_launched; ++i)
		if(pthread_equal(launched_threads[i].handle, self))
			launched_threads[i].runReturned = true;
}

} // namespace

void MyThread::waitForFinishedThreadsToExit()
{
	std::vector<pthread_t> finishing;
	{
		LaunchedLock lock;
		for(size_t i = 0; i < num_launched;)
		{
			if(launched_threads[i].runReturned && !pthread_equal(launched_threads[i].handle, pthread_self()))
			{
				finishing.push_back(launched_threads[i].handle);
				removeLaunched(i);
			}
			else
				++i;
		}
	}
	for(pthread_t t : finishing)
		pthread_join(t, nullptr);
}

MyThread::MyThread()
:	launched(false),
	finished(false),
	tid(0),
	pending_priority(-1)
{}

MyThread::~MyThread()
{}

void MyThread::launch()
{
	{
		Lock lock(state_mutex);
		launched = true;
		finished = false;
	}
	incRefCount(); // owned by the running thread

	// join() waits on our own finished flag, so the object can be joined repeatedly and can end,
	// and be deleted, on its own thread; the OS thread itself is reaped through the module's list.
	int res;
	{
		LaunchedLock lock;
		reapExitedThreads();
		pthread_t handle;
		res = pthread_create(&handle, nullptr, threadEntry, this);
		// Without room in the list the thread is left to reap itself.
		if(res == 0 && !addLaunched(handle))
			pthread_detach(handle);
	}

	if(res != 0)
	{
		{
			Lock lock(state_mutex);
			launched = false;
		}
		decRefCount(); // the thread never took ownership; the caller still holds a reference
		throw MyThreadExcep("Thread creation failed.");
	}
}

void* MyThread::threadEntry(void* arg)
{
	MyThread* thread = static_cast<MyThread*>(arg);
	{
		Lock lock(thread->state_mutex);
		thread->tid = (pid_t)syscall(SYS_gettid);
		if(thread->pending_priority >= 0)
		{
			try
			{
				thread->applyPriority(thread->pending_priority);
			}
			catch(MyThreadExcep&)
			{} // asked for before the start; nobody is left to tell
			thread->pending_priority = -1;
		}
	}

	thread->run();
	markRunReturned(pthread_self());

	{
		Lock lock(thread->state_mutex);
		thread->finished = true;
		thread->finished_cond.notifyAll();
	}

	// Drop the running thread's reference; the object dies here if nobody else holds it.
	if(thread->decRefCount() == 1)
		delete thread;
	return nullptr;
}

void MyThread::join()
{
	Lock lock(state_mutex);
	while(launched && !finished)
		finished_cond.wait(state_mutex);
}

bool MyThread::hasFinished()
{
	Lock lock(state_mutex);
	return finished;
}

void MyThread::setPriority(int priority)
{
	Lock lock(state_mutex);
	if(finished)
		return; // its thread id may already belong to another thread
	if(tid == 0)
	{
		// Not started yet: the thread applies it as its first act.
		pending_priority = priority;
		return;
	}
	applyPriority(priority);
}

void MyThread::applyPriority(int priority)
{
	const int err = setThreadPriorityForTid(tid, priority);
	if(err != 0)
		throw MyThreadExcep("SetThreadPriority failed: " + PlatformUtils::getErrorStringForCode(err));
}

int setThreadPriorityForTid(pid_t tid, int priority, bool* raise_refused)
{
	if(tid == 0)
		tid = (pid_t)syscall(SYS_gettid);

	// Linux nice levels stand in for the priority classes; idle maps to SCHED_IDLE.
	int nice_level;
	int policy = SCHED_OTHER;
	switch(priority)
	{
	case 1: nice_level = 5; break;
	case 2: nice_level = 10; break;
	case 3: nice_level = 19; policy = SCHED_IDLE; break;
	default: nice_level = 0; break;
	}
	// The lowered levels are below the process's own priority, as the priority classes are
	// relative to their process's: a thread of a process started at a low priority (a render
	// node of the node service) is never raised above it, which a privileged process could do.
	if(priority >= 1)
	{
		errno = 0;
		const int process_nice = getpriority(PRIO_PROCESS, (id_t)getpid());
		if(errno == 0)
			nice_level = std::max(nice_level, std::min(process_nice, 19));
	}

	sched_param param;
	param.sched_priority = 0;
	if(sched_setscheduler(tid, policy, &param) != 0)
	{
		const int err = errno;
		// Leaving SCHED_IDLE may need privileges the process lacks; that is not an error.
		if(!(err == EPERM && policy == SCHED_OTHER))
			return err;
		if(raise_refused)
			*raise_refused = true;
	}

	// On Linux the nice level is per thread when addressed by the thread id.
	if(setpriority(PRIO_PROCESS, (id_t)tid, nice_level) != 0)
	{
		const int err = errno;
		if(!(err == EACCES || err == EPERM)) // raising without the right to do so
			return err;
		if(raise_refused)
			*raise_refused = true;
	}
	return 0;
}
