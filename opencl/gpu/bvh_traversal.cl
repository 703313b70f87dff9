// The GPU scene's two-level bounding-volume walk: the object tree, then each object's mesh
// tree, over one node array. Records match the host's byte for byte.

typedef struct
{
	float world_to_object[16]; // row by row
	float object_to_world[16]; // column by column
	uint mesh_root;
	uint world_object_index;
	uint first_keyframe;
	uint num_keyframes;
	uint first_triangle;
	uint first_material_ref;
	uint num_uv_sets;
	uint first_uv;
	uint first_emitter_triangle;
	uint end_emitter_triangle;
	float emitter_probability;
	uint reserved0;
	float determinant;
	float max_scale;
	uint is_identity;
	uint invisible_to_camera;
	int uid;
	int mask_index;
	uint reserved1[2];
} GPUMeshObject;

typedef struct
{
	float key_time;
	float translation[3];
	float rotation[4]; // quaternion: x, y, z, w
	float matrix[9]; // upper-left 3 x 3 of the pose's stretch, column by column
	uint reserved[3];
} GPUTransformKeyframe;

// Both children's boxes axis by axis (left min, right min, left max, right max), tested at once.
typedef struct
{
	float bounds_x[4];
	float bounds_y[4];
	float bounds_z[4];
	uint left;
	uint right;
	uint reserved[2];
} GPUBVHNode;

typedef struct
{
	float v0[3];
	uint shading_index;
	float e1[3];
	uint flags;
	float e2[3];
	uint material_word;
} GPUTriangle;

#define GPU_LEAF_BIT 0x80000000u
#define BVH_STACK_SIZE 64
#define GPU_TRIANGLE_OPAQUE 1u
#define GPU_TRIANGLE_NEGATIVE_LENGTH 2u

typedef struct
{
	float t;
	uint triangle; // absolute index in the triangle array
	uint object; // index in the mesh-object array
	float u, v;
	uint flags; // the triangle's flags
} GPUHit;

inline uint leafFirst(uint word) { return (word & ~GPU_LEAF_BIT) >> 5; }
inline uint leafCount(uint word) { return word & 31u; }

// 1 / d for the slab tests, with a direction component too small to invert (zero) taken as
// +-1e30 instead of an infinity: a slab distance is then never 0 * inf (NaN), so the tests take
// plain minima and maxima; a ray in the plane of a box face meets that face at distance 0, as a
// ray tilted by the zero's sign would.
inline float3 slabInverse(float3 d)
{
	const float3 tiny = (float3)(1e-30f);
	return select(1.0f / d, copysign((float3)(1e30f), d), isless(fabs(d), tiny));
}

// Pushes the children of node whose boxes the ray meets within [0, tmax], the nearer on top of the
// stack; returns the new stack size. Slab tests of both boxes in the lanes of one vector per axis
// (inv_dir from slabInverse: no slab distance is NaN).
inline int pushChildren(__global const GPUBVHNode* node, float3 orig, float3 inv_dir, float tmax, uint* stack, int sp)
{
	const float4 tx = (vload4(0, node->bounds_x) - orig.x) * inv_dir.x;
	const float4 ty = (vload4(0, node->bounds_y) - orig.y) * inv_dir.y;
	const float4 tz = (vload4(0, node->bounds_z) - orig.z) * inv_dir.z;
	const float2 tnear = max(max(min(tx.lo, tx.hi), min(ty.lo, ty.hi)), max(min(tz.lo, tz.hi), (float2)(0.0f)));
	const float2 tfar = min(min(max(tx.lo, tx.hi), max(ty.lo, ty.hi)), min(max(tz.lo, tz.hi), (float2)(tmax)));
	const bool hit_left = tnear.x <= tfar.x, hit_right = tnear.y <= tfar.y;
	if(hit_left && hit_right)
	{
		const bool left_first = tnear.x <= tnear.y;
		stack[sp] = left_first ? node->right : node->left;
		stack[sp + 1] = left_first ? node->left : node->right;
		sp += 2;
	}
	else if(hit_left)
		stack[sp++] = node->left;
	else if(hit_right)
		stack[sp++] = node->right;
	return sp;
}

// Moller-Trumbore; true and the distance and barycentrics when hit in (0, tmax).
inline bool rayTriangle(__global const GPUTriangle* tri, float3 orig, float3 dir, float tmax, float* t_out, float* u_out, float* v_out)
{
	// Each of the three 16-byte rows in one load (the fourth word is the record's own).
	__global const float* row = tri->v0;
	const float3 v0 = vload4(0, row).xyz;
	const float3 e1 = vload4(1, row).xyz;
	const float3 e2 = vload4(2, row).xyz;
	const float3 p = cross(dir, e2);
	const float det = dot(e1, p);
	if(det == 0.0f)
		return false;
	const float inv_det = 1.0f / det;
	const float3 s = orig - v0;
	const float u = dot(s, p) * inv_det;
	if(u < 0.0f || u > 1.0f)
		return false;
	const float3 q = cross(s, e1);
	const float v = dot(dir, q) * inv_det;
	if(v < 0.0f || u + v > 1.0f)
		return false;
	const float t = dot(e2, q) * inv_det;
	if(t <= 0.0f || t >= tmax)
		return false;
	*t_out = t;
	*u_out = u;
	*v_out = v;
	return true;
}

