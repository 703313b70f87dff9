#pragma once

#include <string>

namespace Veltra
{

// The core's general exception: one message text, thrown and caught by value.
class Exception
{
public:
	Exception(const std::string& message) : msg(message) {}

	const std::string& what() const { return msg; }

	std::string msg;
};

} // namespace Veltra
