#pragma once

#include "core/Mutex.h"

#include <cstdint>
#include <string>
#include <vector>

// Process-wide collection of timing records drawn by the profiler window as a timeline. Times are
// seconds of the core's high-resolution clock. Lock `mutex` while touching the vectors, and keep
// no reference to a record after releasing it (appending may move the records).
class ProfilerStore
{
public:
	struct Event
	{
		std::string name;
		float colour[3];
		double time;
		int32_t lane;
	};

	struct Scope
	{
		std::string name;
		float colour[3];
		double begin_time;
		double end_time;
		int32_t lane;
	};

	// The single store, created on the first call; never destroyed.
	static ProfilerStore& getInstance();

	std::vector<Event> events;
	std::vector<Scope> scopes;
	double start_time;
	Mutex mutex;

private:
	ProfilerStore();
};
