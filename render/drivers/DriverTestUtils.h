#pragma once

// A message sink for the driver tests: keeps every message in arrival order.

#include "render/drivers/DriverMessages.h"
#include "core/Mutex.h"

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace DriverTest
{

class RecordingSink : public ThreadMessageSink
{
public:
	void handleMessage(const ThreadMessageRef& msg) override
	{
		std::lock_guard<std::mutex> lock(mutex);
		messages.push_back(msg);
	}

	template <class T> std::vector<const T*> ofType()
	{
		std::lock_guard<std::mutex> lock(mutex);
		std::vector<const T*> found;
		for(const ThreadMessageRef& m : messages)
			if(const T* t = dynamic_cast<const T*>(m.getPointer()))
				found.push_back(t);
		return found;
	}

	// The texts of the log messages.
	std::vector<std::string> log()
	{
		std::vector<std::string> lines;
		for(const LogMessage* m : ofType<LogMessage>())
			lines.push_back(m->msg);
		return lines;
	}

	bool logHas(const std::string& line)
	{
		for(const std::string& l : log())
			if(l == line)
				return true;
		return false;
	}

	std::mutex mutex;
	std::vector<ThreadMessageRef> messages;
};

// Whether another thread can take the mutex now (it lets go again at once).
inline bool freeForOtherThread(Mutex& mutex)
{
	bool taken = false;
	std::thread t([&] {
		taken = mutex.tryAcquire();
		if(taken)
			mutex.release();
	});
	t.join();
	return taken;
}

} // namespace DriverTest
