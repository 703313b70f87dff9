// The ray-trace step of a path, shared by the main program's ray-tracing kernel and the material
// kernels, which trace the next rays of their own paths when the launch fuses its bounces (see the
// path state). Needs the render-information words, the scene walk, the material tables and the
// path state; builds without the main program's scene switches (the object tree's root comes as
// an argument, and without section-plane support no camera ray starts past the planes).

// Where a camera ray from p along d starts with the section planes: a start on the cut side of a
// plane (normal . p <= offset) moves along the ray onto the plane; when the ray leads away from
// it, the ray starts far beyond the scene and sees only what lies outside it.
inline float3 sectionPlanesStart(__global const uint* ri, float3 p, float3 d)
{
	const int n = clamp(riInt(ri, RI_NUM_SECTION_PLANES), 0, 8);
	for(int i = 0; i < n; ++i)
	{
		const int w = RI_SECTION_PLANES + 4 * i;
		const float3 normal = (float3)(riFloat(ri, w), riFloat(ri, w + 1), riFloat(ri, w + 2));
		const float offset = riFloat(ri, w + 3);
		const float np = dot(normal, p);
		if(np <= offset)
		{
			const float t = (offset - np) / dot(normal, d);
			if(t > 0.0f && t < INFINITY) // a ray along the plane never reaches its kept side
				p += d * t;
			else
			{
				p += d * (10.0f * riFloat(ri, RI_SCENE_EXTENT));
				break;
			}
		}
	}
	return p;
}


#define NO_QUEUE_BLOCK 0xFFFFFFFFu

// The queue block of the path's stored hit (NO_QUEUE_BLOCK for none), its state set to match: the
// hit surface's material kernel, or the end of the path at a lens slot or where the tables
// disagree.
inline uint routeStoredHit(__global const uchar* mesh_objects, __global const uchar* triangles, __global const uchar* material_refs,
	__global PathState* ps, __global const uint* ri, uint num_blocks)
{
	__global const GPUMeshObject* ob = checkedMeshObject(ri, mesh_objects, ps->hit_object);
	__global const GPUTriangle* tri = checkedTriangle(ri, triangles, ps->hit_triangle);
	__global const GPUMaterialRef* ref = ob && tri ? checkedMaterialRef(ri, material_refs, ob, tri) : 0;
	if(!ref || materialRefEndsPath(ref))
	{
		ps->state = PATH_DEAD;
		return NO_QUEUE_BLOCK;
	}

	const uint block = FIRST_MATERIAL_QUEUE_BLOCK + (uint)ref->type_index;
	if(block >= num_blocks)
	{
		ps->state = PATH_DEAD;
		return NO_QUEUE_BLOCK;
	}
	ps->state = ref->type_index;
	return block;
}

