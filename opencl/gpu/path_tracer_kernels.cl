// The kernels of the main path-tracing program, with the arguments the path tracer binds, in
// its order. One launch advances every path of a tile pass by one step: the camera starts the
// paths, each bounce compacts the paths that wait for a ray into the ray-trace queue, traces
// them and routes each hit into its material kernel's queue (the material programs scatter
// them; with fused bounces they also trace their paths' next rays, see the path state), and after
// the bounces the environment adds the light of the escaped paths and the splat writes the tile
// image. Every queue number and record index that comes from scene data is checked against its
// table before use: a path whose tables disagree ends there.
//
// The build options define the scene's switches; a program built without one of the switches
// that every main program gets must not build, so that option texts and kernels cannot drift
// apart unnoticed.

#if !defined(ENV_MAP_IS_FLOAT32) || !defined(EMPTY_SCENE) || !defined(OBJECTS_STACK_SIZE) || !defined(MESH_STACK_SIZE) || \
	!defined(TWO_LEVEL_BVH) || !defined(OBJECT_ROOT_NODE_INDEX) || !defined(SPLAT_RADIUS) || !defined(ENV_EMITTER) || \
	!defined(MAP_ENV_EMITTER) || !defined(ISOTROPIC_ENV_EMITTER) || !defined(SUNSKY_ENV_EMITTER) || \
	!defined(SUNSKY_MAP_SUM_ENV_EMITTER) || !defined(HAVE_INTERIOR_LIGHTS) || !defined(TEXDESCRIP_MEM_SPACE)
#error "The main program needs the scene switches of its build options."
#endif

#define RAY_OFFSET 1.0e-4f

__kernel void sampleCameraKernel(__global const uchar* transform_keyframes, __global const uint* qmc_samples,
	__global const uchar* render_info, __global const float* env_data, __global uchar* path_states, __global float* path_spectra,
	__global float* path_channels, __global uint* material_queues, __global uint* material_queue_counts,
	__global const int* region_rects, int num_region_rects)
{
	__global const uint* ri = (__global const uint*)render_info;
	const uint p = (uint)get_global_id(0);
	if(p >= launchPathCount(ri))
		return;
	__global PathState* ps = pathState(path_states, p);
	const int num_slots = clamp(riInt(ri, RI_NUM_SPECTRAL_SLOTS), 0, 64);
	for(int k = 0; k < num_slots; ++k)
		vstore8((float8)(0.0f), 0, pathSpectrum(ri, path_spectra, k, p));
	ps->state = PATH_DEAD;
	ps->flags = 0;
	ps->bounce = 0;
	ps->shadow_medium = NO_SHADOW_MEDIUM;
	ps->samples[PATH_TRACE_STEPS_WORD] = 0;
	clearAuxPathState(ri, path_states, p);
	if(pathLightingPlaneOn(ri))
		lightingPathState(ri, path_states, p)->lighting_class = 0;

	int j;
	const int2 px = pathPixel(ri, p, &j);
	const int lw = riInt(ri, RI_LAYER_WIDTH), lh = riInt(ri, RI_LAYER_HEIGHT);
	if(px.x >= lw || px.y >= lh)
		return; // outside the layer: nothing to do for this slot

	const uint seed = ri[RI_RNG_SEED];
	const float2 pos = tileSamplePosition(qmc_samples, j, px.x, px.y, lw, seed);
	const float2 uv = (float2)(pos.x / (float)lw, pos.y / (float)lh);
	if(num_region_rects > 0)
	{
		__global const float* rects = (__global const float*)region_rects;
		bool inside = false;
		for(int r = 0; r < num_region_rects; ++r)
			inside = inside || (uv.x >= rects[4 * r] && uv.y >= rects[4 * r + 1] && uv.x < rects[4 * r + 2] && uv.y < rects[4 * r + 3]);
		if(!inside)
			return;
	}

	// The camera's keyframes and media must lie inside their tables.
	const int first_key = riInt(ri, RI_FIRST_CAMERA_KEYFRAME), num_keys = riInt(ri, RI_NUM_CAMERA_KEYFRAMES);
	if(num_keys > 0 && (first_key < 0 || (ulong)first_key + (ulong)num_keys > (ulong)ri[RI_NUM_TRANSFORM_KEYFRAMES]))
		return;
	const int camera_medium = riInt(ri, RI_CAMERA_MEDIUM), outer_medium = riInt(ri, RI_CAMERA_OUTER_MEDIUM);
	if(!mediumInTable(ri, camera_medium) || !mediumInTable(ri, outer_medium) || camera_medium > 0xFFFF || outer_medium > 0xFFFF)
		return;

	const float time = wordToUnit(pathSampleWord(ri, qmc_samples, p, 2));
	const float wavelen_sample = wordToUnit(pathSampleWord(ri, qmc_samples, p, 3));
	const float2 lens = (float2)(wordToUnit(pathSampleWord(ri, qmc_samples, p, 4)), wordToUnit(pathSampleWord(ri, qmc_samples, p, 5)));
	float3 origin, dir;
	const float weight = cameraRay(ri, env_data, (__global const GPUTransformKeyframe*)transform_keyframes, uv, lens, time, &origin, &dir);
	if(!(weight > 0.0f) || isinf(weight) || any(isnan(dir)))
		return;

	vstore3(origin, 0, ps->origin);
	vstore3(dir, 0, ps->dir);
	ps->time = time;
	ps->wavelen_sample = wavelen_sample;
	vstore8((float8)(weight / 8.0f), 0, ps->throughput);
	ps->prev_pdf = 0.0f;
	ps->flags = PATH_FLAG_DELTA;
	setPathMedia(ps, outer_medium, camera_medium);
	ps->state = PATH_TRACE;
}

