#include "core/Matrix4f.h"

#include "core/Vec4f.h"

#include <cmath>

namespace
{

// Upper-left 3x3 of a column-major 4x4, as a row-major array.
void upperLeft(const float* m, float a[9])
{
	for(int r = 0; r < 3; ++r)
		for(int c = 0; c < 3; ++c)
			a[3 * r + c] = m[4 * c + r];
}


float det3(const float* a)
{
	// Rule of Sarrus.
	return a[0] * a[4] * a[8] + a[1] * a[5] * a[6] + a[2] * a[3] * a[7]
		- a[2] * a[4] * a[6] - a[1] * a[3] * a[8] - a[0] * a[5] * a[7];
}


// Row-major 3x3 inverse by the adjugate. Returns false when det is exactly 0 or NaN.
bool inverse3(const float* a, float det, float inv[9])
{
	if(det == 0 || det != det)
		return false;
	const float r = 1 / det;
	inv[0] = (a[4] * a[8] - a[5] * a[7]) * r;
	inv[1] = (a[2] * a[7] - a[1] * a[8]) * r;
	inv[2] = (a[1] * a[5] - a[2] * a[4]) * r;
	inv[3] = (a[5] * a[6] - a[3] * a[8]) * r;
	inv[4] = (a[0] * a[8] - a[2] * a[6]) * r;
	inv[5] = (a[2] * a[3] - a[0] * a[5]) * r;
	inv[6] = (a[3] * a[7] - a[4] * a[6]) * r;
	inv[7] = (a[1] * a[6] - a[0] * a[7]) * r;
	inv[8] = (a[0] * a[4] - a[1] * a[3]) * r;
	return true;
}


// Puts a row-major 3x3 (transposed if asked) into the upper-left of a 4x4 whose row 3 and
// column 3 are zero except element 15 = 1.
void embed(const float* a, bool transpose, float* m)
{
	for(int i = 0; i < 16; ++i)
		m[i] = 0;
	for(int r = 0; r < 3; ++r)
		for(int c = 0; c < 3; ++c)
			m[4 * c + r] = transpose ? a[3 * c + r] : a[3 * r + c];
	m[15] = 1;
}

// Convergence bound of the polar iteration; it converges quadratically, so this cap is
// reached only when float rounding keeps the change just above the tolerance.
const int MAX_POLAR_ITERATIONS = 100;

} // namespace


Matrix4f Matrix4f::identity()
{
	static const float id[16] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 };
	return Matrix4f(id);
}


bool Matrix4f::getUpperLeftInverse(Matrix4f& inverse_out, float& det_out) const
{
	float a[9], inv[9];
	upperLeft(e, a);
	const float det = det3(a);
	det_out = det;
	if(!inverse3(a, det, inv))
		return false;
	embed(inv, /*transpose=*/false, inverse_out.e);
	return true;
}


bool Matrix4f::getUpperLeftInverseTranspose(Matrix4f& inverse_trans_out) const
{
	float a[9], inv[9];
	upperLeft(e, a);
	if(!inverse3(a, det3(a), inv))
		return false;
	embed(inv, /*transpose=*/true, inverse_trans_out.e);
	return true;
}


bool Matrix4f::getInverseForAffine3Matrix(Matrix4f& inverse_out) const
{
	float a[9], inv[9];
	upperLeft(e, a);
	if(!inverse3(a, det3(a), inv))
		return false;

	const float t[3] = { e[12], e[13], e[14] };
	embed(inv, /*transpose=*/false, inverse_out.e);
	for(int r = 0; r < 3; ++r)
		inverse_out.e[12 + r] = -(inv[3 * r] * t[0] + inv[3 * r + 1] * t[1] + inv[3 * r + 2] * t[2]);
	return true;
}


Matrix4f Matrix4f::rotationMatrix(const Vec4f& axis, float angle)
{
	const float c = std::cos(angle);
	const float s = std::sin(angle);
	const float k = 1 - c;
	const float x = axis.x, y = axis.y, z = axis.z;

	const float cols[16] = {
		c + x * x * k,      x * y * k + z * s,  x * z * k - y * s,  0,
		x * y * k - z * s,  c + y * y * k,      y * z * k + x * s,  0,
		x * z * k + y * s,  y * z * k - x * s,  c + z * z * k,      0,
		0,                  0,                  0,                  1
	};
	return Matrix4f(cols);
}


bool Matrix4f::polarDecomposition(Matrix4f& rotation_out, Matrix4f& rest_out) const
{
	Matrix4f q = *this;
	const float t[3] = { e[12], e[13], e[14] };

	for(int iter = 0; ; ++iter)
	{
		float a[9], inv[9];
		upperLeft(q.e, a);
		if(!inverse3(a, det3(a), inv))
			return false;

		// Average of Q and its inverse transpose; the row-major inverse read column-major is
		// exactly the transpose.
		Matrix4f next;
		for(int c = 0; c < 3; ++c)
		{
			for(int r = 0; r < 3; ++r)
				next.e[4 * c + r] = (q.e[4 * c + r] + inv[3 * c + r]) * 0.5f;
			next.e[4 * c + 3] = q.e[4 * c + 3] * 0.5f;
		}
		next.e[12] = t[0];
		next.e[13] = t[1];
		next.e[14] = t[2];
		next.e[15] = 1;

		float max_diff = 0;
		for(int i = 0; i < 16; ++i)
			max_diff = std::fmax(max_diff, std::fabs(next.e[i] - q.e[i]));

		q = next;
		if(max_diff <= 2.0e-7f || iter + 1 >= MAX_POLAR_ITERATIONS)
			break;
	}

	float a[9];
	upperLeft(q.e, a);
	const float det = det3(a);
	if(!(det >= 0)) // negative or NaN: a reflection remains
		for(int c = 0; c < 3; ++c)
			for(int r = 0; r < 4; ++r)
				q.e[4 * c + r] = -q.e[4 * c + r];

	// rest = transpose(Q) * M
	Matrix4f rest;
	for(int c = 0; c < 4; ++c)
		for(int r = 0; r < 4; ++r)
		{
			float sum = 0;
			for(int k = 0; k < 4; ++k)
				sum += q.e[4 * r + k] * e[4 * c + k]; // Q^T(r, k) = Q(k, r)
			rest.e[4 * c + r] = sum;
		}

	rotation_out = q;
	rest_out = rest;
	return true;
}


Vec4f Matrix4f::mul(const Vec4f& v) const
{
	Vec4f res;
	for(int r = 0; r < 4; ++r)
		res[r] = e[r] * v.x + e[4 + r] * v.y + e[8 + r] * v.z + e[12 + r] * v.w;
	return res;
}


Matrix4f::Matrix4f(float x, float y, float z)
{
	for(int i = 0; i < 16; ++i)
		e[i] = (i % 5 == 0) ? 1.f : 0.f;
	e[12] = x;
	e[13] = y;
	e[14] = z;
}

Matrix4f Matrix4f::mul(const Matrix4f& o) const
{
	Matrix4f res;
	for(int c = 0; c < 4; ++c)
		for(int r = 0; r < 4; ++r)
			res.e[4 * c + r] = e[r] * o.e[4 * c] + e[4 + r] * o.e[4 * c + 1] + e[8 + r] * o.e[4 * c + 2] + e[12 + r] * o.e[4 * c + 3];
	return res;
}
