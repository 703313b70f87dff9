#include "render/world/World.h"

#include "render/camera/Camera.h"
#include "render/geometry/FullHitInfo.h"
#include "render/geometry/Fresnel.h"
#include "render/geometry/Ray.h"
#include "render/materials/ArchGlass.h"
#include "render/materials/Material.h"
#include "render/materials/MaterialShadingNormal.h"
#include "core/AlignedAlloc.h"
#include "core/ConPrint.h"
#include "core/Exception.h"

#include <embree3/rtcore.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>


namespace
{

// A passable hit recorded by the occlusion filter.
struct ShadowHit
{
	float u, v;
	uint32_t tri_index;
	float t;
	const RenderObject* object;
};

// Each thread's record of the passable hits of its current shadow query. Only grows, so that a
// thread's queries stop allocating once it holds the most hits a query has had.
class ShadowHitBuffer
{
public:
	ShadowHitBuffer() : hits(nullptr), count(0), capacity(0) {}
	~ShadowHitBuffer() { alignedFree(hits); }

	void push(const ShadowHit& h)
	{
		if(count == capacity)
		{
			const size_t new_capacity = std::max(count + 1, 2 * capacity);
			ShadowHit* a = static_cast<ShadowHit*>(alignedMalloc(new_capacity * sizeof(ShadowHit), 16));
			if(count)
				std::memcpy(a, hits, count * sizeof(ShadowHit));
			alignedFree(hits);
			hits = a;
			capacity = new_capacity;
		}
		hits[count++] = h;
	}

	ShadowHit* hits;
	size_t count;
	size_t capacity;
};

thread_local ShadowHitBuffer thread_shadow_hits;


// Embree's context followed by what the world's filters read.
struct WorldQueryContext
{
	RTCIntersectContext context; // first: Embree hands the filters a pointer to it
	const World* world;
	float current_ior;  // index of refraction of the medium the shadow ray starts in
	float transmission; // product of the transparencies of the partly transparent surfaces passed
	ShadowHitBuffer* hits;
};

const float UNBOUNDED_DIST = 3.4028235e38f;


Vec4f worldMaterialShadingNormal(const FullHitInfo& hitinfo, const Vec4f& dir_in, float time)
{
	if(!hitinfo.hitobject || !hitinfo.material)
		return hitinfo.shading_normal;
	Vec4f N;
	hitinfo.hitobject->evalMaterialShadingNormal(N, *hitinfo.material, hitinfo, time, dir_in);
	return N;
}


void initRay(RTCRay& r, const Ray& ray, float time, unsigned int mask)
{
	r.org_x = ray.origin.x;
	r.org_y = ray.origin.y;
	r.org_z = ray.origin.z;
	r.tnear = ray.min_t;
	r.dir_x = ray.dir.x;
	r.dir_y = ray.dir.y;
	r.dir_z = ray.dir.z;
	r.time = time;
	r.tfar = ray.max_t;
	r.mask = mask;
	r.id = 0;
	r.flags = 0;
}


void initRay(RTCRay& r, const Ray& ray, float time, bool camera_ray)
{
	initRay(r, ray, time, camera_ray ? 1u : 2u);
}


// The material of an object's triangle.
inline const Material* triMaterial(const RenderObject& ob, uint32_t tri)
{
	return ob.getMaterial(ob.getGeometry().getMaterialIndexForTri(tri));
}


// The object a hit in the world scene belongs to: the instance's id, or for a mesh whose
// triangles sit in the world scene itself (no instance) the geometry's.
inline unsigned int hitObjectIndex(unsigned int inst_id, unsigned int geom_id)
{
	return inst_id != RTC_INVALID_GEOMETRY_ID ? inst_id : geom_id;
}


// Ties (two surfaces at one distance) are ordered by object and triangle so that the answer does
// not depend on the order Embree reported them in.
inline bool hitLess(const ShadowHit& a, const ShadowHit& b)
{
	if(a.t != b.t)
		return a.t < b.t;
	if(a.object != b.object)
		return std::less<const RenderObject*>()(a.object, b.object);
	return a.tri_index < b.tri_index;
}

} // namespace


