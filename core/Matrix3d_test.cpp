/*
 * Tests the double-precision matrix against hand-worked values and round trips. The local
 * Rodrigues builder supplies rotations whose axis and angle are known, and toAxisAngle has to
 * recover both. Products and inverses are compared with tables, and failed inversions must leave a
 * prefilled output as it was.
 */
#include "core/Matrix3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

// Row-major rotation by angle about a unit axis (Rodrigues).
Matrix3d rotation(const double axis[3], double angle)
{
	const double c = std::cos(angle), s = std::sin(angle), k = 1 - c;
	const double x = axis[0], y = axis[1], z = axis[2];
	return Matrix3d(c + x * x * k,     x * y * k - z * s, x * z * k + y * s,
	                x * y * k + z * s, c + y * y * k,     y * z * k - x * s,
	                x * z * k - y * s, y * z * k + x * s, c + z * z * k);
}

const double PI = 3.14159265358979323846;

} // namespace


TEST(Matrix3d, ToAxisAngleRecoversTheRotation)
{
	struct Case { double axis[3]; double degrees; };
	// The trace of a rotation is 1 + 2 cos(angle), negative only above 120 degrees up to 180. The
	// cases at 170, 179 and 160 degrees therefore leave the trace branch, and their axes x, y and
	// z select the m0, m4 and m8 branches.
	const Case cases[] = {
		{ { 0, 0, 1 }, 30 },       // trace branch
		{ { 1, 0, 0 }, 170 },      // largest diagonal m0
		{ { 0.6, 0.8, 0 }, 100 },  // largest diagonal m4
		{ { 0, 1, 0 }, 179 },
		{ { 0, 0, 1 }, 160 },      // largest diagonal m8
		{ { 0.48, 0.6, 0.64 }, 45 },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(testing::Message() << c.axis[0] << "," << c.axis[1] << "," << c.axis[2] << " " << c.degrees);
		const double angle = c.degrees * PI / 180;
		double axis[3];
		// Twice an arc cosine cannot be -1, so an angle that was never written would show.
		double angle_out = -1;
		const double returned = rotation(c.axis, angle).toAxisAngle(axis, angle_out);
		EXPECT_NEAR(angle_out, angle, 1e-9);
		EXPECT_EQ(returned, angle_out);
		for(int i = 0; i < 3; ++i)
			EXPECT_NEAR(axis[i], c.axis[i], 1e-9) << i;
	}
}

TEST(Matrix3d, IdentityHasNoAxisAndAngleZero)
{
	double axis[3];
	double angle = -1;
	// The trace is 3, so w = 0.5 * sqrt(4) = 1 and acos gives exactly 0, while the three
	// differences are all 0 and normalise to NaN.
	Matrix3d(1, 0, 0, 0, 1, 0, 0, 0, 1).toAxisAngle(axis, angle);
	EXPECT_EQ(angle, 0.0);
	EXPECT_TRUE(std::isnan(axis[0]) && std::isnan(axis[1]) && std::isnan(axis[2]));
}

TEST(Matrix3d, MulIsRowByColumn)
{
	const Matrix3d a(1, 2, 3, 4, 5, 6, 7, 8, 10);
	const Matrix3d b(0, 1, 0, 0, 0, 1, 1, 0, 0); // cyclic permutation
	// Worked by hand: row i of a times column j of b.
	const Matrix3d expected(3, 1, 2, 6, 4, 5, 10, 7, 8);
	// Small integers multiply and add exactly in double, so equality without tolerance is sound.
	// Entry 0 is 1*0 + 2*0 + 3*1 = 3.
	const Matrix3d ab = Matrix3d::mul(a, b);
	for(int i = 0; i < 9; ++i)
		EXPECT_EQ(ab.e[i], expected.e[i]) << i;

	// On the left, b permutes rows instead of columns: row 0 of the product is row 1 of a. Swapped
	// operands in mul would fail here.
	const Matrix3d ba = Matrix3d::mul(b, a);
	const Matrix3d expected_ba(4, 5, 6, 7, 8, 10, 1, 2, 3);
	for(int i = 0; i < 9; ++i)
		EXPECT_EQ(ba.e[i], expected_ba.e[i]) << i;
}

TEST(Matrix3d, InvertGivesTheInverse)
{
	// det = -3; the inverse worked by hand from the cofactors.
	const Matrix3d a(1, 2, 3, 4, 5, 6, 7, 8, 10);
	// The first-row cofactors are 2, 2 and -3, giving det = 1*2 + 2*2 + 3*(-3) = -3 and a first
	// entry of 2 / -3.
	const Matrix3d expected(-2.0 / 3, -4.0 / 3, 1, -2.0 / 3, 11.0 / 3, -2, 1, -2, 1);
	Matrix3d inv;
	ASSERT_TRUE(Matrix3d::invert(a, inv));
	for(int i = 0; i < 9; ++i)
		EXPECT_NEAR(inv.e[i], expected.e[i], 1e-14) << i;

	const Matrix3d product = Matrix3d::mul(a, inv);
	for(int i = 0; i < 9; ++i)
		EXPECT_NEAR(product.e[i], Matrix3d::identity().e[i], 1e-13) << i;

	// In place.
	Matrix3d m = a;
	ASSERT_TRUE(Matrix3d::invert(m, m));
	for(int i = 0; i < 9; ++i)
		EXPECT_NEAR(m.e[i], expected.e[i], 1e-14) << i;
}

TEST(Matrix3d, InvertOfASingularMatrixFailsAndLeavesTheOutput)
{
	const double nan = std::numeric_limits<double>::quiet_NaN();
	// For the first matrix the cofactors -3, 6 and -3 give -3 + 12 - 9 = 0 without rounding. In
	// the last one the NaN element makes the determinant NaN.
	const Matrix3d cases[] = {
		Matrix3d(1, 2, 3, 4, 5, 6, 7, 8, 9),  // rows linearly dependent, det exactly 0
		Matrix3d(0, 0, 0, 0, 0, 0, 0, 0, 0),
		Matrix3d(nan, 0, 0, 0, 1, 0, 0, 0, 1),
	};
	for(const Matrix3d& m : cases)
	{
		// Element i starts as 9 - i, so a write to any position is noticed.
		Matrix3d out(9, 8, 7, 6, 5, 4, 3, 2, 1);
		EXPECT_FALSE(Matrix3d::invert(m, out));
		for(int i = 0; i < 9; ++i)
			EXPECT_EQ(out.e[i], 9.0 - i) << i;
	}
}
