/*
 * Converts unit quaternions to rotation matrices and back, and interpolates between two rotations.
 */
#include "core/Quatf.h"

#include "core/Matrix4f.h"

#include <cmath>

Matrix4f Quatf::toMatrix() const
{
	const float x = v.x, y = v.y, z = v.z, w = v.w;
	const float cols[16] = {
		1 - 2 * (y * y + z * z), 2 * (x * y + w * z),     2 * (x * z - w * y),     0,
		2 * (x * y - w * z),     1 - 2 * (x * x + z * z), 2 * (y * z + w * x),     0,
		2 * (x * z + w * y),     2 * (y * z - w * x),     1 - 2 * (x * x + y * y), 0,
		0,                       0,                       0,                       1
	};
	return Matrix4f(cols);
}


Quatf Quatf::fromMatrix(const Matrix4f& mat)
{
	auto m = [&](int r, int c) { return mat.elem(r, c); };
	// For a rotation the trace is 4 w^2 - 1, so this branch has |w| >= 0.5 and s = 2 |w| >= 1,
	// which keeps the division accurate. The identity has trace 3, s = 2 and w = 1.
	const float trace = m(0, 0) + m(1, 1) + m(2, 2);
	if(trace >= 0)
	{
		const float s = std::sqrt(trace + 1);
		const float d = 0.5f / s;
		return Quatf((m(2, 1) - m(1, 2)) * d, (m(0, 2) - m(2, 0)) * d, (m(1, 0) - m(0, 1)) * d, s * 0.5f);
	}
	// With a small w, the largest diagonal element picks the component to divide by. A half turn
	// about x has diagonal (1, -1, -1), giving s = 2 and (1, 0, 0, 0).
	if(m(1, 1) < m(0, 0) && m(0, 0) > m(2, 2))
	{
		const float s = std::sqrt(m(0, 0) + 1 - m(1, 1) - m(2, 2));
		const float d = 0.5f / s;
		return Quatf(s * 0.5f, (m(0, 1) + m(1, 0)) * d, (m(0, 2) + m(2, 0)) * d, (m(2, 1) - m(1, 2)) * d);
	}
	if(m(1, 1) > m(2, 2))
	{
		const float s = std::sqrt(m(1, 1) + 1 - m(0, 0) - m(2, 2));
		const float d = 0.5f / s;
		return Quatf((m(0, 1) + m(1, 0)) * d, s * 0.5f, (m(1, 2) + m(2, 1)) * d, (m(0, 2) - m(2, 0)) * d);
	}
	const float s = std::sqrt(m(2, 2) + 1 - m(0, 0) - m(1, 1));
	const float d = 0.5f / s;
	return Quatf((m(0, 2) + m(2, 0)) * d, (m(1, 2) + m(2, 1)) * d, s * 0.5f, (m(1, 0) - m(0, 1)) * d);
}


Quatf Quatf::slerp(const Quatf& a, const Quatf& b_in, float t)
{
	Vec4f b = b_in.v;
	float c = dot(a.v, b);
	// q and -q are the same rotation; flipping b selects the shorter arc.
	if(c < 0)
	{
		b = -b;
		c = -c;
	}
	// Here b - a * c is almost zero, so normalising it would magnify rounding errors.
	if(c > 0.9995f)
		return Quatf(normalise(a.v * (1 - t) + b * t));
	const float theta = std::acos(c);
	// u is the unit vector perpendicular to a in the plane of a and b, so t = 0 gives a and t = 1
	// gives b.
	const Vec4f u = normalise(b - a.v * c);
	return Quatf(a.v * std::cos(theta * t) + u * std::sin(theta * t));
}