__kernel void estimateIrradianceKernel(__global const uchar* mesh_objects, __global const uchar* transform_keyframes,
	__global const uchar* triangles, __global const uchar* shading_triangles, __global const float* uvs,
	__global const float* vertex_normals, __global const uchar* texture_units, __global const uchar* texture_data,
	__global const uchar* material_refs, __global const uint* qmc_samples, __global const uchar* material_data,
	__global const uchar* render_info, __global const float* env_data, __global const uint* light_refs,
	__global const uint* light_object_cdf, __global const uint* emitter_triangle_cdf, __global uchar* path_states,
	__global float* path_spectra, __global float* path_channels, __global uint* material_queues,
	__global uint* material_queue_counts, __global const int* region_rects, __global const uchar* light_map_samples,
	__global const uint* light_map_positions, int baking_value_a, int baking_value_b, int light_map_object_index,
	int num_region_rects)
{
	// A texel's irradiance: each path starts at a point of the baked object whose light-map
	// coordinates (its last UV set) fall in the texel, seen from the side its normal points to,
	// in a direction drawn by the cosine about that normal and weighted by pi: the light it then
	// finds is irradiance. Its alpha marks a covered texel.
	__global const uint* ri = (__global const uint*)render_info;
	const uint p = (uint)get_global_id(0);
	if(p >= launchPathCount(ri))
		return;
	const int num_slots = clamp(riInt(ri, RI_NUM_SPECTRAL_SLOTS), 0, 64);
	for(int k = 0; k < num_slots; ++k)
		vstore8((float8)(0.0f), 0, pathSpectrum(ri, path_spectra, k, p));
	__global PathState* ps = pathState(path_states, p);
	ps->state = PATH_DEAD;
	ps->flags = 0;
	ps->bounce = 0;
	ps->shadow_medium = NO_SHADOW_MEDIUM;
	ps->samples[PATH_TRACE_STEPS_WORD] = 0;
	clearAuxPathState(ri, path_states, p);
	if(pathLightingPlaneOn(ri))
		lightingPathState(ri, path_states, p)->lighting_class = 0;

	int j;
	const int2 px = pathPixel(ri, p, &j);
	const int lw = riInt(ri, RI_LAYER_WIDTH), lh = riInt(ri, RI_LAYER_HEIGHT);
	const int W = baking_value_a, H = baking_value_b;
	if(px.x >= lw || px.y >= lh || light_map_object_index < 0 || W <= 0 || H <= 0)
		return;
	const float2 pos = tileSamplePosition(qmc_samples, j, px.x, px.y, lw, ri[RI_RNG_SEED]);
	const float s = (pos.x + 0.5f) / (float)W, r = (pos.y + 0.5f) / (float)H;
	const int tx = (int)floor(s * (float)W), ty = (int)floor(r * (float)H);
	if(tx < 0 || ty < 0 || tx >= W || ty >= H)
		return;
	const size_t texel = (size_t)ty * (size_t)W + (size_t)tx;
	if(texel >= (size_t)ri[RI_NUM_LIGHT_MAP_TEXELS])
		return;
	const uint2 range = vload2(texel, (__global const uint*)light_map_samples);
	if(range.x > range.y || range.y > ri[RI_NUM_LIGHT_MAP_POSITIONS])
		return;

	__global const GPUMeshObject* ob = checkedMeshObject(ri, mesh_objects, (uint)light_map_object_index);
	if(!ob || ob->num_uv_sets == 0)
		return;
	const float time = wordToUnit(pathSampleWord(ri, qmc_samples, p, 2));
	ObjectPose pose;
	if(!objectPoseAtTime(ri, ob, transform_keyframes, time, &pose))
		return;
	const int set = (int)ob->num_uv_sets - 1;
	for(uint i = range.x; i < range.y; ++i)
	{
		const ulong t_index = (ulong)ob->first_triangle + (ulong)light_map_positions[i];
		__global const GPUTriangle* tri = t_index < (ulong)ri[RI_NUM_TRIANGLES] ? (__global const GPUTriangle*)triangles + t_index : 0;
		__global const uint* shading = tri ? checkedShadingRecord(ri, shading_triangles, ob, tri) : 0;
		if(!shading)
			return;
		const float2 A = (float2)(uvs[2 * ((size_t)ob->first_uv + (size_t)shading[0] * ob->num_uv_sets + set)],
			uvs[2 * ((size_t)ob->first_uv + (size_t)shading[0] * ob->num_uv_sets + set) + 1]);
		const float2 B = (float2)(uvs[2 * ((size_t)ob->first_uv + (size_t)shading[1] * ob->num_uv_sets + set)],
			uvs[2 * ((size_t)ob->first_uv + (size_t)shading[1] * ob->num_uv_sets + set) + 1]);
		const float2 C = (float2)(uvs[2 * ((size_t)ob->first_uv + (size_t)shading[2] * ob->num_uv_sets + set)],
			uvs[2 * ((size_t)ob->first_uv + (size_t)shading[2] * ob->num_uv_sets + set) + 1]);
		const float D = 1.0f / ((C.y - A.y) * (B.x - A.x) - (B.y - A.y) * (C.x - A.x));
		const float b1 = ((C.y - A.y) * (s - A.x) - (r - A.y) * (C.x - A.x)) * D;
		const float b2 = ((r - A.y) * (B.x - A.x) - (B.y - A.y) * (s - A.x)) * D;
		if(!(b1 >= 0.0f && b2 >= 0.0f && 1.0f - b1 - b2 >= 0.0f))
			continue;

		const float3 p_ws = objectPointToWorld(&pose, (float3)(tri->v0[0], tri->v0[1], tri->v0[2]) + triangleEdge1(tri) * b1 + triangleEdge2(tri) * b2);
		const float3 n = normalize(objectNormalToWorld(&pose, cross(triangleEdge1(tri), triangleEdge2(tri))));
		// Cosine-distributed about the normal.
		const float u1 = wordToUnit(pathSampleWord(ri, qmc_samples, p, 4)), u2 = wordToUnit(pathSampleWord(ri, qmc_samples, p, 5));
		const float radius = sqrt(u1), phi = 6.2831853f * u2;
		const float3 t = normalize(fabs(n.x) > 0.5f ? cross(n, (float3)(0.0f, 1.0f, 0.0f)) : cross(n, (float3)(1.0f, 0.0f, 0.0f)));
		const float3 b = cross(n, t);
		const float3 dir = normalize(t * (radius * cos(phi)) + b * (radius * sin(phi)) + n * sqrt(fmax(0.0f, 1.0f - u1)));
		const float offset = RAY_OFFSET * fmax(1.0f, fmax(fabs(p_ws.x), fmax(fabs(p_ws.y), fabs(p_ws.z))));
		vstore3(p_ws + n * offset, 0, ps->origin);
		vstore3(dir, 0, ps->dir);
		ps->time = time;
		ps->wavelen_sample = wordToUnit(pathSampleWord(ri, qmc_samples, p, 3));
		vstore8((float8)(3.14159265f / 8.0f), 0, ps->throughput);
		ps->prev_pdf = 0.0f;
		// No light was sampled at the start: whatever the ray finds counts whole.
		ps->flags = PATH_FLAG_DELTA | PATH_FLAG_SCATTERED;
		setPathMedia(ps, 0, 0);
		ps->state = PATH_TRACE;
		return;
	}
}