World::World()
:	embree_device(nullptr),
	embree_scene(nullptr),
	void_medium(new VoidMedium()),
	camera(nullptr),
	env_selection_probability(0),
	env_scale(1),
	scene_radius_without_cameras(0),
	scene_radius(0),
	receiver_object(nullptr),
	sun_dir(0, 0, 1, 0),
	subdivision_accumulator(0),
	env_flag(false),
	static_flag(false),
	merged_object(nullptr)
{
	// Eight-wide nodes where the CPU has AVX (Embree picks the widest kernels the host
	// runs up to this level): fewer node visits down a large mesh's tree.
	embree_device = rtcNewDevice("verbose=0,frequency_level=simd256");
	if(!embree_device)
		throw Veltra::Exception("Embree could not create a device (error code " + std::to_string((int)rtcGetDeviceError(nullptr)) + ").");

	// Camera rays (mask 1) pass objects invisible to camera only when Embree honours masks.
	if(rtcGetDeviceProperty(embree_device, RTC_DEVICE_PROPERTY_RAY_MASK_SUPPORTED) == 0)
		conPrint("ERROR: require RTC_DEVICE_PROPERTY_RAY_MASK_SUPPORTED.");

	installEmbreeCallbacks(embree_device, &embree_memory);

	// Bumped and normal-mapped materials ask the world for the shading normal of the hit.
	setMaterialShadingNormalFunc(worldMaterialShadingNormal);
}


World::~World()
{
	gpu_scene.reset();
	void_medium.reset();
	uid_index.clear();
	objects.clear();
	if(embree_scene)
		rtcReleaseScene(embree_scene);
	rtcReleaseDevice(embree_device);
	merged_triangle_sources.clear();
	receiver_media.clear();
	culling_section_planes.clear();
	camera_section_planes.clear();
	background_emission_scales.clear();
	lens_object = RenderObjectRef();
	camera_ref = Reference<Camera>();
	light_list.clear();
	area_lights.clear();
}


void World::addObject(const RenderObjectRef& object)
{
	objects.push_back(object);
	uid_index[object->uid] = object.getPointer();
}


// After an object left the list: an index entry that named it names the first remaining
// object with its UID, or goes.
static void reindexRemoved(std::unordered_map<int32_t, RenderObject*>& uid_index, const std::vector<RenderObjectRef>& objects,
	const RenderObject* removed)
{
	const auto it = uid_index.find(removed->uid);
	if(it == uid_index.end() || it->second != removed)
		return;
	for(const RenderObjectRef& ob : objects)
		if(ob->uid == removed->uid)
		{
			it->second = ob.getPointer();
			return;
		}
	uid_index.erase(it);
}


void World::removeObject(int32_t uid)
{
	const auto it = uid_index.find(uid);
	if(it == uid_index.end())
		return;
	uid_index.erase(it);

	for(size_t i = 0; i < objects.size(); ++i)
		if(objects[i]->uid == uid)
		{
			objects.erase(objects.begin() + (ptrdiff_t)i);
			conPrint("removed object from world");
			break;
		}

	// Objects sharing the UID stay removable: the index names the first that remains.
	for(const RenderObjectRef& ob : objects)
		if(ob->uid == uid)
		{
			uid_index[uid] = ob.getPointer();
			break;
		}
}


void World::replaceObject(const RenderObject* old_object, const RenderObjectRef& new_object)
{
	for(size_t i = 0; i < objects.size(); ++i)
		if(objects[i].getPointer() == old_object)
		{
			const auto it = uid_index.find(new_object->uid);
			if(it != uid_index.end())
				it->second = new_object.getPointer();
			const RenderObjectRef old = objects[i]; // kept alive until the index no longer names it
			objects[i] = new_object;
			reindexRemoved(uid_index, objects, old.getPointer());
			lens_object = new_object;
			return;
		}
}


void World::removeScatter(int32_t scatter_uid)
{
	size_t w = 0;
	std::vector<RenderObjectRef> removed;
	for(size_t i = 0; i < objects.size(); ++i)
	{
		if(objects[i]->owner_scatter_uid == scatter_uid)
			removed.push_back(objects[i]);
		else
			objects[w++] = objects[i];
	}
	objects.resize(w);
	for(const RenderObjectRef& ob : removed)
		reindexRemoved(uid_index, objects, ob.getPointer());
	for(auto it = scatters.begin(); it != scatters.end(); ++it)
		if((*it)->scatterId == scatter_uid)
		{
			scatters.erase(it);
			break;
		}
}


void World::setCamera(const Reference<Camera>& camera_)
{
	camera_ref = camera_;
	camera = camera_ref.getPointer();
}


void World::setBackgroundEmitter(const Reference<EnvEmitter>& emitter)
{
	background_emitter = emitter;
	sun_dir = emitter ? emitter->getSunDir() : Vec4f(0, 0, 1, 0);
}


