#pragma once

#include "core/MessageableThread.h"
#include "core/ThreadMessage.h"

#include <mutex>
#include <vector>


// For tests: stands in for a thread that others post to (a render main thread, say), and keeps
// every message posted to it, in order, until its KillThreadMessage.
class MessageRecordingThread : public MessageableThread
{
public:
	void doRun() override
	{
		for(;;)
		{
			ThreadMessageRef msg;
			getMessageQueue().dequeue(msg);
			if(dynamic_cast<KillThreadMessage*>(msg.getPointer()))
				return;
			std::lock_guard<std::mutex> lock(mutex);
			seen.push_back(msg);
		}
	}

	std::vector<ThreadMessageRef> messages()
	{
		std::lock_guard<std::mutex> lock(mutex);
		return seen;
	}

private:
	std::mutex mutex;
	std::vector<ThreadMessageRef> seen;
};
