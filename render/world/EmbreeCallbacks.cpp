/*
 * Carries an Embree error from the callback to the calling code through one mutex-guarded record,
 * and keeps running totals of Embree's memory use. The record belongs to the whole process, not to
 * a device, so an error neither raised nor discarded surfaces at the next raise, whichever device
 * caused it.
 */
#include "render/world/EmbreeCallbacks.h"

#include "core/ConPrint.h"
#include "core/Exception.h"

#include <embree3/rtcore.h>

#include <mutex>
#include <string>

namespace
{

std::mutex pending_mutex;
std::string pending_error; // empty: none
bool error_pending = false;

} // namespace


void embreeErrorCallback(void* /*user_ptr*/, int /*error_code*/, const char* message)
{
	try
	{
		const std::string text = std::string("EMBREE ERROR: ") + (message ? message : "");
		conPrint(text);
		std::lock_guard<std::mutex> lock(pending_mutex);
		if(!error_pending)
		{
			pending_error = text;
			error_pending = true;
		}
	}
	catch(...)
	{
		// Out of memory while reporting: nothing may leave this function towards Embree.
	}
}


void raisePendingEmbreeError()
{
	std::string text;
	{
		std::lock_guard<std::mutex> lock(pending_mutex);
		if(!error_pending)
			return;
		// Taken out under the lock, thrown only after its release.
		text.swap(pending_error);
		error_pending = false;
	}
	throw Veltra::Exception(text);
}


void discardPendingEmbreeError()
{
	std::lock_guard<std::mutex> lock(pending_mutex);
	pending_error.clear();
	error_pending = false;
}


bool embreeMemoryMonitorCallback(void* user_ptr, ssize_t bytes, bool /*post*/)
{
	EmbreeMemoryCounters* counters = static_cast<EmbreeMemoryCounters*>(user_ptr);
	// fetch_add returns the value before the addition, so bytes is added again.
	const int64_t now = counters->current_bytes.fetch_add((int64_t)bytes) + (int64_t)bytes;
	int64_t peak = counters->peak_bytes.load();
	// A failed exchange reloads peak, so the loop ends once another thread has stored one at least
	// as high.
	while(now > peak && !counters->peak_bytes.compare_exchange_weak(peak, now))
	{}
	return true;
}


void installEmbreeCallbacks(RTCDeviceTy* device, EmbreeMemoryCounters* counters)
{
	rtcSetDeviceErrorFunction(device, [](void* user_ptr, RTCError code, const char* str) { embreeErrorCallback(user_ptr, (int)code, str); }, nullptr);
	if(counters)
		rtcSetDeviceMemoryMonitorFunction(device, embreeMemoryMonitorCallback, counters);
}