int World::getNumLightLayers() const
{
	int32_t max_layer = background_emitter ? background_emitter->getMaxLayerIndex() : 0;
	for(const RenderObjectRef& ob : objects)
		for(size_t i = 0; i < ob->getNumMaterials(); ++i)
			if(ob->getMaterial(i))
				max_layer = std::max(max_layer, ob->getMaterial(i)->getLayerIndex());
	return 1 + max_layer;
}


namespace
{

// Embree's closest hit of the ray: its distance, -1 when nothing is hit, UNTRACEABLE_RAY for a
// ray Embree is not given. Inline in traceRay and intersectRay alike.
[[gnu::always_inline]] inline double embreeClosestHit(RTCSceneTy* scene, const World& world, const Ray& ray, float time, unsigned int mask,
	RTCRayHit& rh)
{
	if(!World::rayTraceable(ray.origin, ray.dir, ray.min_t, ray.max_t))
		return World::UNTRACEABLE_RAY;
	if(!scene)
		return -1.0;
	initRay(rh.ray, ray, time, mask);
	rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
	rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;

	WorldQueryContext ctx;
	rtcInitIntersectContext(&ctx.context);
	ctx.world = &world;
	ctx.current_ior = 1.f;
	ctx.transmission = 1.f;
	ctx.hits = nullptr;

	rtcIntersect1(scene, &ctx.context, &rh);
	return rh.hit.geomID != RTC_INVALID_GEOMETRY_ID ? (double)rh.ray.tfar : -1.0;
}

} // namespace


double World::traceRay(const Ray& ray, float time, bool camera_ray, FullHitInfo& hitinfo_out) const
{
	hitinfo_out.time = time;
	hitinfo_out.hitobject = nullptr;
	hitinfo_out.hitinfo.sub_elem_index = 0;
	RTCRayHit rh;
	const double dist = embreeClosestHit(embree_scene, *this, ray, time, camera_ray ? 1u : 2u, rh);
	if(dist < 0)
		return dist;

	const RenderObject* ob = objects[hitObjectIndex(rh.hit.instID[0], rh.hit.geomID)].getPointer();
	ob->getHitInfo(HitInfo(rh.hit.primID, rh.hit.u, rh.hit.v), time, ray.dir, hitinfo_out);
	return dist;
}


double World::traceMediumSurfaceRay(const Ray& ray, FullHitInfo& hitinfo_out) const
{
	hitinfo_out.time = 0.f;
	hitinfo_out.hitobject = nullptr;
	hitinfo_out.hitinfo.sub_elem_index = 0;
	RTCRayHit rh;
	const double dist = embreeClosestHit(embree_scene, *this, ray, 0.f, RenderObject::MEDIUM_RAY_MASK, rh);
	if(dist < 0)
		return dist;
	const RenderObject* ob = objects[hitObjectIndex(rh.hit.instID[0], rh.hit.geomID)].getPointer();
	ob->getHitInfo(HitInfo(rh.hit.primID, rh.hit.u, rh.hit.v), 0.f, ray.dir, hitinfo_out);
	return dist;
}


void World::intersectRay(const Ray& ray, float time, bool camera_ray, RayIntersection& out) const
{
	out.object = nullptr;
	RTCRayHit rh;
	out.dist = embreeClosestHit(embree_scene, *this, ray, time, camera_ray ? 1u : 2u, rh);
	if(out.dist < 0)
		return;
	out.object = objects[hitObjectIndex(rh.hit.instID[0], rh.hit.geomID)].getPointer();
	out.hitinfo = HitInfo(rh.hit.primID, rh.hit.u, rh.hit.v);
}


double World::completeHit(const RayIntersection& intersection, float time, const Vec4f& ray_dir, FullHitInfo& hitinfo_out) const
{
	hitinfo_out.time = time;
	hitinfo_out.hitobject = nullptr;
	hitinfo_out.hitinfo.sub_elem_index = 0;
	if(!intersection.object)
		return intersection.dist < 0 ? intersection.dist : -1.0;
	intersection.object->getHitInfo(intersection.hitinfo, time, ray_dir, hitinfo_out);
	return intersection.dist;
}


void World::prefetchHitRecord(const RayIntersection& intersection, int stage) const
{
	if(intersection.object)
		intersection.object->getGeometry().prefetchHitRecord(intersection.hitinfo, stage);
}


