/*
 * Lets Embree trace rays against a surface through callbacks. build registers one primitive with
 * the scene object itself as user data, and the callbacks cast that pointer back to reach the
 * geometry and its box, so the object must stay at its address while the scene is in use. Both ray
 * callbacks turn the ray into a unit-length one, walk the hits in order and offer each to the
 * filters, putting the old tfar back when one is refused.
 */
#include "render/geometry/EmbreeUserGeometry.h"

#include "render/geometry/Ray.h"
#include "core/Exception.h"
#include "core/StringUtils.h"

#include <embree3/rtcore.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace
{

// A ray handed in by an instance is in object space and its direction is the world direction
// under the inverse transform, so not of unit length. The geometry traces the unit direction;
// a distance s along it is s / len along Embree's ray.
struct ObjectRay
{
	Ray ray;
	// Length of the incoming direction, the factor between the two distance scales.
	float len;
	// False for a zero, infinite or NaN direction; the ray is then not filled in and must not be
	// traced.
	bool valid;
};

ObjectRay objectRay(float ox, float oy, float oz, float dx, float dy, float dz, float tnear, float tfar)
{
	ObjectRay r;
	const Vec4f d(dx, dy, dz, 0);
	r.len = length(d);
	r.valid = r.len > 0 && std::isfinite(r.len);
	if(!r.valid)
		return r;
	// The limits are scaled along with the direction: with length 2, the range 1 to 10 becomes 2
	// to 20, and a hit at 6 on the unit ray is reported at 3.
	r.ray = Ray(Vec4f(ox, oy, oz, 1), d * (1.f / r.len), tnear * r.len, tfar * r.len);
	return r;
}

// The geometry's hits in [min_t, max_t] of the unit ray, nearest first, until 'accept' takes one.
// Each retry starts just beyond the hit refused. A bounded number of retries guards against a
// surface that keeps reporting the same distance.
template <class Accept>
void forEachHit(const Geometry& geometry, Ray ray, Accept accept)
{
	// 'accept' returns true to end the walk, either because it took the hit or because nothing
	// farther can matter. After 64 refusals the walk ends with no hit taken. The ray is a copy, so
	// moving its start does not affect the caller.
	for(int k = 0; k < 64; ++k)
	{
		HitInfo hit;
		const double s = geometry.traceRay(ray, hit);
		// A negative distance means that nothing was hit.
		if(s < 0)
			return;
		if(accept((float)s, hit))
			return;
		// The next float up, the smallest step that leaves the refused distance out of the range.
		ray.min_t = std::nextafter((float)s, std::numeric_limits<float>::infinity());
		if(!(ray.min_t <= ray.max_t))
			return;
	}
}

RTCHit makeHit(const Geometry& geometry, const HitInfo& h, unsigned int geom_id, const RTCIntersectContext* context)
{
	unsigned int mat_index;
	const Vec4f N = geometry.getGeometricNormalAndMatIndex(h, mat_index);
	RTCHit hit;
	hit.Ng_x = N.x;
	hit.Ng_y = N.y;
	hit.Ng_z = N.z;
	hit.u = h.sub_elem_coords[0];
	hit.v = h.sub_elem_coords[1];
	hit.primID = h.sub_elem_index;
	hit.geomID = geom_id;
	// The instance ids come from the traversal context, so that the hit names the instance through
	// which the ray arrived.
	for(unsigned int l = 0; l < RTC_MAX_INSTANCE_LEVEL_COUNT; ++l)
		hit.instID[l] = context->instID[l];
	return hit;
}

// The box is the whole surface's, because there is only one primitive.
void boundsFunc(const RTCBoundsFunctionArguments* args)
{
	const EmbreeUserGeometryScene* s = (const EmbreeUserGeometryScene*)args->geometryUserPtr;
	args->bounds_o->lower_x = s->bounds.min.x;
	args->bounds_o->lower_y = s->bounds.min.y;
	args->bounds_o->lower_z = s->bounds.min.z;
	args->bounds_o->upper_x = s->bounds.max.x;
	args->bounds_o->upper_y = s->bounds.max.y;
	args->bounds_o->upper_z = s->bounds.max.z;
}

// The world queries one ray at a time (rtcIntersect1, rtcOccluded1), so N is 1.
void intersectFunc(const RTCIntersectFunctionNArguments* args)
{
	if(args->N != 1 || !args->valid[0])
		return;
	const EmbreeUserGeometryScene* s = (const EmbreeUserGeometryScene*)args->geometryUserPtr;
	RTCRayHit* rh = (RTCRayHit*)args->rayhit;
	RTCRay& r = rh->ray;
	const ObjectRay o = objectRay(r.org_x, r.org_y, r.org_z, r.dir_x, r.dir_y, r.dir_z, r.tnear, r.tfar);
	if(!o.valid)
		return;

	forEachHit(*s->geometry, o.ray, [&](float dist, const HitInfo& h)
	{
		const float t = dist / o.len;
		// Scaling tfar up and the distance back down can round a hit to just past the limit, so it
		// is tested again in Embree's units. Later hits are farther still, hence the end of the
		// walk.
		if(!(t <= r.tfar))
			return true; // beyond a nearer hit already found
		RTCHit candidate = makeHit(*s->geometry, h, args->geomID, args->context);
		const float old_tfar = r.tfar;
		r.tfar = t; // the filters read the candidate's distance from the ray
		// -1 marks the candidate as accepted; a filter writes 0 here to refuse it.
		int valid = -1;
		RTCFilterFunctionNArguments fargs;
		fargs.valid = &valid;
		fargs.geometryUserPtr = args->geometryUserPtr;
		fargs.context = args->context;
		fargs.ray = (RTCRayN*)&r;
		fargs.hit = (RTCHitN*)&candidate;
		fargs.N = 1;
		// Runs the filter set on the geometry and the one in the context, if there are any. Embree
		// does not filter the hits of user geometry by itself.
		rtcFilterIntersection(args, &fargs);
		if(valid != 0)
		{
			// The hit is stored only now, so a refused candidate leaves an earlier hit of the ray
			// in place. tfar already holds its distance.
			rh->hit = candidate;
			return true;
		}
		// Without this the refused distance would stay as the limit and the farther hits would be
		// dropped.
		r.tfar = old_tfar;
		return false;
	});
}

// The same walk as intersectFunc, but only whether some hit is accepted matters, so no hit is
// written. A ray whose hits are all refused keeps its tfar and counts as unoccluded.
void occludedFunc(const RTCOccludedFunctionNArguments* args)
{
	if(args->N != 1 || !args->valid[0])
		return;
	const EmbreeUserGeometryScene* s = (const EmbreeUserGeometryScene*)args->geometryUserPtr;
	RTCRay* r = (RTCRay*)args->ray;
	const ObjectRay o = objectRay(r->org_x, r->org_y, r->org_z, r->dir_x, r->dir_y, r->dir_z, r->tnear, r->tfar);
	if(!o.valid)
		return;

	forEachHit(*s->geometry, o.ray, [&](float dist, const HitInfo& h)
	{
		const float t = dist / o.len;
		if(!(t <= r->tfar))
			return true;
		RTCHit candidate = makeHit(*s->geometry, h, args->geomID, args->context);
		const float old_tfar = r->tfar;
		r->tfar = t;
		int valid = -1;
		RTCFilterFunctionNArguments fargs;
		fargs.valid = &valid;
		fargs.geometryUserPtr = args->geometryUserPtr;
		fargs.context = args->context;
		fargs.ray = (RTCRayN*)r;
		fargs.hit = (RTCHitN*)&candidate;
		fargs.N = 1;
		rtcFilterOcclusion(args, &fargs);
		if(valid != 0)
		{
			// Negative infinity in tfar is how Embree reports an occluded ray.
			r->tfar = -std::numeric_limits<float>::infinity(); // occluded
			return true;
		}
		r->tfar = old_tfar;
		return false;
	});
}

} // namespace


