#pragma once

// The 2-D transforms of the stand-in host's maps: Matrix2, a 2x2 part that acts on column
// vectors (p' = M p + t) kept row after row and followed by the translation, so that its first
// four floats in memory are the rows of the 2x2 part; and points of the UV plane. The
// three-angle and angle-axis rotations and the post-scale of Matrix3 are implemented beside it
// (MapTransforms.cpp).

#include "exporters/max/fakehost/MaxTypes.h"

namespace MaxSDK
{

class Point2
{
public:
	float x = 0, y = 0;

	Point2() = default;
	Point2(float X, float Y) : x(X), y(Y) {}
	bool operator==(const Point2& b) const { return x == b.x && y == b.y; }
};

class Matrix2
{
public:
	float m[3][2];

	Matrix2() { IdentityMatrix(); }
	void IdentityMatrix();
	// The rotation by angle (radians, counter-clockwise), translation zero.
	void SetRotate(float angle);
	// Scales by s before the transform: p' = M (s p) + t, the columns of M multiplied by s's
	// components. The parity flag is the host's bookkeeping of mirrorings; it changes nothing.
	void PreScale(const Point2& s, BOOL parity = TRUE);
	void SetTrans(const Point2& t) { m[2][0] = t.x; m[2][1] = t.y; }
	Point2 GetTrans() const { return Point2(m[2][0], m[2][1]); }
	// M p + t.
	Point2 PointTransform(const Point2& p) const;
	// The six floats in memory order.
	const float* data() const { return &m[0][0]; }
};

} // namespace MaxSDK
