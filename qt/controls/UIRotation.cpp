/*
 * Loads a scene rotation into one of two slots and exports the slot that kind selects; the other
 * slot keeps its earlier value.
 */
#include "qt/controls/UIRotation.h"

#include "core/Exception.h"

using namespace Veltra;

UIRotation::UIRotation()
:	kind(Rotation::AxisRotationType),
	axisRotation(new AxisRotation(0, 0, 1, 0)),
	matrixRotation(new MatrixRotation())
{}


void UIRotation::setFromSDK(const Rotation* rotation)
{
	if(!rotation)
		return;
	// Set before the type is checked, so an unrecognised type leaves both slots unchanged and
	// makes toSDK throw.
	kind = rotation->getType();
	// Clones, so the record never shares a mutable object with the scene description.
	if(kind == Rotation::AxisRotationType)
		axisRotation = rotation->clone().downcast<AxisRotation>();
	else if(kind == Rotation::MatrixRotationType)
		matrixRotation = rotation->clone().downcast<MatrixRotation>();
}


RotationRef UIRotation::toSDK() const
{
	if(kind == Rotation::AxisRotationType)
		return axisRotation->clone();
	if(kind == Rotation::MatrixRotationType)
		return matrixRotation->clone();
	throw Veltra::Exception("Unknown rotation type.");
}
