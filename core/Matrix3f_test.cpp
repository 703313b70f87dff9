/*
 * Tests determinant, inverse and text of the single-precision 3x3 matrix. Inversion is checked
 * against a hand-worked adjugate and by multiplying back, then on inputs at the edge of being
 * invertible.
 */
#include "core/Matrix3f.h"

#include <gtest/gtest.h>

#include <limits>

TEST(Matrix3f, InvertGivesTheAdjugateOverTheDeterminant)
{
	const Matrix3f m(2, 0, 1,
	                 1, 3, 0,
	                 0, 1, 4);
	// Only two Sarrus products are non-zero: 2*3*4 = 24 and 1*1*1 = 1.
	EXPECT_EQ(m.determinant(), 25.f);

	Matrix3f inv;
	ASSERT_TRUE(m.invert(inv));
	// This is the adjugate before division; its first entry is 3*4 - 0*1 = 12.
	const float expected[9] = { 12, 1, -3,
	                            -4, 8, 1,
	                            1, -2, 6 };
	for(int i = 0; i < 9; ++i)
		EXPECT_NEAR(inv.e[i], expected[i] / 25.f, 1e-6f) << i;

	// m * inv is the identity.
	for(int r = 0; r < 3; ++r)
		for(int c = 0; c < 3; ++c)
		{
			float sum = 0;
			for(int k = 0; k < 3; ++k)
				sum += m.elem(r, k) * inv.elem(k, c);
			EXPECT_NEAR(sum, r == c ? 1.f : 0.f, 1e-6f);
		}
}

TEST(Matrix3f, OnlyAnExactlyZeroOrNaNDeterminantFails)
{
	const float nan = std::numeric_limits<float>::quiet_NaN();
	struct Case { const char* name; Matrix3f m; bool invertible; };
	const Case cases[] = {
		{ "two equal rows", Matrix3f(1, 2, 3, 1, 2, 3, 4, 5, 7), false },
		{ "zero matrix",    Matrix3f(0, 0, 0, 0, 0, 0, 0, 0, 0), false },
		{ "NaN element",    Matrix3f(1, 0, 0, 0, nan, 0, 0, 0, 1), false },
		// A tiny determinant (1e-30) is still inverted: there is no tolerance.
		{ "tiny scale",     Matrix3f(1e-10f, 0, 0, 0, 1e-10f, 0, 0, 0, 1e-10f), true },
		{ "identity",       Matrix3f::identity(), true },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		// The fill value 9 lets the loop below detect any element written by a failed call.
		Matrix3f out(9, 9, 9, 9, 9, 9, 9, 9, 9);
		EXPECT_EQ(c.m.invert(out), c.invertible);
		if(!c.invertible)
		{
			for(float v : out.e)
				EXPECT_EQ(v, 9.f); // untouched
		}
	}

	Matrix3f out;
	ASSERT_TRUE(Matrix3f(1e-10f, 0, 0, 0, 1e-10f, 0, 0, 0, 1e-10f).invert(out));
	// Neighbouring floats near 1e10 are 1024 apart, so the tolerance has to be absolute and large;
	// 1e4 is one part in a million.
	EXPECT_NEAR(out.e[0], 1e10f, 1e4f);
}

TEST(Matrix3f, Text)
{
	EXPECT_EQ(Matrix3f::identity().toString(), "|1,0,0|\n|0,1,0|\n|0,0,1|");
	// The float nearest to 0.1 is not exactly 0.1, yet the short form is expected, and 1e-7 has no
	// padded exponent.
	EXPECT_EQ(Matrix3f(0.5f, -2, 1e-7f, 3, 4, 5, 6, 7, 0.1f).toString(), "|0.5,-2,1e-7|\n|3,4,5|\n|6,7,0.1|");
}