// The lengths of the tables a walk reads (node, object, triangle and keyframe records): a node,
// leaf or keyframe range outside them is passed over, and a walk stops after more steps than a
// tree of that many nodes takes, or when its stack is full, so that a corrupt tree (a cycle, a
// chain deeper than the stack) can neither read past the tables nor run on.
#define GPU_NO_TABLE_LIMITS ((uint4)(0xFFFFFFFFu))

// Whether the walk may take another step: its stack has room for two children and it has taken
// no more steps than a tree of n nodes needs.
inline bool walkMayGoOn(int sp, uint* steps, uint num_nodes)
{
	return sp <= BVH_STACK_SIZE - 2 && ++*steps <= 2 * (ulong)num_nodes + 2;
}

// What a walk looks for: the closest hit; any hit on an opaque triangle (the others passed: their
// transmittance is the shading kernels' to find); or a shadow ray's hit, the closest one unless a
// hit on an opaque triangle ends the walk first (the light is then blocked wherever the ray meets
// it, and only a ray through transparent surfaces needs their order).
#define TRACE_CLOSEST 0
#define TRACE_ANY_OPAQUE 1
#define TRACE_SHADOW 2

// Whether a walk in the mode ends at a hit on a triangle with the flags.
inline bool traceEndsAt(int mode, uint flags) { return mode != TRACE_CLOSEST && (flags & GPU_TRIANGLE_OPAQUE); }

// Closest hit in one mesh tree (root is a node index or a leaf word) as the TRACE_ mode has it (a
// bool picks the closest or any opaque hit); updates hit when nearer. inv_dir is 1 / d.
inline bool walkMesh(__global const GPUBVHNode* nodes, __global const GPUTriangle* triangles, uint root, float3 orig, float3 d,
	float3 inv_dir, uint object, int mode, uint4 limits, GPUHit* hit)
{
	uint stack[BVH_STACK_SIZE];
	int sp = 0;
	stack[sp++] = root;
	bool found = false;
	uint steps = 0;
	while(sp > 0)
	{
		const uint word = stack[--sp];
		if(word & GPU_LEAF_BIT)
		{
			const uint first = leafFirst(word);
			const uint end = first + leafCount(word);
			if(end > limits.z)
				continue;
			for(uint i = first; i < end; ++i)
			{
				const uint flags = triangles[i].flags;
				if(mode == TRACE_ANY_OPAQUE && !(flags & GPU_TRIANGLE_OPAQUE))
					continue;
				float t, u, v;
				if(rayTriangle(&triangles[i], orig, d, hit->t, &t, &u, &v))
				{
					hit->t = t;
					hit->u = u;
					hit->v = v;
					hit->triangle = i;
					hit->object = object;
					hit->flags = flags;
					found = true;
					if(traceEndsAt(mode, flags))
						return true;
				}
			}
			continue;
		}
		if(word >= limits.x || !walkMayGoOn(sp, &steps, limits.x))
			continue;
		sp = pushChildren(&nodes[word], orig, inv_dir, hit->t, stack, sp);
	}
	return found;
}

// The object's world-to-object transform of a static object: rows of the stored matrix.
inline void toObjectSpace(__global const GPUMeshObject* ob, float3 orig, float3 d, float3* orig_os, float3* dir_os)
{
	__global const float* m = ob->world_to_object;
	*orig_os = (float3)(m[0] * orig.x + m[1] * orig.y + m[2] * orig.z + m[3], m[4] * orig.x + m[5] * orig.y + m[6] * orig.z + m[7],
		m[8] * orig.x + m[9] * orig.y + m[10] * orig.z + m[11]);
	*dir_os = (float3)(m[0] * d.x + m[1] * d.y + m[2] * d.z, m[4] * d.x + m[5] * d.y + m[6] * d.z, m[8] * d.x + m[9] * d.y + m[10] * d.z);
}

// q v q* for a unit quaternion (x, y, z, w).
inline float3 rotateByQuat(float4 q, float3 v)
{
	const float3 qv = (float3)(q.x, q.y, q.z);
	const float3 c = cross(qv, v);
	return v + (c * q.w + cross(qv, c)) * 2.0f;
}

