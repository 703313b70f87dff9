/*
 * Checks the order and capacity of MediumStack, the neutral answers of VoidMedium, and how a
 * medium's IOR follows from a constant, a Cauchy term or a table. The stack test runs one sequence
 * of pushes and removals, so each expectation depends on the steps before it. The IOR cases use
 * small inputs whose results can be worked out by hand.
 */
#include "render/geometry/Medium.h"

#include "render/geometry/PathSampler.h"
#include "render/spectral/WavelengthInfo.h"
#include "core/PCG32.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{

// A concrete medium with stub overrides, so the base constructor and the stack can be exercised
// without any volume behaviour.
class TestMedium : public Medium
{
public:
	TestMedium(int32_t precedence, float ior = 1.f, float cauchy_b = 0.f, const TabulatedFunction* table = nullptr)
	:	Medium("m", precedence, false, ior, cauchy_b, nullptr, false, table) {}
	float sampleScatterDistance(const Vec4f&, const Vec4f&, const WavelengthInfo&, PathSampler&, float, SpectralVector&, bool, float&, float&) const override { return 0; }
	void evalTransmittance(const Vec4f&, const Vec4f&, float, const WavelengthInfo&, bool, PathSampler&, SpectralVector&, bool, bool, float&, float&) const override {}
	float getMaxAlbedo(const Vec4f&, const WavelengthInfo&) const override { return 0; }
};

} // namespace


TEST(MediumStack, PrecedenceOrderAndLimits)
{
	TestMedium a(5), b(10), c(5), d(7), e(1);
	MediumStack s;
	ASSERT_TRUE(s.push(&a));
	ASSERT_TRUE(s.push(&b));
	ASSERT_TRUE(s.push(&c));
	ASSERT_EQ(s.size, 3);
	EXPECT_EQ(s.media[0], &a);
	EXPECT_EQ(s.media[1], &c); // equal precedence: after the earlier one
	EXPECT_EQ(s.media[2], &b);
	EXPECT_EQ(s.current(), &b);
	// Precedence 7 goes between c (5) and b (10), giving a, c, d, b and filling the stack.
	ASSERT_TRUE(s.push(&d));
	EXPECT_FALSE(s.push(&e)); // a fifth
	EXPECT_EQ(s.size, 4);
	EXPECT_EQ(s.media[0], &a);

	// b was the current medium; a, c and d remain.
	EXPECT_TRUE(s.remove(&b));
	EXPECT_FALSE(s.remove(&e)); // not held: unchanged
	EXPECT_EQ(s.size, 3);
	EXPECT_TRUE(s.remove(&d));
	EXPECT_TRUE(s.remove(&a));
	EXPECT_FALSE(s.remove(&c)); // the last one: removed, reported
	EXPECT_EQ(s.size, 0);
	EXPECT_EQ(s.current(), nullptr);
}

TEST(Medium, VoidMediumAndIORTables)
{
	VoidMedium v;
	EXPECT_EQ(v.name, "void_medium");
	EXPECT_EQ(v.precedence, std::numeric_limits<int32_t>::min());
	EXPECT_EQ(v.ior, 1.f);
	PCG32 rng(1);
	float pre = 0;
	PathSampler sampler(&pre, 0, &rng);
	const WavelengthInfo wl(0.3f);
	// Starting values that differ from the expected results, so a missing write to T or an
	// unwanted write to w shows up.
	SpectralVector T(0.f), w(-2.f);
	float fwd = 0, rev = 0;
	v.evalTransmittance(Vec4f(0, 0, 0, 1), Vec4f(0, 0, 1, 0), 100.f, wl, false, sampler, T, true, true, fwd, rev);
	for(int i = 0; i < 8; ++i)
		EXPECT_EQ(T[i], 1.f);
	EXPECT_EQ(fwd, 1.f);
	EXPECT_EQ(rev, 1.f);
	fwd = rev = -3;
	EXPECT_EQ(v.sampleScatterDistance(Vec4f(0, 0, 0, 1), Vec4f(0, 0, 1, 0), wl, sampler, 10.f, w, false, fwd, rev), std::numeric_limits<float>::max());
	EXPECT_EQ(w[0], -2.f); // nothing written
	EXPECT_EQ(fwd, -3.f);

	// Cauchy: n = A + B / lambda_um^2 over 389..701 nm; the IOR stays A.
	TestMedium cauchy(0, 1.5f, 0.004f);
	EXPECT_TRUE(cauchy.dispersive);
	EXPECT_EQ(cauchy.ior, 1.5f);
	// The tolerance allows for float rounding in the table position as well as in the stored
	// samples.
	EXPECT_NEAR(cauchy.ior_table.eval(389.f), 1.5 + 0.004 / (0.389 * 0.389), 1e-5);
	EXPECT_NEAR(cauchy.ior_table.eval(701.f), 1.5 + 0.004 / (0.701 * 0.701), 1e-5);
	EXPECT_NEAR(cauchy.ior_table.eval(2000.f), cauchy.ior_table.values.back(), 0);
	// 0.5 + 0.004 / 0.701^2 is about 0.508, which the lower limit raises to 1.
	TestMedium clamped(0, 0.5f, 0.004f);
	EXPECT_EQ(clamped.ior_table.eval(701.f), 1.f);

	// A table: the IOR at 550 nm, linear between samples; a constant table is not dispersive.
	const TabulatedFunction table({ 1.6f, 1.4f }, 400.f, 700.f);
	// The 9 must be discarded: 550 nm lies halfway, so 0.5 * 1.6 + 0.5 * 1.4 = 1.5.
	TestMedium tabled(0, 9.f, 0.f, &table);
	EXPECT_NEAR(tabled.ior, 1.5f, 1e-6);
	EXPECT_TRUE(tabled.dispersive);
	const TabulatedFunction flat({ 1.3f, 1.3f, 1.3f }, 400.f, 700.f);
	EXPECT_FALSE(TestMedium(0, 1.f, 0.f, &flat).dispersive);
}
