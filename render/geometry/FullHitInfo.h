#pragma once

#include "render/geometry/HitInfo.h"
#include "core/Vec2f.h"
#include "core/Vec4f.h"

class Geometry;
class Material;
class Medium;
class RenderObject;

// Everything the materials read about a surface hit. Filled by the render object that was
// hit (its getHitInfo); the integrator sets the external medium. Vectors are in world space.
class FullHitInfo
{
public:
	Vec4f geometric_normal; // N_g: unit, not oriented
	Vec4f shading_normal;   // N_s: bump and normal map applied, towards the side the ray came from
	Vec4f pre_bump_normal;  // N_0: the smooth shading normal before bump and normal map, oriented as N_s
	Vec4f hitpos;           // w = 1

	HitInfo hitinfo;
	Vec2f uv0; // coordinates of texture-coordinate set 0 at the hit

	const RenderObject* hitobject;
	// The hit object's geometry, so that stages below the world reach the coordinate sets
	// (Geometry is a UVCoordEvaluator) without the render object's definition.
	const Geometry* geometry;
	const Material* material;
	const Medium* external_medium; // outside of the surface
	float ray_offset; // continuation rays start this far off the surface (world units)
	float time;
	bool material_is_black; // the material scatters no light
	bool emitting;          // the material emits
};
