#include "core/MyThread.h"

#include "core/PlatformUtils.h"
#include "core/Reference.h"

#include <cerrno>
#include <vector>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{

// The OS threads this module started and nobody has reaped yet. They are joinable so that a
// thread that has left run() can be waited for until it has left this module's code too: the
// SDK library waits so at its last shutdown, before a host unloads it.
struct LaunchedThread
{
	pthread_t handle;
	bool runReturned; // run() has returned: the thread is on its way out
};

Mutex& launchedMutex()
{
	static Mutex* m = new Mutex();
	return *m;
}

std::vector<LaunchedThread>& launchedThreads()
{
	static std::vector<LaunchedThread>* v = new std::vector<LaunchedThread>();
	return *v;
}

// Releases the threads that have exited. launchedMutex held.
void reapExitedThreads()
{
	std::vector<LaunchedThread>& threads = launchedThreads();
	for(size_t i = 0; i < threads.size();)
	{
		if(pthread_tryjoin_np(threads[i].handle, nullptr) == 0)
		{
			threads[i] = threads.back();
			threads.pop_back();
		}
		else
			++i;
	}
}

void markRunReturned(pthread_t self)
{
	Lock lock(launchedMutex());
	for(LaunchedThread& t : launchedThreads())
		if(pthread_equal(t.handle, self))
			t.runReturned = true;
}

} // namespace

void MyThread::waitForFinishedThreadsToExit()
{
	std::vector<pthread_t> finishing;
	{
		Lock lock(launchedMutex());
		std::vector<LaunchedThread>& threads = launchedThreads();
		for(size_t i = 0; i < threads.size();)
		{
			if(threads[i].runReturned && !pthread_equal(threads[i].handle, pthread_self()))
			{
				finishing.push_back(threads[i].handle);
				threads[i] = threads.back();
				threads.pop_back();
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
		Lock lock(launchedMutex());
		reapExitedThreads();
		pthread_t handle;
		res = pthread_create(&handle, nullptr, threadEntry, this);
		if(res == 0)
			launchedThreads().push_back({ handle, false });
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
