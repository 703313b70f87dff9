#pragma once

#include "sdk/VeltraString.h"

#include <string>

namespace Veltra
{

// The SDK's exception: one message text.
class VeltraException
{
public:
	VeltraException(const String& msg_) : msg(msg_) {}

	std::string what() const { return msg.str(); }

	String msg;
};

} // namespace Veltra
