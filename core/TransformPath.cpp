/*
 * Turns a base matrix and a list of timed poses into either one fixed transform or a path
 * interpolated over the times 0 to 1. init chooses: equal poses are multiplied out into matrices,
 * while differing ones are cut to the interval and kept as keyframes with the base folded into
 * their stretch. Queries test isStatic first and then read the matrices, or find the keyframe pair
 * around the time and blend it. A pose applies stretch first, then rotation, then translation.
 */
#include "core/TransformPath.h"

#include <algorithm>
#include <cmath>

namespace
{

Vec4f column(const Matrix4f& m, int c) { return Vec4f(m.e[4 * c], m.e[4 * c + 1], m.e[4 * c + 2], m.e[4 * c + 3]); }

void setColumn(Matrix4f& m, int c, const Vec4f& v)
{
	for(int r = 0; r < 4; ++r)
		m.e[4 * c + r] = v[r];
}

float det3(const Matrix4f& m)
{
	Matrix4f unused;
	float det;
	m.getUpperLeftInverse(unused, det);
	return det;
}

Matrix4f lerp(const Matrix4f& a, const Matrix4f& b, float f)
{
	Matrix4f r;
	for(int i = 0; i < 16; ++i)
		r.e[i] = (1 - f) * a.e[i] + f * b.e[i];
	return r;
}

// Compares exactly and ignores the times, so frames that differ only in time count as equal.
bool keyframesEqual(const TransformKeyframe& a, const TransformKeyframe& b)
{
	if(!(a.translation == b.translation) || !(a.rotation == b.rotation))
		return false;
	for(int i = 0; i < 16; ++i)
		if(!(a.stretch.e[i] == b.stretch.e[i]))
			return false;
	return true;
}

// The pose a fraction f of the way from a to b, rotation by slerp; used to cut keyframes at
// the ends of the interval.
TransformKeyframe blendKeyframes(const TransformKeyframe& a, const TransformKeyframe& b, float f, float time)
{
	TransformKeyframe r;
	r.rotation = Quatf::slerp(a.rotation, b.rotation, f);
	r.translation = a.translation * (1 - f) + b.translation * f;
	r.stretch = lerp(a.stretch, b.stretch, f);
	r.time = time;
	return r;
}

// T R S applied to a point: the full stretch (its last column too), then rotation, then translation.
Vec4f transformPoint(const Quatf& rotation, const Vec4f& translation, const Matrix4f& stretch, const Vec4f& p)
{
	const Vec4f s = stretch.mul(p);
	const Vec4f r = rotation.rotateVector(s);
	return Vec4f(r.x + translation.x, r.y + translation.y, r.z + translation.z, 1);
}

void enlargeByPose(js::AABBox& box, const Quatf& rotation, const Vec4f& translation, const Matrix4f& stretch, const js::AABBox& object_box)
{
	for(int i = 0; i < 8; ++i)
	{
		// Bit 0 of i picks the x side, bit 1 y and bit 2 z: i = 5 is the corner (max x, min y, max
		// z).
		const Vec4f corner((i & 1) ? object_box.max.x : object_box.min.x, (i & 2) ? object_box.max.y : object_box.min.y,
			(i & 4) ? object_box.max.z : object_box.min.z, 1);
		box.enlargeToHoldPoint(transformPoint(rotation, translation, stretch, corner));
	}
}

} // namespace


TransformPath::TransformPath()
:	worldToObject(Matrix4f::identity()),
	objectToWorld(Matrix4f::identity()),
	normalMatrix(Matrix4f::identity()),
	isStatic(true),
	maxScale(1),
	inverseDeterminant(1),
	determinant(1)
{}


