/*
 * Keeps a process-wide list of attached user areas and delivers timer calls and core messages to
 * them, beside change counters keyed by address and flag and a scriptable thread count.
 * attachUserArea enters an area in the list; destroyUserArea or the area's destructor takes it
 * out. The list does not own the areas. Both delivery loops walk a copy of it, because a callback
 * may attach or detach areas, so an area attached during a pass waits for the next one.
 */
#include "exporters/cveltra/fakehost/PreviewHost.h"

#include "exporters/cveltra/fakehost/AsyncDialog.h"

#include <algorithm>
#include <map>
#include <thread>
#include <utility>
#include <vector>

namespace fakehost
{

namespace
{

std::map<std::pair<const void*, int32_t>, int32_t>& dirtyCounters()
{
	static std::map<std::pair<const void*, int32_t>, int32_t> counters;
	return counters;
}

std::optional<int32_t>& scriptedThreads()
{
	static std::optional<int32_t> threads;
	return threads;
}

std::vector<LiveUserArea*>& attachedAreas()
{
	static std::vector<LiveUserArea*> areas;
	return areas;
}

void detach(LiveUserArea* area)
{
	auto& areas = attachedAreas();
	areas.erase(std::remove(areas.begin(), areas.end(), area), areas.end());
}

} // namespace


int32_t dirtyCount(const void* object, int32_t flags)
{
	const auto it = dirtyCounters().find({ object, flags });
	return it == dirtyCounters().end() ? 1 : it->second;
}

void raiseDirty(const void* object, int32_t flags)
{
	auto& counters = dirtyCounters();
	const auto key = std::make_pair(object, flags);
	const auto it = counters.find(key);
	// An object without an entry already reads as 1, so its first edit stores 2; storing 1 would
	// hide that edit from a caller comparing counts.
	counters[key] = (it == counters.end() ? 1 : it->second) + 1;
}

void resetDirtyCounts() { dirtyCounters().clear(); }

int32_t availableThreadCount()
{
	if(scriptedThreads())
		return *scriptedThreads();
	// hardware_concurrency may return 0 when the number is unknown.
	return std::max((int32_t)std::thread::hardware_concurrency(), 1);
}

void setAvailableThreadCount(std::optional<int32_t> count) { scriptedThreads() = count; }


LiveUserArea::~LiveUserArea()
{
	// Keeps the list free of a dangling pointer when an area dies without destroyUserArea.
	detach(this);
}

void LiveUserArea::drawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
	lines.push_back({ x1, y1, x2, y2, pen });
}

void LiveUserArea::setTimer(int32_t interval_ms)
{
	// Negative intervals mean no timer. The clock restarts here, so the first call comes a full
	// interval from now.
	interval = std::max(interval_ms, 0);
	lastTick = timerMilliseconds();
}

bool attachUserArea(AsyncDialog& dialog, int32_t gadget_id, LiveUserArea& area, bool core_messages)
{
	const Gadget* g = dialog.gadget(gadget_id);
	// init runs last, only for a matching gadget; when it fails, the list is unchanged.
	if(!g || g->kind != GADGET_USER_AREA || !area.init())
		return false;
	// An area attached again is moved, not listed twice, so it gets one call per pass.
	detach(&area);
	area.attached = true;
	area.dialog = &dialog;
	area.gadget = gadget_id;
	area.receivesCoreMessages = core_messages;
	area.interval = 0;
	attachedAreas().push_back(&area);
	area.setSize(dialog.width, dialog.height);
	return true;
}

LiveUserArea* attachedUserArea(const AsyncDialog& dialog, int32_t gadget_id)
{
	for(LiveUserArea* area : attachedAreas())
		if(area->dialog == &dialog && area->gadget == gadget_id)
			return area;
	return nullptr;
}

int runUserAreaTimers()
{
	int calls = 0;
	const std::vector<LiveUserArea*> areas = attachedAreas();
	for(LiveUserArea* area : areas)
	{
		// An area an earlier call detached gets nothing.
		if(std::find(attachedAreas().begin(), attachedAreas().end(), area) == attachedAreas().end() || area->interval <= 0)
			continue;
		const uint32_t now = timerMilliseconds();
		// Unsigned subtraction survives the clock wrapping: from 4294967290 to 10 gives 16
		// milliseconds.
		if((uint32_t)(now - area->lastTick) < (uint32_t)area->interval)
			continue;
		// Set to now, not advanced by one interval: after 250 ms with an interval of 100 there is
		// one call, and the missed one is not made up.
		area->lastTick = now;
		++area->timerCalls;
		++calls;
		area->timer(Container());
	}
	return calls;
}

int sendCoreMessage(int32_t id, const Container& message)
{
	int delivered = 0;
	const std::vector<LiveUserArea*> areas = attachedAreas();
	for(LiveUserArea* area : areas)
		if(area->receivesCoreMessages && std::find(attachedAreas().begin(), attachedAreas().end(), area) != attachedAreas().end())
		{
			++area->coreMessages;
			++delivered;
			area->coreMessage(id, message);
		}
	return delivered;
}

void destroyUserArea(LiveUserArea& area)
{
	if(!area.attached)
		return;
	// Sent while the area is still listed, so the handler can still find it through
	// attachedUserArea.
	area.message(MSG_DESTROY, Container());
	area.attached = false;
	area.interval = 0;
	detach(&area);
}

} // namespace fakehost
