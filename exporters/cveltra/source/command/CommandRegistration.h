#pragma once

#include "exporters/cveltra/fakehost/HostInterface.h"

#include <cstdint>

// Registers a command plug-in under the resource string name_id as its menu name, with its icon,
// help text and plug-in flags. An empty menu name registers nothing and counts as done (true).
bool registerPluginCommand(int32_t id, int32_t name_id, const char* icon, const char* help, int64_t info, fakehost::CommandData* command);