void TransformPath::init(const Matrix4f& base, const TransformKeyframe* in, size_t num)
{
	if(num == 0)
		throw TransformPathExcep("Must be at least one frame.");

	Matrix4f base_inv;
	if(!base.getInverseForAffine3Matrix(base_inv))
		throw TransformPathExcep("base transformation matrix is not invertible");

	// A single frame, or several equal ones, gives a static transform. Frame times are not checked
	// in that case, since static queries never use them.
	bool all_equal = true;
	for(size_t i = 1; i < num && all_equal; ++i)
		all_equal = keyframesEqual(in[0], in[i]);

	if(all_equal)
	{
		const TransformKeyframe& k = in[0];
		Matrix4f F_inv;
		// Both inversions are checked before any member is written, so a throw up to here leaves
		// the object as it was.
		if(!k.stretch.getInverseForAffine3Matrix(F_inv))
			throw TransformPathExcep("frame 0 S matrix is not invertible");

		Matrix4f o2w = k.rotation.toMatrix() * k.stretch * base;
		setColumn(o2w, 3, Vec4f(k.translation.x, k.translation.y, k.translation.z, 1));

		const Matrix4f R_inv = k.rotation.inverse().toMatrix();
		const Matrix4f w2o = base_inv * F_inv * R_inv * Matrix4f(-k.translation.x, -k.translation.y, -k.translation.z);

		objectToWorld = o2w;
		worldToObject = w2o;
		// Inverse transpose of the linear part: the transpose of worldToObject's 3x3.
		normalMatrix = Matrix4f::identity();
		for(int r = 0; r < 3; ++r)
			for(int c = 0; c < 3; ++c)
				normalMatrix.elem(r, c) = w2o.elem(c, r);

		float max_len2 = 0;
		for(int c = 0; c < 3; ++c)
			max_len2 = std::max(max_len2, dot3(column(o2w, c), column(o2w, c)));
		maxScale = std::sqrt(max_len2);
		determinant = std::fabs(det3(o2w));
		inverseDeterminant = std::fabs(det3(w2o));
		keyframes.resize(0);
		isStatic = true;
		return;
	}

	// Written as a negation so that a NaN time is refused too.
	if(!(in[0].time <= 0))
		throw TransformPathExcep("First frame must have time <= 0.0");
	if(in[num - 1].time < 1)
		throw TransformPathExcep("Last frame must have time >= 1.0");
	for(size_t i = 1; i < num; ++i)
		if(!(in[i].time > in[i - 1].time))
			throw TransformPathExcep("Frame times must be strictly increasing.");

	// Keep the frames from the last one at or before 0 to the first one at or after 1.
	size_t l = 0;
	while(l + 1 < num && in[l + 1].time <= 0)
		++l;
	size_t h = num - 1;
	while(h > 0 && in[h - 1].time >= 1)
		--h;

	const size_t n = h - l + 1; // at least 2: in[l] is before 0 < 1 <= in[h]
	keyframes.resize(n);
	for(size_t i = 0; i < n; ++i)
		keyframes[i] = in[l + i];

	if(keyframes[0].time < 0)
	{
		const float t0 = keyframes[0].time, t1 = keyframes[1].time;
		// The fraction at which time 0 falls between the two frames. Frames at -1 and 3 give -1 /
		// -4 = 0.25. With just those two frames, the cut at 1 below then starts from the new frame
		// at 0 and uses (1 - 0) / (3 - 0) = 1/3, so the first cut has to store its time as 0.
		keyframes[0] = blendKeyframes(keyframes[0], keyframes[1], t0 / (t0 - t1), 0.f);
	}
	if(keyframes[n - 1].time > 1)
	{
		const float ta = keyframes[n - 2].time, tb = keyframes[n - 1].time;
		keyframes[n - 1] = blendKeyframes(keyframes[n - 2], keyframes[n - 1], (1 - ta) / (tb - ta), 1.f);
	}

	bool all_unrotated = true;
	for(size_t i = 0; i < n; ++i)
		all_unrotated = all_unrotated && keyframes[i].rotation == Quatf::identity();

	for(size_t i = 0; i < n; ++i)
	{
		TransformKeyframe& k = keyframes[i];
		// Folding the base in here means that later queries need only the keyframes.
		const Matrix4f FB = k.stretch * base;
		if(all_unrotated)
		{
			// Frames given by matrices alone: split each into rotation and stretch so that the
			// rotation part interpolates as a rotation.
			Matrix4f Q, rest;
			if(!FB.polarDecomposition(Q, rest))
				throw TransformPathExcep("polarDecomposition failed");
			k.stretch = rest;
			k.rotation = Quatf::fromMatrix(Q);
		}
		else
		{
			const float det = det3(FB);
			// det != det holds only for NaN. l + i is the frame's index in the caller's array, not
			// in the cut list.
			if(det == 0 || det != det)
				throw TransformPathExcep("frame " + std::to_string(l + i) + " S matrix is not invertible");
			k.stretch = FB;
		}
	}

	// The fixed matrices and determinants are not written on this path, so code must test isStatic
	// before reading them. maxScale holds no usable scale here either; maxScaleAtTime works it out
	// from the pose.
	isStatic = false;
	maxScale = -666.0f;
}


