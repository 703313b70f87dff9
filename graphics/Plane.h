#pragma once

#include "core/Vec3f.h"
#include "core/Vec4f.h"
#include <vector>

// The plane n.x x + n.y y + n.z z + n.w = d; the signed distance is positive on the side n
// points to (n need not be unit length: distances are then scaled by its length).
class Plane
{
public:
	Plane() {}
	Plane(const Vec4f& normal_, float d_) : normal(normal_), d(d_) {}

	float signedDistToPoint(const Vec3f& p) const
	{
		return normal.x * p.x + normal.y * p.y + normal.z * p.z + normal.w - d;
	}

	// Sutherland-Hodgman: out (cleared first) is the part of the closed polygon on the side
	// with signed distance <= 0, with a vertex added where an edge crosses the plane.
	void clipPolygon(const std::vector<Vec3f>& polygon, std::vector<Vec3f>& out) const;

	Vec4f normal;
	float d;
};
