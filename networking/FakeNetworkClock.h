#pragma once

// For tests: a network clock whose time moves only when told.

#include "networking/NetworkClock.h"
#include "core/Mutex.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <thread>

class FakeNetworkClock : public NetworkClock
{
public:

	double now() override
	{
		Lock lock(mutex);
		return time;
	}

	void advance(double seconds)
	{
		Lock lock(mutex);
		time += seconds;
	}

	bool waitForMessage(ThreadSafeQueue<ThreadMessageRef>& queue, double seconds, ThreadMessageRef& msg) override
	{
		{
			Lock lock(mutex);
			++waitsByThread[std::this_thread::get_id()];
		}
		++waits;
		// A short real pause keeps the waiting thread from spinning.
		if(queue.dequeueWithTimeout(0.001, msg))
			return true;
		if(advanceOnWait)
			advance(seconds);
		return false;
	}

	// Waits (in real time, at most bound_s) until n more waits have begun. Two more mean that
	// a thread looping over one wait has run a whole pass after the call.
	bool awaitWaits(uint64_t n, double bound_s = 30.0)
	{
		const uint64_t target = waits.load() + n;
		const auto start = std::chrono::steady_clock::now();
		while(waits.load() < target)
		{
			if(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > bound_s)
				return false;
			std::this_thread::sleep_for(std::chrono::microseconds(200));
		}
		return true;
	}

	// Waits (in real time, at most bound_s) until num_threads threads have each begun n more
	// waits than at the call (threads that had not waited yet count from 0), so that with several
	// threads looping over one wait each has run a whole pass after the call when n is 2.
	bool awaitWaitsOfEach(size_t num_threads, uint64_t n, double bound_s = 30.0)
	{
		std::map<std::thread::id, uint64_t> before;
		{
			Lock lock(mutex);
			before = waitsByThread;
		}
		const auto start = std::chrono::steady_clock::now();
		for(;;)
		{
			size_t done = 0;
			{
				Lock lock(mutex);
				for(const auto& t : waitsByThread)
				{
					const auto b = before.find(t.first);
					done += t.second >= (b == before.end() ? 0 : b->second) + n;
				}
			}
			if(done >= num_threads)
				return true;
			if(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > bound_s)
				return false;
			std::this_thread::sleep_for(std::chrono::microseconds(200));
		}
	}

	std::atomic<uint64_t> waits{ 0 };
	// When set, a wait that no message ends moves the time on by its whole length, so a thread
	// that only waits runs through its schedule at once. Otherwise only advance() moves the time.
	std::atomic<bool> advanceOnWait{ false };

private:
	Mutex mutex;
	double time = 0.0;
	std::map<std::thread::id, uint64_t> waitsByThread;
};
