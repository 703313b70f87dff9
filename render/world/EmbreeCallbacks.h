#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <sys/types.h>

struct RTCDeviceTy;

// Embree reports errors through a device callback that may run on Embree's own threads and
// inside its build, where a C++ exception must not pass. The callback prints the error and
// records it; the code that made the Embree call raises it once the call has returned.

// Writes "EMBREE ERROR: " + message to standard output and records that text (the first one
// recorded since the last raisePendingEmbreeError wins). Never throws. user_ptr and
// error_code are not used.
void embreeErrorCallback(void* user_ptr, int error_code, const char* message);

// Throws Veltra::Exception with the recorded text and clears the record; does nothing when no
// error has been recorded.
void raisePendingEmbreeError();

// Drops a recorded error (one whose call already failed in another way).
void discardPendingEmbreeError();

// Embree's memory use on one device. Changed atomically: Embree calls the monitor from all its
// build threads.
struct EmbreeMemoryCounters
{
	std::atomic<int64_t> current_bytes{0};
	std::atomic<int64_t> peak_bytes{0};
};

// Adds bytes (negative when Embree frees memory) to the counters' current value and raises the
// peak to it; always allows the allocation. user_ptr: the device's EmbreeMemoryCounters.
bool embreeMemoryMonitorCallback(void* user_ptr, ssize_t bytes, bool post);

// Installs both callbacks on a device; counters may be null (no memory monitor).
void installEmbreeCallbacks(RTCDeviceTy* device, EmbreeMemoryCounters* counters);