// The paths whose ray waits (or whose hit waits to be queued) into the ray-trace queue. A work group counts its own paths in
// local memory and takes their places in the queue with one atomic, so that the work items do
// not all meet on the queue's count.
__kernel void compactToRayTraceQueueKernel(__global uchar* path_states, __global uint* material_queues,
	__global uint* material_queue_counts, __global const uchar* render_info)
{
	__global const uint* ri = (__global const uint*)render_info;
	__local uint group_count, group_base;
	// After a bounce only the paths traced at it can wait for a ray again (the ray-tracing kernel
	// copied them to the traced block), so the compaction reads those and not every slot's
	// record; after the camera kernel (or with scattering media) it reads every slot.
	const uint traced = material_queue_counts[TRACED_QUEUE];
	const uint i = (uint)get_global_id(0);
	uint p = i;
	if(traced != TRACED_ALL_SLOTS)
		p = i < min(traced, (uint)MAX_PATHS) ? material_queues[(size_t)TRACED_QUEUE * MAX_PATHS + i] : MAX_PATHS;
	int state = PATH_DEAD;
	if(p < launchPathCount(ri))
		state = pathState(path_states, p)->state;
	const bool waits = state == PATH_TRACE || state == PATH_ROUTE;
	if(get_local_id(0) == 0)
		group_count = 0;
	barrier(CLK_LOCAL_MEM_FENCE);
	const uint local_slot = waits ? atomic_inc(&group_count) : 0u;
	barrier(CLK_LOCAL_MEM_FENCE);
	if(get_local_id(0) == 0)
		group_base = group_count > 0 ? atomic_add(&material_queue_counts[RAY_TRACE_QUEUE], group_count) : 0u;
	barrier(CLK_LOCAL_MEM_FENCE);
	const uint slot = group_base + local_slot;
	if(waits && slot < MAX_PATHS)
		material_queues[(size_t)RAY_TRACE_QUEUE * MAX_PATHS + slot] = p;
}

