/*
 * Turns SIGINT and SIGTERM into a number that loops can poll, and ends the process from inside the
 * handler when another request comes after the grace time. The handler and the rest of the program
 * share the atomics and path slots below, so the handler never waits for a lock.
 * RemovedOnForcedStop publishes a path in a slot; endNow unlinks the published paths, writes the
 * notice and leaves through _exit, which runs no destructors.
 */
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

// The files a forced stop removes. A slot's sequence number is odd while its path is being
// written and 0 when the slot is free; the handler copies a path and uses it only when the
// number did not change meanwhile.
const int NUM_REMOVED_FILE_SLOTS = 64;
const size_t MAX_REMOVED_PATH = 4096;
struct RemovedFileSlot
{
	std::atomic<uint64_t> sequence{ 0 };
	std::atomic<bool> taken{ false };
	char path[MAX_REMOVED_PATH];
};
RemovedFileSlot removed_file_slots[NUM_REMOVED_FILE_SLOTS];
// Grows in steps of 2 from 2, so published numbers are even and not 0, and a reused slot gets a
// new number.
std::atomic<uint64_t> next_sequence(2);
static_assert(std::atomic<uint64_t>::is_always_lock_free, "the handler may only touch lock-free atomics");

void removeFilesOfUnfinishedWrites()
{
	for(RemovedFileSlot& slot : removed_file_slots)
	{
		const uint64_t before = slot.sequence.load(std::memory_order_acquire);
		if(before == 0 || (before & 1))
			continue;
		char path[MAX_REMOVED_PATH];
		std::memcpy(path, slot.path, MAX_REMOVED_PATH);
		path[MAX_REMOVED_PATH - 1] = 0;
		// Keeps the copy ahead of the second load, so a path rewritten during the copy shows up as
		// a changed number.
		std::atomic_thread_fence(std::memory_order_acquire);
		if(slot.sequence.load(std::memory_order_relaxed) == before)
			unlink(path);
	}
}

int64_t monotonicNanoseconds()
{
	// The monotonic clock keeps changes of the wall clock out of the grace time.
	struct timespec t;
	clock_gettime(CLOCK_MONOTONIC, &t);
	return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

[[noreturn]] void endNow(int sig)
{
	removeFilesOfUnfinishedWrites();
	const char* notice = forced_stop_notice.load();
	if(notice[0] && write(STDERR_FILENO, notice, std::strlen(notice)) >= 0 && write(STDERR_FILENO, "\n", 1) >= 0)
	{}
	_exit(128 + sig);
}

void onStopSignal(int sig)
{
	const int64_t now = monotonicNanoseconds();
	int expected = 0;
	// Only the request that changes 0 to its number counts as the first; a later one leaves the
	// recorded number alone.
	if(received_signal.compare_exchange_strong(expected, sig))
	{
		first_signal_ns.store(now);
		if(stop_ends_at_once.load())
			endNow(sig);
		return;
	}
	// Measured from the first request, so ignored repeats do not extend it. With 2 s of grace, a
	// repeat after 1.5 s is ignored and one after 2.5 s ends the process.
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

RemovedOnForcedStop::RemovedOnForcedStop(const std::string& path) : slot(-1)
{
	keep(path);
}

void RemovedOnForcedStop::keep(const std::string& path)
{
	clear();
	// The path must fit with its terminator, and an embedded NUL would cut it to a different file
	// name. Such a path is not kept and slot stays -1.
	if(path.size() >= MAX_REMOVED_PATH || path.find('\0') != std::string::npos)
		return;
	for(int i = 0; i < NUM_REMOVED_FILE_SLOTS; ++i)
	{
		bool expected = false;
		if(!removed_file_slots[i].taken.compare_exchange_strong(expected, true))
			continue;
		RemovedFileSlot& s = removed_file_slots[i];
		const uint64_t sequence = next_sequence.fetch_add(2);
		s.sequence.store(sequence + 1, std::memory_order_relaxed); // odd: being written
		// Makes the odd number visible before any byte of the new path.
		std::atomic_thread_fence(std::memory_order_release);
		std::memcpy(s.path, path.c_str(), path.size() + 1);
		s.sequence.store(sequence, std::memory_order_release);
		slot = i;
		return;
	}
}

RemovedOnForcedStop::~RemovedOnForcedStop()
{
	clear();
}

void RemovedOnForcedStop::clear()
{
	if(slot < 0)
		return;
	// The number is cleared before the slot is offered again; in the other order, a new owner's
	// number could be wiped.
	removed_file_slots[slot].sequence.store(0, std::memory_order_release);
	removed_file_slots[slot].taken.store(false, std::memory_order_release);
	slot = -1;
}
