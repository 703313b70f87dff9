/*
 * Creates the one ProfilerStore on first use, holding profilerMutex so that simultaneous first
 * calls cannot create two.
 */
#include "core/ProfilerStore.h"

#include "core/Clock.h"
#include "core/GlobalData.h"

namespace
{
ProfilerStore* instance = nullptr;
}

ProfilerStore::ProfilerStore()
:	start_time(Clock::getCurTimeRealSec())
{}

ProfilerStore& ProfilerStore::getInstance()
{
	Lock lock(profilerMutex);
	if(!instance)
		instance = new ProfilerStore(); // lives until the process ends
	return *instance;
}
