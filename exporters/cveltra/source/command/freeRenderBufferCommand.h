#pragma once

// Releasing the image data the last in-host render keeps for the picture viewer's save commands.

#include "exporters/cveltra/fakehost/HostInterface.h"

#include <cstdint>

constexpr int32_t FREE_RENDER_BUFFER_COMMAND_ID = 1050119;

// Enabled while no in-host render runs and the last render's image saver is kept. Execute lets
// the plug-in's hold on that saver go (the library destroys it when no one else holds it); the
// save commands are disabled from then until the next in-host render keeps a new saver. True.
class FreeRenderBufferCommand : public fakehost::CommandData
{
public:
	bool execute(fakehost::Document& document) override;
	bool enabled(fakehost::Document& document) override;
};
