#pragma once

#include <string>

namespace PlatformUtils
{

class PlatformUtilsExcep
{
public:
	PlatformUtilsExcep(const std::string& s_) : s(s_) {}
	const std::string& what() const { return s; }
private:
	std::string s;
};

// The system's text for an error code: "<message> (code N)", or "[Unknown (error code=N)]".
// Never fails.
std::string getErrorStringForCode(int code);

// getErrorStringForCode of the calling thread's last system error (errno). Take it
// directly after the failing call.
std::string getLastErrorString();

} // namespace PlatformUtils
