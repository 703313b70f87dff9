#pragma once

// The editable rotation of a UI node (texture-coordinate generators, environment): both kinds
// are kept side by side, so switching the kind back and forth loses nothing. The rotation
// control edits it in place.

#include "sdk/Rotation.h"
#include "core/RefCounted.h"
#include "core/Reference.h"

class UIRotation : public RefCounted
{
public:
	UIRotation();

	void setFromSDK(const Veltra::Rotation* rotation);
	// A clone of the slot of `kind`; throws Veltra::Exception for an unknown kind.
	Veltra::RotationRef toSDK() const;

	int kind; // 0 matrix, 1 axis-angle
	Reference<Veltra::AxisRotation> axisRotation;
	Reference<Veltra::MatrixRotation> matrixRotation;
};
typedef Reference<UIRotation> UIRotationRef;
