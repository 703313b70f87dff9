#pragma once

#include <pthread.h>

// Recursive mutual-exclusion lock. The holding thread may enter it again; each entry needs
// one leave. Statically initialised, so a process-wide Mutex is usable during static
// initialisation of any other translation unit. Neither copied nor moved.
class Mutex
{
public:
	constexpr Mutex() noexcept : mutex(PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP) {}
	~Mutex();

	Mutex(const Mutex&) = delete;
	Mutex& operator=(const Mutex&) = delete;

	void acquire();
	void release();
	// Enters the mutex if no other thread holds it. Returns true when entered.
	bool tryAcquire();

	pthread_mutex_t mutex;
};

// Scoped holder: enters the mutex on construction, leaves it on destruction.
class Lock
{
public:
	explicit Lock(Mutex& mutex_) : mutex(mutex_) { mutex.acquire(); }
	~Lock() { mutex.release(); }

	Lock(const Lock&) = delete;
	Lock& operator=(const Lock&) = delete;

	Mutex& getMutex() { return mutex; }

private:
	Mutex& mutex;
};