// Finds the first keyframe later than time and pairs it with the one before. With keyframes at 0,
// 0.5 and 1, time 0.25 gives a = 0, b = 1, f = 0.5; time 0.5 gives a = 1, b = 2, f = 0; and time 1
// gives a = b = 2. The strictly increasing times keep the divisor above zero.
void TransformPath::findSegment(float time, size_t& a, size_t& b, float& f) const
{
	const size_t count = keyframes.size();
	const TransformKeyframe* k = keyframes.data();
	const size_t n = std::upper_bound(k, k + count, time,
		[](float t, const TransformKeyframe& key) { return t < key.time; }) - k;
	if(n > 0 && n < count)
	{
		a = n - 1;
		b = n;
		f = (time - k[a].time) / (k[b].time - k[a].time);
	}
	else
	{
		// Past the last keyframe (and, outside the callers' contract, before the first).
		a = b = (n == 0) ? 0 : count - 1;
		f = 0;
	}
}


void TransformPath::interpolate(float time, Quatf& rotation_out, Vec4f& translation_out, Matrix4f& stretch_out) const
{
	size_t a, b;
	float f;
	findSegment(time, a, b, f);
	const TransformKeyframe& ka = keyframes[a];
	const TransformKeyframe& kb = keyframes[b];
	if(a == b)
	{
		rotation_out = ka.rotation;
		translation_out = ka.translation;
		stretch_out = ka.stretch;
		return;
	}
	rotation_out = Quatf::nlerp(ka.rotation, kb.rotation, f);
	translation_out = ka.translation * (1 - f) + kb.translation * f;
	stretch_out = lerp(ka.stretch, kb.stretch, f);
}


void TransformPath::interpolateInverse(float time, Quatf& inverse_rotation_out, Vec4f& negated_translation_out,
	Matrix4f& inverse_stretch_out, float& determinant_out) const
{
	Quatf rot;
	Vec4f trans;
	Matrix4f stretch;
	interpolate(time, rot, trans, stretch);
	// The conjugate is the inverse only for a unit quaternion, so the keyframe rotations must have
	// unit length.
	inverse_rotation_out = rot.conjugate();
	negated_translation_out = -trans;
	float det;
	if(stretch.getUpperLeftInverse(inverse_stretch_out, det))
		determinant_out = std::fabs(det);
	else
	{
		// A blend can be singular although both keyframes are invertible: halfway between scales 1
		// and -1 an axis has scale 0. The zero determinant tells the caller that the identity is
		// only a filler.
		inverse_stretch_out = Matrix4f::identity();
		determinant_out = 0;
	}
}


// Takes no time: an animated path gives its pose at time 0, as getInverseMatrixAtTime does.
void TransformPath::getMatrixAtTime(Matrix4f& out) const
{
	if(isStatic)
	{
		out = objectToWorld;
		return;
	}
	Vec4f cols[3], trans;
	linearPartAtTime(0.f, cols, trans);
	for(int c = 0; c < 3; ++c)
		setColumn(out, c, cols[c]);
	setColumn(out, 3, withW(trans, 1));
}


// Rotating each stretch column gives the columns of rotation times stretch. Their w is set to 0
// because they are directions, which translation must not move.
void TransformPath::linearPartAtTime(float time, Vec4f cols_out[3], Vec4f& translation_out) const
{
	Quatf rot;
	Matrix4f stretch;
	interpolate(time, rot, translation_out, stretch);
	for(int c = 0; c < 3; ++c)
		cols_out[c] = withW(rot.rotateVector(withW(column(stretch, c), 0)), 0);
}


void TransformPath::getInverseMatrixAtTime(Matrix4f& out) const
{
	if(isStatic)
	{
		out = worldToObject;
		return;
	}
	Quatf inv_rot;
	Vec4f neg_trans;
	Matrix4f inv_stretch;
	float det;
	interpolateInverse(0.f, inv_rot, neg_trans, inv_stretch, det);
	// Read from the right: undo the translation, then the rotation, then the stretch.
	out = inv_stretch * inv_rot.toMatrix() * Matrix4f(neg_trans.x, neg_trans.y, neg_trans.z);
}


