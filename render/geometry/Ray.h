#pragma once

#include "core/Vec4f.h"

// A ray of the render world. A hit counts only when min_t <= t <= max_t.
class alignas(16) Ray
{
public:
	Ray() {}
	// dir must have unit length and w = 0.
	Ray(const Vec4f& origin_, const Vec4f& dir_, float min_t_, float max_t_)
	:	origin(origin_), dir(dir_), recip_dir(1.f / dir_.x, 1.f / dir_.y, 1.f / dir_.z, 0), min_t(min_t_), max_t(max_t_)
	{}

	Vec4f pointAt(float t) const { return origin + dir * t; }

	Vec4f origin; // w = 1
	Vec4f dir; // unit length, w = 0
	Vec4f recip_dir; // 1 / dir, per component (infinite for zero components)
	float min_t;
	float max_t;
};
