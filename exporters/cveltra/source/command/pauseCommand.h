#pragma once

// The picture viewer's pause command: pauses the in-host render.

#include "exporters/cveltra/fakehost/HostInterface.h"

#include <cstdint>

constexpr int32_t PAUSE_RENDER_COMMAND_ID = 1023695;

// Enabled while an in-host render runs and is not paused. Execute: the render pauses and is
// marked paused; without a render nothing changes. Always succeeds.
class PauseRenderCommand : public fakehost::CommandData
{
public:
	bool execute(fakehost::Document& document) override;
	bool enabled(fakehost::Document& document) override;
};
