#include "core/Matrix3d.h"

#include <gtest/gtest.h>

#include <cmath>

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
	Matrix3d(1, 0, 0, 0, 1, 0, 0, 0, 1).toAxisAngle(axis, angle);
	EXPECT_EQ(angle, 0.0);
	EXPECT_TRUE(std::isnan(axis[0]) && std::isnan(axis[1]) && std::isnan(axis[2]));
}
