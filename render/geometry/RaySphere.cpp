/*
 * Intersects rays with a sphere by solving for the two crossing distances directly, and answers
 * shading and sampling queries about points on it. Tracing turns a hit position into the angles
 * (phi, theta) through hitAt, and later queries rebuild normal, position and tangents from those
 * two angles through normalAt or the same trigonometry. The constructor derives the constants the
 * queries read, while build sets up the Embree scene that getEmbreeScene hands out.
 */
#include "render/geometry/RaySphere.h"

#include "render/geometry/EmbreeUserGeometry.h"
#include "render/geometry/Ray.h"
#include "core/Matrix2f.h"
#include "core/Matrix4f.h"

#include <algorithm>
#include <cmath>


RaySphere::RaySphere(const Vec4f& centre_, double radius_)
:	Geometry(GeometryType_Sphere, true),
	centre(centre_.x, centre_.y, centre_.z, 1),
	radius((float)radius_)
{
	// The radius must be positive: zero makes the reciprocal infinite, and a negative value swaps
	// the corners of the box below.
	radius_squared = radius * radius;
	recip_radius = 1.f / radius;
	area = (float)(12.566370614359172 * (double)radius * (double)radius); // in double, then rounded
	// With w = 0 here and w = 1 in centre, both box corners keep w = 1 and stay points.
	const Vec4f r(radius, radius, radius, 0);
	bounds = js::AABBox(centre - r, centre + r);
	opaque_by_material.push_back(false);
}


// Defined here, where the Embree scene type is complete, because the unique_ptr member needs that
// to delete it.
RaySphere::~RaySphere() {}


// Surface coordinates of a point on the sphere.
HitInfo RaySphere::hitAt(const Vec4f& p) const
{
	const Vec4f q = p - centre;
	const float phi = std::atan2(q.y, q.x);
	// Rounding can push the ratio just past 1 near a pole, where acos would return NaN.
	const float theta = std::acos(std::clamp(q.z * recip_radius, -1.f, 1.f));
	return HitInfo(0, phi, theta);
}


Vec4f RaySphere::normalAt(const HitInfo& h) const
{
	const float phi = h.sub_elem_coords[0];
	const float theta = h.sub_elem_coords[1];
	const float st = std::sin(theta);
	return Vec4f(std::cos(phi) * st, std::sin(phi) * st, std::cos(theta), 0);
}


// Needs a unit ray.dir, since the roots are read as distances. Returns the nearest crossing within
// the ray's interval, or -1 with hitinfo_out unwritten. With radius 2 and an origin 10 from the
// centre, aimed at it, u = 10 and root = 2, giving 8 and 12; a min_t of 8.5 selects 12.
double RaySphere::traceRay(const Ray& ray, HitInfo& hitinfo_out) const
{
	const Vec4f o_to_c = centre - ray.origin;
	const float u = dot3(o_to_c, ray.dir);
	// Vector from the centre to the ray's closest point. Using its squared length avoids
	// subtracting two large, nearly equal squares when the origin is far away.
	const Vec4f e = ray.dir * u - o_to_c;
	const float disc = radius_squared - dot3(e, e);
	// Written as a negation so that a NaN is a miss too.
	if(!(disc >= 0))
		return -1.0;
	const float root = std::sqrt(disc);
	// Hits closer than this are the surface a ray is leaving.
	const float t_min = std::max(radius * 5.9604645e-6f, ray.min_t);

	const float t0 = u - root;
	if(t_min <= t0 && !(t0 > ray.max_t))
	{
		hitinfo_out = hitAt(ray.pointAt(t0));
		return t0;
	}
	// Reached when the near root is out of range, as for an origin inside the sphere or on its
	// surface.
	const float t1 = u + root;
	if(t_min <= t1 && !(t1 > ray.max_t))
	{
		hitinfo_out = hitAt(ray.pointAt(t1));
		return t1;
	}
	return -1.0;
}


void RaySphere::getAllHits(const Ray& ray, std::vector<DistanceHitInfo>& hitinfos_out) const
{
	hitinfos_out.clear();
	const Vec4f o_to_c = centre - ray.origin;
	const float u = dot3(o_to_c, ray.dir);
	const Vec4f e = ray.dir * u - o_to_c;
	const float disc = radius_squared - dot3(e, e);
	if(!(disc >= 0))
		return;
	const float root = std::sqrt(disc);
	const float t_min = radius * 1e-4f; // the ray's own interval is not applied here
	// Near crossing first, so the list is in ascending order; a tangent ray, with root = 0, adds
	// the same distance twice.
	for(const float t : { u - root, u + root })
		if(t >= t_min)
		{
			DistanceHitInfo d;
			d.hitinfo = hitAt(ray.pointAt(t));
			d.dist = t;
			hitinfos_out.push_back(d);
		}
}


