/*
 * Extracts axis and angle from a rotation, multiplies two matrices and inverts one, in row-major
 * doubles. The extraction goes through a unit quaternion: each branch hands a multiple of the
 * vector part to normaliseInto and keeps the scalar part w, which alone gives the angle. The
 * functions share no state beyond their arguments.
 */
#include "core/Matrix3d.h"

#include <cmath>

// A zero vector is not special-cased: 0 / 0 yields the NaN axis documented for a matrix without
// rotation.
static void normaliseInto(double x, double y, double z, double axis_out[3])
{
	const double len = std::sqrt(x * x + y * y + z * z);
	axis_out[0] = x / len;
	axis_out[1] = y / len;
	axis_out[2] = z / len;
}


double Matrix3d::toAxisAngle(double axis_out[3], double& angle_out) const
{
	const double* m = e;
	double w;

	// Unit quaternion by the largest-diagonal method, for accuracy near 180 degrees.
	if(m[0] + m[4] + m[8] >= 0)
	{
		// Each difference is 2 sin(angle) times an axis component, so normalising removes the
		// common factor.
		normaliseInto(m[7] - m[5], m[2] - m[6], m[3] - m[1], axis_out);
		w = 0.5 * std::sqrt(m[0] + m[4] + m[8] + 1);
	}
	else if(m[0] > m[4] && m[0] > m[8])
	{
		// q is four times the square of the quaternion's x component. For 170 degrees about x it
		// is about 3.97, and 0.5 * sqrt(q) is 0.996, the sine of 85 degrees.
		const double q = m[0] + 1 - m[4] - m[8];
		const double r = 0.5 / std::sqrt(q);
		normaliseInto(0.5 * std::sqrt(q), (m[1] + m[3]) * r, (m[6] + m[2]) * r, axis_out);
		w = (m[7] - m[5]) * r;
	}
	else if(m[8] < m[4])
	{
		const double q = m[4] + 1 - m[0] - m[8];
		const double r = 0.5 / std::sqrt(q);
		normaliseInto((m[1] + m[3]) * r, 0.5 * std::sqrt(q), (m[5] + m[7]) * r, axis_out);
		w = (m[2] - m[6]) * r;
	}
	else
	{
		const double q = m[8] + 1 - m[0] - m[4];
		const double r = 0.5 / std::sqrt(q);
		normaliseInto((m[6] + m[2]) * r, (m[5] + m[7]) * r, 0.5 * std::sqrt(q), axis_out);
		w = (m[3] - m[1]) * r;
	}

	// A negative w gives an angle above pi; the axis is not flipped to compensate.
	angle_out = 2 * std::acos(w);
	return angle_out;
}


Matrix3d Matrix3d::mul(const Matrix3d& a, const Matrix3d& b)
{
	Matrix3d r;
	for(int i = 0; i < 3; ++i)
		for(int j = 0; j < 3; ++j)
			r.e[3 * i + j] = a.e[3 * i] * b.e[j] + a.e[3 * i + 1] * b.e[3 + j] + a.e[3 * i + 2] * b.e[6 + j];
	return r;
}


bool Matrix3d::invert(const Matrix3d& m, Matrix3d& out)
{
	const double* a = m.e;

	// Cofactors of the first row; the determinant is their dot product with that row.
	const double c0 = a[4] * a[8] - a[5] * a[7];
	const double c1 = a[5] * a[6] - a[3] * a[8];
	const double c2 = a[3] * a[7] - a[4] * a[6];
	const double det = a[0] * c0 + a[1] * c1 + a[2] * c2;
	if(det == 0 || std::isnan(det))
		return false;

	// All nine entries go into a temporary before out is assigned, so a can still be read when out
	// is m.
	const double r = 1 / det;
	// The inverse is the transposed cofactor matrix over the determinant.
	out = Matrix3d(
		c0 * r, (a[2] * a[7] - a[1] * a[8]) * r, (a[1] * a[5] - a[2] * a[4]) * r,
		c1 * r, (a[0] * a[8] - a[2] * a[6]) * r, (a[2] * a[3] - a[0] * a[5]) * r,
		c2 * r, (a[1] * a[6] - a[0] * a[7]) * r, (a[0] * a[4] - a[1] * a[3]) * r);
	return true;
}
