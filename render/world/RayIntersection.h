#pragma once

#include "render/geometry/HitInfo.h"

class RenderObject;

// A ray's closest hit before its hit record is read (World::intersectRay).
struct RayIntersection
{
	const RenderObject* object; // null: nothing hit
	HitInfo hitinfo;
	double dist; // -1 when nothing is hit, World::UNTRACEABLE_RAY for a ray Embree was not given
};
