#pragma once

#include <string>

namespace Veltra
{

// The root of every exception the project throws: one message text, thrown by value and
// caught by reference. Each family (file, string, XML, codec, scene parser, language, ...)
// derives from it, so a program catches Veltra::Exception once at its edge while library
// code catches only the families it handles.
class Exception
{
public:
	Exception(const std::string& message) : msg(message) {}
	virtual ~Exception() = default;

	const std::string& what() const { return msg; }

	std::string msg;
};

} // namespace Veltra
