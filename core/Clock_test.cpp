#include "core/Clock.h"

#include <gtest/gtest.h>

#include <ctime>

TEST(Clock, CurrentTimeStringHasTheAsctimeForm)
{
	const time_t before = std::time(nullptr);
	const std::string t = Clock::currentTimeString();
	const time_t after = std::time(nullptr);

	// e.g. "Tue Dec 15 21:07:05 2026" or "Sat Dec  5 01:02:03 2026"; no line end.
	// Fixed width; strptime reads every field back (names, day, time, year) and stops at the end.
	EXPECT_EQ(t.size(), 24u) << "'" << t << "'";
	struct tm read_back = {};
	const char* end = strptime(t.c_str(), "%a %b %e %H:%M:%S %Y", &read_back);
	ASSERT_NE(end, nullptr) << "'" << t << "'";
	EXPECT_EQ(*end, '\0') << "'" << t << "'";
	EXPECT_EQ(t.substr(0, 3), std::string("SunMonTueWedThuFriSat").substr(3 * read_back.tm_wday, 3));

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
