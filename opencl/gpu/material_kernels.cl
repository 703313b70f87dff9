// The material kernels of the path tracer, instantiated per material kernel type: the scatter
// kernel takes the paths of its queue, rebuilds each hit (shading triangle, UV sets, vertex
// normals, object transform), lets the material pick the next direction, weighs the path with it
// and plays Russian roulette, and sends the path back to the ray tracer. The transmittance and
// emission kernels serve their queues (none routes paths to them yet).

typedef struct
{
	uint uv_indices[3];
	uint vertex_normal_indices[3];
} GPUShadingTriangle;

// The world-space normal of an object-space one: through the transpose of world-to-object.
float3 materialKernelNormalToWorld(__global const GPUMeshObject* ob, float3 n)
{
	if(ob->is_identity)
		return n;
	__global const float* m = ob->world_to_object;
	return (float3)(m[0] * n.x + m[4] * n.y + m[8] * n.z, m[1] * n.x + m[5] * n.y + m[9] * n.z, m[2] * n.x + m[6] * n.y + m[10] * n.z);
}

// An object-space vector in world space (object-to-world is stored column by column).
float3 materialKernelVectorToWorld(__global const GPUMeshObject* ob, float3 v)
{
	if(ob->is_identity)
		return v;
	__global const float* m = ob->object_to_world;
	return (float3)(m[0], m[1], m[2]) * v.x + (float3)(m[4], m[5], m[6]) * v.y + (float3)(m[8], m[9], m[10]) * v.z;
}

float2 materialKernelUV(__global const float* uvs, __global const GPUMeshObject* ob, uint uv_index, int set)
{
	const size_t k = (size_t)ob->first_uv + (size_t)uv_index * ob->num_uv_sets + (size_t)set;
	return (float2)(uvs[2 * k], uvs[2 * k + 1]);
}

// The full hit record of the path's stored hit, seen from its ray.
FullHitInfo materialKernelHit(__global const PathState* ps, __global const GPUMeshObject* ob, __global const GPUTriangle* tri,
	__global const GPUShadingTriangle* shading, __global const float* uvs, __global const float* vertex_normals,
	__global const GPUTextureUnit* texture_units, __global const uchar* texture_data, __global const uint* ri)
{
	FullHitInfo h;
	const float3 e1 = (float3)(tri->e1[0], tri->e1[1], tri->e1[2]), e2 = (float3)(tri->e2[0], tri->e2[1], tri->e2[2]);
	const float3 n_os = cross(e1, e2);
	float3 n_g = normalize(materialKernelNormalToWorld(ob, n_os));
	const float u = ps->hit_u, v = ps->hit_v, w = 1.0f - u - v;
	const float3 origin = vload3(0, ps->origin), dir = vload3(0, ps->dir);
	const float3 pos = origin + dir * ps->hit_t;

	float3 n_s = n_g, n_s_os = n_os;
	if(tri->material_word & 0x80000000u)
	{
		const uint a = shading->vertex_normal_indices[0], b = shading->vertex_normal_indices[1], c = shading->vertex_normal_indices[2];
		n_s_os = vload3(a, vertex_normals) * w + vload3(b, vertex_normals) * u + vload3(c, vertex_normals) * v;
		const float3 n = materialKernelNormalToWorld(ob, n_s_os);
		const float len = length(n);
		if(len > 0.0f)
			n_s = n / len;
	}
	// The normals on the side the ray comes from, where the materials sample reflection.
	if(dot(n_g, dir) > 0.0f)
	{
		n_g = -n_g;
		n_s = -n_s;
	}
	h.geometric_normal.v = (float4)(n_g, 0.0f);
	h.shading_normal.v = (float4)(n_s, 0.0f);
	h.pre_bump_shading_normal.v = (float4)(n_s, 0.0f);
	h.pre_bump_Ns_os_unnormed.v = (float4)(n_s_os, 0.0f);
	h.hitpos.v = (float4)(pos, 1.0f);
	h.dp_dalpha.v = (float4)(materialKernelVectorToWorld(ob, e1), 0.0f);
	h.dp_dbeta.v = (float4)(materialKernelVectorToWorld(ob, e2), 0.0f);

	float2 uv0 = (float2)(u, v), uv1 = (float2)(u, v);
	float4 duv = (float4)(1.0f, 0.0f, 0.0f, 1.0f);
	if(ob->num_uv_sets > 0)
	{
		const float2 t0 = materialKernelUV(uvs, ob, shading->uv_indices[0], 0), t1 = materialKernelUV(uvs, ob, shading->uv_indices[1], 0),
			t2 = materialKernelUV(uvs, ob, shading->uv_indices[2], 0);
		uv0 = t0 * w + t1 * u + t2 * v;
		uv1 = uv0;
		duv = (float4)(t1 - t0, t2 - t0);
		if(ob->num_uv_sets > 1)
			uv1 = materialKernelUV(uvs, ob, shading->uv_indices[0], 1) * w + materialKernelUV(uvs, ob, shading->uv_indices[1], 1) * u +
				materialKernelUV(uvs, ob, shading->uv_indices[2], 1) * v;
	}
	h.uv_0.v = uv0;
	h.uv_1.v = uv1;
	h.duv_dalphabeta_0.v = duv;
	h.hitinfo.sub_elem_coords.v = (float2)(u, v);
	h.hitinfo.sub_elem_index = (int)ps->hit_triangle;
	h.texture_descriptors = texture_units;
	h.texture_data = texture_data;
	h.kernel_consts = ri;
	h.to_ob_T_matrix = (__global const float4*)ob->world_to_object;
	h.to_ws_T_matrix = (__global const float4*)ob->object_to_world;
	h.external_medium_IOR = 1.0f;
	h.bump_scale = 1.0f;
	h.object_id = ob->uid;
	return h;
}

