#pragma once

// The picture viewer's resume command: resumes the paused in-host render.

#include "exporters/cveltra/fakehost/HostInterface.h"

#include <cstdint>

constexpr int32_t RESUME_RENDER_COMMAND_ID = 1023696;

// Enabled while an in-host render runs paused. Execute: the render resumes and is marked not
// paused; without a render nothing changes. Always succeeds.
class ResumeRenderCommand : public fakehost::CommandData
{
public:
	bool execute(fakehost::Document& document) override;
	bool enabled(fakehost::Document& document) override;
};
