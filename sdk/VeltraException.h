#pragma once

#include "core/Exception.h"
#include "sdk/VeltraString.h"

#include <string>

namespace Veltra
{

// The SDK's exception: one message text.
class VeltraException : public Exception
{
public:
	VeltraException(const String& msg_) : Exception(msg_.str()) {}
};

} // namespace Veltra
