/*
 * Implements the map transforms under two conventions: Matrix2 acts on column vectors, while the
 * Matrix3 rotations are built for row vectors, so the sine signs sit in transposed places. Code
 * moved from one class to the other would turn the wrong way.
 */
#include "exporters/max/fakehost/MapTransforms.h"

#include "exporters/max/fakehost/Affine.h"

#include <cmath>

namespace MaxSDK
{

void Matrix2::IdentityMatrix()
{
	m[0][0] = 1.f; m[0][1] = 0.f;
	m[1][0] = 0.f; m[1][1] = 1.f;
	m[2][0] = 0.f; m[2][1] = 0.f;
}

void Matrix2::SetRotate(float angle)
{
	const float c = std::cos(angle), s = std::sin(angle);
	// At a quarter turn c = 0 and s = 1, so the point (1, 0) goes to (0, 1).
	m[0][0] = c; m[0][1] = -s;
	m[1][0] = s; m[1][1] = c;
	m[2][0] = 0.f; m[2][1] = 0.f;
}

void Matrix2::PreScale(const Point2& s, BOOL)
{
	// The translation row stays untouched because the scale acts on the point before it.
	m[0][0] *= s.x; m[1][0] *= s.x;
	m[0][1] *= s.y; m[1][1] *= s.y;
}

Point2 Matrix2::PointTransform(const Point2& p) const
{
	return Point2(m[0][0] * p.x + m[0][1] * p.y + m[2][0], m[1][0] * p.x + m[1][1] * p.y + m[2][1]);
}

void Matrix3::SetRotate(const AngAxis& aa)
{
	const float l = aa.axis.Length();
	// A zero axis has no direction and would divide by zero, so it means no rotation.
	if(l <= 0.f)
	{
		IdentityMatrix();
		return;
	}
	const Point3 a = aa.axis / l;
	// A unit quaternion holds the sine and cosine of half the angle, and needs the axis at unit
	// length.
	const float s = std::sin(aa.angle / 2.f);
	SetRotate(Quat(a.x * s, a.y * s, a.z * s, std::cos(aa.angle / 2.f)));
}

namespace
{

// The host's elementary rotations of row vectors by angle about an axis.
Matrix3 rotateX(float a)
{
	const float c = std::cos(a), s = std::sin(a);
	return Matrix3(Point3(1.f, 0.f, 0.f), Point3(0.f, c, s), Point3(0.f, -s, c), Point3());
}
Matrix3 rotateY(float a)
{
	const float c = std::cos(a), s = std::sin(a);
	return Matrix3(Point3(c, 0.f, -s), Point3(0.f, 1.f, 0.f), Point3(s, 0.f, c), Point3());
}
Matrix3 rotateZ(float a)
{
	const float c = std::cos(a), s = std::sin(a);
	return Matrix3(Point3(c, s, 0.f), Point3(-s, c, 0.f), Point3(0.f, 0.f, 1.f), Point3());
}

} // namespace

// Yaw turns about z first, then pitch about x, then roll about y; another order gives another
// orientation.
void Matrix3::SetRotate(float yaw, float pitch, float roll)
{
	// Row vectors: the left factor applies first.
	*this = rotateZ(yaw) * rotateX(pitch) * rotateY(roll);
}

void Matrix3::Scale(const Point3& s)
{
	for(Point3& row : rows)
		row = Point3(row.x * s.x, row.y * s.y, row.z * s.z);
}

} // namespace MaxSDK
