/*
 * Keeps the finished running spans in total and, while running, adds the span since start on each
 * reading. Pausing moves the current span into total; resuming only takes a new start.
 */
#include "core/Timer.h"

#include "core/Clock.h"
#include "core/StringUtils.h"

Timer::Timer()
:	start(Clock::getCurTimeRealSec()),
	total(0),
	paused(false)
{}


void Timer::reset()
{
	start = Clock::getCurTimeRealSec();
	total = 0;
}


double Timer::elapsed() const
{
	if(paused)
		return total;
	return Clock::getCurTimeRealSec() - start + total;
}


void Timer::pause()
{
	// Without this check a second pause would add the span since start again.
	if(!paused)
	{
		paused = true;
		total += Clock::getCurTimeRealSec() - start;
	}
}


void Timer::unpause()
{
	if(paused)
	{
		paused = false;
		start = Clock::getCurTimeRealSec();
	}
}


std::string Timer::elapsedString() const
{
	return StringUtils::doubleToString(elapsed()) + " s";
}


std::string Timer::elapsedStringDecimals(int num_decimals) const
{
	return StringUtils::doubleToStringDecimals(elapsed(), num_decimals) + " s";
}


std::string Timer::elapsedStringSigFigs() const
{
	return StringUtils::doubleToStringSigFigs(elapsed(), 3) + " s";
}
