#include "core/MathsUtils.h"

#include <gtest/gtest.h>

#include <limits>

TEST(Maths, IsNANIsTrueOnlyForNaN)
{
	using L = std::numeric_limits<double>;
	struct Case { double x; bool nan; };
	const Case cases[] = {
		{ L::quiet_NaN(), true }, { -L::quiet_NaN(), true }, { L::signaling_NaN(), true },
		{ 0.0, false }, { -0.0, false }, { 1.5, false }, { L::infinity(), false },
		{ -L::infinity(), false }, { L::denorm_min(), false }, { L::max(), false },
	};
	for(const Case& c : cases)
		EXPECT_EQ(Maths::isNAN(c.x), c.nan) << c.x;
}

TEST(Maths, FloatIsNaNIsTrueOnlyForNaN)
{
	using L = std::numeric_limits<float>;
	struct Case { float x; bool nan; };
	const Case cases[] = {
		{ L::quiet_NaN(), true }, { -L::quiet_NaN(), true }, { L::signaling_NaN(), true },
		{ 0.0f, false }, { -0.0f, false }, { 1.5f, false }, { L::infinity(), false },
		{ -L::infinity(), false }, { L::denorm_min(), false }, { L::max(), false },
	};
	for(const Case& c : cases)
		EXPECT_EQ(Maths::isNaN(c.x), c.nan) << c.x;
}
