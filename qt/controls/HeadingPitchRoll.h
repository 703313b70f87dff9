#pragma once

// Heading, pitch and roll (radians) of the placement editors, and the axis-angle rotation that the
// scene stores. Heading turns about y, pitch about z, roll about x, applied roll first:
// R = Ry(heading) Rz(pitch) Rx(roll).

#include "core/Vec3d.h"
#include "sdk/KeyFrame.h"

// Near the poles (|pitch| close to pi/2) roll is folded into heading and returned as 0.
Vec3d axisAngleToHeadingPitchRoll(const Vec3d& axis, double angle);

// The axis has unit length; no rotation at all takes the axis (1, 0, 0).
void headingPitchRollToAxisAngle(const Vec3d& hpr, Vec3d& axis, double& angle);

// The placement the editors show: the first keyframe's position and its rotation as heading,
// pitch and roll in degrees (zero without a keyframe).
void firstKeyFramePlacement(const Veltra::Vector<Veltra::KeyFrame>& keyframes, Vec3d& position, Vec3d& hpr_degrees);

// Leaves exactly one keyframe at the position with the rotation given as heading, pitch and roll
// in degrees, keeping the first keyframe's time and other fields (time 0 and the identity when
// there was none).
void placeSingleKeyFrame(Veltra::Vector<Veltra::KeyFrame>& keyframes, const Vec3d& position, const Vec3d& hpr_degrees);
