#include "core/MessageableThread.h"

#include "core/ThreadManager.h"

MessageableThread::MessageableThread()
:	thread_manager(nullptr)
{}

MessageableThread::~MessageableThread()
{}

void MessageableThread::run()
{
	doRun();

	if(thread_manager)
	{
		// addThread launches under this mutex, so a thread that ends at once waits here
		// until it is registered.
		Lock lock(thread_manager->mutex);
		MessageableThreadRef self(this); // keeps us alive while the set lets go
		thread_manager->threads.erase(self);
	}
}
