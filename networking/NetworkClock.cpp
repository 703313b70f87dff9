/*
 * Backs real() with the core Clock and the queue's own timed wait, through one stateless object
 * that lives in a function-local static.
 */
#include "networking/NetworkClock.h"

#include "core/Clock.h"

namespace
{

class RealNetworkClock : public NetworkClock
{
public:
	double now() override { return Clock::getCurTimeRealSec(); }

	bool waitForMessage(ThreadSafeQueue<ThreadMessageRef>& queue, double seconds, ThreadMessageRef& msg) override
	{
		return queue.dequeueWithTimeout(seconds, msg);
	}
};

} // namespace


NetworkClock& NetworkClock::real()
{
	static RealNetworkClock clock;
	return clock;
}
