#pragma once

#include "sdk/VeltraVector.h"
#include "core/Matrix3d.h"
#include "core/Matrix3f.h"
#include "core/Reference.h"
#include "core/TransformPath.h"

#include <cstdint>
#include <vector>

namespace Veltra
{

class OStream;
class Rotation;

// Rotation by angle (radians) about a unit axis, counter-clockwise for column vectors; the
// axis is not normalised here. Row by row, in double and in single precision.
::Matrix3d rotationMatrix3d(const double* axis, double angle);
::Matrix3f rotationMatrix3f(const float* axis, float angle);
// Matrix times column vector.
void mulMatrix3d(const ::Matrix3d& m, const double* v, double* out);

// One placement sample of a camera, model or sphere.
struct KeyFrame
{
	KeyFrame(); // Position 0, time 0, axis (0, 0, 1), angle 0, identity matrix.

	double pos[3];
	double time; // 0 at the start of the exposure, 1 at its end.
	double axis[3];
	double angle; // radians
	double matrix[9]; // row by row

	bool matrixIsIdentity() const;
	bool operator==(const KeyFrame& other) const;

	void writeXML(OStream& stream, uint32_t depth) const;
};

// The rotation as a single-precision matrix, row by row; the identity for a null rotation.
// Throws VeltraException for an unknown rotation type.
::Matrix3f rotationToMatrix(const Reference<Rotation>& rotation);

// Converts keyframes into transform-path keyframes. A keyframe's angle about its axis turns the
// way the same AxisRotation does (counter-clockwise seen from the axis' tip).
void convertKeyFrames(const Vector<KeyFrame>& keyframes, std::vector<TransformKeyframe>& result);

// The transform path of keyframes placed after a linear base (upper-left 3x3 of base).
// Throws TransformPathExcep when the keyframes cannot form a path.
void buildTransformPath(const Vector<KeyFrame>& keyframes, const Matrix4f& base, TransformPath& path);

} // namespace Veltra
