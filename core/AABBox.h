#pragma once

#include "core/Vec4f.h"

#include <limits>

namespace js
{

// Axis-aligned box: min and max corners with w = 1. The empty box (+inf min, -inf max) is
// the start value of every accumulation.
class alignas(16) AABBox
{
public:
	AABBox() {}
	AABBox(const Vec4f& min_, const Vec4f& max_) : min(min_), max(max_) {}

	static AABBox emptyAABBox()
	{
		const float inf = std::numeric_limits<float>::infinity();
		return AABBox(Vec4f(inf, inf, inf, 1), Vec4f(-inf, -inf, -inf, 1));
	}

	bool operator==(const AABBox& o) const { return min == o.min && max == o.max; }

	// Grows the box to hold p (x, y, z; w stays).
	void enlargeToHoldPoint(const Vec4f& p)
	{
		min = Vec4f(p.x < min.x ? p.x : min.x, p.y < min.y ? p.y : min.y, p.z < min.z ? p.z : min.z, min.w);
		max = Vec4f(p.x > max.x ? p.x : max.x, p.y > max.y ? p.y : max.y, p.z > max.z ? p.z : max.z, max.w);
	}

	void enlargeToHoldAABBox(const AABBox& b)
	{
		enlargeToHoldPoint(b.min);
		enlargeToHoldPoint(b.max);
	}

	// True when p's x, y, z lie within the box, faces included.
	bool containsPoint(const Vec4f& p) const
	{
		return p.x >= min.x && p.y >= min.y && p.z >= min.z && p.x <= max.x && p.y <= max.y && p.z <= max.z;
	}

	bool containsAABBox(const AABBox& b) const { return containsPoint(b.min) && containsPoint(b.max); }

	// dx dy + dy dz + dz dx: half the surface area.
	float halfArea() const
	{
		const Vec4f d = max - min;
		return d.x * d.y + d.y * d.z + d.z * d.x;
	}

	Vec4f centroid() const { return (min + max) * 0.5f; }

	Vec4f min;
	Vec4f max;
};

} // namespace js
