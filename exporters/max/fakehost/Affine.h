#pragma once

// Rotations of the stand-in host: quaternions, angle-axis rotations and the affine
// decomposition of a transform into translation, rotation, stretch and the sign of its
// determinant. Conventions: a matrix acts on row vectors (p * M); a rotation's angle-axis form
// names the axis and angle whose counter-clockwise rotation of column vectors has the matrix's
// rows as its rows, so a host rotation turns row vectors by -angle about the axis.

#include "exporters/max/fakehost/MaxTypes.h"

namespace MaxSDK
{

class Quat
{
public:
	float x = 0, y = 0, z = 0, w = 1;

	Quat() = default;
	Quat(float X, float Y, float Z, float W) : x(X), y(Y), z(Z), w(W) {}
	// The rotation part of a matrix whose upper 3x3 is a proper rotation.
	explicit Quat(const Matrix3& m);
	// The rotation as a matrix, translation zero.
	void MakeMatrix(Matrix3& m) const;
};

class AngAxis
{
public:
	Point3 axis;
	float angle = 0.f; // radians

	AngAxis() = default;
	AngAxis(const Point3& a, float ang) : axis(a), angle(ang) {}
	// Of the rotation in the matrix's upper 3x3; a zero axis and angle for the identity.
	explicit AngAxis(const Matrix3& m);
	explicit AngAxis(const Quat& q);
};

// M = stretch (u, k) then sign f then rotation q then translation t, for row vectors:
// the upper 3x3 is f * U^T K U * Q with U the matrix of u and K the diagonal of k.
struct AffineParts
{
	Point3 t; // translation
	Quat q; // essential rotation
	Quat u; // stretch rotation
	Point3 k; // stretch factors
	float f = 1.f; // sign of the determinant
};

void decomp_affine(const Matrix3& m, AffineParts* parts);

} // namespace MaxSDK
