#pragma once

#include "core/AABBox.h"
#include "core/AlignedVector.h"
#include "core/Exception.h"
#include "core/Matrix4f.h"
#include "core/Quatf.h"
#include "core/Vec4f.h"

#include <cstddef>
#include <string>

// One pose of a keyframed transform: object-to-world = T(translation) R(rotation) S(stretch).
struct alignas(16) TransformKeyframe
{
	Vec4f translation; // x, y, z used
	Quatf rotation;
	Matrix4f stretch; // scale and shear; last column (0, 0, 0, 1)
	float time; // shutter time, 0 at the start of the exposure, 1 at its end
};

class TransformPathExcep : public Veltra::Exception
{
public:
	TransformPathExcep(const std::string& message) : Veltra::Exception(message) {}
};

// The keyframed object-to-world transform of anything that moves during the shutter interval
// [0, 1]. Built once by init, then read-only and safe to query from any number of threads.
// A path whose keyframes are all equal is static: its matrices are precomputed.
class TransformPath
{
public:
	TransformPath(); // the static identity

	// base: a linear transform (upper-left 3x3; last column (0, 0, 0, 1)) applied before every
	// keyframe. Throws TransformPathExcep when the keyframes cannot form a path.
	void init(const Matrix4f& base, const TransformKeyframe* keyframes, size_t num_keyframes);

	// The interpolated pose of an animated path (not to be called on a static path).
	void interpolate(float time, Quatf& rotation_out, Vec4f& translation_out, Matrix4f& stretch_out) const;

	// The pieces of the inverse transform S^-1 R^-1 T^-1 at a time of an animated path: the
	// conjugate rotation, the negated translation, the 3x3 inverse of the stretch and the
	// absolute determinant of the stretch. A singular stretch gives the identity and 0.
	void interpolateInverse(float time, Quatf& inverse_rotation_out, Vec4f& negated_translation_out,
		Matrix4f& inverse_stretch_out, float& determinant_out) const;

	// Object-to-world and world-to-object matrices at time 0.
	void getMatrixAtTime(Matrix4f& out) const;
	void getInverseMatrixAtTime(Matrix4f& out) const;

	// Largest length of the transformed unit axes.
	float maxScaleAtTime(float time) const;

	// v times the transpose of the linear part at that time, unnormalised: carries a world
	// normal into object space.
	void worldToObjectNormal(Vec4f& out, const Vec4f& v, float time) const;

	bool isIdentity() const;

	// World box holding the object box over the whole interval, with a small margin.
	void transformedBounds(js::AABBox& out, const js::AABBox& object_box) const;

	// Box of the eight corners of the object box under one keyframe's T R S.
	static js::AABBox keyframeBounds(const TransformKeyframe& keyframe, const js::AABBox& object_box);

	// Static path only.
	Matrix4f worldToObject;
	Matrix4f objectToWorld;
	Matrix4f normalMatrix; // inverse transpose of the linear part of objectToWorld (3x3 used)

	AlignedVector<TransformKeyframe, 16> keyframes; // animated path only
	bool isStatic;
	float maxScale; // static path; -666 for an animated path
	float inverseDeterminant; // |det| of worldToObject's 3x3 (static path)
	float determinant; // |det| of objectToWorld's 3x3 (static path)

private:
	// Keyframe pair around time and the blend fraction towards the second.
	void findSegment(float time, size_t& a, size_t& b, float& f) const;
	// Columns R S_0, R S_1, R S_2 (w = 0) and the translation at a time of an animated path.
	void linearPartAtTime(float time, Vec4f cols_out[3], Vec4f& translation_out) const;
};
