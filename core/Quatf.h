#pragma once

#include "core/Vec4f.h"

class Matrix4f;

// Rotation quaternion (x, y, z, w), w the real part; the identity rotation is (0, 0, 0, 1).
class alignas(16) Quatf
{
public:
	Quatf() {}
	Quatf(float x, float y, float z, float w) : v(x, y, z, w) {}
	explicit Quatf(const Vec4f& v_) : v(v_) {}

	static Quatf identity() { return Quatf(0, 0, 0, 1); }

	bool operator==(const Quatf& o) const { return v == o.v; }
	bool operator!=(const Quatf& o) const { return !(v == o.v); }

	Quatf conjugate() const { return Quatf(-v.x, -v.y, -v.z, v.w); }

	// Inverse rotation of a quaternion of any length: the conjugate over the squared length.
	Quatf inverse() const { return Quatf(conjugate().v * (1.f / dot(v, v))); }

	// Rotates the x, y, z of a vector (w passes through): v + 2 (w (q x v) + q x (q x v)).
	Vec4f rotateVector(const Vec4f& p) const
	{
		const Vec4f q(v.x, v.y, v.z, 0);
		const Vec4f p3(p.x, p.y, p.z, 0);
		const Vec4f qxp = crossProduct(q, p3);
		const Vec4f r = p3 + (qxp * v.w + crossProduct(q, qxp)) * 2.f;
		return Vec4f(r.x, r.y, r.z, p.w);
	}

	// The rotation as a matrix (upper-left 3x3; last row and column as the identity's). Assumes
	// unit length.
	Matrix4f toMatrix() const;

	// From the upper-left 3x3 of a rotation matrix.
	static Quatf fromMatrix(const Matrix4f& m);

	// Spherical interpolation along the shorter arc; a normalised linear blend when the two
	// are within about 1.8 degrees of each other.
	static Quatf slerp(const Quatf& a, const Quatf& b, float t);

	// Normalised linear blend along the shorter arc.
	static Quatf nlerp(const Quatf& a, const Quatf& b, float t)
	{
		const Vec4f bv = dot(a.v, b.v) < 0 ? -b.v : b.v;
		return Quatf(normalise(a.v * (1 - t) + bv * t));
	}

	Vec4f v;
};
