#pragma once

// The commands of the picture viewer's "Veltra Renderer" menu that act on the in-host render.

#include "exporters/cveltra/fakehost/HostInterface.h"

#include <cstdint>

// The command object of a picture-viewer command id (pause, resume, update image, tone-mapping
// dialog, the two saves), living as long as the plug-in; null for other ids.
fakehost::CommandData* pictureViewerCommand(int32_t id);
