#pragma once

#include <cstdint>

// Base for objects used by one thread at a time (syntax trees, types, values, material
// parameters). Held through Reference<T>; the count is a plain 64-bit integer.
class RefCounted
{
public:
	RefCounted() : refcount(0) {}
	RefCounted(const RefCounted&) : refcount(0) {} // a copy is a new object with no holders
	RefCounted& operator=(const RefCounted&) { return *this; }
	virtual ~RefCounted() {}

	void incRefCount() const { ++refcount; }
	// Returns the count before the decrement.
	int64_t decRefCount() const { return refcount--; }
	int64_t getRefCount() const { return refcount; }

private:
	mutable int64_t refcount;
};
