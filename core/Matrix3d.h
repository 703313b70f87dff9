#pragma once

// 3x3 double-precision matrix, row-major: e[3r + c] is row r, column c.
class Matrix3d
{
public:
	Matrix3d() {}
	Matrix3d(double e0, double e1, double e2, double e3, double e4, double e5, double e6, double e7, double e8)
	:	e{e0, e1, e2, e3, e4, e5, e6, e7, e8} {}

	// Axis (unit length) and angle in radians of a rotation matrix; the angle is also returned.
	// A matrix without rotation gives a NaN axis and angle 0.
	double toAxisAngle(double axis_out[3], double& angle_out) const;

	static Matrix3d identity() { return Matrix3d(1, 0, 0, 0, 1, 0, 0, 0, 1); }

	// a * b.
	static Matrix3d mul(const Matrix3d& a, const Matrix3d& b);

	// The inverse of m by cofactors. Returns false, leaving out untouched, when the
	// determinant is zero or NaN. out may be m itself.
	static bool invert(const Matrix3d& m, Matrix3d& out);

	double e[9];
};
