#pragma once

// Helpers shared by the camera tests (header-only; not used by the programs).

#include "core/Quatf.h"
#include "core/TransformPath.h"
#include "core/Vec4f.h"

#include <cmath>
#include <vector>

namespace CameraTestUtils
{

// A camera frame computed here, apart from the camera code: forwards, up made
// perpendicular to it, right = forwards x up, and the position.
struct Frame
{
	Vec4f right, fwd, up, pos;

	// Camera-space point to world space.
	Vec4f toWorld(const Vec4f& p) const { return pos + right * p.x + fwd * p.y + up * p.z; }
	// World point to camera space.
	Vec4f toCamera(const Vec4f& p) const
	{
		const Vec4f d = withW(p - pos, 0);
		return Vec4f(dot3(d, right), dot3(d, fwd), dot3(d, up), 1);
	}
};

// Unit vector of three doubles.
inline void unit(double out[3], double x, double y, double z)
{
	const double l = std::sqrt(x * x + y * y + z * z);
	out[0] = x / l;
	out[1] = y / l;
	out[2] = z / l;
}

inline Frame frameOf(const double up[3], const double fwd[3], const Vec4f& pos)
{
	Frame f;
	f.fwd = Vec4f((float)fwd[0], (float)fwd[1], (float)fwd[2], 0);
	const Vec4f u((float)up[0], (float)up[1], (float)up[2], 0);
	f.up = normalise(u - f.fwd * dot3(u, f.fwd));
	f.right = crossProduct(f.fwd, f.up);
	f.pos = withW(pos, 1);
	return f;
}

inline TransformKeyframe keyframe(const Vec4f& translation, const Quatf& rotation, float time)
{
	TransformKeyframe k;
	k.translation = translation;
	k.rotation = rotation;
	k.stretch = Matrix4f::identity();
	k.time = time;
	return k;
}

inline std::vector<TransformKeyframe> staticKeyframes(const Vec4f& pos)
{
	return { keyframe(pos, Quatf::identity(), 0) };
}

// Moving and turning about world z by 0.3 radians over the shutter interval.
inline std::vector<TransformKeyframe> animatedKeyframes()
{
	return { keyframe(Vec4f(0, 0, 0, 0), Quatf::identity(), 0),
		keyframe(Vec4f(2, 1, 0.5f, 0), Quatf(0, 0, std::sin(0.15f), std::cos(0.15f)), 1) };
}

// Where a world ray meets the plane through point q with unit normal n.
inline Vec4f hitPlane(const Vec4f& origin, const Vec4f& dir, const Vec4f& q, const Vec4f& n)
{
	const float t = dot3(q - origin, n) / dot3(dir, n);
	return withW(origin + dir * t, 1);
}

inline float maxAbsDiff(const Vec4f& a, const Vec4f& b)
{
	return std::max(std::fabs(a.x - b.x), std::max(std::fabs(a.y - b.y), std::fabs(a.z - b.z)));
}

} // namespace CameraTestUtils
