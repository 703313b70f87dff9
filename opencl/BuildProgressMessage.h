#pragma once

#include "core/ThreadMessage.h"

#include <string>

// A stage of a scene build, posted by the render driver and by the OpenCL program builds.
class BuildProgressMessage : public ThreadMessage
{
public:
	BuildProgressMessage(double progress_, const std::string& message_) : progress(progress_), message(message_) {}

	double progress;     // fraction of the build done, 0 to 1
	std::string message; // what the build is doing now
};
