#pragma once

// The plug-in's commands that work on the document's objects, tags and materials, and the one
// that frees the last in-host render's buffer.

#include "exporters/cveltra/fakehost/HostInterface.h"

#include <cstdint>

// The command object of such a command id (create instances, bake UVW tag, bake material, free render buffer, import material,
// convert materials),
// living as long as the plug-in; null for other ids.
fakehost::CommandData* sceneCommand(int32_t id);