#define RAY_OFFSET_SCALE 1.0e-4f

__kernel void materialScatterKernel_MICRO_KERNEL_MATERIAL_INDEX(__global const uchar* mesh_objects, __global const uchar* merged_triangle_data,
	__global float* path_channels, __global const uchar* transform_keyframes, __global const uchar* triangles,
	__global const uchar* shading_triangles, __global const float* uvs, __global const float* vertex_normals,
	__global const GPUTextureUnit* texture_units, __global const uchar* texture_data, __global const uchar* material_refs,
	__global const uint* qmc_samples, __global const uchar* material_data, __global const uchar* media, __global const float* ies_data,
	__global const uchar* render_info, __global const float* env_data, __global const uint* light_refs, __global const uint* light_object_cdf,
	__global const uint* emitter_triangle_cdf, __global uchar* path_states, __global float* path_spectra, __global uint* material_queues,
	__global uint* material_queue_counts, int queue_index)
{
	__global const uint* ri = (__global const uint*)render_info;
	if(queue_index < 0)
		return;
	const uint p = queueItem(material_queues, material_queue_counts, FIRST_MATERIAL_QUEUE_BLOCK + (uint)queue_index, numQueueBlocks(ri),
		(uint)get_global_id(0));
	if(p >= MAX_PATHS)
		return;
	__global PathState* ps = pathState(path_states, p);
	if(ps->state != queue_index)
		return;
	ps->state = PATH_DEAD;

	__global const GPUMeshObject* ob = (__global const GPUMeshObject*)mesh_objects + ps->hit_object;
	__global const GPUTriangle* tri = (__global const GPUTriangle*)triangles + ps->hit_triangle;
	__global const GPUMaterialRef* ref =
		sceneMaterialRef((__global const GPUMaterialRef*)material_refs, ob->first_material_ref, tri->material_word & 0x7FFFFFFFu);
	const float3 n_os = cross((float3)(tri->e1[0], tri->e1[1], tri->e1[2]), (float3)(tri->e2[0], tri->e2[1], tri->e2[2]));
	ps->hit_entering = dot(materialKernelNormalToWorld(ob, n_os), vload3(0, ps->dir)) < 0.0f ? 1 : 0;
	const FullHitInfo hit = materialKernelHit(ps, ob, tri, (__global const GPUShadingTriangle*)shading_triangles + tri->shading_index, uvs,
		vertex_normals, texture_units, texture_data, ri);
	__global const BasicMaterialData* data = (__global const BasicMaterialData*)materialRecordData(material_data, ref);

	// This bounce's samples, turned by the pixel's scramble.
	const int base = CAMERA_SAMPLE_DIMS + PATH_SCATTER_SAMPLES * ps->bounce;
	for(int k = 0; k < PATH_SCATTER_SAMPLES; ++k)
		ps->samples[k] = pathSampleWord(ri, qmc_samples, p, base + k);

	const float3 dir = vload3(0, ps->dir);
	ScatterArgs args;
	args.geometric_normal = hit.geometric_normal;
	args.time = ps->time;
	args.entering_medium = ps->hit_entering != 0;
	const vec4 dir_in = materialKernelVec4((float4)(dir, 0.0f));
	const ScatterResults s = scatter_MICRO_KERNEL_MATERIAL_INDEX_ScatterArgs__FullHitInfo__float__vec4__bool____global_array_uint__28___int____global_BasicMaterialData_(
		&args, &hit, ps->wavelen_sample, &dir_in, false, ps->samples, 0, data);
	if(!(s.p_out_given_in > 0.0f) && !s.sampled_delta)
		return;
	float8 throughput = vload8(0, ps->throughput) * s.bsdf.v;
	if(any(isnan(throughput)) || any(isinf(throughput)))
		return;

#if MAT_KERNEL_MICRO_KERNEL_MATERIAL_INDEX_DO_RR
	// Russian roulette after the first bounces: a path goes on with the probability of its
	// largest weight change, and is weighed up by its inverse.
	if(ps->bounce >= 3)
	{
		float b[8];
		vstore8(s.bsdf.v, 0, b);
		float q = 0.0f;
		for(int l = 0; l < 8; ++l)
			q = fmax(q, b[l]);
		q = fmin(q, 1.0f);
		const float x = wordToUnit(pixelScramble(p, (uint)(QMC_DIMENSIONS + ps->bounce), ri[RI_RNG_SEED]));
		if(!(x < q))
			return;
		throughput /= q;
	}
#endif
	if(all(throughput == (float8)(0.0f)))
		return;

	const float3 n_g = hit.geometric_normal.v.xyz, new_dir = normalize(s.dir.v.xyz);
	const float3 pos = hit.hitpos.v.xyz;
	const float scale = RAY_OFFSET_SCALE * fmax(1.0f, fmax(fabs(pos.x), fmax(fabs(pos.y), fabs(pos.z))));
	vstore3(pos + n_g * (dot(new_dir, n_g) >= 0.0f ? scale : -scale), 0, ps->origin);
	vstore3(new_dir, 0, ps->dir);
	vstore8(throughput, 0, ps->throughput);
	ps->prev_pdf = s.p_out_given_in;
	ps->flags = (ps->flags & PATH_FLAG_SCATTERED) | (s.sampled_delta ? PATH_FLAG_DELTA : 0u);
	ps->bounce += 1;
	ps->state = PATH_TRACE;
}

