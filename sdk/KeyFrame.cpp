/*
 * Turns keyframes and rotations into the single-precision matrices, quaternions and path keyframes
 * that the transform code takes, and writes keyframes as XML. buildTransformPath runs the list
 * through convertKeyFrames and hands the result, with the base matrix, to TransformPath. Both
 * rotationToMatrix and convertKeyFrames scale the axis to unit length themselves, so a stored axis
 * may have another non-zero length.
 */
#include "sdk/KeyFrame.h"

#include "sdk/OStream.h"
#include "sdk/Rotation.h"
#include "sdk/VeltraException.h"
#include "sdk/XMLWriteUtils.h"

#include <cmath>

namespace Veltra
{

::Matrix3d rotationMatrix3d(const double* axis, double angle)
{
	// Axis-angle (Rodrigues) formula with t = 1 - cos. For 90 degrees about z, c = 0, s = 1 and t
	// = 1 give the rows (0, -1, 0), (1, 0, 0), (0, 0, 1), so x goes to y.
	const double x = axis[0], y = axis[1], z = axis[2];
	const double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
	return ::Matrix3d(
		x * x * t + c,     x * y * t - z * s, x * z * t + y * s,
		x * y * t + z * s, y * y * t + c,     y * z * t - x * s,
		x * z * t - y * s, y * z * t + x * s, z * z * t + c);
}


::Matrix3f rotationMatrix3f(const float* axis, float angle)
{
	const float x = axis[0], y = axis[1], z = axis[2];
	const float c = std::cos(angle), s = std::sin(angle), t = 1 - c;
	return ::Matrix3f(
		t * x * x + c,     t * x * y - s * z, t * x * z + s * y,
		t * x * y + s * z, t * y * y + c,     t * y * z - s * x,
		t * x * z - s * y, t * y * z + s * x, t * z * z + c);
}


void mulMatrix3d(const ::Matrix3d& m, const double* v, double* out)
{
	// The vector is read into locals before anything is written, so out may be the same array as
	// v.
	const double x = v[0], y = v[1], z = v[2];
	for(int r = 0; r < 3; ++r)
		out[r] = m.e[3 * r] * x + m.e[3 * r + 1] * y + m.e[3 * r + 2] * z;
}


KeyFrame::KeyFrame()
	: time(0), angle(0)
{
	pos[0] = pos[1] = pos[2] = 0;
	axis[0] = 0;
	axis[1] = 0;
	axis[2] = 1;
	for(int i = 0; i < 9; ++i)
		matrix[i] = XMLWriteUtils::IDENTITY3[i];
}


bool KeyFrame::matrixIsIdentity() const
{
	return XMLWriteUtils::isIdentity3(matrix);
}


// Compares values exactly: two axes with the same direction but different lengths count as
// different, and a NaN makes a keyframe unequal even to itself.
bool KeyFrame::operator==(const KeyFrame& o) const
{
	for(int i = 0; i < 3; ++i)
		if(pos[i] != o.pos[i] || axis[i] != o.axis[i])
			return false;
	for(int i = 0; i < 9; ++i)
		if(matrix[i] != o.matrix[i])
			return false;
	return time == o.time && angle == o.angle;
}


void KeyFrame::writeXML(OStream& stream, uint32_t depth) const
{
	XMLWriteUtils::writeKeyframe(stream, depth, *this);
}


::Matrix3f rotationToMatrix(const Reference<Rotation>& rotation)
{
	if(rotation.isNull()) // no rotation given: the identity
		return ::Matrix3f::identity();
	if(rotation->getType() == Rotation::MatrixRotationType)
	{
		const MatrixRotation* r = static_cast<const MatrixRotation*>(rotation.getPointer());
		::Matrix3f m;
		for(int i = 0; i < 9; ++i)
			m.e[i] = (float)r->matrix[i];
		return m;
	}
	if(rotation->getType() == Rotation::AxisRotationType)
	{
		const AxisRotation* r = static_cast<const AxisRotation*>(rotation.getPointer());
		float axis[3] = { (float)r->axis[0], (float)r->axis[1], (float)r->axis[2] };
		// rotationMatrix3f expects a unit axis. Unscaled, (0, 0, 2) at 90 degrees would give 2 * 2
		// * 1 + 0 = 4 in the last element instead of 1.
		const float recip_len = 1 / std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
		for(int i = 0; i < 3; ++i)
			axis[i] *= recip_len;
		return rotationMatrix3f(axis, (float)r->angle);
	}
	throw VeltraException("Failed to convert rotation. Unknown rotation type.");
}


void convertKeyFrames(const Vector<KeyFrame>& keyframes, std::vector<TransformKeyframe>& result)
{
	result.resize(keyframes.size());
	for(size_t k = 0; k < keyframes.size(); ++k)
	{
		const KeyFrame& f = keyframes[k];
		TransformKeyframe& out = result[k];
		out.translation = Vec4f((float)f.pos[0], (float)f.pos[1], (float)f.pos[2], 0);

		const float ax = (float)f.axis[0], ay = (float)f.axis[1], az = (float)f.axis[2];
		const float n = 1 / std::sqrt(ax * ax + ay * ay + az * az);
		// A quaternion holds the sine and cosine of half the angle, with w last: an angle of pi
		// about z becomes (0, 0, 1, 0).
		const float h = (float)f.angle * 0.5f; // counter-clockwise about the axis, as an axis rotation turns
		const float s = std::sin(h), c = std::cos(h);
		out.rotation = Quatf(ax * n * s, ay * n * s, az * n * s, c);

		for(int col = 0; col < 3; ++col)
		{
			// Goes from row by row to column by column: matrix[1], which is row 0, column 1, lands
			// in e[4 * 1 + 0] = e[4].
			for(int row = 0; row < 3; ++row)
				out.stretch.e[4 * col + row] = (float)f.matrix[3 * row + col];
			out.stretch.e[4 * col + 3] = 0;
		}
		// The last column stays (0, 0, 0, 1), as the position travels in out.translation and not
		// in the stretch.
		out.stretch.e[12] = out.stretch.e[13] = out.stretch.e[14] = 0;
		out.stretch.e[15] = 1;
		out.time = (float)f.time;
	}
}


void buildTransformPath(const Vector<KeyFrame>& keyframes, const Matrix4f& base, TransformPath& path)
{
	std::vector<TransformKeyframe> converted;
	convertKeyFrames(keyframes, converted);
	path.init(base, converted.data(), converted.size());
}

} // namespace Veltra
