#pragma once

#include "core/Vec4f.h"

class FullHitInfo;

// The shading normal the render world computes for the hit's material (bump and normal map
// applied) for a ray arriving along dir_in at the given time. The world stage sits above the
// materials, so it installs its evaluator here when it is built; until then (and in programs
// without a world) the hit's own shading normal is returned.
typedef Vec4f (*MaterialShadingNormalFunc)(const FullHitInfo& hitinfo, const Vec4f& dir_in, float time);

// Installs f (null restores the default). Called once, before rendering starts.
void setMaterialShadingNormalFunc(MaterialShadingNormalFunc f);

Vec4f evalMaterialShadingNormal(const FullHitInfo& hitinfo, const Vec4f& dir_in, float time);