// A moving object's pose at a time: between the keyframes around it (the last one after the end),
// rotation by normalised linear blend along the shorter arc, translation and stretch linearly.
// Object-to-world is p = R S p_os + T.
inline void keyframePoseAtTime(__global const GPUTransformKeyframe* keys, uint num_keys, float ray_time, float4* q_out, float3* t_out,
	float* stretch_out)
{
	// First keyframe later than the time.
	uint n = 0;
	while(n < num_keys && !(ray_time < keys[n].key_time))
		++n;
	uint a, b;
	float f;
	if(n > 0 && n < num_keys)
	{
		a = n - 1;
		b = n;
		f = (ray_time - keys[a].key_time) / (keys[b].key_time - keys[a].key_time);
	}
	else
	{
		a = b = (n == 0) ? 0 : num_keys - 1;
		f = 0.0f;
	}
	__global const GPUTransformKeyframe* ka = &keys[a];
	__global const GPUTransformKeyframe* kb = &keys[b];

	const float4 qa = (float4)(ka->rotation[0], ka->rotation[1], ka->rotation[2], ka->rotation[3]);
	float4 qb = (float4)(kb->rotation[0], kb->rotation[1], kb->rotation[2], kb->rotation[3]);
	if(dot(qa, qb) < 0.0f)
		qb = -qb;
	const float4 q = qa * (1.0f - f) + qb * f;
	*q_out = q * rsqrt(dot(q, q));
	*t_out = (float3)(ka->translation[0], ka->translation[1], ka->translation[2]) * (1.0f - f) +
		(float3)(kb->translation[0], kb->translation[1], kb->translation[2]) * f;
	for(int i = 0; i < 9; ++i)
		stretch_out[i] = ka->matrix[i] * (1.0f - f) + kb->matrix[i] * f;
}

// A moving object's world-to-object transform at the ray's time: p_os = S^-1 R^-1 (p - T).
inline void toObjectSpaceAtTime(__global const GPUTransformKeyframe* keys, uint num_keys, float ray_time, float3 orig, float3 d,
	float3* orig_os, float3* dir_os)
{
	float4 q;
	float3 tr;
	float m[9];
	keyframePoseAtTime(keys, num_keys, ray_time, &q, &tr, m);

	// Columns c0, c1, c2 of the stretch; its inverse has rows (c1 x c2, c2 x c0, c0 x c1) / det.
	const float3 c0 = (float3)(m[0], m[1], m[2]), c1 = (float3)(m[3], m[4], m[5]), c2 = (float3)(m[6], m[7], m[8]);
	const float3 r0 = cross(c1, c2), r1 = cross(c2, c0), r2 = cross(c0, c1);
	const float inv_det = 1.0f / dot(c0, r0);

	const float4 q_inv = (float4)(-q.x, -q.y, -q.z, q.w);
	const float3 po = rotateByQuat(q_inv, orig - tr);
	const float3 dd = rotateByQuat(q_inv, d);
	*orig_os = (float3)(dot(r0, po), dot(r1, po), dot(r2, po)) * inv_det;
	*dir_os = (float3)(dot(r0, dd), dot(r1, dd), dot(r2, dd)) * inv_det;
}

// Closest (or any opaque, or a shadow ray's: mode) hit in the whole scene at the ray's time. object_root is the object
// tree's root: node 0 or a leaf word. Camera rays pass objects invisible to the camera.
// Object-space directions are not normalised, so distances stay world distances. limits holds
// the lengths of the node, object, triangle and keyframe tables (GPU_NO_TABLE_LIMITS: unchecked).
inline bool traceScene(__global const GPUMeshObject* objects, __global const GPUBVHNode* nodes, __global const GPUTriangle* triangles,
	__global const GPUTransformKeyframe* keyframes, uint object_root, float3 orig, float3 d, float tmax, float ray_time, bool camera_ray,
	int mode, uint4 limits, GPUHit* hit)
{
	hit->t = tmax;
	const float3 inv_dir = slabInverse(d);
	uint stack[BVH_STACK_SIZE];
	int sp = 0;
	stack[sp++] = object_root;
	bool found = false;
	uint steps = 0;
	while(sp > 0)
	{
		const uint word = stack[--sp];
		if(word & GPU_LEAF_BIT)
		{
			const uint first = leafFirst(word);
			const uint end = first + leafCount(word);
			if(end > limits.y)
				continue;
			for(uint i = first; i < end; ++i)
			{
				__global const GPUMeshObject* ob = &objects[i];
				if(camera_ray && ob->invisible_to_camera)
					continue;
				if(ob->num_keyframes > 0 && (ulong)ob->first_keyframe + ob->num_keyframes > (ulong)limits.w)
					continue;
				// An object that neither moves nor is placed takes the ray as it is.
				float3 o = orig, od = d, inv_od = inv_dir;
				if(ob->num_keyframes > 0 || !ob->is_identity)
				{
					if(ob->num_keyframes > 0)
						toObjectSpaceAtTime(&keyframes[ob->first_keyframe], ob->num_keyframes, ray_time, orig, d, &o, &od);
					else
						toObjectSpace(ob, orig, d, &o, &od);
					inv_od = slabInverse(od);
				}
				if(walkMesh(nodes, triangles, ob->mesh_root, o, od, inv_od, i, mode, limits, hit))
				{
					found = true;
					if(traceEndsAt(mode, hit->flags))
						return true;
				}
			}
			continue;
		}
		if(word >= limits.x || !walkMayGoOn(sp, &steps, limits.x))
			continue;
		sp = pushChildren(&nodes[word], orig, inv_dir, hit->t, stack, sp);
	}
	return found;
}
