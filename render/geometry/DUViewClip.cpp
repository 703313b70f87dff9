#include "render/geometry/DUViewClip.h"

// Kept apart from the geometry headers: this file uses the graphics plane, which shares its
// name with the geometry stage's plane record.
#include "graphics/Plane.h"

void clipPolygonToPlanes(const float* planes, size_t num_planes, std::vector<Vec3f>& poly, std::vector<Vec3f>& scratch)
{
	for(size_t i = 0; i < num_planes && !poly.empty(); ++i)
	{
		const float* p = planes + 5 * i;
		const Plane plane(Vec4f(p[0], p[1], p[2], p[3]), p[4]);
		plane.clipPolygon(poly, scratch);
		poly.swap(scratch);
	}
}
