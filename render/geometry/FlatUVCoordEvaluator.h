#pragma once

// For shader parameters evaluated outside a render (tests, tools): texture coordinates straight
// from the hit's sub-element coordinates, the point at (u, v, 0) with the normal along z.

#include "render/geometry/Geometry.h"
#include "core/Matrix2f.h"

class FlatUVCoordEvaluator : public UVCoordEvaluator
{
public:
	Vec2f getUVCoords(const HitInfo& h, unsigned int) const override { return Vec2f(h.sub_elem_coords[0], h.sub_elem_coords[1]); }
	Vec2f getUVCoordsAndPartials(const HitInfo& h, unsigned int s, Matrix2f& d) const override
	{
		d = Matrix2f::identity();
		return getUVCoords(h, s);
	}
	void getPosAndGeomNormal(const HitInfo& h, Vec4f& pos, float& err, Vec4f& n) const override
	{
		pos = Vec4f(h.sub_elem_coords[0], h.sub_elem_coords[1], 0, 1);
		err = 0;
		n = Vec4f(0, 0, 1, 0);
	}
};
