#include "core/ProfilerStore.h"

#include "core/GlobalData.h"

#include <time.h>

namespace
{
// The high-resolution clock of the core's timing, in seconds.
double currentTimeSeconds()
{
	timespec t;
	clock_gettime(CLOCK_MONOTONIC, &t);
	return (double)t.tv_sec + (double)t.tv_nsec * 1.0e-9;
}

ProfilerStore* instance = nullptr;
}

ProfilerStore::ProfilerStore()
:	start_time(currentTimeSeconds())
{}

ProfilerStore& ProfilerStore::getInstance()
{
	Lock lock(profilerMutex);
	if(!instance)
		instance = new ProfilerStore(); // lives until the process ends
	return *instance;
}
