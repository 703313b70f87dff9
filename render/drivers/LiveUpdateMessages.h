#pragma once

#include "core/ThreadMessage.h"

#include <string>

// A scene edit could not be applied to the running render in place; the render waits for the
// next edit. The text carries its own line end where one is wanted.
class RealtimeErrorMessage : public ThreadMessage
{
public:
	explicit RealtimeErrorMessage(const std::string& msg_) : msg(msg_) {}

	const std::string debugName() const override { return "RealtimeErrorMessage"; }

	std::string msg; // UTF-8
};
