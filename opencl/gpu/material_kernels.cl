// The material kernels of the path tracer, instantiated per material kernel type: the scatter
// kernel takes the paths of its queue, rebuilds each hit (shading triangle, UV sets, vertex
// normals, object transform), adds the surface's emission (constant, textured, or from the
// material's own emission code for types whose emission is shader code), samples a light
// (next-event estimation with a shadow ray that the ray tracer traces next), lets the material
// pick the next direction, weighs the path with it and plays Russian roulette, and sends the
// path back to the ray tracer (with fused bounces it traces the path's next ray itself). Light
// found both ways is weighed by the power heuristic; an emitter whose emission is shader code is
// left to hits (another type's kernel cannot run its code), whose light then counts whole. The transmittance kernel weighs shadow rays that meet a
// surface of the material. The emission kernel serves its queue, to which the ray tracer routes
// no paths: a bounce runs the scatter kernels before the emission kernels and clears the queues
// after them, so a hit the emission kernel served would wait a loop step for its scatter; the
// scatter kernel, built from the same code, adds the emission at the hit it has rebuilt.
//
// The test switches GPU_TEST_LIGHT_SAMPLES_ONLY and GPU_TEST_HITS_ONLY: see the path state.

typedef struct
{
	uint uv_indices[3];
	uint vertex_normal_indices[3];
} GPUShadingTriangle;

float2 materialKernelUV(__global const float* uvs, __global const GPUMeshObject* ob, uint uv_index, int set)
{
	const size_t k = (size_t)ob->first_uv + (size_t)uv_index * ob->num_uv_sets + (size_t)set;
	return (float2)(uvs[2 * k], uvs[2 * k + 1]);
}

// UV sets 0 and 1 at barycentric coordinates (u, v) of a triangle (the coordinates themselves
// without UVs; set 1 repeats set 0 when the object has one set), and set 0's derivatives along
// the two edges.
float4 materialKernelUVSets(__global const float* uvs, __global const GPUMeshObject* ob, __global const GPUShadingTriangle* shading, float u, float v,
	float2* uv0_out, float2* uv1_out)
{
	const float w = 1.0f - u - v;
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
	*uv0_out = uv0;
	*uv1_out = uv1;
	return duv;
}

// The light a triangle's material sends towards to_viewer at the point with UV sets uv0 and uv1:
// the constant emission, modulated by the emission texture where the material has one (the
// spectrum of its colour times the unit's tint, clamped at zero, as the CPU's texture parameter
// gives it). A texture unit outside the units, or whose image lies outside the texture data,
// gives no light.
float8 materialKernelEmission(__global const uint* ri, __global const uchar* material_refs, __global const uchar* material_data,
	__global const float* ies_data, __global const GPUMeshObject* ob, const ObjectPose* pose, __global const GPUTriangle* tri, float3 to_viewer,
	float wavelen_sample, float2 uv0, float2 uv1, __global const GPUTextureUnit* texture_units, __global const uchar* texture_data, int* layer_out)
{
	const float8 Le = emittedRadiance(ri, material_refs, material_data, ies_data, ob, pose, tri, to_viewer, wavelen_sample, layer_out);
	if(all(Le == (float8)(0.0f)))
		return Le;
	__global const GPUMaterialRef* ref = checkedMaterialRef(ri, material_refs, ob, tri);
	__global const GPUMaterialHeader* header = materialRecordHeader(material_data, ref);
	if(header->emission_texture_unit < 0)
		return Le;
	if((uint)header->emission_texture_unit >= ri[RI_NUM_TEXTURE_UNITS])
		return (float8)(0.0f);
	// The header's texture is a unit of the scene's texture list.
	__global const GPUTextureUnit* tex = texture_units + header->emission_texture_unit;
	if(!textureImageInData(tex, ri[RI_SHADER_TEXTURE_DATA_BYTES]))
		return (float8)(0.0f);
	const float2 uv = header->emission_uv_set == 1 ? uv1 : uv0;
	const float s = tex->uv_matrix[0] * uv.x + tex->uv_matrix[2] * uv.y + tex->uv_translation[0];
	const float t = tex->uv_matrix[1] * uv.x + tex->uv_matrix[3] * uv.y + tex->uv_translation[1];
	const float4 raw = textureRawColour(tex, texture_data + tex->data_offset, s, t);
	const float4 rgb = (float4)(textureTransform(tex, raw.x) * tex->tint[0], textureTransform(tex, raw.y) * tex->tint[1],
		textureTransform(tex, raw.z) * tex->tint[2], 0.0f);
	return Le * fmax(spectrumOfRGB(rgb, wavelen_sample).v, (float8)(0.0f));
}

