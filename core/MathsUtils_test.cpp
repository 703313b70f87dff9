/*
 * Checks the NaN tests and the power-of-two rounding against tables of edge values, the rounding
 * also over a sweep of exponents.
 */
#include "core/MathsUtils.h"

#include <gtest/gtest.h>

#include <limits>

TEST(Maths, IsNANIsTrueOnlyForNaN)
{
	using L = std::numeric_limits<double>;
	struct Case { double x; bool nan; };
	// Infinities, the smallest denormal and the largest finite value lie next to NaN or at the
	// ends of the range, and none may count as NaN.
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

TEST(Maths, RoundUpToPowerOfTwo)
{
	struct Case { uint64_t x, expected; };
	// The largest power of two that 64 bits hold; one more must already give 0.
	const uint64_t top = uint64_t(1) << 63;
	const Case cases[] = {
		{ 0, 0 }, { 1, 1 }, { 2, 2 }, { 3, 4 }, { 4, 4 }, { 5, 8 }, { 8, 8 }, { 9, 16 },
		{ (uint64_t(1) << 32) - 1, uint64_t(1) << 32 }, { uint64_t(1) << 32, uint64_t(1) << 32 },
		{ (uint64_t(1) << 32) + 1, uint64_t(1) << 33 }, { top - 1, top }, { top, top },
		{ top + 1, 0 }, { ~uint64_t(0), 0 },
	};
	for(const Case& c : cases)
		EXPECT_EQ(roundUpToPowerOfTwo(c.x), c.expected) << c.x;
	// Every power of two maps to itself and the number after it to the next power.
	for(int k = 1; k < 63; ++k)
	{
		// k ends at 62 because the next line shifts by k + 1, and a shift by 64 is undefined.
		EXPECT_EQ(roundUpToPowerOfTwo(uint64_t(1) << k), uint64_t(1) << k) << k;
		EXPECT_EQ(roundUpToPowerOfTwo((uint64_t(1) << k) + 1), uint64_t(1) << (k + 1)) << k;
	}
}
