#pragma once

#include <atomic>
#include <cassert>

// Base for a class with at most one instance in the process, made and destroyed at fixed
// points of the program's start and stop (not on first use). The pointer is atomic so that
// other threads may ask for the instance while it is made or destroyed elsewhere; making and
// destroying are serialised by the owner.
template <class T>
class Singleton
{
public:
	// Makes the instance when there is none; returns it.
	static T& createInstance()
	{
		T* existing = instance.load(std::memory_order_acquire);
		if(existing)
			return *existing;
		T* made = new T();
		instance.store(made, std::memory_order_release);
		return *made;
	}

	// Clears the pointer, then destroys the instance. Nothing to do without one.
	static void destroyInstance()
	{
		delete instance.exchange(nullptr, std::memory_order_acq_rel);
	}

	static bool isNull() { return instance.load(std::memory_order_acquire) == nullptr; }
	static bool isNonNull() { return !isNull(); }

	// Only while an instance exists.
	static T& getInstance()
	{
		T* p = instance.load(std::memory_order_acquire);
		assert(p);
		return *p;
	}

protected:
	Singleton() {}
	~Singleton() {}

private:
	Singleton(const Singleton&) = delete;
	Singleton& operator=(const Singleton&) = delete;

	static inline std::atomic<T*> instance{nullptr};
};
