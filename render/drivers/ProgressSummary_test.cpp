#include "render/drivers/ProgressSummary.h"

#include <gtest/gtest.h>

TEST(ProgressSummary, Lines)
{
	const std::string rule(48, '-');
	struct Case
	{
		ProgressFigures figures;
		std::vector<std::string> expected;
	};
	const Case cases[] = {
		// 1 234 567 samples on 640 x 480 in 42 s, no halt.
		{ { 42.9, 1234567, 640, 480, 0, 0 },
			{ rule, "Total render time elapsed: 42 s", "Done 1234k samples (4.0188 samples per pixel) ", "28778 samples / second (34.75 microseconds / sample)" } },
		// Before the first sample: zeros and an infinite time per sample; the halt time alone
		// gives the estimate.
		{ { 3725, 0, 10, 10, 4000, 0 },
			{ rule, "Total render time elapsed: 1 h, 2 m, 5 s", "Done 0k samples (0 samples per pixel) ", "0 samples / second (Inf microseconds / sample)",
				"Progress: 93.1 %", "Estimated time remaining: 4 m, 35 s" } },
		// 2.5 spp of 64 after 20 s: 492 s to go at this rate; a further halt time after that
		// does not count, the nearer one does.
		{ { 20, 250, 10, 10, 1000, 64 },
			{ rule, "Total render time elapsed: 20 s", "Done 0k samples (2.5000 samples per pixel) ", "12.500 samples / second (80000 microseconds / sample)",
				"Progress: 3.9 %", "Estimated time remaining: 8 m, 12 s" } },
		{ { 20, 250, 10, 10, 30, 64 },
			{ rule, "Total render time elapsed: 20 s", "Done 0k samples (2.5000 samples per pixel) ", "12.500 samples / second (80000 microseconds / sample)",
				"Progress: 66.7 %", "Estimated time remaining: 10 s" } },
		// A halt already passed shows no negative time and no more than 100 %.
		{ { 20, 7000, 10, 10, 0, 64 },
			{ rule, "Total render time elapsed: 20 s", "Done 7k samples (70.000 samples per pixel) ", "350.00 samples / second (2857 microseconds / sample)",
				"Progress: 100.0 %", "Estimated time remaining: 0 s" } },
	};
	for(const Case& c : cases)
		EXPECT_EQ(formatProgressSummary(c.figures), c.expected);
}

TEST(ProgressSummary, RemainingTimeShrinksAsTheRenderGoesOn)
{
	// A steady 100 samples per second on 10 x 10 pixels towards 64 spp.
	double previous = 1e30;
	for(double t = 10; t <= 60; t += 10)
	{
		const std::vector<std::string> lines = formatProgressSummary({ t, 100 * t, 10, 10, 0, 64 });
		ASSERT_EQ(lines.size(), 6u);
		double percent = 0;
		ASSERT_EQ(sscanf(lines[4].c_str(), "Progress: %lf %%", &percent), 1) << lines[4];
		EXPECT_NEAR(percent, 100 * t / 64, 0.051); // one decimal
		const std::string prefix = "Estimated time remaining: ";
		ASSERT_EQ(lines[5].rfind(prefix, 0), 0u);
		// "N m, S s" or "S s"
		const std::string rest = lines[5].substr(prefix.size());
		int m = 0, s = 0;
		if(rest.find(" m, ") != std::string::npos)
			sscanf(rest.c_str(), "%d m, %d s", &m, &s);
		else
			sscanf(rest.c_str(), "%d s", &s);
		const double remaining = 60.0 * m + s;
		EXPECT_NEAR(remaining, 64 - t, 1.0);
		EXPECT_LT(remaining, previous);
		previous = remaining;
	}
}

// The first summary comes as soon as samples exist (not 10 s into the render), then one per
// 10 s: the timer is set back to show what a later call sees.
TEST(ProgressSummary, FirstSummaryAfterTheFirstPass)
{
	ConsoleProgressSummary summary;
	EXPECT_FALSE(summary.due(0));
	EXPECT_TRUE(summary.due(4096));
	EXPECT_FALSE(summary.due(8192));
	summary.timer.start -= 10.5; // counter reading in seconds
	EXPECT_TRUE(summary.due(8192));
	EXPECT_FALSE(summary.due(8192));
}