__kernel void evalMaterialTransmittanceKernel_MICRO_KERNEL_MATERIAL_INDEX(__global const uchar* mesh_objects,
	__global const uchar* merged_triangle_data, __global const uchar* transform_keyframes, __global const uchar* triangles,
	__global const uchar* shading_triangles, __global const float* uvs, __global const float* vertex_normals,
	__global const GPUTextureUnit* texture_units, __global const uchar* texture_data, __global const uchar* material_refs,
	__global const uint* qmc_samples, __global const uchar* material_data, __global const uchar* media, __global const float* ies_data,
	__global const uchar* render_info, __global const float* env_data, __global const uint* light_refs, __global const uint* light_object_cdf,
	__global const uint* emitter_triangle_cdf, __global uchar* path_states, __global uint* material_queues,
	__global uint* material_queue_counts, int queue_index)
{
}

__kernel void evalMaterialEmissionKernel_MICRO_KERNEL_MATERIAL_INDEX(__global const uchar* mesh_objects,
	__global const uchar* merged_triangle_data, __global const uchar* transform_keyframes, __global const uchar* triangles,
	__global const uchar* shading_triangles, __global const float* uvs, __global const float* vertex_normals,
	__global const GPUTextureUnit* texture_units, __global const uchar* texture_data, __global const uchar* material_refs,
	__global const uint* qmc_samples, __global const uchar* material_data, __global const uchar* media, __global const float* ies_data,
	__global const uchar* render_info, __global const float* env_data, __global const uint* light_refs, __global const uint* light_object_cdf,
	__global const uint* emitter_triangle_cdf, __global uchar* path_states, __global uint* material_queues,
	__global uint* material_queue_counts, int queue_index)
{
}
