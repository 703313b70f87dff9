#pragma once

#include "render/materials/Material.h"
#include "render/materials/MaterialHelpers.h"
#include "render/materials/MaterialShadingNormal.h"
#include "render/geometry/FullHitInfo.h"
#include "core/SpectralVector.h"
#include "core/Vec4f.h"

#include <cmath>

// Helpers of the diffuse family (rough diffuse, diffuse transmitter): the shading frame around a
// unit normal, the albedo clamp and the side-corrected normals of evaluateBSDF.
namespace MaterialFrame
{

// The first tangent of the frame around the unit axis n; the second is n x t1.
inline Vec4f firstTangent(const Vec4f& n)
{
	if(std::fabs(n.x) > std::fabs(n.y))
	{
		const float r = 1.f / std::sqrt(n.x * n.x + n.z * n.z);
		return Vec4f(-n.z * r, 0.f, n.x * r, 0.f);
	}
	const float r = 1.f / std::sqrt(n.y * n.y + n.z * n.z);
	return Vec4f(0.f, n.z * r, -n.y * r, 0.f);
}

// local.x t1 + local.y t2 + local.z n.
inline Vec4f toWorld(const Vec4f& n, const Vec4f& local)
{
	const Vec4f t = firstTangent(n);
	const Vec4f s = crossProduct(n, t);
	return Vec4f(local.x * t.x + local.y * s.x + local.z * n.x, local.x * t.y + local.y * s.y + local.z * n.y,
		local.x * t.z + local.y * s.z + local.z * n.z, 0.f);
}

// (t1.d, t2.d, n.d).
inline Vec4f toLocal(const Vec4f& n, const Vec4f& d)
{
	const Vec4f t = firstTangent(n);
	const Vec4f s = crossProduct(n, t);
	return Vec4f(dot3(t, d), dot3(s, d), dot3(n, d), 0.f);
}

using MaterialHelpers::clampUnit;

// The shading normal N_s and pre-bump normal N_p of evaluateBSDF, both turned to the side of the
// geometric normal that a lies on (a_dot_ng = a.N_g). With shading normals asked for and a bump or
// normal map, N_s is recomputed for the view direction -b and each normal is turned on its own;
// otherwise they turn together with the hit's shading normal.
inline void orientedNormals(const Material& material, const EvaluateBSDFArgs& args, const FullHitInfo& hitinfo, const Vec4f& b,
	float a_dot_ng, Vec4f& N_s, Vec4f& N_p)
{
	const Vec4f& N_g = hitinfo.geometric_normal;
	N_p = hitinfo.pre_bump_normal;
	if(args.use_shading_normals && material.has_bump_or_normal_map)
	{
		N_s = evalMaterialShadingNormal(hitinfo, -b, args.time);
		if(!(dot3(N_s, N_g) * a_dot_ng > 0.f))
			N_s = -N_s;
		if(!(dot3(N_p, N_g) * a_dot_ng > 0.f))
			N_p = -N_p;
	}
	else
	{
		N_s = hitinfo.shading_normal;
		if(!(dot3(N_s, N_g) * a_dot_ng > 0.f))
		{
			N_s = -N_s;
			N_p = -N_p;
		}
	}
}

// The normal scatter samples around: the bumped one when asked for, no side correction.
inline Vec4f scatterShadingNormal(const Material& material, const ScatterArgs& args, const FullHitInfo& hitinfo, const Vec4f& dir_in)
{
	return (args.use_shading_normals && material.has_bump_or_normal_map) ? evalMaterialShadingNormal(hitinfo, dir_in, args.time)
		: hitinfo.shading_normal;
}

} // namespace MaterialFrame