bool World::traceShadowRay(const Ray& ray, float time, const WavelengthInfo& wl, bool single_wavelength, MediumStack& stack,
	bool start_in_medium, bool end_in_medium, PathSampler& sampler, bool camera_ray, SpectralVector& transmittance_out,
	float& fwd_factor_out, float& rev_factor_out) const
{
	ShadowHitBuffer& buffer = thread_shadow_hits;
	buffer.count = 0;

	const float max_t = end_in_medium ? ray.max_t : std::max(ray.max_t - 1e-4f, 1e-8f);
	if(!rayTraceable(ray.origin, ray.dir, ray.min_t, max_t))
		return false;

	const Medium* start_medium = stack.current();

	WorldQueryContext ctx;
	rtcInitIntersectContext(&ctx.context);
	ctx.world = this;
	ctx.current_ior = start_medium ? start_medium->ior : 1.f;
	ctx.transmission = 1.f;
	ctx.hits = &buffer;

	if(embree_scene)
	{
		RTCRay r;
		initRay(r, ray, time, camera_ray);
		r.tfar = max_t;
		rtcOccluded1(embree_scene, &ctx.context, &r);
		if(r.tfar == -std::numeric_limits<float>::infinity())
			return false;
	}

	std::sort(buffer.hits, buffer.hits + buffer.count, hitLess);

	SpectralVector transmittance(ctx.transmission);
	float fwd = ctx.transmission;
	float rev = ctx.transmission;
	float s = 0; // where the current medium segment began
	float g = 0; // distance of the last processed hit

	SpectralVector T;
	float seg_fwd, seg_rev;
	FullHitInfo hitinfo;

	for(size_t i = 0; i < buffer.count; ++i)
	{
		const ShadowHit& h = buffer.hits[i];
		const Material* m = triMaterial(*h.object, h.tri_index);
		const float t = h.t;

		if(m->type_id != Material::ArchGlassType) // an index-matched interface
		{
			const Medium* q = m->internal_medium;
			const Medium* c = stack.current();
			const bool entering = !stack.contains(q);
			if(c && q->precedence < c->precedence)
			{
				// Not an optical boundary: only the stack changes.
				if(!(entering ? stack.push(q) : stack.remove(q)))
					return false;
			}
			else
			{
				if(c && c != void_medium.get())
				{
					c->evalTransmittance(ray.pointAt(s), ray.dir, t - s, wl, single_wavelength, sampler, T, /*start_in_medium=*/i == 0 && start_in_medium,
						/*end_in_medium=*/false, seg_fwd, seg_rev);
					transmittance *= T;
					fwd *= seg_fwd;
					rev *= seg_rev;
				}
				if(!(entering ? stack.push(q) : stack.pop()))
					return false;
				s = t;
			}
		}
		else
		{
			h.object->getHitInfo(HitInfo(h.tri_index, h.u, h.v), time, ray.dir, hitinfo);
			const Medium* q = m->internal_medium;
			if(!q) // a thin pane
			{
				// Type 0 is only ever the arch-glass model.
				float factor;
				static_cast<const ArchGlass*>(m)->paneTransmittance(hitinfo.hitpos, hitinfo.shading_normal, ray.dir, wl, sampler, T, factor);
				transmittance *= T;
				fwd *= factor;
				rev *= factor;
			}
			else // a thick block: Fresnel at both faces, the slab's multiple reflections inside
			{
				const bool entering = !stack.contains(q);
				const float cos_theta = std::fabs(dot(ray.dir, hitinfo.shading_normal));
				const float R = fresnelDielectric(std::min(ctx.current_ior, q->ior), std::max(ctx.current_ior, q->ior), cos_theta);
				fwd *= 1 - R;
				rev *= 1 - R;
				if(entering)
				{
					if(!stack.push(q))
						return false;
				}
				else
				{
					const float F = fresnelDielectric(1.f, q->ior, cos_theta);
					const float eta = q->ior;
					// Inside, the refracted ray is longer than the distance along the straight ray.
					const float len = (t - g) * cos_theta / std::sqrt(1 - (1 - cos_theta * cos_theta) / (eta * eta));
					q->evalTransmittance(ray.pointAt(g), ray.dir, len, wl, false, sampler, T, false, false, seg_fwd, seg_rev);
					const SpectralVector one_minus_F_sq((1 - F) * (1 - F));
					transmittance *= one_minus_F_sq * T / (SpectralVector(1.f) - T * T * (F * F));
					if(!stack.pop())
						return false;
				}
			}
		}
		g = t;
	}

	const Medium* c = stack.current();
	if(c && c != void_medium.get())
	{
		if(ray.max_t >= UNBOUNDED_DIST)
			return false; // an unbounded ray inside a medium never gets out
		c->evalTransmittance(ray.pointAt(s), ray.dir, ray.max_t - s, wl, single_wavelength, sampler, T,
			buffer.count == 0 && start_in_medium, end_in_medium, seg_fwd, seg_rev);
		transmittance *= T;
		fwd *= seg_fwd;
		rev *= seg_rev;
	}

	transmittance_out = transmittance;
	fwd_factor_out = fwd;
	rev_factor_out = rev;
	return true;
}