// The ray-trace step of the path in slot p: its shadow ray, then the closest hit of its own ray
// (object_root: the object tree's root, as traceScene takes it). Gives the queue block the path
// goes into next (NO_QUEUE_BLOCK for none): the hit surface's material kernel (which adds the
// surface's emission), or a transparent surface's transmittance kernel that its shadow ray met;
// a missed ray escapes to the environment, a lens slot ends the path.
inline uint traceQueuedPath(__global const uchar* bvh_nodes, __global const uchar* mesh_objects, __global const uchar* transform_keyframes,
	__global const uchar* triangles, __global const uchar* material_refs, __global const uchar* media, __global uchar* path_states,
	__global float* path_spectra, __global const uint* ri, uint num_blocks, uint object_root, uint p)
{
	__global PathState* ps = pathState(path_states, p);

	// The shadow ray of the last scatter: its light counts when nothing lies before the light. An
	// opaque surface stops it; at a transparent one the path waits (its own ray untraced) for the
	// surface's transmittance kernel, which weighs the light and moves the shadow ray past it.
	if(ps->flags & PATH_FLAG_SHADOW)
	{
		bool blocked = false, deliver = true, shadow_found = false;
		GPUHit shadow_hit;
#if !EMPTY_SCENE
		shadow_found = traceScene((__global const GPUMeshObject*)mesh_objects, (__global const GPUBVHNode*)bvh_nodes,
			(__global const GPUTriangle*)triangles, (__global const GPUTransformKeyframe*)transform_keyframes, object_root,
			vload3(0, ps->shadow_origin), vload3(0, ps->shadow_dir), ps->shadow_dist, ps->time, false, TRACE_SHADOW, sceneTableLimits(ri), &shadow_hit);
#endif
		// The medium the shadow ray crosses, up to the surface it meets or the light, weighs its light
		// (medium 0, the vacuum, absorbs and scatters nothing).
		if(ps->shadow_medium != NO_SHADOW_MEDIUM && ps->shadow_medium != 0)
		{
			__global const GPUMedium* shadow_medium = checkedMedium(ri, media, (int)ps->shadow_medium);
			if(shadow_medium)
				vstore8(vload8(0, ps->shadow_value) * mediumTransmittance(shadow_medium, ps->wavelen_sample, shadow_found ? shadow_hit.t : ps->shadow_dist), 0,
					ps->shadow_value);
		}
		if(shadow_found)
		{
			deliver = false;
			blocked = true;
			if(!(shadow_hit.flags & GPU_TRIANGLE_OPAQUE))
			{
				__global const GPUMeshObject* sob = checkedMeshObject(ri, mesh_objects, shadow_hit.object);
				__global const GPUTriangle* stri = checkedTriangle(ri, triangles, shadow_hit.triangle);
				__global const GPUMaterialRef* sref = sob && stri ? checkedMaterialRef(ri, material_refs, sob, stri) : 0;
				if(!sref)
				{
					ps->state = PATH_DEAD;
					return NO_QUEUE_BLOCK;
				}
				if(sref->transparent_kernel >= 0)
				{
					ps->hit_triangle = shadow_hit.triangle;
					ps->hit_object = shadow_hit.object;
					ps->hit_t = shadow_hit.t;
					ps->hit_u = shadow_hit.u;
					ps->hit_v = shadow_hit.v;
					const uint shadow_block = FIRST_MATERIAL_QUEUE_BLOCK + (uint)sref->transparent_kernel;
					if(shadow_block < num_blocks)
					{
						ps->state = PATH_SHADOW_SURFACE;
						return shadow_block;
					}
				}
			}
		}
		ps->flags &= ~PATH_FLAG_SHADOW;
		if(deliver && !blocked)
			routeLight(ri, path_states, path_spectra, ps->shadow_layer, p, vload8(0, ps->shadow_value),
				pathLightingPlaneOn(ri) ? lightingPathState(ri, path_states, p)->shadow_sum : SUM_DIRECT, false);
		if(ps->flags & PATH_FLAG_END)
		{
			ps->state = PATH_DEAD;
			return NO_QUEUE_BLOCK;
		}
	}

	float3 origin = vload3(0, ps->origin);
	const float3 dir = vload3(0, ps->dir);
#ifdef OPENCL_NON_CULLING_SECTION_PLANE_SUPPORT
	// A camera ray (before its first hit) starts past the section planes: what lies on the cut side
	// of a plane is not seen. The moved start is kept, as the hit is rebuilt from it.
	if(ps->bounce == 0 && !(ps->flags & PATH_FLAG_SCATTERED))
	{
		origin = sectionPlanesStart(ri, origin, dir);
		vstore3(origin, 0, ps->origin);
	}
#endif
	GPUHit hit;
	bool found = false;
#if !EMPTY_SCENE
	found = traceScene((__global const GPUMeshObject*)mesh_objects, (__global const GPUBVHNode*)bvh_nodes,
		(__global const GPUTriangle*)triangles, (__global const GPUTransformKeyframe*)transform_keyframes, object_root,
		origin, dir, INFINITY, ps->time, ps->bounce == 0, TRACE_CLOSEST, sceneTableLimits(ri), &hit);
#endif

	// What the medium the ray crossed absorbed along it (all of it on an endless ray; nothing in
	// the vacuum).
	{
		const int medium_index = pathMedium(ps);
		__global const GPUMedium* medium = checkedMedium(ri, media, medium_index);
		if(!medium)
		{
			ps->state = PATH_DEAD;
			return NO_QUEUE_BLOCK;
		}
		const float length = found ? hit.t : INFINITY;
		float thr[8];
		vstore8(vload8(0, ps->throughput), 0, thr);
		bool absorbs = false;
		for(int l = 0; l < 8 && medium_index != 0; ++l)
		{
			const float sigma = mediumAbsorption(medium, pathWavelength(l, ps->wavelen_sample));
			if(sigma > 0.0f)
			{
				thr[l] *= exp(-sigma * length);
				absorbs = true;
			}
		}
		if(absorbs)
			vstore8(vload8(0, thr), 0, ps->throughput);
	}
	if(!found)
	{
		ps->state = PATH_ESCAPED;
		return NO_QUEUE_BLOCK;
	}
	if(ps->bounce == 0)
		ps->flags |= PATH_FLAG_SCATTERED;
	ps->hit_triangle = hit.triangle;
	ps->hit_object = hit.object;
	ps->hit_t = hit.t;
	ps->hit_u = hit.u;
	ps->hit_v = hit.v;
	return routeStoredHit(mesh_objects, triangles, material_refs, ps, ri, num_blocks);
}
