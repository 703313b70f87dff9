#include "core/Clock.h"

#include "core/StringUtils.h"

#include <ctime>

namespace Clock
{

std::string currentTimeString()
{
	const time_t now = std::time(nullptr);
	struct tm local;
	if(now == (time_t)-1 || localtime_r(&now, &local) == nullptr)
		return std::string();

	char buf[32];
	if(asctime_r(&local, buf) == nullptr)
		return std::string();

	// asctime ends its text with a line feed.
	return StringUtils::stripTailWhitespace(buf);
}

} // namespace Clock