bool World::traceShadowRayOpaque(const Vec4f& origin, const Vec4f& dir, float max_t, float time) const
{
	const float end = std::max(max_t - 1e-4f, 1e-8f); // as traceShadowRay ends a ray at a surface
	if(!rayTraceable(origin, dir, 0.f, end))
		return false;
	if(!embree_scene)
		return true;
	RTCRay r;
	r.org_x = origin.x;
	r.org_y = origin.y;
	r.org_z = origin.z;
	r.tnear = 0;
	r.dir_x = dir.x;
	r.dir_y = dir.y;
	r.dir_z = dir.z;
	r.time = time;
	r.tfar = end;
	r.mask = 2u;
	r.id = 0;
	r.flags = 0;
	RTCIntersectContext context;
	rtcInitIntersectContext(&context);
	rtcOccluded1(embree_scene, &context, &r);
	return r.tfar != -std::numeric_limits<float>::infinity();
}


void worldIntersectFilter(const RTCFilterFunctionNArguments* args)
{
	const WorldQueryContext* ctx = reinterpret_cast<const WorldQueryContext*>(args->context);
	for(unsigned int i = 0; i < args->N; ++i)
	{
		if(args->valid[i] == 0)
			continue;
		const unsigned int inst = hitObjectIndex(RTCHitN_instID(args->hit, args->N, i, 0), RTCHitN_geomID(args->hit, args->N, i));
		const RenderObject& ob = *ctx->world->objects[inst];
		const HitInfo hit(RTCHitN_primID(args->hit, args->N, i), RTCHitN_u(args->hit, args->N, i), RTCHitN_v(args->hit, args->N, i));
		// The receiver quad is fully transparent, but ray queries report it: light paths record
		// what crosses it and pass on.
		if(&ob != ctx->world->receiver_object && ob.evalTransparency(hit, RTCRayN_time(args->ray, args->N, i)) == 1.f)
			args->valid[i] = 0;
	}
}


void worldOcclusionFilter(const RTCFilterFunctionNArguments* args)
{
	WorldQueryContext* ctx = reinterpret_cast<WorldQueryContext*>(args->context);
	for(unsigned int i = 0; i < args->N; ++i)
	{
		if(args->valid[i] == 0)
			continue;
		const unsigned int inst = hitObjectIndex(RTCHitN_instID(args->hit, args->N, i, 0), RTCHitN_geomID(args->hit, args->N, i));
		const RenderObject& ob = *ctx->world->objects[inst];
		const uint32_t tri = RTCHitN_primID(args->hit, args->N, i);
		const float u = RTCHitN_u(args->hit, args->N, i);
		const float v = RTCHitN_v(args->hit, args->N, i);

		// A partly transparent surface scales the transmission and is passed.
		const float a = ob.evalTransparency(HitInfo(tri, u, v), RTCRayN_time(args->ray, args->N, i));
		if(a != 0)
		{
			ctx->transmission *= a;
			args->valid[i] = 0;
		}

		const Material* m = triMaterial(ob, tri);
		bool passable = m->type_id == Material::ArchGlassType;
		if(!passable)
		{
			// An interface that only changes the medium: same index on both sides. Smooth
			// interfaces of index 1 (a specular boundary of a fog or atmosphere) mark this with
			// their edge-transmittance flag rather than the transmission flag of rough ones.
			const Medium* q = m->internal_medium;
			passable = q && (m->transmits_light || m->edge_transmittance) && q->ior == ctx->current_ior && !q->dispersive;
		}
		if(passable)
		{
			ctx->hits->push(ShadowHit{u, v, tri, RTCRayN_tfar(args->ray, args->N, i), &ob});
			args->valid[i] = 0;
		}
	}
}
