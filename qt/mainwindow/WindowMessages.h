#pragma once

#include "core/ThreadMessage.h"

#include <string>

// Messages of the window's background jobs, drained by its timer.

// A progress fraction (0 to 1) of a background job of the window.
class GenericProgressMessage : public ThreadMessage
{
public:
	explicit GenericProgressMessage(float fraction_) : fraction(fraction_) {}
	const std::string debugName() const override { return "GenericProgressMessage"; }
	float fraction;
};

// A warning of a background job, shown in a box titled "Warning".
class WarningMessage : public ThreadMessage
{
public:
	explicit WarningMessage(const std::string& msg_) : msg(msg_) {}
	const std::string debugName() const override { return "WarningMessage"; }
	std::string msg;
};
