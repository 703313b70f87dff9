/*
 * Converts rotations between matrix, quaternion and angle-axis form and splits a transform into
 * translation, sign, rotation and stretch. The work runs in double precision on M3 copies of the
 * upper 3x3, and results narrow to float at the end. Every path here from a matrix to a rotation
 * passes through quatOf, which needs a proper rotation. decomp_affine therefore takes out the sign
 * first, iterates to the rotation, and gets the stretch axes from symmetricEigen.
 */
#include "exporters/max/fakehost/Affine.h"

#include <cmath>

namespace MaxSDK
{

namespace
{

struct M3
{
	double e[3][3];
};

M3 upper(const Matrix3& m)
{
	M3 r;
	for(int i = 0; i < 3; ++i)
		for(int j = 0; j < 3; ++j)
			r.e[i][j] = m.GetRow(i)[j];
	return r;
}

double det(const M3& a)
{
	return a.e[0][0] * (a.e[1][1] * a.e[2][2] - a.e[1][2] * a.e[2][1]) - a.e[0][1] * (a.e[1][0] * a.e[2][2] - a.e[1][2] * a.e[2][0]) +
		a.e[0][2] * (a.e[1][0] * a.e[2][1] - a.e[1][1] * a.e[2][0]);
}

// The transposed inverse (the cofactors over the determinant).
M3 inverseTranspose(const M3& a)
{
	const double d = det(a);
	M3 r;
	for(int i = 0; i < 3; ++i)
		for(int j = 0; j < 3; ++j)
		{
			// The cyclic indices carry the cofactor's sign, so no separate (-1)^(i+j) is needed: i
			// = 0, j = 1 gives e12 * e20 - e10 * e22, the negated minor.
			const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
			r.e[i][j] = (a.e[i1][j1] * a.e[i2][j2] - a.e[i1][j2] * a.e[i2][j1]) / d;
		}
	return r;
}

M3 mul(const M3& a, const M3& b)
{
	M3 r;
	for(int i = 0; i < 3; ++i)
		for(int j = 0; j < 3; ++j)
			r.e[i][j] = a.e[i][0] * b.e[0][j] + a.e[i][1] * b.e[1][j] + a.e[i][2] * b.e[2][j];
	return r;
}

M3 transpose(const M3& a)
{
	M3 r;
	for(int i = 0; i < 3; ++i)
		for(int j = 0; j < 3; ++j)
			r.e[i][j] = a.e[j][i];
	return r;
}

Quat quatOf(const M3& m)
{
	// Shepperd's method on the largest of the trace and the diagonal.
	const double tr = m.e[0][0] + m.e[1][1] + m.e[2][2];
	double x, y, z, w;
	if(tr > 0)
	{
		const double s = std::sqrt(tr + 1.0) * 2;
		w = s / 4;
		x = (m.e[2][1] - m.e[1][2]) / s;
		y = (m.e[0][2] - m.e[2][0]) / s;
		z = (m.e[1][0] - m.e[0][1]) / s;
	}
	else if(m.e[0][0] > m.e[1][1] && m.e[0][0] > m.e[2][2])
	{
		// A half turn about x, diag(1, -1, -1), has trace -1 and lands here with s = 4, x = 1, w =
		// 0. The formulas of the trace branch would divide by zero for it.
		const double s = std::sqrt(1.0 + m.e[0][0] - m.e[1][1] - m.e[2][2]) * 2;
		w = (m.e[2][1] - m.e[1][2]) / s;
		x = s / 4;
		y = (m.e[0][1] + m.e[1][0]) / s;
		z = (m.e[0][2] + m.e[2][0]) / s;
	}
	else if(m.e[1][1] > m.e[2][2])
	{
		const double s = std::sqrt(1.0 + m.e[1][1] - m.e[0][0] - m.e[2][2]) * 2;
		w = (m.e[0][2] - m.e[2][0]) / s;
		x = (m.e[0][1] + m.e[1][0]) / s;
		y = s / 4;
		z = (m.e[1][2] + m.e[2][1]) / s;
	}
	else
	{
		const double s = std::sqrt(1.0 + m.e[2][2] - m.e[0][0] - m.e[1][1]) * 2;
		w = (m.e[1][0] - m.e[0][1]) / s;
		x = (m.e[0][2] + m.e[2][0]) / s;
		y = (m.e[1][2] + m.e[2][1]) / s;
		z = s / 4;
	}
	const double n = std::sqrt(x * x + y * y + z * z + w * w);
	return Quat((float)(x / n), (float)(y / n), (float)(z / n), (float)(w / n));
}

// Eigenvalues (k) and eigenvectors (rows of v) of a symmetric matrix, by Jacobi rotations.
void symmetricEigen(M3 a, double k[3], M3& v)
{
	v = M3{ { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } } };
	for(int sweep = 0; sweep < 50; ++sweep)
	{
		const double off = std::fabs(a.e[0][1]) + std::fabs(a.e[0][2]) + std::fabs(a.e[1][2]);
		if(off < 1e-15)
			break;
		for(int p = 0; p < 2; ++p)
			for(int q = p + 1; q < 3; ++q)
			{
				if(std::fabs(a.e[p][q]) < 1e-300)
					continue;
				const double theta = (a.e[q][q] - a.e[p][p]) / (2 * a.e[p][q]);
				// The smaller root keeps the turn within 45 degrees. With both diagonal entries 2
				// and the off-diagonal one 1, theta = 0 and t = 1, and the diagonal becomes 1 and
				// 3.
				const double t = (theta >= 0 ? 1 : -1) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
				const double c = 1 / std::sqrt(t * t + 1), s = t * c;
				M3 j{ { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } } };
				j.e[p][p] = c;
				j.e[q][q] = c;
				j.e[p][q] = s;
				j.e[q][p] = -s;
				a = mul(mul(transpose(j), a), j);
				// Each step keeps the input equal to v^T * a * v, and v stays a product of
				// rotations, so quatOf can take it.
				v = mul(transpose(j), v);
			}
	}
	for(int i = 0; i < 3; ++i)
		k[i] = a.e[i][i];
}

} // namespace

