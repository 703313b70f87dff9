// The plug-in's one exported symbol: the host's main entry, which checks the host's interface
// version and forwards start, end and messages to the plug-in's entry points.

#include "exporters/cveltra/fakehost/Host.h"
#include "exporters/cveltra/source/PluginStart.h"

#include <cstdint>

extern "C" __attribute__((visibility("default"))) int32_t hostPluginMain(int32_t action, void* arg1, void* arg2)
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
