/*
 * Runs window timers and posted work in time order on one shared simulated clock. SetTimer and
 * KillTimer edit the timer list of the loop that eventLoop returns, post fills the work list, and
 * runNext picks the earliest item of both. advance repeats runNext until nothing more is due, and
 * runUntil feeds it the real time elapsed. Callbacks may change either list or run the loop again,
 * so runNext finishes its own bookkeeping before calling them.
 */
#include "exporters/max/fakehost/EventLoop.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace MaxSDK
{

EventLoop& eventLoop()
{
	static EventLoop loop;
	return loop;
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc)
{
	if(id == 0 || !proc)
		return 0;
	EventLoop& loop = eventLoop();
	EventLoop::Timer timer;
	timer.hwnd = hwnd;
	timer.id = id;
	// A period of 0 would leave due where it is after each call, and advance would never run out
	// of due timers.
	timer.period = std::max<UINT>(elapse, 1);
	timer.proc = proc;
	timer.due = loop.now() + timer.period;
	for(EventLoop::Timer& t : loop.running)
		if(t.hwnd == hwnd && t.id == id)
		{
			// Overwriting the whole record also sets fired back to 0.
			t = timer;
			++loop.timersStarted;
			return id;
		}
	loop.running.push_back(timer);
	++loop.timersStarted;
	return id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id)
{
	std::vector<EventLoop::Timer>& timers = eventLoop().running;
	const auto it = std::find_if(timers.begin(), timers.end(), [&](const EventLoop::Timer& t) { return t.hwnd == hwnd && t.id == id; });
	if(it == timers.end())
		return FALSE;
	timers.erase(it);
	return TRUE;
}

const EventLoop::Timer* EventLoop::findTimer(HWND hwnd, UINT_PTR id) const
{
	for(const Timer& t : running)
		if(t.hwnd == hwnd && t.id == id)
			return &t;
	return nullptr;
}

void EventLoop::post(uint64_t ms, std::function<void()> work) { posted.push_back(Posted{ clock + ms, nextOrder++, std::move(work) }); }

bool EventLoop::runNext(uint64_t until)
{
	// The earliest posted work and the earliest timer; posted work goes first at equal times.
	const Posted* first_posted = nullptr;
	for(const Posted& p : posted)
		if(p.due <= until && (!first_posted || p.due < first_posted->due || (p.due == first_posted->due && p.order < first_posted->order)))
			first_posted = &p;
	const Timer* first_timer = nullptr;
	for(const Timer& t : running)
		if(t.due <= until && (!first_timer || t.due < first_timer->due))
			first_timer = &t;
	if(!first_posted && !first_timer)
		return false;
	if(first_posted && (!first_timer || first_posted->due <= first_timer->due))
	{
		clock = std::max(clock, first_posted->due);
		const uint64_t order = first_posted->order;
		const auto it = std::find_if(posted.begin(), posted.end(), [&](const Posted& p) { return p.order == order; });
		// The work is moved out and erased before it runs: it may post more, which can reallocate
		// the list, or run the loop again, which must not meet it twice.
		std::function<void()> work = std::move(it->work);
		posted.erase(it);
		work();
		return true;
	}
	clock = std::max(clock, first_timer->due);
	// The next call is due one period on before the procedure runs, so that a loop the
	// procedure runs meets it only when that period has passed.
	Timer& t = const_cast<Timer&>(*first_timer);
	t.due += t.period;
	++t.fired;
	// A copy serves the call, since the procedure may end this timer or start others and so
	// invalidate t.
	const Timer fired = t;
	fired.proc(fired.hwnd, WM_TIMER, fired.id, (DWORD)clock);
	return true;
}

void EventLoop::advance(uint64_t ms)
{
	const uint64_t until = clock + ms;
	while(runNext(until))
	{
	}
	// A nested run may already have carried the clock past until; it must not go back.
	clock = std::max(clock, until);
}

bool EventLoop::runUntil(const std::function<bool()>& done, double limit_seconds)
{
	using Clock = std::chrono::steady_clock;
	const Clock::time_point start = Clock::now();
	Clock::time_point last = start;
	for(;;)
	{
		if(done())
			return true;
		const Clock::time_point t = Clock::now();
		if(std::chrono::duration<double>(t - start).count() >= limit_seconds)
			return done();
		advance((uint64_t)std::chrono::duration_cast<std::chrono::milliseconds>(t - last).count());
		// Moves on by whole milliseconds so that the fraction is not lost: after 2.6 ms the clock
		// gains 2 and 0.6 counts towards the next step.
		last += std::chrono::duration_cast<std::chrono::milliseconds>(t - last);
		// A message loop waits for its next message; the next one here is at most a few
		// milliseconds away.
		std::this_thread::sleep_for(std::chrono::milliseconds(2));
	}
}

void EventLoop::reset()
{
	running.clear();
	posted.clear();
	clock = 0;
	nextOrder = 0;
	timersStarted = 0;
}

} // namespace MaxSDK