Quat::Quat(const Matrix3& m)
{
	*this = quatOf(upper(m));
}

void Quat::MakeMatrix(Matrix3& m) const
{
	const float xx = x * x, yy = y * y, zz = z * z, xy = x * y, xz = x * z, yz = y * z, wx = w * x, wy = w * y, wz = w * z;
	m = Matrix3(Point3(1 - 2 * (yy + zz), 2 * (xy - wz), 2 * (xz + wy)), Point3(2 * (xy + wz), 1 - 2 * (xx + zz), 2 * (yz - wx)),
		Point3(2 * (xz - wy), 2 * (yz + wx), 1 - 2 * (xx + yy)), Point3());
}

void Matrix3::SetRotate(const Quat& q) { q.MakeMatrix(*this); }

AngAxis::AngAxis(const Quat& q)
{
	const double s = std::sqrt((double)q.x * q.x + (double)q.y * q.y + (double)q.z * q.z);
	if(s < 1e-12)
	{
		axis = Point3(0.f, 0.f, 0.f);
		angle = 0.f;
		return;
	}
	// atan2 needs no unit quaternion; as s is positive here, the angle lies between 0 and 2 pi.
	angle = (float)(2 * std::atan2(s, (double)q.w));
	axis = Point3(q.x / s, q.y / s, q.z / s);
}

AngAxis::AngAxis(const Matrix3& m) : AngAxis(Quat(m)) {}

void decomp_affine(const Matrix3& m, AffineParts* parts)
{
	if(!parts)
		return;
	parts->t = m.GetTrans();
	M3 a = upper(m);
	const double d = det(a);
	// Negating all three rows flips the determinant's sign: diag(-2, 3, 4) gives f = -1 and a =
	// diag(2, -3, -4), which splits into stretch (2, 3, 4) and rotation diag(1, -1, -1).
	parts->f = d < 0 ? -1.f : 1.f;
	for(auto& row : a.e)
		for(double& x : row)
			x *= parts->f;
	// Polar decomposition A = S Q (row vectors: stretch first), Q the nearest rotation.
	M3 q = a;
	if(std::fabs(d) > 1e-30)
		for(int it = 0; it < 100; ++it)
		{
			// Averaging with the inverse transpose drives each singular value to 1: a 2 goes to
			// 1.25, then 1.025, then 1.0003.
			const M3 qit = inverseTranspose(q);
			M3 next;
			double change = 0;
			for(int i = 0; i < 3; ++i)
				for(int j = 0; j < 3; ++j)
				{
					next.e[i][j] = 0.5 * (q.e[i][j] + qit.e[i][j]);
					change += std::fabs(next.e[i][j] - q.e[i][j]);
				}
			q = next;
			if(change < 1e-14)
				break;
		}
	else
		q = M3{ { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } } };
	const M3 s = mul(a, transpose(q));
	double k[3];
	M3 v;
	symmetricEigen(s, k, v);
	parts->k = Point3(k[0], k[1], k[2]);
	parts->u = quatOf(v);
	parts->q = quatOf(q);
}

} // namespace MaxSDK
