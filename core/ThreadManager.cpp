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
	killThreadsNonBlocking();

	// Wait without the mutex: every ending thread takes it to remove itself.
	std::vector<MessageableThreadRef> to_join;
	{
		Lock lock(mutex);
		to_join.assign(threads.begin(), threads.end());
	}
	for(const MessageableThreadRef& t : to_join)
		t->join();
}

size_t ThreadManager::getNumThreads()
{
	Lock lock(mutex);
	return threads.size();
}