// The length of the longest column, which is the most that a unit vector along an object axis is
// stretched.
float TransformPath::maxScaleAtTime(float time) const
{
	if(isStatic)
		return maxScale;
	Vec4f cols[3], trans;
	linearPartAtTime(time, cols, trans);
	float max_len2 = 0;
	for(int c = 0; c < 3; ++c)
		max_len2 = std::max(max_len2, dot3(cols[c], cols[c]));
	return std::sqrt(max_len2);
}


// Normals go from world to object space by the transpose of the object-to-world linear part, hence
// the dot products with its columns. The result is not normalised: a scale of 2 along x turns (1,
// 0, 0) into (2, 0, 0).
void TransformPath::worldToObjectNormal(Vec4f& out, const Vec4f& v, float time) const
{
	if(isStatic)
	{
		out = Vec4f(dot3(column(objectToWorld, 0), v), dot3(column(objectToWorld, 1), v), dot3(column(objectToWorld, 2), v), 0);
		return;
	}
	Quatf rot;
	Vec4f trans;
	Matrix4f stretch;
	interpolate(time, rot, trans, stretch);
	const Vec4f u = rot.conjugate().rotateVector(v);
	out = Vec4f(dot(column(stretch, 0), u), dot(column(stretch, 1), u), dot(column(stretch, 2), u), dot(column(stretch, 3), u));
}


// The comparison is exact, so a transform that differs from the identity by rounding alone returns
// false.
bool TransformPath::isIdentity() const
{
	if(!isStatic)
		return false;
	const Matrix4f id = Matrix4f::identity();
	for(int i = 0; i < 16; ++i)
		if(!(objectToWorld.e[i] == id.e[i]))
			return false;
	return true;
}


js::AABBox TransformPath::keyframeBounds(const TransformKeyframe& keyframe, const js::AABBox& object_box)
{
	js::AABBox box = js::AABBox::emptyAABBox();
	enlargeByPose(box, keyframe.rotation, keyframe.translation, keyframe.stretch, object_box);
	return box;
}


void TransformPath::transformedBounds(js::AABBox& out, const js::AABBox& object_box) const
{
	js::AABBox box = js::AABBox::emptyAABBox();
	if(isStatic)
	{
		for(int i = 0; i < 8; ++i)
		{
			const Vec4f corner((i & 1) ? object_box.max.x : object_box.min.x, (i & 2) ? object_box.max.y : object_box.min.y,
				(i & 4) ? object_box.max.z : object_box.min.z, 1);
			box.enlargeToHoldPoint(objectToWorld.mul(corner));
		}
		out = box;
		return;
	}

	box = keyframeBounds(keyframes[0], object_box);
	for(size_t i = 0; i + 1 < keyframes.size(); ++i)
	{
		const TransformKeyframe& a = keyframes[i];
		const TransformKeyframe& b = keyframes[i + 1];
		// One pose per 1.40625 degrees of rotation (256 / pi steps per radian of half-angle),
		// so the sampled poses never miss a swept corner by more than the margin below.
		const float c = std::min(std::fabs(dot(a.rotation.v, b.rotation.v)), 1.f);
		const int steps = (int)std::ceil(std::acos(c) * 81.48733f);
		for(int j = 1; j < steps; ++j)
		{
			const float f = (float)j / (float)steps;
			// Must blend as interpolate does, or the box would be built from poses the path does
			// not take.
			enlargeByPose(box, Quatf::nlerp(a.rotation, b.rotation, f), a.translation * (1 - f) + b.translation * f,
				lerp(a.stretch, b.stretch, f), object_box);
		}
		box.enlargeToHoldAABBox(keyframeBounds(b, object_box));
	}

	const Vec4f ext = box.max - box.min;
	// An extent of 10 is widened by 0.015 on each side; one of 0.004 would get 0.000006, so the
	// floor of 0.00001 applies.
	const Vec4f m(std::max(ext.x * 0.0015f, 0.00001f), std::max(ext.y * 0.0015f, 0.00001f), std::max(ext.z * 0.0015f, 0.00001f), 0);
	out = js::AABBox(box.min - m, box.max + m);
}
