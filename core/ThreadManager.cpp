#include "core/ThreadManager.h"

#include <vector>

ThreadManager::ThreadManager()
{}

ThreadManager::~ThreadManager()
{
	killThreadsBlocking();
}

void ThreadManager::addThread(const MessageableThreadRef& thread)
{
	Lock lock(mutex);
	ThreadManager* const prev_manager = thread->thread_manager;
	thread->thread_manager = this;
	const bool inserted = threads.insert(thread).second;
	try
	{
		thread->launch();
	}
	catch(MyThreadExcep& e)
	{
		if(inserted)
		{
			threads.erase(thread);
			thread->thread_manager = prev_manager;
		}
		throw MyThreadExcep(e);
	}
}

void ThreadManager::enqueueMessage(const ThreadMessageRef& msg)
{
	Lock lock(mutex);
	for(const MessageableThreadRef& t : threads)
		t->getMessageQueue().enqueue(msg);
}

void ThreadManager::killThreadsNonBlocking()
{
	Lock lock(mutex);
	const ThreadMessageRef kill_msg(new KillThreadMessage());
	for(const MessageableThreadRef& t : threads)
	{
		t->getMessageQueue().enqueue(kill_msg);
		t->kill();
	}
}

void ThreadManager::killThreadsBlocking()
{
	// The threads to wait for are taken in the same hold of the mutex as they are told to end
	// (it is recursive): a thread quick to end would otherwise have left the set before it was
	// listed, and still be on its way out when this returns.
	std::vector<MessageableThreadRef> to_join;
	{
		Lock lock(mutex);
		to_join.assign(threads.begin(), threads.end());
		killThreadsNonBlocking();
	}

	// Wait without the mutex: every ending thread takes it to remove itself.
	for(const MessageableThreadRef& t : to_join)
		t->join();
}

size_t ThreadManager::getNumThreads()
{
	Lock lock(mutex);
	return threads.size();
}