// The queue blocks a work group counts in local memory; paths for later blocks take their places
// with an atomic each.
#define GROUP_QUEUE_BLOCKS 64

// The ray-trace step of each queued path (a path a material kernel traced already is only queued
// for the surface it met), each into the queue of its next kernel.
__kernel void rayTracingKernel(__global const uint* qmc_samples, __global const uchar* bvh_nodes, __global const uchar* mesh_objects,
	__global const uchar* transform_keyframes, __global const uchar* triangles, __global const uchar* material_refs,
	__global const uchar* material_data, __global const uchar* media, __global uchar* path_states, __global float* path_spectra,
	__global const uchar* render_info, __global uint* material_queues, __global uint* material_queue_counts)
{
	__global const uint* ri = (__global const uint*)render_info;
	const uint num_blocks = numQueueBlocks(ri);
	const uint p = queueItem(material_queues, material_queue_counts, RAY_TRACE_QUEUE, num_blocks, (uint)get_global_id(0));
	// The traced paths in queue order, for the next bounce's compaction.
	if(p < MAX_PATHS && num_blocks > TRACED_QUEUE)
		material_queues[(size_t)TRACED_QUEUE * MAX_PATHS + get_global_id(0)] = p;
	uint block = NO_QUEUE_BLOCK;
	if(p < MAX_PATHS)
	{
		__global PathState* ps = pathState(path_states, p);
		const uint fused_bounces = ri[RI_FUSED_BOUNCES];
		if(fused_bounces == 0)
			block = traceQueuedPath(bvh_nodes, mesh_objects, transform_keyframes, triangles, material_refs, media, path_states, path_spectra, ri,
				num_blocks, (uint)(OBJECT_ROOT_NODE_INDEX), p);
		else if(ps->state == PATH_ROUTE)
			block = routeStoredHit(mesh_objects, triangles, material_refs, ps, ri, num_blocks);
		else
		{
			// With fused bounces a path may be ahead of the launch's bounce: one whose steps are used
			// up is where the wavefront would have left it after its last bounce (its ray untraced).
			const uint steps = ps->samples[PATH_TRACE_STEPS_WORD];
			if(steps >= fused_bounces)
				ps->state = PATH_DEAD;
			else
			{
				ps->samples[PATH_TRACE_STEPS_WORD] = steps + 1;
				block = traceQueuedPath(bvh_nodes, mesh_objects, transform_keyframes, triangles, material_refs, media, path_states, path_spectra,
					ri, num_blocks, (uint)(OBJECT_ROOT_NODE_INDEX), p);
			}
		}
	}
	// The group's paths take their places block by block with one atomic each, not all on the
	// counts at once (a CPU device's threads would queue up for the counts' cache line).
	__local uint group_counts[GROUP_QUEUE_BLOCKS], group_bases[GROUP_QUEUE_BLOCKS];
	const uint l = (uint)get_local_id(0), group_size = (uint)get_local_size(0);
	for(uint b = l; b < GROUP_QUEUE_BLOCKS; b += group_size)
		group_counts[b] = 0;
	barrier(CLK_LOCAL_MEM_FENCE);
	const bool grouped = block < GROUP_QUEUE_BLOCKS;
	const uint local_slot = grouped ? atomic_inc(&group_counts[block]) : 0u;
	barrier(CLK_LOCAL_MEM_FENCE);
	for(uint b = l; b < GROUP_QUEUE_BLOCKS; b += group_size)
		group_bases[b] = group_counts[b] > 0 ? atomic_add(&material_queue_counts[b], group_counts[b]) : 0u;
	barrier(CLK_LOCAL_MEM_FENCE);
	if(block == NO_QUEUE_BLOCK)
		return;
	bool queued;
	if(grouped)
	{
		const uint slot = group_bases[block] + local_slot;
		queued = slot < MAX_PATHS;
		if(queued)
			material_queues[(size_t)block * MAX_PATHS + slot] = p;
	}
	else
		queued = pushToQueue(material_queues, material_queue_counts, block, num_blocks, p);
	if(!queued)
		pathState(path_states, p)->state = PATH_DEAD; // a full queue (never with the tracer's sizes)
}

