#pragma once

#include "core/ThreadMessage.h"
#include "core/ThreadSafeQueue.h"

// The time and the pauses behind the network threads' schedules (frame requests, update
// batches, bind retries). The threads take the real clock; a test lends one of its own, so
// that a schedule of seconds or minutes runs without waiting for it.
class NetworkClock
{
public:
	virtual ~NetworkClock() {}

	// Seconds from some fixed point; never goes back.
	virtual double now() = 0;

	// Waits up to seconds for a message on queue: true, with msg set, when one came.
	virtual bool waitForMessage(ThreadSafeQueue<ThreadMessageRef>& queue, double seconds, ThreadMessageRef& msg) = 0;

	// The high-resolution counter and real waits; clock null gives it too.
	static NetworkClock& real();
	static NetworkClock& orReal(NetworkClock* clock) { return clock ? *clock : real(); }
};


// A stopwatch on a NetworkClock.
class NetworkTimer
{
public:
	explicit NetworkTimer(NetworkClock& clock_) : clock(&clock_), start(clock_.now()) {}

	void reset() { start = clock->now(); }
	double elapsed() const { return clock->now() - start; }

private:
	NetworkClock* clock;
	double start;
};
