#pragma once

#include <pthread.h>

class Mutex;

// Condition variable used together with a Mutex that the waiting thread holds exactly once.
// Waiting releases the mutex and re-enters it before returning. Wakes may be spurious, so
// callers re-check their predicate.
class Condition
{
public:
	Condition();
	~Condition();

	Condition(const Condition&) = delete;
	Condition& operator=(const Condition&) = delete;

	// Waits without a time limit.
	void wait(Mutex& mutex);

	// Waits at most 'milliseconds'. Returns false when the time ran out or the wait failed,
	// true on a wake.
	bool waitWithTimeout(Mutex& mutex, long long milliseconds);

	// Wakes one waiting thread.
	void notify();
	// Wakes every waiting thread.
	void notifyAll();

private:
	pthread_cond_t cond;
};
