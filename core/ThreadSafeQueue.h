#pragma once

#include "core/CircularBuffer.h"
#include "core/Condition.h"
#include "core/Mutex.h"

#include <algorithm>
#include <cstddef>

// Blocking FIFO shared between threads: a ring buffer guarded by its own mutex, and a
// condition variable on which readers wait. The element type is normally a Reference
// (one queued reference per element), but plain pointers and strings work too.
//
// The 'unlocked' operations are for callers that already hold getMutex(), e.g. to append
// a batch under one hold, or to walk the queued elements from oldest to newest.
template <class T>
class ThreadSafeQueue
{
public:
	ThreadSafeQueue() {}
	~ThreadSafeQueue() {}

	ThreadSafeQueue(const ThreadSafeQueue&) = delete;
	ThreadSafeQueue& operator=(const ThreadSafeQueue&) = delete;

	// Appends a copy and wakes one waiting reader. Throws std::bad_alloc (queue unchanged)
	// when the storage cannot grow.
	void enqueue(const T& x)
	{
		Lock lock(mutex);
		buffer.push(x);
		cond.notify();
	}

	// Appends a run of elements in order under one hold of the mutex and wakes every reader.
	void enqueueItems(const T* items, size_t num)
	{
		Lock lock(mutex);
		for(size_t i = 0; i < num; ++i)
			buffer.push(items[i]);
		cond.notifyAll();
	}

	// Blocks until an element is present, then moves the oldest one into 'out'.
	void dequeue(T& out)
	{
		Lock lock(mutex);
		while(buffer.empty())
			cond.wait(mutex); // a failed or spurious wake just re-reads the count
		buffer.popFront(out);
	}

	// As dequeue, but each wait lasts at most 'wait_time_s' seconds, taken as whole
	// milliseconds (truncated). Returns false, leaving 'out' unchanged, when a wait ends
	// without a wake; true once an element was taken.
	bool dequeueWithTimeout(double wait_time_s, T& out)
	{
		// Capped so that absurd limits cannot overflow; a year is 'forever' here.
		const double max_ms = 365.0 * 24 * 3600 * 1000;
		const long long wait_ms = wait_time_s > 0 ? (long long)std::min(wait_time_s * 1000.0, max_ms) : 0;
		Lock lock(mutex);
		while(buffer.empty())
		{
			if(!cond.waitWithTimeout(mutex, wait_ms))
			{
				if(!buffer.empty()) // an element arrived just as the time ran out
					break;
				return false;
			}
		}
		buffer.popFront(out);
		return true;
	}

	bool empty()
	{
		Lock lock(mutex);
		return buffer.empty();
	}

	size_t size()
	{
		Lock lock(mutex);
		return buffer.size();
	}

	// Releases every queued element.
	void clear()
	{
		Lock lock(mutex);
		buffer.clear();
	}

	Mutex& getMutex() { return mutex; }

	// The following require the caller to hold getMutex().
	void unlockedEnqueue(const T& x) { buffer.push(x); } // does not wake readers
	void unlockedDequeue(T& out) { buffer.popFront(out); } // nothing when empty
	bool unlockedEmpty() const { return buffer.empty(); }
	size_t unlockedSize() const { return buffer.size(); }
	void unlockedClear() { buffer.clear(); }
	T& unlockedElement(size_t i) { return buffer[i]; } // 0 = oldest
	void notifyOne() { cond.notify(); }
	void notifyAll() { cond.notifyAll(); }

private:
	// Declared so that the mutex and condition outlive the elements' release: destroying the
	// buffer releases queued references, whose destructors may post elsewhere.
	Mutex mutex;
	Condition cond;
	CircularBuffer<T> buffer;
};
