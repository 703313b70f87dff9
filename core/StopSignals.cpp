#include "core/StopSignals.h"

#include <atomic>
#include <cstring>

#include <signal.h>
#include <time.h>
#include <unistd.h>

namespace
{

const char* const DEFAULT_NOTICE = "Second stop request: ending at once.";

// Only lock-free atomics, clock_gettime, write and _exit are used in the handler.
std::atomic<int> received_signal(0);
std::atomic<int64_t> first_signal_ns(0);
std::atomic<int64_t> grace_ns(0);
std::atomic<const char*> forced_stop_notice(DEFAULT_NOTICE);
std::atomic<bool> stop_ends_at_once(false);
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<int64_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
	std::atomic<const char*>::is_always_lock_free, "the handler may only touch lock-free atomics");

int64_t monotonicNanoseconds()
{
	struct timespec t;
	clock_gettime(CLOCK_MONOTONIC, &t);
	return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

[[noreturn]] void endNow(int sig)
{
	const char* notice = forced_stop_notice.load();
	if(write(STDERR_FILENO, notice, std::strlen(notice)) >= 0 && write(STDERR_FILENO, "\n", 1) >= 0)
	{}
	_exit(128 + sig);
}

void onStopSignal(int sig)
{
	const int64_t now = monotonicNanoseconds();
	int expected = 0;
	if(received_signal.compare_exchange_strong(expected, sig))
	{
		first_signal_ns.store(now);
		if(stop_ends_at_once.load())
			endNow(sig);
		return;
	}
	if(now - first_signal_ns.load() <= grace_ns.load())
		return; // the first request delivered twice
	endNow(sig);
}

} // namespace

void installStopSignalHandlers(double grace_seconds)
{
	grace_ns.store((int64_t)(grace_seconds * 1e9));
	struct sigaction action = {};
	action.sa_handler = onStopSignal;
	sigemptyset(&action.sa_mask);
	sigaddset(&action.sa_mask, SIGINT); // a second request waits until the first is recorded
	sigaddset(&action.sa_mask, SIGTERM);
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

void setForcedStopNotice(const char* text)
{
	forced_stop_notice.store(text ? text : DEFAULT_NOTICE);
}

void setStopEndsAtOnce(bool at_once)
{
	stop_ends_at_once.store(at_once);
}
