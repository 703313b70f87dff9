#pragma once

#include <atomic>
#include <cstdint>

// Base for objects shared between threads: the 64-bit count changes atomically, and the
// object is deleted through its virtual destructor when the last Reference lets go.
class ThreadSafeRefCounted
{
public:
	ThreadSafeRefCounted() : refcount(0) {}
	ThreadSafeRefCounted(const ThreadSafeRefCounted&) : refcount(0) {}
	ThreadSafeRefCounted& operator=(const ThreadSafeRefCounted&) { return *this; }
	virtual ~ThreadSafeRefCounted() {}

	void incRefCount() const { refcount.fetch_add(1, std::memory_order_relaxed); }
	// Returns the count before the decrement.
	int64_t decRefCount() const { return refcount.fetch_sub(1, std::memory_order_acq_rel); }
	int64_t getRefCount() const { return refcount.load(std::memory_order_relaxed); }

private:
	mutable std::atomic<int64_t> refcount;
};

namespace Veltra
{
using ::ThreadSafeRefCounted;
}
