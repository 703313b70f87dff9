#include "core/MyThread.h"

#include "core/PlatformUtils.h"
#include "core/Reference.h"

#include <cerrno>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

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

	pthread_attr_t attr;
	pthread_attr_init(&attr);
	// Detached: nobody owns the OS thread; join() waits on our own finished flag, so the
	// object can be joined repeatedly and can end, and be deleted, on its own thread.
	pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
	pthread_t handle;
	const int res = pthread_create(&handle, &attr, threadEntry, this);
	pthread_attr_destroy(&attr);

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
