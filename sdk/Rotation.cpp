/*
 * Holds an orientation as nine matrix numbers or as an axis with an angle, kept by value.
 * Constructors copy the caller's arrays, which need not outlive the call. Cloning passes the
 * members back through a constructor, so the copy shares nothing with its source. Writing and
 * hashing hand the stored numbers to shared helpers.
 */
#include "sdk/Rotation.h"

#include "sdk/HashAppend.h"
#include "sdk/OStream.h"
#include "sdk/XMLWriteUtils.h"

using namespace XMLWriteUtils;

namespace Veltra
{

MatrixRotation::MatrixRotation()
{
	for(int i = 0; i < 9; ++i)
		matrix[i] = IDENTITY3[i];
}

MatrixRotation::MatrixRotation(const double* matrix_)
{
	for(int i = 0; i < 9; ++i)
		matrix[i] = matrix_[i];
}

void MatrixRotation::writeXML(OStream& stream, uint32_t depth) const
{
	writeMatrix3(stream, depth, "matrix", matrix);
}

Reference<Rotation> MatrixRotation::clone() const
{
	return new MatrixRotation(matrix);
}

void MatrixRotation::appendToHash(XXH64_state_t* state) const
{
	HashAppend::appendDoubles(state, matrix, 9);
}

bool MatrixRotation::isIdentity() const
{
	return isIdentity3(matrix);
}


AxisRotation::AxisRotation(const double* axis_, double angle_)
:	angle(angle_)
{
	for(int i = 0; i < 3; ++i)
		axis[i] = axis_[i];
}

AxisRotation::AxisRotation(double x, double y, double z, double angle_)
:	angle(angle_)
{
	// Kept as given, without scaling: (0, 0, 2) stays at length 2.
	axis[0] = x;
	axis[1] = y;
	axis[2] = z;
}

void AxisRotation::writeXML(OStream& stream, uint32_t depth) const
{
	writeOpenTag(stream, depth, "axis_rotation");
	writeVec3(stream, depth + 1, "axis", axis);
	writeDouble(stream, depth + 1, "angle", angle);
	writeCloseTag(stream, depth, "axis_rotation");
}

Reference<Rotation> AxisRotation::clone() const
{
	return new AxisRotation(axis, angle);
}

void AxisRotation::appendToHash(XXH64_state_t* state) const
{
	HashAppend::appendDoubles(state, axis, 3);
	HashAppend::appendDouble(state, angle);
}

bool AxisRotation::isIdentity() const
{
	// Compares the stored number only, so a full turn of 2π gives false.
	return angle == 0;
}

} // namespace Veltra
