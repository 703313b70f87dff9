#pragma once

// What the stand-in host gives a dialog that renders live: user areas with timers on the host
// clock, the host's core messages and its destroy message; per-object dirty counters; the
// number of threads the host makes available to plug-ins.

#include "exporters/cveltra/fakehost/Host.h"
#include "exporters/cveltra/fakehost/UserAreas.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace fakehost
{

class AsyncDialog;

// The core message of a changed document, and the message a user area gets before it goes.
constexpr int32_t EVMSG_CHANGE = 604;
constexpr int32_t MSG_DESTROY = 1;

// Dirty flags: 0 the object's data, 2 the object together with what it links or caches.
constexpr int32_t DIRTY_DATA = 0;
constexpr int32_t DIRTY_CACHE = 2;

// The host's change counter of an object (an object, material, video post or tag) for a flag;
// every edit of a fixture raises it. An object never raised counts 1.
int32_t dirtyCount(const void* object, int32_t flags);
// One edit: raises the counter of that flag.
void raiseDirty(const void* object, int32_t flags);
// Forgets every counter.
void resetDirtyCounts();

// The threads the host makes available: the scripted value, else the machine's.
int32_t availableThreadCount();
void setAvailableThreadCount(std::optional<int32_t> count);

// A user area that also gets the host's timer, core and other messages.
class LiveUserArea : public UserArea
{
public:
	~LiveUserArea() override;

	// The plug-in's callbacks.
	virtual void timer(const Container&) {}
	virtual bool coreMessage(int32_t, const Container&) { return true; }
	// Every message; the default processing answers true.
	virtual bool message(int32_t, const Container&) { return true; }

	// The host's operations: a timer every interval milliseconds of the host clock (0: none).
	void setTimer(int32_t interval_ms);
	int32_t timerInterval() const { return interval; }

	// During a draw message: the pen colour (components 0 to 1) and a line in it, recorded as
	// drawn, in order.
	void drawSetPen(const Vector& colour) { pen = colour; }
	void drawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
	struct Line
	{
		int32_t x1, y1, x2, y2;
		Vector colour;
	};
	std::vector<Line> lines;

	// What the host records: timer calls, core messages delivered.
	int timerCalls = 0;
	int coreMessages = 0;

private:
	friend bool attachUserArea(AsyncDialog&, int32_t, LiveUserArea&, bool);
	friend int runUserAreaTimers();
	friend int sendCoreMessage(int32_t, const Container&);
	friend void destroyUserArea(LiveUserArea&);
	friend LiveUserArea* attachedUserArea(const AsyncDialog&, int32_t);
	const AsyncDialog* dialog = nullptr;
	int32_t gadget = 0;
	Vector pen;
	int32_t interval = 0;
	uint32_t lastTick = 0;
	bool attached = false;
	bool receivesCoreMessages = false;
};

// Attaches the area to the dialog's user-area gadget: the area's init, then the layout gives it
// the dialog's size. With core messages the area gets sendCoreMessage's messages. False without
// such a gadget or when init fails.
bool attachUserArea(AsyncDialog& dialog, int32_t gadget_id, LiveUserArea& area, bool core_messages);
// The area attached to that gadget of the dialog, or null.
LiveUserArea* attachedUserArea(const AsyncDialog& dialog, int32_t gadget_id);
// The host's main loop: every attached area whose timer interval has passed on the host clock
// since its last call gets one timer call. Returns the number of calls.
int runUserAreaTimers();
// A core message to every attached area that asked for them; returns how many got it.
int sendCoreMessage(int32_t id, const Container& message = Container());
// The dialog goes: the area gets the destroy message and is detached (its timer stops).
void destroyUserArea(LiveUserArea& area);

} // namespace fakehost
