/*
 * Routes shading-normal queries through one unsynchronised function pointer that is never null, so
 * evaluation calls it unchecked and installation must come before any concurrent rendering.
 */
#include "render/materials/MaterialShadingNormal.h"

#include "render/geometry/FullHitInfo.h"

namespace
{

Vec4f hitShadingNormal(const FullHitInfo& hitinfo, const Vec4f&, float) { return hitinfo.shading_normal; }

MaterialShadingNormalFunc shading_normal_func = hitShadingNormal;

}


void setMaterialShadingNormalFunc(MaterialShadingNormalFunc f)
{
	shading_normal_func = f ? f : hitShadingNormal;
}


Vec4f evalMaterialShadingNormal(const FullHitInfo& hitinfo, const Vec4f& dir_in, float time)
{
	return shading_normal_func(hitinfo, dir_in, time);
}
