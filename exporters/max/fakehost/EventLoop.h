#pragma once

// The stand-in host's event loop: window timers (SetTimer and KillTimer on a window, each
// firing its procedure every period) and the host's own delayed work, such as the delivery of
// scene events. The loop keeps a clock in milliseconds that moves only when the loop runs:
// advance moves it by a given amount and runs everything that falls due on the way, in time
// order, so that tests step it exactly; runUntil follows the real clock until a condition holds
// or a limit passes, as a host's message loop does while a render runs. Whatever the loop runs
// may run the loop again (a procedure that pumps messages); a timer whose procedure is running
// fires again only when its next period falls due inside that nested run.

#include "exporters/max/fakehost/Window.h"

#include <cstdint>
#include <functional>

namespace MaxSDK
{

typedef uintptr_t UINT_PTR;
typedef void (*TIMERPROC)(HWND hwnd, UINT message, UINT_PTR id, DWORD time);
constexpr UINT WM_TIMER = 0x0113;

// Starts (or restarts) the timer of that window and id with the period in milliseconds; its
// first call is one period from now. Answers the id (nonzero), 0 for a zero id or no procedure.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc);
// Ends the timer; FALSE when there is none.
BOOL KillTimer(HWND hwnd, UINT_PTR id);

class EventLoop
{
public:
	// The loop's clock in milliseconds.
	uint64_t now() const { return clock; }
	// Moves the clock by ms, running what falls due on the way, earliest first.
	void advance(uint64_t ms);
	// Runs the loop with the real clock until done answers true (asked before each step) or
	// limit seconds passed; answers done's last answer.
	bool runUntil(const std::function<bool()>& done, double limit_seconds);
	// Runs work once, ms from now (the host's own delayed work).
	void post(uint64_t ms, std::function<void()> work);

	struct Timer
	{
		HWND hwnd = nullptr;
		UINT_PTR id = 0;
		UINT period = 0;
		TIMERPROC proc = nullptr;
		uint64_t due = 0;
		// Times the procedure was called.
		int fired = 0;
	};
	// The running timers, and the one of that window and id (null when none).
	const std::vector<Timer>& timers() const { return running; }
	const Timer* findTimer(HWND hwnd, UINT_PTR id) const;
	// Timers ever started, and work ever posted.
	int timersStarted = 0;

	// Back to clock 0, no timers and no work.
	void reset();

	std::vector<Timer> running;
	struct Posted
	{
		uint64_t due;
		uint64_t order;
		std::function<void()> work;
	};
	std::vector<Posted> posted;

private:
	// Runs the earliest item due at or before until; false when none is.
	bool runNext(uint64_t until);

	uint64_t clock = 0;
	uint64_t nextOrder = 0;
};

EventLoop& eventLoop();

} // namespace MaxSDK
