#include "core/Clock.h"

#include "core/StringUtils.h"

#include <ctime>

namespace Clock
{

// The counter is CLOCK_MONOTONIC in nanoseconds, so its frequency is fixed at 1 GHz.
static const double NANOSECONDS_PER_SECOND = 1.0e9;

// Constant-initialised, so it is valid even during static initialisation.
static double seconds_per_tick = 1.0 / NANOSECONDS_PER_SECOND;


std::string currentTimeString()
{
	const time_t now = std::time(nullptr);
	struct tm local;
	if(now == (time_t)-1 || localtime_r(&now, &local) == nullptr)
		return std::string();

	char buf[32];
	if(asctime_r(&local, buf) == nullptr)
		return std::string();

	// asctime ends its text with a line feed.
	return StringUtils::stripTailWhitespace(buf);
}


void initialise()
{
	seconds_per_tick = 1.0 / NANOSECONDS_PER_SECOND;
}


double counterPeriod()
{
	return seconds_per_tick;
}


uint64_t counterValue()
{
	struct timespec t;
	clock_gettime(CLOCK_MONOTONIC, &t);
	return (uint64_t)t.tv_sec * 1000000000ull + (uint64_t)t.tv_nsec;
}


double getCurTimeRealSec()
{
	return (double)counterValue() * seconds_per_tick;
}

} // namespace Clock
