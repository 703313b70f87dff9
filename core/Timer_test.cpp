/*
 * Checks the timer's arithmetic and its texts. The text cases use a paused timer with a preset
 * total, which makes them exact; the other tests really sleep, so their lower bounds sit about a
 * millisecond under the sleep and their upper bounds leave room for a slow machine.
 */
#include "core/Timer.h"

#include "core/Clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace
{

Timer pausedTimerHolding(double seconds)
{
	Timer t;
	// Paused first, so that elapsed() returns total alone and the reading does not depend on the
	// clock.
	t.pause();
	t.total = seconds;
	return t;
}

void sleepSeconds(double s)
{
	std::this_thread::sleep_for(std::chrono::duration<double>(s));
}

} // namespace


TEST(Timer, TextsOfAPausedTimer)
{
	struct Case { double seconds; std::string shortest, decimals3, sig_figs; };
	const Case cases[] = {
		{ 1.5,       "1.5 s",       "1.500 s", "1.50 s" },
		{ 0.0,       "0 s",         "0.000 s", "0 s" },
		{ 123.4567,  "123.4567 s",  "123.457 s", "123 s" },
		{ 0.0001234, "0.0001234 s", "0.000 s", "0.000123 s" },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.seconds);
		const Timer t = pausedTimerHolding(c.seconds);
		EXPECT_EQ(t.elapsedString(), c.shortest);
		EXPECT_EQ(t.elapsedStringDecimals(3), c.decimals3);
		EXPECT_EQ(t.elapsedStringSigFigs(), c.sig_figs);
	}
}

TEST(Timer, PausedTimerGivesTheSameTextEveryTime)
{
	Timer t;
	sleepSeconds(0.002);
	t.pause();
	const std::string first = t.elapsedString();
	sleepSeconds(0.01);
	EXPECT_EQ(t.elapsedString(), first);
	EXPECT_EQ(t.elapsedString(), first);
}

TEST(Timer, MeasuresWallClockTimeFromTheStart)
{
	// Also valid before the library start-up has set the tick period.
	Timer t;
	sleepSeconds(0.05);
	const double e = t.elapsed();
	EXPECT_GE(e, 0.049);
	EXPECT_LT(e, 5.0);

	Clock::initialise();
	EXPECT_DOUBLE_EQ(Clock::counterPeriod(), 1e-9);
	// Initialising the clock must not make a timer that is already running jump backwards.
	EXPECT_GE(t.elapsed(), e);
}

TEST(Timer, SumsOnlyTheRunningSpans)
{
	Timer t;
	sleepSeconds(0.03);
	t.pause();
	const double after_first = t.elapsed();
	EXPECT_GE(after_first, 0.029);

	sleepSeconds(0.1); // not counted
	EXPECT_EQ(t.elapsed(), after_first);

	t.pause(); // a second pause changes nothing
	EXPECT_EQ(t.elapsed(), after_first);

	t.unpause();
	sleepSeconds(0.03);
	t.unpause(); // no effect while running
	const double e = t.elapsed();
	// If the second unpause had taken a new start, the 0.03 s slept before it would be missing
	// here.
	EXPECT_GE(e, after_first + 0.029);
	EXPECT_LT(e, after_first + 0.1); // the paused 0.1 s is not in it
}

TEST(Timer, ResetWhilePausedStaysPausedAtZero)
{
	Timer t;
	sleepSeconds(0.01);
	t.pause();
	t.reset();
	EXPECT_TRUE(t.isPaused());
	EXPECT_EQ(t.elapsed(), 0.0);
	sleepSeconds(0.01);
	EXPECT_EQ(t.elapsed(), 0.0);
	EXPECT_EQ(t.elapsedString(), "0 s");

	t.unpause();
	sleepSeconds(0.02);
	EXPECT_GE(t.elapsed(), 0.019);
}

TEST(Timer, ResetWhileRunningRestartsFromZero)
{
	Timer t;
	sleepSeconds(0.05);
	t.reset();
	EXPECT_FALSE(t.isPaused());
	// Still counting the 0.05 s slept before the reset would break this bound.
	EXPECT_LT(t.elapsed(), 0.04);
}
