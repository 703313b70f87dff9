#include "core/PlatformUtils.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace PlatformUtils
{

std::string getErrorStringForCode(int code)
{
	// glibc answers unknown codes with "Unknown error N"; treat those as having no message.
	char buf[1024];
	buf[0] = 0;
	const char* msg = strerror_r(code, buf, sizeof(buf)); // GNU form
	std::string text = msg ? msg : "";
	while(!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r' || text.back() == '\t'))
		text.pop_back();
	if(text.empty() || text.rfind("Unknown error", 0) == 0)
		return "[Unknown (error code=" + std::to_string(code) + ")]";
	return text + " (code " + std::to_string(code) + ")";
}

std::string getLastErrorString()
{
	return getErrorStringForCode(errno);
}

} // namespace PlatformUtils