// The Henyey-Greenstein phase function of asymmetry g at the cosine between the ray's direction
// and the new one (uniform for g near 0), per steradian.
inline float phaseValue(float g, float cos_theta)
{
	if(fabs(g) < 1.0e-3f)
		return 0.07957747f;
	const float d = 1.0f + g * g - 2.0f * g * cos_theta;
	return 0.07957747f * (1.0f - g * g) / (d * sqrt(d));
}

// The density with which the lanes' phase functions together pick a direction: each lane's with
// an eighth of the samples.
inline float phaseMixtureValue(const float* g, float cos_theta)
{
	float sum = 0.0f;
	for(int l = 0; l < 8; ++l)
		sum += phaseValue(g[l], cos_theta);
	return sum * 0.125f;
}

__kernel void mediumSampleScatterKernel(__global const uchar* mesh_objects, __global const uchar* transform_keyframes,
	__global const uchar* triangles, __global const uchar* shading_triangles, __global const float* uvs,
	__global const uchar* texture_units, __global const uchar* texture_data, __global const uchar* material_refs,
	__global const uint* qmc_samples, __global const uchar* material_data, __global const uchar* media,
	__global const float* ies_data, __global const uchar* render_info, __global const float* env_data,
	__global const uint* light_refs, __global const uint* light_object_cdf, __global const uint* emitter_triangle_cdf,
	__global uchar* path_states, __global uint* material_queues, __global uint* material_queue_counts)
{
	// Paths whose last ray crossed a scattering medium: a scattering distance is drawn with the
	// mean of the lanes' scattering coefficients; a path that scatters before its hit (or escape)
	// leaves its queue, samples a light from the scattering point (a shadow ray that the ray tracer
	// traces next) and goes on in a direction of the medium's phase function (Henyey-Greenstein or
	// uniform) of a lane drawn at random, each lane weighted by its own coefficient and phase over
	// the drawn ones (the lanes' mixture, so that no lane's weight exceeds 8). Light found both ways is weighed by the power heuristic. The ray
	// tracer took the absorption over the whole ray; what lay beyond the scattering point is given
	// back.
	__global const uint* ri = (__global const uint*)render_info;
	const uint p = (uint)get_global_id(0);
	if(p >= launchPathCount(ri))
		return;
	__global PathState* ps = pathState(path_states, p);
	if(ps->state != PATH_ESCAPED && ps->state < 0)
		return;
	__global const GPUMedium* medium = checkedMedium(ri, media, pathMedium(ps));
	if(!medium || !(medium->flags & GPU_MEDIUM_SCATTERS))
		return;
	const float ray_length = ps->state == PATH_ESCAPED ? INFINITY : ps->hit_t;
	float sigma_s[8], sigma_a[8], g[8];
	float mean = 0.0f;
	for(int l = 0; l < 8; ++l)
	{
		const float w = pathWavelength(l, ps->wavelen_sample);
		sigma_s[l] = mediumScattering(medium, w);
		sigma_a[l] = mediumAbsorption(medium, w);
		g[l] = mediumAsymmetry(medium, w);
		mean += sigma_s[l] / 8.0f;
	}
	float thr[8];
	vstore8(vload8(0, ps->throughput), 0, thr);
	if(!(mean > 0.0f))
		return;
	const int base = CAMERA_SAMPLE_DIMS + PATH_SCATTER_SAMPLES * ps->bounce;
	const float u = wordToUnit(pathSampleWord(ri, qmc_samples, p, base + 20));
	const float t = -log(1.0f - u) / mean;
	if(!(t < ray_length))
	{
		// Passes: each lane by its transmittance over the drawn one's.
		for(int l = 0; l < 8; ++l)
			thr[l] *= exp(-(sigma_s[l] - mean) * ps->hit_t);
		if(ps->state != PATH_ESCAPED)
			vstore8(vload8(0, thr), 0, ps->throughput);
		return;
	}
	for(int l = 0; l < 8; ++l)
	{
		thr[l] *= sigma_s[l] / mean * exp(-(sigma_s[l] - mean) * t);
		if(sigma_a[l] > 0.0f && ray_length < INFINITY)
			thr[l] *= exp(sigma_a[l] * (ray_length - t));
	}
	const float3 dir = vload3(0, ps->dir);
	const float3 pos = vload3(0, ps->origin) + dir * t;
	ps->flags &= ~(PATH_FLAG_SHADOW | PATH_FLAG_END);

#if !GPU_TEST_HITS_ONLY
	// A light from the scattering point: the environment or a point of an emitting triangle (one
	// of constant emission: textured and shader emission are left to hits).
	{
		const float p_env = envSelectionProbability(ri);
		const float u_choice = wordToUnit(pathSampleWord(ri, qmc_samples, p, base + 23));
		const float2 u_point = (float2)(wordToUnit(pathSampleWord(ri, qmc_samples, p, base + 26)), wordToUnit(pathSampleWord(ri, qmc_samples, p, base + 27)));
		float3 L = (float3)(0.0f, 0.0f, 1.0f);
		float light_pdf = 0.0f, dist = INFINITY;
		float8 radiance = (float8)(0.0f);
		int layer = 0;
		uint light, light_triangle, j;
		if(u_choice < p_env)
			envLightSample(ri, env_data, pathWavelengths(ps->wavelen_sample), pathBinRow(ps->wavelen_sample), u_point, p_env, &L, &light_pdf,
				&radiance, &layer);
		else if(pickSceneLight(ri, light_object_cdf, light_refs, mesh_objects, emitter_triangle_cdf, pathSampleWord(ri, qmc_samples, p, base + 24),
			pathSampleWord(ri, qmc_samples, p, base + 25), &light, &light_triangle, &j))
		{
			__global const GPUMeshObject* lob = (__global const GPUMeshObject*)mesh_objects + light;
			__global const GPUTriangle* ltri = (__global const GPUTriangle*)triangles + light_triangle;
			__global const GPUMaterialRef* lref = checkedMaterialRef(ri, material_refs, lob, ltri);
			ObjectPose lpose;
			if(lref && lightSampleReadsEmission(material_data, lref, true) && objectPoseAtTime(ri, lob, transform_keyframes, ps->time, &lpose))
			{
				float2 bary;
				const float3 to = emitterTrianglePoint(&lpose, ltri, u_point, &bary) - pos;
				dist = length(to);
				L = to / dist;
				const float3 n_light = normalize(objectNormalToWorld(&lpose, cross(triangleEdge1(ltri), triangleEdge2(ltri))));
				light_pdf = emitterLightPdf(ri, emitter_triangle_cdf, lob, &lpose, ltri, j, dist, fabs(dot(n_light, L)));
				radiance = emittedRadiance(ri, material_refs, material_data, ies_data, lob, &lpose, ltri, -L, ps->wavelen_sample, &layer);
			}
		}
		if(light_pdf > 0.0f && any(radiance != (float8)(0.0f)))
		{
			const float c = dot(dir, L);
			const float pm = phaseMixtureValue(g, c);
			float f[8];
			for(int l = 0; l < 8; ++l)
				f[l] = phaseValue(g[l], c) * thr[l];
			float w = light_pdf / (light_pdf * light_pdf + pm * pm);
#if GPU_TEST_LIGHT_SAMPLES_ONLY
			w = 1.0f / light_pdf;
#endif
			const float8 value = radiance * vload8(0, f) * w;
			if(!any(isnan(value)) && !any(isinf(value)) && any(value != (float8)(0.0f)))
				sendShadowRay(ri, path_states, p, ps, pos, L, dist, layer, value);
		}
	}
#endif

	// The direction about the ray's by the phase function of a lane drawn by the first sample's
	// eighth (the rest of it drawing the angle).
	const float u1_8 = 8.0f * wordToUnit(pathSampleWord(ri, qmc_samples, p, base + 21));
	const int lane = clamp((int)u1_8, 0, 7);
	const float u1 = clamp(u1_8 - (float)lane, 0.0f, 0.99999994f), u2 = wordToUnit(pathSampleWord(ri, qmc_samples, p, base + 22));
	const float gs = g[lane];
	float cos_theta;
	if(fabs(gs) < 1.0e-3f)
		cos_theta = 1.0f - 2.0f * u1;
	else
	{
		const float q = (1.0f - gs * gs) / (1.0f - gs + 2.0f * gs * u1);
		cos_theta = clamp((1.0f + gs * gs - q * q) / (2.0f * gs), -1.0f, 1.0f);
	}
	const float pm = phaseMixtureValue(g, cos_theta);
	for(int l = 0; l < 8; ++l)
		thr[l] *= phaseValue(g[l], cos_theta) / pm;
	const float sin_theta = sqrt(fmax(0.0f, 1.0f - cos_theta * cos_theta)), phi = 6.2831853f * u2;
	const float3 a = normalize(fabs(dir.x) > 0.5f ? cross(dir, (float3)(0.0f, 1.0f, 0.0f)) : cross(dir, (float3)(1.0f, 0.0f, 0.0f)));
	const float3 b = cross(dir, a);
	const float3 new_dir = normalize(a * (sin_theta * cos(phi)) + b * (sin_theta * sin(phi)) + dir * cos_theta);

	vstore3(pos, 0, ps->origin);
	vstore3(new_dir, 0, ps->dir);
	vstore8(vload8(0, thr), 0, ps->throughput);
	ps->prev_pdf = pm;
	ps->flags = (ps->flags & (PATH_FLAG_SCATTERED | PATH_FLAG_SHADOW)) | PATH_FLAG_MEDIUM;
#if GPU_TEST_HITS_ONLY
	ps->flags |= PATH_FLAG_DELTA; // without light samples, whatever the new ray finds counts whole
#endif
	ps->bounce += 1;
	ps->state = PATH_TRACE;
}

