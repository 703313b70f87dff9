#pragma once

// The picture viewer's update-image command: asks the in-host render to tone-map and show its
// picture now.

#include "exporters/cveltra/fakehost/HostInterface.h"

#include <cstdint>

constexpr int32_t UPDATE_IMAGE_COMMAND_ID = 1027825;

// Enabled while an in-host render runs. Execute: sets the render's tone-map request, which its
// render loop takes (paused or not); without a render nothing changes. Always succeeds.
class UpdateImageCommand : public fakehost::CommandData
{
public:
	bool execute(fakehost::Document& document) override;
	bool enabled(fakehost::Document& document) override;
};
