/*
 * Tests the text form of Vec2f and its bitwise abs, the latter on every pair from a table of
 * special values.
 */
#include "core/Vec2f.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>

TEST(Vec2f, Text)
{
	EXPECT_EQ(Vec2f(1.5f, 0).toString(), "(1.5,0)");
	// Large exponents are written without a plus sign.
	EXPECT_EQ(Vec2f(-0.1f, 1e21f).toString(), "(-0.1,1e21)");
}

TEST(Vec2f, AbsClearsOnlyTheSignBits)
{
	const float inf = std::numeric_limits<float>::infinity();
	const float qnan = std::numeric_limits<float>::quiet_NaN();
	// Clearing the top bit of 0xFFC12345 leaves 0x7FC12345.
	const float neg_payload_nan = std::bit_cast<float>(0xFFC12345u);
	const float denorm = std::numeric_limits<float>::denorm_min();
	const struct { float in, out_bits_of; } table[] = {
		{ 0.f, 0.f }, { -0.f, 0.f }, { 1.5f, 1.5f }, { -1.5f, 1.5f }, { inf, inf }, { -inf, inf },
		{ denorm, denorm }, { -denorm, denorm }, { -std::numeric_limits<float>::max(), std::numeric_limits<float>::max() },
		{ qnan, qnan }, { -qnan, qnan }, { neg_payload_nan, std::bit_cast<float>(0x7FC12345u) },
	};
	// Pairing all entries shows that neither component affects the other.
	for(const auto& a : table)
		for(const auto& b : table)
		{
			const Vec2f r = abs(Vec2f(a.in, b.in));
			// Bits are compared because NaN never equals itself and -0 equals +0.
			EXPECT_EQ(std::bit_cast<uint32_t>(r.x), std::bit_cast<uint32_t>(a.out_bits_of)) << a.in << " " << b.in;
			EXPECT_EQ(std::bit_cast<uint32_t>(r.y), std::bit_cast<uint32_t>(b.out_bits_of)) << a.in << " " << b.in;
		}
}