// Every queue count to zero after each bounce but the traced block's, which takes the ray-trace
// queue's. (With scattering media, which start paths again that escaped before, the host runs
// the next kernel instead.)
__kernel void clearRayHitMaterialQueueKernel(__global uint* material_queue_counts, int num_material_kernels)
{
	if(get_global_id(0) != 0)
		return;
	const uint traced = material_queue_counts[RAY_TRACE_QUEUE];
	for(int k = 0; k < num_material_kernels; ++k)
		material_queue_counts[k] = k == TRACED_QUEUE ? traced : 0u;
}

// Every queue count to zero before the camera kernel (and after each bounce with scattering
// media); the compaction after it reads every slot.
__kernel void initQueueNumItemsKernel(__global uint* material_queue_counts, int num_material_kernels)
{
	if(get_global_id(0) != 0)
		return;
	for(int k = 0; k < num_material_kernels; ++k)
		material_queue_counts[k] = k == TRACED_QUEUE ? TRACED_ALL_SLOTS : 0u;
}

// The environment's light along the rays of the escaped paths, into its light layer.
__kernel void envEmissionKernel(__global const uint* qmc_samples, __global const uchar* render_info, __global const float* env_data,
	__global uchar* path_states, __global float* path_spectra, __global uint* material_queues, __global uint* material_queue_counts)
{
	__global const uint* ri = (__global const uint*)render_info;
	const uint p = (uint)get_global_id(0);
	if(p >= launchPathCount(ri))
		return;
	__global PathState* ps = pathState(path_states, p);
	if(ps->state != PATH_ESCAPED)
		return;
	ps->state = PATH_DEAD;
	const float3 dir = vload3(0, ps->dir);
	const float8 radiance = envRadiance(ri, env_data, dir, pathWavelengths(ps->wavelen_sample), pathBinRow(ps->wavelen_sample));
	// Weighed against next-event estimation, which could have picked this direction after a
	// scatter that was not a delta one (power heuristic).
	const bool whole = (ps->flags & PATH_FLAG_DELTA) != 0;
	const float w = hitLightWeight(whole ? 0.0f : envSelectionProbability(ri) * envPdf(ri, env_data, dir), ps->prev_pdf, whole);
	routeLight(ri, path_states, path_spectra, riInt(ri, RI_ENV_LAYER_1), p, vload8(0, ps->throughput) * radiance * w,
		lightingSumOfBounce(ps->bounce), true);
}