EmbreeUserGeometryScene::EmbreeUserGeometryScene(const Geometry* geometry_)
:	geometry(geometry_), bounds(js::AABBox::emptyAABBox()), embree_geometry(nullptr), scene(nullptr), filters_installed(false)
{}


EmbreeUserGeometryScene::~EmbreeUserGeometryScene()
{
	release();
}


// Clearing the handles lets build start over and keeps the destructor from releasing them a second
// time.
void EmbreeUserGeometryScene::release()
{
	if(embree_geometry)
		rtcReleaseGeometry(embree_geometry);
	if(scene)
		rtcReleaseScene(scene);
	embree_geometry = nullptr;
	scene = nullptr;
	filters_installed = false;
}


void EmbreeUserGeometryScene::build(const BuildOptions& options, const js::AABBox& bounds_)
{
	// Tested before the release, so a call without a device leaves an earlier scene as it was.
	if(!options.embree_device)
		throw Veltra::Exception("embree_device was null.");
	release();
	bounds = bounds_;

	RTCDevice device = options.embree_device;
	// Reading the error also clears it, so the code read after the commit belongs to this build.
	rtcGetDeviceError(device); // start from a clear error state
	scene = rtcNewScene(device);
	embree_geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_USER);
	if(!scene || !embree_geometry)
		throw Veltra::Exception("Embree could not create the scene (error code " + StringUtils::toString((int32_t)rtcGetDeviceError(device)) + ").");

	// Embree's own id for this primitive is 0; makeHit reports the sub-element index in its place.
	rtcSetGeometryUserPrimitiveCount(embree_geometry, 1);
	rtcSetGeometryUserData(embree_geometry, this);
	rtcSetGeometryBoundsFunction(embree_geometry, boundsFunc, this);
	rtcSetGeometryIntersectFunction(embree_geometry, intersectFunc);
	rtcSetGeometryOccludedFunction(embree_geometry, occludedFunc);

	// With only opaque materials, or none listed, no geometry filters are set, and
	// rtcFilterIntersection and rtcFilterOcclusion have just the context's to run.
	const std::vector<bool>& opaque = geometry->opaque_by_material;
	if(std::find(opaque.begin(), opaque.end(), false) != opaque.end())
	{
		rtcSetGeometryIntersectFilterFunction(embree_geometry, options.intersect_filter);
		rtcSetGeometryOccludedFilterFunction(embree_geometry, options.occluded_filter);
		filters_installed = true;
	}

	rtcCommitGeometry(embree_geometry);
	rtcAttachGeometry(scene, embree_geometry);
	rtcCommitScene(scene);

	const RTCError error = rtcGetDeviceError(device);
	if(error != RTC_ERROR_NONE)
	{
		if(error == RTC_ERROR_OUT_OF_MEMORY)
			throw std::bad_alloc();
		throw Veltra::Exception("Embree failed to build the scene (error code " + StringUtils::toString((int32_t)error) + ").");
	}
}
