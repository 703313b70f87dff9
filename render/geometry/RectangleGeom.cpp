/*
 * Answers ray and surface queries for a flat rectangle in its object space. Both ray queries go
 * through hit(), which reports a hit as coordinates scaled to 0..1 across the rectangle. The
 * surface queries turn those coordinates back into positions and UVs using width and height.
 * getEmbreeScene() returns null until build() has run.
 */
#include "render/geometry/RectangleGeom.h"

#include "render/geometry/EmbreeUserGeometry.h"
#include "render/geometry/Ray.h"
#include "core/Matrix4f.h"

#include <algorithm>
#include <cmath>


RectangleGeom::RectangleGeom(float width_, float height_)
:	Geometry(GeometryType_Rectangle, /*sub_elements_curved=*/false),
	bounds(Vec4f(0, 0, 0, 1), Vec4f(width_, height_, 0, 1)),
	width(width_),
	height(height_)
{}


RectangleGeom::~RectangleGeom() {}


void RectangleGeom::build(const BuildOptions& options, ShouldCancelCallback&, PrintOutput&, bool, Veltra::TaskManager&)
{
	if(!embree_scene)
		embree_scene = std::make_unique<EmbreeUserGeometryScene>(this);
	// The box Embree traverses gets some thickness: a box flat in z is at the mercy of rounding
	// in the slab test. traceRay itself tests the plane exactly.
	js::AABBox box = bounds;
	// Scales with the longer side, so a 2 by 4 rectangle gets 4e-4 on each side of the plane; the
	// inner floor keeps the pad above zero for tiny sizes. Only the local copy is padded, bounds
	// stays flat.
	const float pad = 1e-4f * std::max(std::max(width, height), 1e-3f);
	box.min.z -= pad;
	box.max.z += pad;
	embree_scene->build(options, box);
}


RTCSceneTy* RectangleGeom::getEmbreeScene()
{
	return embree_scene ? embree_scene->getScene() : nullptr;
}


bool RectangleGeom::hit(const Ray& ray, bool bounded, HitInfo& hitinfo_out, float& t_out) const
{
	// A ray parallel to the plane gives t = +-inf or NaN, which fails the tests below.
	const float t = -(ray.origin.z / ray.dir.z);
	// The negated comparison also rejects a NaN t, which a ray lying in the plane gives (0 / 0).
	if(!(ray.min_t <= t) || (bounded && t > ray.max_t))
		return false;
	const Vec4f p = ray.pointAt(t);
	// Written so that NaN coordinates fail and the far edges count as inside.
	if(!(0 <= p.x) || !(0 <= p.y) || p.x > width || p.y > height)
		return false;
	hitinfo_out = HitInfo(0, p.x / width, p.y / height);
	t_out = t;
	return true;
}


double RectangleGeom::traceRay(const Ray& ray, HitInfo& hitinfo_out) const
{
	float t;
	// A miss leaves t unset, so it is read only after hit() succeeds.
	return hit(ray, /*bounded=*/true, hitinfo_out, t) ? (double)t : -1.0;
}


void RectangleGeom::getAllHits(const Ray& ray, std::vector<DistanceHitInfo>& hitinfos_out) const
{
	DistanceHitInfo h;
	// Cleared first, so a miss leaves no stale entries from the caller.
	hitinfos_out.clear();
	if(hit(ray, /*bounded=*/false, h.hitinfo, h.dist))
		hitinfos_out.push_back(h);
}


void RectangleGeom::getPosAndGeomNormal(const HitInfo& hit, Vec4f& pos, float& pos_error, Vec4f& N_g) const
{
	const float x = width * hit.sub_elem_coords[0], y = height * hit.sub_elem_coords[1];
	pos = Vec4f(x, y, 0, 1);
	N_g = Vec4f(0, 0, 1, 0);
	// The error grows with the distance from the origin corner, where it is 0.
	pos_error = (std::fabs(x) + std::fabs(y)) * 1.1920929e-6f;
}


void RectangleGeom::getInfoForHit(const HitInfo& hit, Vec4f& N_g, Vec4f& N_s, unsigned int& mat_index, Vec4f& pos, float& pos_error,
	Vec2f& uv0) const
{
	getPosAndGeomNormal(hit, pos, pos_error, N_g);
	N_s = N_g;
	mat_index = 0;
	uv0 = Vec2f(hit.sub_elem_coords[0], hit.sub_elem_coords[1]);
}


Vec2f RectangleGeom::getUVCoords(const HitInfo& hit, unsigned int) const
{
	return Vec2f(hit.sub_elem_coords[0], hit.sub_elem_coords[1]);
}


Vec2f RectangleGeom::getUVCoordsAndPartials(const HitInfo& hit, unsigned int, Matrix2f& duv_dalphabeta) const
{
	// The UVs are the surface coordinates themselves, so their Jacobian is the identity.
	duv_dalphabeta = Matrix2f::identity();
	return Vec2f(hit.sub_elem_coords[0], hit.sub_elem_coords[1]);
}


Vec4f RectangleGeom::getGeometricNormalAndMatIndex(const HitInfo&, unsigned int& mat_index) const
{
	mat_index = 0;
	return Vec4f(0, 0, 1, 0);
}


void RectangleGeom::getPartialDerivs(const HitInfo&, Vec4f& dp_du, Vec4f& dp_dv) const
{
	// Follows from x = width * u; not normalised.
	dp_du = Vec4f(width, 0, 0, 0);
	dp_dv = Vec4f(0, height, 0, 0);
}


void RectangleGeom::getIntrinsicCoordsPartialDerivs(const HitInfo& hit, Vec4f& dp_dalpha, Vec4f& dp_dbeta) const
{
	getPartialDerivs(hit, dp_dalpha, dp_dbeta);
}


void RectangleGeom::getSubElementSurfaceAreas(const Matrix4f& to_parent, std::vector<float>& areas) const
{
	Matrix4f L = to_parent;
	L.e[12] = L.e[13] = L.e[14] = 0;
	const Vec4f e1 = L.mul(Vec4f(width, 0, 0, 0));
	const Vec4f e2 = L.mul(Vec4f(0, height, 0, 0));
	// The cross product's length is the parallelogram's area, so it also holds when to_parent
	// shears the rectangle.
	areas.assign(1, length(withW(crossProduct(e1, e2), 0)));
}