// Each path's spectral slots as colours (through the colour-matching table) into the tile
// image, one plane per channel; the foreground alpha goes with the first layer.
__kernel void splatKernel(__global const uint* qmc_samples, __global const uchar* render_info, __global float* tile_image,
	__global uchar* path_states, __global float* path_spectra, __global float* path_channels, __global uint* material_queues,
	__global uint* material_queue_counts)
{
	__global const uint* ri = (__global const uint*)render_info;
	const uint p = (uint)get_global_id(0);
	if(p >= launchPathCount(ri))
		return;
	const size_t n = tilePathCount(ri), i = tileImageIndex(ri, p);
	__global PathState* ps = pathState(path_states, p);
	const int num_slots = clamp(riInt(ri, RI_NUM_SPECTRAL_SLOTS), 0, 64);
	const int num_channels = riInt(ri, RI_CHANNEL_COUNT);
	const float8 wl = pathWavelengths(ps->wavelen_sample);
	float w[8];
	vstore8(wl, 0, w);
	for(int k = 0; k < num_slots && 4 * k + 3 < num_channels; ++k)
	{
		float v[8];
		vstore8(loadPathSpectrum(pathSpectrum(ri, path_spectra, k, p)), 0, v);
		float3 xyz = (float3)(0.0f);
		for(int l = 0; l < 8; ++l)
			xyz += riColourMatching(ri, w[l]) * v[l];
		if(any(isnan(xyz)) || any(isinf(xyz)))
			xyz = (float3)(0.0f);
		tile_image[(size_t)(4 * k) * n + i] = xyz.x;
		tile_image[(size_t)(4 * k + 1) * n + i] = xyz.y;
		tile_image[(size_t)(4 * k + 2) * n + i] = xyz.z;
		tile_image[(size_t)(4 * k + 3) * n + i] = (k == 0 && (ps->flags & PATH_FLAG_SCATTERED)) ? 1.0f : 0.0f;
	}
	for(int c = 4 * num_slots; c < num_channels; ++c)
		tile_image[(size_t)c * n + i] = 0.0f;
	splatAuxChannels(ri, path_states, p, n, i, tile_image);
}