Vec2f RaySphere::getUVCoords(const HitInfo& h, unsigned int texcoord_set) const
{
	return Vec2f(h.sub_elem_coords[0], h.sub_elem_coords[1]);
}


Vec2f RaySphere::getUVCoordsAndPartials(const HitInfo& h, unsigned int texcoord_set, Matrix2f& duv_dalphabeta) const
{
	// The UVs are the surface coordinates themselves, in radians, so their Jacobian is the
	// identity.
	duv_dalphabeta = Matrix2f(1, 0, 0, 1);
	return Vec2f(h.sub_elem_coords[0], h.sub_elem_coords[1]);
}


void RaySphere::getPosAndGeomNormal(const HitInfo& h, Vec4f& pos_os, float& pos_os_rel_error, Vec4f& N_g_os) const
{
	const Vec4f n = normalAt(h);
	pos_os = centre + n * radius;
	// Grows with the size of the coordinates, as float rounding does: a position (1, -2, 5) gives
	// 8 * 5.96e-7, about 4.8e-6.
	pos_os_rel_error = (std::fabs(pos_os.x) + std::fabs(pos_os.y) + std::fabs(pos_os.z)) * 5.9604645e-7f;
	N_g_os = n;
}


Vec4f RaySphere::getGeometricNormalAndMatIndex(const HitInfo& h, unsigned int& mat_index_out) const
{
	mat_index_out = 0;
	// The normal's length carries the surface area, as in sampleSubElement; getInfoForHit returns
	// a unit one.
	return normalAt(h) * area;
}


void RaySphere::getInfoForHit(const HitInfo& h, Vec4f& N_g_os_out, Vec4f& N_s_os_out, unsigned int& mat_index_out,
	Vec4f& pos_os_out, float& pos_os_rel_error_out, Vec2f& uv0_out) const
{
	getPosAndGeomNormal(h, pos_os_out, pos_os_rel_error_out, N_g_os_out);
	N_s_os_out = N_g_os_out;
	mat_index_out = 0;
	uv0_out = Vec2f(h.sub_elem_coords[0], h.sub_elem_coords[1]);
}


void RaySphere::getPartialDerivs(const HitInfo& h, Vec4f& dp_dphi, Vec4f& dp_dtheta) const
{
	const float phi = h.sub_elem_coords[0];
	const float theta = h.sub_elem_coords[1];
	const float sp = std::sin(phi), cp = std::cos(phi), st = std::sin(theta), ct = std::cos(theta);
	// Shrinks to zero at the poles, where sin(theta) = 0, so no tangent frame can be built from
	// the pair there.
	dp_dphi = Vec4f(-sp * st, cp * st, 0, 0) * radius;
	dp_dtheta = Vec4f(cp * ct, sp * ct, -st, 0) * radius;
}


void RaySphere::getIntrinsicCoordsPartialDerivs(const HitInfo& h, Vec4f& dp_dalpha_out, Vec4f& dp_dbeta_out) const
{
	getPartialDerivs(h, dp_dalpha_out, dp_dbeta_out);
}


void RaySphere::getSubElementSurfaceAreas(const Matrix4f& to_parent, std::vector<float>& surface_areas_out) const
{
	surface_areas_out.assign(1, radius * 12.566371f * radius); // the transform is not applied
}


void RaySphere::sampleSubElement(unsigned int sub_elem_index, const Vec2f& samples, Vec4f& pos_out, Vec4f& N_g_out,
	HitInfo& hitinfo_out, unsigned int& mat_index_out, Vec2f& uv0_out) const
{
	// Uniform by area: phi uniform, z = cos(theta) uniform in [-1, 1].
	const float phi = samples.x * 6.2831855f;
	// Both samples must lie in [0, 1], which keeps z within acos's domain. For samples.y = 0.25, z
	// = 0.5, rho is about 0.866 and theta about 1.047.
	const float z = 1 - 2 * samples.y;
	const float rho = std::sqrt(std::max(0.f, 1 - z * z));
	const Vec4f n(std::cos(phi) * rho, std::sin(phi) * rho, z, 0);
	pos_out = centre + n * radius;
	N_g_out = n * area;
	const float theta = std::acos(z);
	hitinfo_out = HitInfo(0, phi, theta);
	mat_index_out = 0;
	uv0_out = Vec2f(phi, theta);
}


void RaySphere::build(const BuildOptions& options, ShouldCancelCallback& cancel, PrintOutput& print_output, bool verbose,
	Veltra::TaskManager& task_manager)
{
	// The scene object is created on the first call and reused by later ones.
	if(!embree_scene)
		embree_scene = std::make_unique<EmbreeUserGeometryScene>(this);
	embree_scene->build(options, bounds);
}


RTCSceneTy* RaySphere::getEmbreeScene()
{
	return embree_scene ? embree_scene->getScene() : nullptr;
}