// The index of refraction outside the hit material: that of the path's medium when it meets the
// surface from outside, else of the medium it goes back into.
float materialKernelExternalIOR(__global const GPUMedium* media, __global const PathState* ps, __global const uchar* material_data,
	__global const GPUMaterialRef* ref)
{
	const int interior = materialRecordHeader(material_data, ref)->medium_index;
	if(ps->hit_entering || interior <= 0)
		return sceneMedium(media, pathMedium(ps))->ior; // indices checked when set
	const int beyond = pathMediumBeyond(ps, interior);
	return beyond < 0 ? 1.0f : sceneMedium(media, beyond)->ior;
}

// The full hit record of the path's stored hit, seen from its ray.
FullHitInfo materialKernelHit(__global const PathState* ps, float3 origin, float3 dir, __global const GPUMeshObject* ob, const ObjectPose* pose,
	__global const GPUTriangle* tri,
	__global const GPUShadingTriangle* shading, __global const float* uvs, __global const float* vertex_normals,
	__global const GPUTextureUnit* texture_units, __global const uchar* texture_data, __global const uint* ri, float external_ior)
{
	FullHitInfo h;
	const float3 e1 = (float3)(tri->e1[0], tri->e1[1], tri->e1[2]), e2 = (float3)(tri->e2[0], tri->e2[1], tri->e2[2]);
	const float3 n_os = cross(e1, e2);
	float3 n_g = normalize(objectNormalToWorld(pose, n_os));
	const float u = ps->hit_u, v = ps->hit_v, w = 1.0f - u - v;
	const float3 pos = origin + dir * ps->hit_t;

	float3 n_s = n_g, n_s_os = n_os;
	if(tri->material_word & 0x80000000u)
	{
		const uint a = shading->vertex_normal_indices[0], b = shading->vertex_normal_indices[1], c = shading->vertex_normal_indices[2];
		n_s_os = vload3(a, vertex_normals) * w + vload3(b, vertex_normals) * u + vload3(c, vertex_normals) * v;
		const float3 n = objectNormalToWorld(pose, n_s_os);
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
	h.dp_dalpha.v = (float4)(objectVectorToWorld(pose, e1), 0.0f);
	h.dp_dbeta.v = (float4)(objectVectorToWorld(pose, e2), 0.0f);

	float2 uv0, uv1;
	h.duv_dalphabeta_0.v = materialKernelUVSets(uvs, ob, shading, u, v, &uv0, &uv1);
	h.uv_0.v = uv0;
	h.uv_1.v = uv1;
	h.hitinfo.sub_elem_coords.v = (float2)(u, v);
	h.hitinfo.sub_elem_index = (int)ps->hit_triangle;
	h.texture_descriptors = texture_units;
	h.texture_data = texture_data;
	h.kernel_consts = ri + RI_SHADER_CONSTANTS;
	h.to_ob_T_matrix = (__global const float4*)ob->world_to_object;
	h.to_ws_T_matrix = (__global const float4*)ob->object_to_world;
	h.external_medium_IOR = external_ior;
	h.bump_scale = 1.0f;
	h.object_id = ob->uid;
	return h;
}

#define RAY_OFFSET_SCALE 1.0e-4f

// The path this work item of a material kernel takes from the queue of the kernel's type, or
// MAX_PATHS when there is none (no queue, or past the queue's count).
inline uint materialQueuePath(__global const uint* ri, __global const uint* material_queues, __global const uint* material_queue_counts,
	int queue_index)
{
	if(queue_index < 0)
		return MAX_PATHS;
	return queueItem(material_queues, material_queue_counts, FIRST_MATERIAL_QUEUE_BLOCK + (uint)queue_index, numQueueBlocks(ri),
		(uint)get_global_id(0));
}

// The record of this work item's path of the kernel's queue (its slot in p_out) when the path is
// in the given state, else null.
inline __global PathState* materialQueuePathIn(__global const uint* ri, __global const uint* material_queues,
	__global const uint* material_queue_counts, int queue_index, __global uchar* path_states, int state, uint* p_out)
{
	const uint p = materialQueuePath(ri, material_queues, material_queue_counts, queue_index);
	if(p >= MAX_PATHS)
		return 0;
	__global PathState* ps = pathState(path_states, p);
	*p_out = p;
	return ps->state == state ? ps : 0;
}

// The scatter of the path in slot p (ps), which waits at a hit of this kernel's type: it leaves the
// path waiting for its next ray (PATH_TRACE) or ended.
inline void materialScatterPath(__global const uint* ri, __global const uchar* mesh_objects, __global const uchar* transform_keyframes,
	__global const uchar* triangles, __global const uchar* shading_triangles, __global const float* uvs, __global const float* vertex_normals,
	__global const GPUTextureUnit* texture_units, __global const uchar* texture_data, __global const uchar* material_refs,
	__global const uint* qmc_samples, __global const uchar* material_data, __global const uchar* media, __global const float* ies_data,
	__global const float* env_data, __global const uint* light_refs, __global const uint* light_object_cdf, __global const uint* emitter_triangle_cdf,
	__global uchar* path_states, __global float* path_spectra, uint p, __global PathState* ps)
{
	ps->state = PATH_DEAD;
	ps->flags &= ~(PATH_FLAG_SHADOW | PATH_FLAG_END);

	__global const GPUMeshObject* ob = checkedMeshObject(ri, mesh_objects, ps->hit_object);
	__global const GPUTriangle* tri = checkedTriangle(ri, triangles, ps->hit_triangle);
	__global const GPUMaterialRef* ref = ob && tri ? checkedMaterialRef(ri, material_refs, ob, tri) : 0;
	__global const uint* shading = ref ? checkedShadingRecord(ri, shading_triangles, ob, tri) : 0;
	ObjectPose pose;
	if(!shading || !mediumInTable(ri, materialRecordHeader(material_data, ref)->medium_index) ||
		!objectPoseAtTime(ri, ob, transform_keyframes, ps->time, &pose))
		return;
	const float3 n_os = cross((float3)(tri->e1[0], tri->e1[1], tri->e1[2]), (float3)(tri->e2[0], tri->e2[1], tri->e2[2]));
	// A material with an interior medium is entered when the path is not in that medium yet,
	// whichever way its triangles face; another one from the side its normal faces.
	const int interior = materialRecordHeader(material_data, ref)->medium_index;
	const bool in_interior = interior > 0 && pathInMedium(ps, interior);
	ps->hit_entering = (interior > 0 ? !in_interior : dot(objectNormalToWorld(&pose, n_os), vload3(0, ps->dir)) < 0.0f) ? 1 : 0;
	const FullHitInfo hit = materialKernelHit(ps, vload3(0, ps->origin), vload3(0, ps->dir), ob, &pose, tri, (__global const GPUShadingTriangle*)shading, uvs,
		vertex_normals, texture_units, texture_data, ri, materialKernelExternalIOR((__global const GPUMedium*)media, ps, material_data, ref));
	__global const BasicMaterialData* data = (__global const BasicMaterialData*)materialRecordData(material_data, ref);

	const float3 dir = vload3(0, ps->dir);
	const float8 throughput_in = vload8(0, ps->throughput);

	// The surface of a medium of lower precedence than the one the path is in is not there: the
	// path goes straight on into (or out of) that medium, as through a null surface (no scatter,
	// no light of its own). A path whose stack of media is full, or that leaves a medium it is not
	// in, ends.
	{
		const int current = pathMedium(ps);
		if(interior > 0 && current > 0 && current != interior &&
			mediumPrecedence(ri, media, interior) < mediumPrecedence(ri, media, current))
		{
			if(!(ps->hit_entering ? pushPathMedium(ri, media, ps, interior) : removePathMedium(ps, interior)))
			{
				endPath(ps);
				return;
			}
			const float3 pos = hit.hitpos.v.xyz;
			const float offset = RAY_OFFSET_SCALE * fmax(1.0f, fmax(fabs(pos.x), fmax(fabs(pos.y), fabs(pos.z))));
			vstore3(pos - hit.geometric_normal.v.xyz * offset, 0, ps->origin);
			ps->shadow_dist = ps->hit_t + ((ps->flags & PATH_FLAG_PASSED) ? ps->shadow_dist : 0.0f);
			ps->flags |= PATH_FLAG_PASSED;
			ps->state = PATH_TRACE;
			return;
		}
	}

	// The first hit of a camera path: its auxiliary channels (the normals as the surface has
	// them, not turned towards the ray).
	if(ps->bounce == 0 && pathAuxPlaneOn(ri))
	{
		__global AuxPathState* aux = auxPathState(ri, path_states, p);
		const float facing = dot(objectNormalToWorld(&pose, n_os), dir) > 0.0f ? -1.0f : 1.0f;
		vstore3(hit.shading_normal.v.xyz * facing, 0, aux->normal);
		vstore3(hit.pre_bump_shading_normal.v.xyz * facing, 0, aux->pre_bump_normal);
		vstore3(hit.hitpos.v.xyz, 0, aux->position);
		const float extent = as_float(ri[RI_SCENE_EXTENT]);
		aux->depth = riInt(ri, RI_NORMALISE_DEPTH) ? ps->hit_t * 0.5f / extent : ps->hit_t;
		vstore3(getMaterialIDColour_MICRO_KERNEL_MATERIAL_INDEX_FullHitInfo____global_BasicMaterialData_(&hit, data).v.xyz, 0, aux->material_id);
		vstore3(hashedIDColour((uint)ob->uid), 0, aux->object_id);
		const vec4 v = materialKernelVec4((float4)(-dir, 0.0f));
		vstore3(getAlbedoRGB_MICRO_KERNEL_MATERIAL_INDEX_FullHitInfo__vec4__vec4____global_BasicMaterialData_(&hit, &v, &v, data).v.xyz, 0,
			aux->albedo);
		aux->material_mask = getMaterialMaskIndex_MICRO_KERNEL_MATERIAL_INDEX_FullHitInfo____global_BasicMaterialData_(&hit, data);
		aux->object_mask = ob->mask_index;
	}
	__global const GPUMeshObject* objects = (__global const GPUMeshObject*)mesh_objects;

	// The surface's own light, weighed against next-event estimation unless the path came by a
	// delta scatter (which next-event estimation cannot follow).
	{
		int layer;
#if MAT_KERNEL_MICRO_KERNEL_MATERIAL_INDEX_NEED_EMISSION_KERNEL
		float8 Le = (float8)(0.0f);
		{
			__global const GPUMaterialHeader* header = materialRecordHeader(material_data, ref);
			layer = header->layer_index;
			if(header->emits && (dot(objectNormalToWorld(&pose, n_os), -dir) > 0.0f || header->backface_emit))
			{
				const vec4 to_viewer = materialKernelVec4((float4)(-dir, 0.0f));
				Le = evalEmission_MICRO_KERNEL_MATERIAL_INDEX_FullHitInfo__float__vec4____global_BasicMaterialData_(&hit, ps->wavelen_sample, &to_viewer,
					data).v * (ref->emitter_scale * iesEmissionFactor(ies_data, ref, &pose, tri, -dir));
			}
		}
#else
		const float8 Le = materialKernelEmission(ri, material_refs, material_data, ies_data, ob, &pose, tri, -dir, ps->wavelen_sample, hit.uv_0.v, hit.uv_1.v,
			texture_units, texture_data, &layer);
#endif
		if(any(Le != (float8)(0.0f)))
		{
			// Emitters that no light sample reads count whole: emission from shader code, and after a
			// scatter in a medium (whose light samples read no textures) textured emission.
			const bool whole = (ps->flags & PATH_FLAG_DELTA) || !lightSampleReadsEmission(material_data, ref, (ps->flags & PATH_FLAG_MEDIUM) != 0);
			// A triangle copied by a spatial split is drawn at its first position, where its shading
			// record is.
			const float dist = ps->hit_t + ((ps->flags & PATH_FLAG_PASSED) ? ps->shadow_dist : 0.0f);
			const float pl = whole ? 0.0f : emitterLightPdf(ri, emitter_triangle_cdf, ob, &pose, tri, tri->shading_index - ob->first_triangle, dist,
				fabs(dot(hit.geometric_normal.v.xyz, dir)));
			const float w = hitLightWeight(pl, ps->prev_pdf, whole);
			routeLight(ri, path_states, path_spectra, layer, p, throughput_in * Le * w, lightingSumOfBounce(ps->bounce), true);
		}
	}

	// This bounce's samples, turned by the pixel's scramble; next-event estimation takes the last
	// five.
	const int base = CAMERA_SAMPLE_DIMS + PATH_SCATTER_SAMPLES * ps->bounce;
	pathScatterSampleWords(ri, qmc_samples, p, base, ps->samples);
	const float3 n_in = hit.geometric_normal.v.xyz; // on the side the ray came from
	const float3 pos = hit.hitpos.v.xyz;
	const float offset = RAY_OFFSET_SCALE * fmax(1.0f, fmax(fabs(pos.x), fmax(fabs(pos.y), fabs(pos.z))));

#if MAT_KERNEL_MICRO_KERNEL_MATERIAL_INDEX_BSDF_HAS_NON_DELTA_COMPONENT && !GPU_TEST_HITS_ONLY
	{
		const float p_env = envSelectionProbability(ri);
		const float u_choice = wordToUnit(ps->samples[23]);
		const float2 u_point = (float2)(wordToUnit(ps->samples[26]), wordToUnit(ps->samples[27]));
		float3 L = (float3)(0.0f, 0.0f, 1.0f);
		float light_pdf = 0.0f, dist = INFINITY;
		float8 radiance = (float8)(0.0f);
		int layer = 0;
		if(u_choice < p_env)
			envLightSample(ri, env_data, pathWavelengths(ps->wavelen_sample), pathBinRow(ps->wavelen_sample), u_point, p_env, &L, &light_pdf,
				&radiance, &layer);
		uint light, light_triangle, j;
		__global const uint* lshading = 0;
		if(u_choice >= p_env && pickSceneLight(ri, light_object_cdf, light_refs, mesh_objects, emitter_triangle_cdf, ps->samples[24], ps->samples[25],
			&light, &light_triangle, &j))
		{
			__global const GPUTriangle* ltri = (__global const GPUTriangle*)triangles + light_triangle;
			__global const GPUMaterialRef* lref = checkedMaterialRef(ri, material_refs, objects + light, ltri);
			if(lref && lightSampleReadsEmission(material_data, lref, false))
				lshading = checkedShadingRecord(ri, shading_triangles, objects + light, ltri);
		}
		ObjectPose lpose;
		if(lshading && objectPoseAtTime(ri, objects + light, transform_keyframes, ps->time, &lpose))
		{
			__global const GPUMeshObject* lob = objects + light;
			__global const GPUTriangle* ltri = (__global const GPUTriangle*)triangles + light_triangle;
			float2 bary;
			const float3 q = emitterTrianglePoint(&lpose, ltri, u_point, &bary);
			// From the shadow ray's own origin, so that the ray meets the light at the sampled point.
			const float3 to = q - (pos + n_in * offset);
			const float dist2 = dot(to, to);
			dist = sqrt(dist2);
			L = to / dist;
			const float3 n_light = normalize(objectNormalToWorld(&lpose, cross(triangleEdge1(ltri), triangleEdge2(ltri))));
			light_pdf = emitterLightPdf(ri, emitter_triangle_cdf, lob, &lpose, ltri, j, dist, fabs(dot(n_light, L)));
			float2 luv0, luv1;
			materialKernelUVSets(uvs, lob, (__global const GPUShadingTriangle*)lshading, bary.x, bary.y, &luv0, &luv1);
			radiance = materialKernelEmission(ri, material_refs, material_data, ies_data, lob, &lpose, ltri, -L, ps->wavelen_sample, luv0, luv1, texture_units,
				texture_data, &layer);
		}
		const float cos_surf = dot(L, n_in);
		if(light_pdf > 0.0f && cos_surf > 0.0f && any(radiance != (float8)(0.0f)))
		{
			EvaluateBSDFArgs eargs;
			eargs.time = ps->time;
			eargs.a_is_in_external_medium = ps->hit_entering != 0;
			const vec4 a = materialKernelVec4((float4)(L, 0.0f)), b = materialKernelVec4((float4)(-dir, 0.0f));
			const EvalBSDFResults e = evaluateBSDF_MICRO_KERNEL_MATERIAL_INDEX_EvaluateBSDFArgs__FullHitInfo__vec4__vec4__float____global_BasicMaterialData_(
				&eargs, &hit, &a, &b, ps->wavelen_sample, data);
			const float pm = e.p_a_given_b;
			float w = light_pdf / (light_pdf * light_pdf + pm * pm) * cos_surf;
#if GPU_TEST_LIGHT_SAMPLES_ONLY
			w = cos_surf / light_pdf;
#endif
			const float8 value = radiance * e.bsdfs.v * throughput_in * w;
			if(!any(isnan(value)) && !any(isinf(value)) && any(value != (float8)(0.0f)))
				sendShadowRay(ri, path_states, p, ps, pos + n_in * offset, L, dist, layer, value); // in the medium the ray came from
		}
	}
#endif

	ScatterArgs args;
	args.geometric_normal = hit.geometric_normal;
	args.time = ps->time;
	args.entering_medium = ps->hit_entering != 0;
	const vec4 dir_in = materialKernelVec4((float4)(dir, 0.0f));
	const ScatterResults s = scatter_MICRO_KERNEL_MATERIAL_INDEX_ScatterArgs__FullHitInfo__float__vec4__bool____global_array_uint__28___int____global_BasicMaterialData_(
		&args, &hit, ps->wavelen_sample, &dir_in, false, ps->samples, 0, data);
	if(!(s.p_out_given_in > 0.0f) && !s.sampled_delta)
	{
		endPath(ps);
		return;
	}
	float8 throughput = throughput_in * s.bsdf.v;
	if(any(isnan(throughput)) || any(isinf(throughput)))
	{
		endPath(ps);
		return;
	}

#if MAT_KERNEL_MICRO_KERNEL_MATERIAL_INDEX_DO_RR
	// Russian roulette after the first bounces: a path goes on with the probability of its
	// largest weight change, and is weighed up by its inverse. The draw is a hash of the path's
	// dimension-0 word (which changes with the pass, the sample and the pixel's scramble) and
	// the bounce: every table dimension of a bounce may serve its scatter, its light sample or
	// its medium, so none is free to take as it is.
	if(ps->bounce >= 3)
	{
		float b[8];
		vstore8(s.bsdf.v, 0, b);
		float q = 0.0f;
		for(int l = 0; l < 8; ++l)
			q = fmax(q, b[l]);
		q = fmin(q, 1.0f);
		const uint w = pathSampleWord(ri, qmc_samples, p, 0);
		const float x = wordToUnit(pixelScramble(w, (uint)(QMC_DIMENSIONS + ps->bounce), ri[RI_RNG_SEED]));
		if(!(x < q))
		{
			endPath(ps);
			return;
		}
		throughput /= q;
	}
#endif
	if(all(throughput == (float8)(0.0f)))
	{
		endPath(ps);
		return;
	}

	const float3 new_dir = normalize(s.dir.v.xyz);
	const bool transmitted = dot(new_dir, n_in) < 0.0f;
	// A straight pass through the surface (a null material) is no scatter: the last one's density
	// and kind stay for the weights of the light the ray finds, with the distance from it, and the
	// first-hit channels wait for the next surface.
	const bool pass_through = s.sampled_delta && all(s.dir.v.xyz == dir) && !(ps->flags & PATH_FLAG_SHADOW);
	// The first scatter sets where the path's later light goes among the lighting channels.
	if(ps->bounce == 0 && !pass_through && pathLightingPlaneOn(ri))
	{
		__global LightingPathState* ls = lightingPathState(ri, path_states, p);
		if(!transmitted)
		{
			if(s.sampled_specular)
				ls->lighting_class = SUM_SPECULAR_REFLECTION;
		}
		else
			ls->lighting_class = s.sampled_specular ? SUM_REFRACTION : SUM_TRANSMISSION;
	}
	vstore3(pos + n_in * (transmitted ? -offset : offset), 0, ps->origin);
	// Through the surface of a material with an interior medium: into it from the front, back to
	// the medium outside it from the back.
	if(transmitted && interior > 0 && !(ps->hit_entering ? pushPathMedium(ri, media, ps, interior) : removePathMedium(ps, interior)))
	{
		endPath(ps);
		return;
	}
	vstore3(new_dir, 0, ps->dir);
	vstore8(throughput, 0, ps->throughput);
	if(pass_through)
	{
		ps->shadow_dist = ps->hit_t + ((ps->flags & PATH_FLAG_PASSED) ? ps->shadow_dist : 0.0f);
		ps->flags |= PATH_FLAG_PASSED;
	}
	else
	{
		ps->prev_pdf = s.p_out_given_in;
		// Next-event estimation samples lights on the side the ray came from only: light that a
		// transmitted ray finds counts whole, as after a delta scatter.
		ps->flags = (ps->flags & (PATH_FLAG_SCATTERED | PATH_FLAG_SHADOW)) | (s.sampled_delta || transmitted ? PATH_FLAG_DELTA : 0u);
	}
	if(!pass_through)
		ps->bounce += 1;
	ps->state = PATH_TRACE;
}


// The paths of the kernel's queue. With fused bounces (see the path state) each scattered path's
// next ray is traced here at once, and a path whose ray meets a surface of this kernel's type
// scatters again, until it meets another type's surface (where it waits for the next bounce's
// ray-tracing kernel to queue it), a transparent surface with its shadow ray (queued for that
// surface's transmittance kernel, which runs later in the bounce), escapes or ends: each step is the
// wavefront's own, so the path ends where the wavefront's bounces would have left it.
__kernel void materialScatterKernel_MICRO_KERNEL_MATERIAL_INDEX(__global const uchar* mesh_objects, __global const uchar* merged_triangle_data,
	__global float* path_channels, __global const uchar* transform_keyframes, __global const uchar* triangles,
	__global const uchar* shading_triangles, __global const float* uvs, __global const float* vertex_normals,
	__global const GPUTextureUnit* texture_units, __global const uchar* texture_data, __global const uchar* material_refs,
	__global const uint* qmc_samples, __global const uchar* material_data, __global const uchar* media, __global const float* ies_data,
	__global const uchar* render_info, __global const float* env_data, __global const uint* light_refs, __global const uint* light_object_cdf,
	__global const uint* emitter_triangle_cdf, __global uchar* path_states, __global float* path_spectra, __global uint* material_queues,
	__global uint* material_queue_counts, __global const uchar* bvh_nodes, uint object_root, int queue_index)
{
	__global const uint* ri = (__global const uint*)render_info;
	uint p;
	__global PathState* ps = materialQueuePathIn(ri, material_queues, material_queue_counts, queue_index, path_states, queue_index, &p);
	if(!ps)
		return;
	const uint fused_bounces = ri[RI_FUSED_BOUNCES];
	uint steps = fused_bounces > 0 ? ps->samples[PATH_TRACE_STEPS_WORD] : 0u;
	for(;;)
	{
		materialScatterPath(ri, mesh_objects, transform_keyframes, triangles, shading_triangles, uvs, vertex_normals, texture_units, texture_data,
			material_refs, qmc_samples, material_data, media, ies_data, env_data, light_refs, light_object_cdf, emitter_triangle_cdf, path_states, path_spectra,
			p, ps);
		if(fused_bounces == 0 || ps->state != PATH_TRACE)
			return;
		if(steps >= fused_bounces)
		{
			ps->state = PATH_DEAD; // the wavefront's bounces would end with its ray untraced
			return;
		}
		++steps;
		const uint num_blocks = numQueueBlocks(ri);
		const uint block = traceQueuedPath(bvh_nodes, mesh_objects, transform_keyframes, triangles, material_refs, media, path_states, path_spectra,
			ri, num_blocks, object_root, p);
		if(ps->state == queue_index)
			continue;
		ps->samples[PATH_TRACE_STEPS_WORD] = steps;
		if(block == NO_QUEUE_BLOCK)
			return; // escaped or ended
		if(ps->state == PATH_SHADOW_SURFACE)
		{
			if(!pushToQueue(material_queues, material_queue_counts, block, num_blocks, p))
				ps->state = PATH_DEAD; // a full queue (never with the tracer's sizes)
		}
		else
			ps->state = PATH_ROUTE;
		return;
	}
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
	// The shadow ray of a path met a surface of this material: its light goes on weighed by the
	// surface's transmittance, from just past the surface.
	__global const uint* ri = (__global const uint*)render_info;
	uint p;
	__global PathState* ps = materialQueuePathIn(ri, material_queues, material_queue_counts, queue_index, path_states, PATH_SHADOW_SURFACE, &p);
	if(!ps)
		return;
	ps->state = PATH_TRACE;

	__global const GPUMeshObject* ob = checkedMeshObject(ri, mesh_objects, ps->hit_object);
	__global const GPUTriangle* tri = checkedTriangle(ri, triangles, ps->hit_triangle);
	__global const GPUMaterialRef* ref = ob && tri ? checkedMaterialRef(ri, material_refs, ob, tri) : 0;
	__global const uint* shading = ref ? checkedShadingRecord(ri, shading_triangles, ob, tri) : 0;
	ObjectPose pose;
	if(!shading || !objectPoseAtTime(ri, ob, transform_keyframes, ps->time, &pose))
	{
		ps->state = PATH_DEAD;
		return;
	}
	const float3 origin = vload3(0, ps->shadow_origin), dir = vload3(0, ps->shadow_dir);
	const FullHitInfo hit = materialKernelHit(ps, origin, dir, ob, &pose, tri, (__global const GPUShadingTriangle*)shading,
		uvs, vertex_normals, texture_units, texture_data, ri, 1.0f);
	__global const BasicMaterialData* data = (__global const BasicMaterialData*)materialRecordData(material_data, ref);
	// The surface of a medium of lower precedence than the one the shadow ray crosses is not there
	// for it either: the ray goes on unweighed, in its medium.
	const int interior = materialRecordHeader(material_data, ref)->medium_index;
	const int crossed = ps->shadow_medium == NO_SHADOW_MEDIUM ? 0 : (int)ps->shadow_medium;
	const bool not_there = interior > 0 && crossed > 0 && crossed != interior &&
		mediumPrecedence(ri, media, interior) < mediumPrecedence(ri, media, crossed);
	const vec4 d = materialKernelVec4((float4)(dir, 0.0f));
	const float8 T = not_there ? (float8)(1.0f) :
		evalTransmittance_MICRO_KERNEL_MATERIAL_INDEX_FullHitInfo__float__vec4__float____global_BasicMaterialData_(
			&hit, ps->wavelen_sample, &d, ps->time, data).v;
	const float8 value = vload8(0, ps->shadow_value) * T;
	if(any(isnan(value)) || any(isinf(value)) || all(value == (float8)(0.0f)))
	{
		ps->flags &= ~PATH_FLAG_SHADOW;
		if(ps->flags & PATH_FLAG_END)
			ps->state = PATH_DEAD;
		return;
	}
	vstore8(value, 0, ps->shadow_value);
	// Beyond a surface with an interior medium the shadow ray is in that medium when it was not
	// yet, else back in the medium outside it (as the path's own media have it).
	if(interior > 0 && mediumInTable(ri, interior) && !not_there)
	{
		if((int)ps->shadow_medium != interior)
			setShadowMedium(ps, interior);
		else
		{
			const int beyond = pathMediumBeyond(ps, interior);
			setShadowMedium(ps, beyond >= 0 ? beyond : 0);
		}
	}
	// The ray goes on from just off the surface along its normal, on the far side (the hit's
	// normal faces the side the ray came from), towards the same end. A start further along the
	// ray instead would skip whatever lies within that distance past the surface, such as a wall
	// the surface meets at a seam, and light would leak through it. A ray to the environment
	// keeps its direction.
	const float3 pos = hit.hitpos.v.xyz;
	const float offset = RAY_OFFSET_SCALE * fmax(1.0f, fmax(fabs(pos.x), fmax(fabs(pos.y), fabs(pos.z))));
	const float3 from = pos - hit.geometric_normal.v.xyz * offset;
	vstore3(from, 0, ps->shadow_origin);
	if(isfinite(ps->shadow_dist))
	{
		const float3 to = origin + dir * ps->shadow_dist - from;
		const float len = length(to);
		if(len > 0.0f)
			vstore3(to / len, 0, ps->shadow_dir);
		ps->shadow_dist = len;
	}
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
