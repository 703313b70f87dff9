#include "core/Clock.h"

#include <gtest/gtest.h>

#include <ctime>
#include <regex>

TEST(Clock, CurrentTimeStringHasTheAsctimeForm)
{
	const time_t before = std::time(nullptr);
	const std::string t = Clock::currentTimeString();
	const time_t after = std::time(nullptr);

	// e.g. "Tue Dec 15 21:07:05 2026" or "Sat Dec  5 01:02:03 2026"; no line end.
	const std::regex form("(Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
		"( [1-9]|[12][0-9]|3[01]) [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}");
	EXPECT_TRUE(std::regex_match(t, form)) << "'" << t << "'";

	// It is the local time of now.
	struct tm local;
	ASSERT_NE(localtime_r(&before, &local), nullptr);
	char year[16];
	std::snprintf(year, sizeof(year), "%d", local.tm_year + 1900);
	if(before == after)
	{
		char expected[32];
		ASSERT_NE(asctime_r(&local, expected), nullptr);
		EXPECT_EQ(t + "\n", expected);
	}
	else
	{
		EXPECT_EQ(t.substr(t.size() - 4), year);
	}
}
