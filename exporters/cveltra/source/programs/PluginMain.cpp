// The plug-in's one exported symbol: the host's main entry, which checks the host's interface
// version and forwards start, end and messages to the plug-in's entry points.

#include "exporters/cveltra/fakehost/Host.h"
#include "exporters/cveltra/source/PluginStart.h"
#include "core/Exception.h"

#include <cstdint>
#include <exception>
#include <string>

namespace
{

int32_t dispatch(int32_t action, void* arg1, void* arg2)
{
	switch(action)
	{
	case fakehost::ACTION_START:
		if(fakehost::apiVersion() != fakehost::API_VERSION)
			return 0;
		return PluginStart() ? 1 : 0;
	case fakehost::ACTION_END:
		PluginEnd();
		return 1;
	case fakehost::ACTION_MESSAGE:
		return PluginMessage((int32_t)(intptr_t)arg1, arg2) ? 1 : -1;
	default:
		return 0;
	}
}

// Tells the user on the host's console, when the host still takes a line.
void report(int32_t action, const std::string& reason)
{
	try
	{
		fakehost::printConsole("Veltra: " + std::string(action == fakehost::ACTION_START ? "the plug-in could not start: " : "error: ") + reason);
	}
	catch(...)
	{
	}
}

} // namespace

extern "C" __attribute__((visibility("default"))) int32_t hostPluginMain(int32_t action, void* arg1, void* arg2)
{
	// No exception crosses into the host, which could only end: a failed start is a refused
	// start, a failed message an unhandled one.
	const int32_t failed = action == fakehost::ACTION_MESSAGE ? -1 : 0;
	try
	{
		return dispatch(action, arg1, arg2);
	}
	catch(const Veltra::Exception& e)
	{
		report(action, e.what());
	}
	catch(const std::exception& e)
	{
		report(action, e.what());
	}
	catch(...)
	{
		report(action, "an unknown error");
	}
	return failed;
}
