#pragma once

// Heading, pitch and roll (radians) of the placement editors, and the axis-angle rotation that the
// scene stores. Heading turns about y, pitch about z, roll about x, applied roll first:
// R = Ry(heading) Rz(pitch) Rx(roll).

#include "core/Vec3d.h"

// Near the poles (|pitch| close to pi/2) roll is folded into heading and returned as 0.
Vec3d axisAngleToHeadingPitchRoll(const Vec3d& axis, double angle);

// The axis has unit length; no rotation at all takes the axis (1, 0, 0).
void headingPitchRollToAxisAngle(const Vec3d& hpr, Vec3d& axis, double& angle);
