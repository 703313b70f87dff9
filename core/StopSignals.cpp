#include "core/StopSignals.h"

#include <atomic>

#include <signal.h>
#include <unistd.h>

namespace
{

std::atomic<int> received_signal(0);
static_assert(std::atomic<int>::is_always_lock_free, "the handler may only touch lock-free atomics");

void onStopSignal(int sig)
{
	int expected = 0;
	if(!received_signal.compare_exchange_strong(expected, sig))
		_exit(128 + sig); // the second request: no clean-up, as asked
}

} // namespace

void installStopSignalHandlers()
{
	struct sigaction action = {};
	action.sa_handler = onStopSignal;
	sigemptyset(&action.sa_mask);
	action.sa_flags = SA_RESTART;
	sigaction(SIGINT, &action, nullptr);
	sigaction(SIGTERM, &action, nullptr);
}

int stopSignalReceived()
{
	return received_signal.load();
}

void clearStopSignal()
{
	received_signal.store(0);
}
