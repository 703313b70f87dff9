// The path-state record of the path tracer's kernels, one per path slot of a launch, the queues
// that route paths between the kernels, and the light sampling shared by the kernels. Needs the
// render-information words, the scene records and the material tables.
//
// pathStatesBuffer holds one record of 288 bytes per path slot (the tracer's paths per launch,
// word RI_PATH_SLOTS, at most MAX_PATHS); when auxiliary channels are on, a plane of 84-byte
// auxiliary records follows, one per slot, and when lighting channels are on, a plane of 12-byte
// records after that. The host sizes the buffer at least as large as the render-information words
// below ask for.
//
// One launch runs the paths of a range of the tile's paths (words RI_LAUNCH_*): slot p holds the
// tile's path first + p. The tile's paths run through its pixels row by row over the row's
// pixels inside the layer (RI_LAUNCH_ROW_PIXELS), each pixel's samples together, so that a
// tile at the layer's edge runs no paths outside it.
//
// Queues: materialQueuesBuffer holds one block of MAX_PATHS path indices per queue and
// materialQueueCountsBuffer one count per block (word 394 of the block says how many). Block 0
// is the ray-trace queue that the compaction fills, block 1 the paths that the ray-tracing kernel
// took from it (its count TRACED_ALL_SLOTS when the compaction is to read every slot instead),
// and the queue of material kernel k (the index the host passes each material kernel) is block
// k + 2.

// Fused bounces (word RI_FUSED_BOUNCES, the launch's bounces, non-zero): a material kernel traces
// the next ray of each path it scatters itself, and scatters it again when the ray meets a surface
// of its own kind; a path whose ray meets another kind's surface waits (PATH_ROUTE) for the next
// bounce's ray-tracing kernel to queue it there. Each path then counts its own ray-trace steps, as
// many as the wavefront's bounces would have given it, in the first of its sample words: those
// are free between two scatters (the scatter keeps the count while it draws and uses its samples).
// Without fused bounces the count is not kept.
#define PATH_TRACE_STEPS_WORD 0

// Test builds may define GPU_TEST_LIGHT_SAMPLES_ONLY (light counts only through next-event
// estimation, but after delta scatters) or GPU_TEST_HITS_ONLY (no next-event estimation) in front
// of a program, the main one and the material ones alike.
#ifndef GPU_TEST_LIGHT_SAMPLES_ONLY
#define GPU_TEST_LIGHT_SAMPLES_ONLY 0
#endif
#ifndef GPU_TEST_HITS_ONLY
#define GPU_TEST_HITS_ONLY 0
#endif

#define MAX_PATHS 1048576u
#define PATH_STATE_BYTES 288
#define AUX_PATH_STATE_BYTES 84
#define LIGHTING_PATH_STATE_BYTES 12
#define RAY_TRACE_QUEUE 0u
#define TRACED_QUEUE 1u
#define TRACED_ALL_SLOTS 0xFFFFFFFFu
#define FIRST_MATERIAL_QUEUE_BLOCK 2u
#define PATH_SCATTER_SAMPLES 28
// Dimensions of the sample table: the pixel position (0, 1), the time (2), the wavelength (3),
// the lens (4, 5), then 28 per bounce.
#define CAMERA_SAMPLE_DIMS 6

// Where a path is.
#define PATH_DEAD -1         // ended: nothing more to add
#define PATH_TRACE -2        // its ray waits to be traced
#define PATH_ESCAPED -3      // its ray left the scene: the environment adds its radiance
#define PATH_SHADOW_SURFACE -4 // its shadow ray met a transparent surface (the hit fields), whose
                             // transmittance kernel weighs it before the ray goes on
#define PATH_ROUTE -5        // a material kernel traced its ray to a surface of another one (the
                             // hit fields): the ray-tracing kernel queues it there untraced
// 0 and above: waits in the queue of that material kernel.

// Flags.
#define PATH_FLAG_SCATTERED 1u   // the camera ray hit a surface (the foreground alpha)
#define PATH_FLAG_DELTA 2u       // the last scatter was a delta one, a transmission or the camera's: hits count whole
#define PATH_FLAG_SHADOW 4u      // a shadow ray waits to be traced with the next rays
#define PATH_FLAG_END 8u         // the path ends once its shadow ray is traced
#define PATH_FLAG_PASSED 16u     // the ray passed straight through surfaces since the last scatter;
                                 // shadow_dist holds its length before the current segment
#define PATH_FLAG_MEDIUM 32u     // the last scatter was in a medium (no light sample there reads
                                 // emission textures: a textured emitter's hit counts whole)

#define NO_SHADOW_MEDIUM 0xFFFFu
// The deepest stack of media a path keeps (medium indices of 16 bits, in the 8 bytes of the
// record that held two 32-bit ones): a path that would enter a fifth medium ends.
#define PATH_MAX_MEDIA 4

typedef struct
{
	float origin[3];
	float time;
	float dir[3];
	float wavelen_sample;
	float throughput[8];
	float shadow_origin[3];
	float shadow_dist;
	float shadow_dir[3];
	int shadow_layer;
	float shadow_value[8];
	float prev_pdf;          // density of the last scatter's direction (solid angle)
	uint flags;
	int state;               // PATH_* or a material kernel
	int bounce;
	// The media around the path's point by ascending precedence (equal ones in the order the path
	// entered them): the last is the one it is in.
	ushort media[PATH_MAX_MEDIA];
	uchar num_media;         // 1 to PATH_MAX_MEDIA
	uchar hit_entering;      // the ray meets the front of the hit surface
	ushort shadow_medium;    // the medium the waiting shadow ray crosses (NO_SHADOW_MEDIUM: none)
	uint hit_triangle;
	uint hit_object;
	float hit_t;
	float hit_u;
	float hit_v;
	uint samples[PATH_SCATTER_SAMPLES]; // the scatter's samples of this bounce, scrambled for the pixel
} PathState;

typedef struct
{
	float normal[3];
	float pre_bump_normal[3];
	float position[3];
	float material_id[3];
	float object_id[3];
	float albedo[3];
	float depth;
	int material_mask;
	int object_mask;
} AuxPathState;

typedef struct
{
	int lighting_class;      // set by the first scatter: 0 none, else the lighting channel all later light goes to
	int shadow_sum;          // the lighting channel of the waiting shadow ray's light
	float reserved;
} LightingPathState;

// The lighting channels, in the order of their slot words.
#define SUM_DIRECT 0
#define SUM_INDIRECT 1
#define SUM_SPECULAR_REFLECTION 2
#define SUM_REFRACTION 3
#define SUM_TRANSMISSION 4
#define SUM_EMISSION 5

inline __global PathState* pathState(__global uchar* path_states, uint p)
{
	return (__global PathState*)(path_states + (size_t)p * PATH_STATE_BYTES);
}

// Path slots of the buffers; a block that names none has MAX_PATHS.
inline uint pathSlots(__global const uint* ri)
{
	const uint n = ri[RI_PATH_SLOTS];
	return n == 0u || n > MAX_PATHS ? MAX_PATHS : n;
}

// Whether the block asks for the auxiliary and the lighting planes.
inline bool pathAuxPlaneOn(__global const uint* ri)
{
	return as_int(ri[RI_NUM_AUX3_CHANNELS]) > 0 || as_int(ri[RI_NUM_AUX1_CHANNELS]) > 0 || as_int(ri[RI_NUM_MASKS]) > 0;
}

inline bool pathLightingPlaneOn(__global const uint* ri)
{
	for(int k = 0; k < 8; ++k)
		if(as_int(ri[RI_LIGHTING_CHANNEL_SLOTS + k]) >= 0)
			return true;
	return false;
}

inline __global AuxPathState* auxPathState(__global const uint* ri, __global uchar* path_states, uint p)
{
	return (__global AuxPathState*)(path_states + (size_t)pathSlots(ri) * PATH_STATE_BYTES + (size_t)p * AUX_PATH_STATE_BYTES);
}

inline __global LightingPathState* lightingPathState(__global const uint* ri, __global uchar* path_states, uint p)
{
	const size_t plane = (size_t)pathSlots(ri) * (PATH_STATE_BYTES + (pathAuxPlaneOn(ri) ? AUX_PATH_STATE_BYTES : 0));
	return (__global LightingPathState*)(path_states + plane + (size_t)p * LIGHTING_PATH_STATE_BYTES);
}

// Number of queue blocks; every queue number a kernel derives is checked against it.
inline uint numQueueBlocks(__global const uint* ri) { return ri[RI_NUM_QUEUE_BLOCKS]; }

// Paths of the tile pass: samples per pixel x tile edge^2 (the tile image's plane), never beyond
// MAX_PATHS.
inline uint tilePathCount(__global const uint* ri)
{
	const uint s = ri[RI_TILE_SAMPLES_PER_PIXEL], t = ri[RI_TILE_EDGE];
	const ulong n = (ulong)s * (ulong)t * (ulong)t;
	return n > MAX_PATHS ? MAX_PATHS : (uint)n;
}

// Paths of this launch, never beyond the path slots.
inline uint launchPathCount(__global const uint* ri) { return min(ri[RI_LAUNCH_PATH_COUNT], pathSlots(ri)); }

// The tile's path that slot p runs.
inline uint tilePathIndex(__global const uint* ri, uint p) { return ri[RI_LAUNCH_FIRST_PATH] + p; }

// The tile's path of slot p: its sample row, and its pixel in tile coordinates.
inline int2 tilePathPixel(__global const uint* ri, uint p, int* sample_out)
{
	const uint s = max(ri[RI_TILE_SAMPLES_PER_PIXEL], 1u), t = max(ri[RI_TILE_EDGE], 1u);
	const uint w = clamp(ri[RI_LAUNCH_ROW_PIXELS], 1u, t);
	const uint g = tilePathIndex(ri, p);
	const uint q = g / s;
	*sample_out = (int)(g - q * s);
	return (int2)((int)(q % w), (int)(q / w));
}

// Where the tile image keeps slot p's path in each plane: pixel by pixel over the whole tile
// edge, each pixel's samples together.
inline size_t tileImageIndex(__global const uint* ri, uint p)
{
	int j;
	const int2 c = tilePathPixel(ri, p, &j);
	const size_t s = max(ri[RI_TILE_SAMPLES_PER_PIXEL], 1u), t = max(ri[RI_TILE_EDGE], 1u);
	return ((size_t)c.y * t + (size_t)c.x) * s + (size_t)j;
}

// Appends path p to a queue block; false (and nothing written) when the block is not one of
// the buffer's or is full.
inline bool pushToQueue(__global uint* queues, __global uint* counts, uint block, uint num_blocks, uint p)
{
	if(block >= num_blocks)
		return false;
	const uint slot = atomic_inc(&counts[block]);
	if(slot >= MAX_PATHS)
		return false;
	queues[(size_t)block * MAX_PATHS + slot] = p;
	return true;
}

// The i-th path of a queue block, or MAX_PATHS when there is none.
inline uint queueItem(__global const uint* queues, __global const uint* counts, uint block, uint num_blocks, uint i)
{
	if(block >= num_blocks || i >= min(counts[block], MAX_PATHS))
		return MAX_PATHS;
	const uint p = queues[(size_t)block * MAX_PATHS + i];
	return p < MAX_PATHS ? p : MAX_PATHS;
}

// The layer pixel and sample row of the path in slot p.
inline int2 pathPixel(__global const uint* ri, uint p, int* sample_out)
{
	return (int2)(riInt(ri, RI_TILE_X), riInt(ri, RI_TILE_Y)) + tilePathPixel(ri, p, sample_out);
}

// The wavelength (nm) of lane l for the wavelength sample: lane l at 390 + 38.75 (l + f), f the
// sample's stratum offset, kept inside its own bin.
inline float pathWavelength(int lane, float wavelen_sample)
{
	const float f8 = 8.0f * wavelen_sample;
	const float f = f8 - floor(f8);
	const float t = 8.0f * f;
	const int row = t < 0.0f ? 0 : (t >= 7.0f ? 7 : (int)t);
	const float bin_start = 390.0f + 4.84375f * (float)(8 * lane + row);
	const float l = bin_start + 4.84375f * (t - (float)row);
	const float next = bin_start + 4.84375f;
	return l < next ? l : next - 0.00003f;
}

inline float8 pathWavelengths(float wavelen_sample)
{
	float w[8];
	for(int l = 0; l < 8; ++l)
		w[l] = pathWavelength(l, wavelen_sample);
	return vload8(0, w);
}

inline int pathBinRow(float wavelen_sample)
{
	const float f8 = 8.0f * wavelen_sample;
	return clamp((int)(8.0f * (f8 - floor(f8))), 0, 7);
}

inline float8 loadPathSpectrum(__global const float* v) { return vload8(0, v); }

// The spectral slot's sums of path p.
inline __global float* pathSpectrum(__global const uint* ri, __global float* path_spectra, int slot, uint p)
{
	return path_spectra + ((size_t)slot * pathSlots(ri) + p) * 8;
}

// The spectral slot of a light layer, clamped into the light layers' slots.
inline int layerSlot(__global const uint* ri, int layer)
{
	int layers = riInt(ri, RI_NUM_SPECTRAL_SLOTS);
	for(int k = 0; k < 8; ++k)
		if(riInt(ri, RI_LIGHTING_CHANNEL_SLOTS + k) >= 0)
			--layers;
	return clamp(layer, 0, max(layers - 1, 0));
}

// Adds value to the path's sums of the slot of a light layer.
inline void addToLayer(__global const uint* ri, __global float* path_spectra, int layer, uint p, float8 value)
{
	if(any(isnan(value)) || any(isinf(value)))
		return;
	__global float* s = pathSpectrum(ri, path_spectra, layerSlot(ri, layer), p);
	vstore8(vload8(0, s) + value, 0, s);
}

// Sample value of a dimension for path p's pixel and row, in [0, 1); dimensions beyond the
// table read its last one.
inline uint pathSampleWord(__global const uint* ri, __global const uint* qmc_samples, uint p, int dim)
{
	int j;
	const int2 px = pathPixel(ri, p, &j);
	const int d = clamp(dim, 0, QMC_DIMENSIONS - 1);
	const uint pixel = (uint)px.x + (uint)px.y * (uint)riInt(ri, RI_LAYER_WIDTH);
	return qmc_samples[(size_t)j * QMC_DIMENSIONS + d] + pixelScramble(pixel, (uint)d, ri[RI_RNG_SEED]);
}

// The words of dimensions first to first + PATH_SCATTER_SAMPLES - 1 for path p, as pathSampleWord
// gives them, with the path's pixel found once.
inline void pathScatterSampleWords(__global const uint* ri, __global const uint* qmc_samples, uint p, int first, __global uint* out)
{
	int j;
	const int2 px = pathPixel(ri, p, &j);
	const uint pixel = (uint)px.x + (uint)px.y * (uint)riInt(ri, RI_LAYER_WIDTH), seed = ri[RI_RNG_SEED];
	__global const uint* row = qmc_samples + (size_t)j * QMC_DIMENSIONS;
#if PATH_SCATTER_SAMPLES == 28
	// Sixteen words at a time: words 0-15, then 12-27 (the four in both come out the same).
	if(first >= 0 && first + PATH_SCATTER_SAMPLES <= QMC_DIMENSIONS)
	{
		const uint16 lanes = (uint16)(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
		const uint16 d0 = (uint16)((uint)first) + lanes, d1 = d0 + 12u;
		vstore16(vload16(0, row + first) + pixelScramble16(pixel, d0, seed), 0, out);
		vstore16(vload16(0, row + first + 12) + pixelScramble16(pixel, d1, seed), 0, out + 12);
		return;
	}
#endif
	for(int k = 0; k < PATH_SCATTER_SAMPLES; ++k)
	{
		const int d = clamp(first + k, 0, QMC_DIMENSIONS - 1);
		out[k] = row[d] + pixelScramble(pixel, (uint)d, seed);
	}
}

// Checked readers of the scene tables: every index taken from scene data is checked against
// its table's length in the block; where it lies outside, they give null (or false) and the
// path that needed it ends.
inline __global const GPUMeshObject* checkedMeshObject(__global const uint* ri, __global const uchar* mesh_objects, uint i)
{
	return i < ri[RI_NUM_MESH_OBJECTS] ? (__global const GPUMeshObject*)mesh_objects + i : 0;
}

inline __global const GPUTriangle* checkedTriangle(__global const uint* ri, __global const uchar* triangles, uint i)
{
	return i < ri[RI_NUM_TRIANGLES] ? (__global const GPUTriangle*)triangles + i : 0;
}

// The reference of the triangle's slot, and only when the largest record of the scene fits from
// its record's start into the material data (whose zero tail is that long): whatever a
// material's code reads of the record lies inside the buffer.
inline __global const GPUMaterialRef* checkedMaterialRef(__global const uint* ri, __global const uchar* material_refs,
	__global const GPUMeshObject* ob, __global const GPUTriangle* tri)
{
	const ulong i = (ulong)ob->first_material_ref + (ulong)(tri->material_word & 0x7FFFFFFFu);
	if(i >= (ulong)ri[RI_NUM_MATERIAL_REFS])
		return 0;
	__global const GPUMaterialRef* ref = (__global const GPUMaterialRef*)material_refs + i;
	const ulong record = (ulong)max(ri[RI_MAX_MATERIAL_RECORD_BYTES], (uint)GPU_MATERIAL_HEADER_SIZE);
	return (ulong)ref->data_offset + record <= (ulong)ri[RI_MATERIAL_DATA_BYTES] ? ref : 0;
}

// The lengths of the tables the scene walk reads.
inline uint4 sceneTableLimits(__global const uint* ri)
{
	return (uint4)(ri[RI_NUM_BVH_NODES], ri[RI_NUM_MESH_OBJECTS], ri[RI_NUM_TRIANGLES], ri[RI_NUM_TRANSFORM_KEYFRAMES]);
}

inline bool mediumInTable(__global const uint* ri, int index) { return index >= 0 && (uint)index < ri[RI_NUM_MEDIA]; }

inline __global const GPUMedium* checkedMedium(__global const uint* ri, __global const uchar* media, int index)
{
	return mediumInTable(ri, index) ? (__global const GPUMedium*)media + index : 0;
}

// Whether a shading record (three UV and three vertex-normal indices) of an object reads inside
// the UV and normal tables; smooth says whether its normals are read.
inline bool shadingRecordInTables(__global const uint* ri, __global const GPUMeshObject* ob, __global const uint* shading, bool smooth)
{
	for(int k = 0; k < 3; ++k)
	{
		if(ob->num_uv_sets > 0 && (ulong)ob->first_uv + ((ulong)shading[k] + 1) * ob->num_uv_sets > (ulong)ri[RI_NUM_UVS])
			return false;
		if(smooth && shading[3 + k] >= ri[RI_NUM_VERTEX_NORMALS])
			return false;
	}
	return true;
}

// The shading record of a triangle (six words: UV indices, then vertex-normal indices), or null
// when it or what it names lies outside the tables.
inline __global const uint* checkedShadingRecord(__global const uint* ri, __global const uchar* shading_triangles, __global const GPUMeshObject* ob,
	__global const GPUTriangle* tri)
{
	if(tri->shading_index >= ri[RI_NUM_SHADING_TRIANGLES])
		return 0;
	__global const uint* shading = (__global const uint*)(shading_triangles + (size_t)tri->shading_index * 24);
	return shadingRecordInTables(ri, ob, shading, (tri->material_word & 0x80000000u) != 0) ? shading : 0;
}

// Whether next-event estimation can read the emission of a light's material: not when it is
// shader code (only the material's own kernels run it), nor, from a scattering point in a medium
// (whose kernel reads no textures), when it is a texture. Such lights are left to hits.
inline bool lightSampleReadsEmission(__global const uchar* material_data, __global const GPUMaterialRef* ref, bool in_medium)
{
	return ref->emission_kernel < 0 && !(in_medium && materialRecordHeader(material_data, ref)->emission_texture_unit >= 0);
}

// Whether an object's emitter range lies inside the emitter triangle table.
inline bool emitterRangeInTable(__global const uint* ri, __global const GPUMeshObject* ob)
{
	return ob->first_emitter_triangle <= ob->end_emitter_triangle && ob->end_emitter_triangle <= ri[RI_NUM_EMITTER_TRIANGLE_CDF];
}

// The path's medium stack. The medium a path is in: the last of its stack.
inline int pathMedium(__global const PathState* ps)
{
	const int n = clamp((int)ps->num_media, 1, PATH_MAX_MEDIA);
	return (int)ps->media[n - 1];
}

inline bool pathInMedium(__global const PathState* ps, int index)
{
	const int n = clamp((int)ps->num_media, 1, PATH_MAX_MEDIA);
	for(int k = 0; k < n; ++k)
		if((int)ps->media[k] == index)
			return true;
	return false;
}

// A medium's precedence (the lowest for an index outside the table).
inline int mediumPrecedence(__global const uint* ri, __global const uchar* media, int index)
{
	__global const GPUMedium* m = checkedMedium(ri, media, index);
	return m ? m->precedence : INT_MIN;
}

// The stack of one medium, or of the outer and the inner one (a non-vacuum outer one).
inline void setPathMedia(__global PathState* ps, int outer, int inner)
{
	ps->media[0] = (ushort)(outer > 0 && inner > 0 ? outer : inner);
	ps->media[1] = (ushort)inner;
	ps->num_media = outer > 0 && inner > 0 ? 2 : 1;
}

// Enters a medium: after every entry of its precedence or a lower one. False (unchanged) when
// the stack is full or the index is not a 16-bit one.
inline bool pushPathMedium(__global const uint* ri, __global const uchar* media, __global PathState* ps, int index)
{
	const int n = clamp((int)ps->num_media, 1, PATH_MAX_MEDIA);
	if(n >= PATH_MAX_MEDIA || index < 0 || index > 0xFFFF)
		return false;
	const int p = mediumPrecedence(ri, media, index);
	int i = 0;
	while(i < n && mediumPrecedence(ri, media, ps->media[i]) <= p)
		++i;
	for(int j = n; j > i; --j)
		ps->media[j] = ps->media[j - 1];
	ps->media[i] = (ushort)index;
	ps->num_media = (uchar)(n + 1);
	return true;
}

// Leaves a medium: its (first) entry goes; a stack left empty holds the vacuum. False when the
// path was not in it.
inline bool removePathMedium(__global PathState* ps, int index)
{
	const int n = clamp((int)ps->num_media, 1, PATH_MAX_MEDIA);
	for(int i = 0; i < n; ++i)
		if((int)ps->media[i] == index)
		{
			for(int j = i + 1; j < n; ++j)
				ps->media[j - 1] = ps->media[j];
			if(n == 1)
				ps->media[0] = 0;
			ps->num_media = (uchar)max(n - 1, 1);
			return true;
		}
	return false;
}

// The medium the path would be in after leaving `index` (the last other entry of its stack), or
// -1 when there is none (the vacuum beyond).
inline int pathMediumBeyond(__global const PathState* ps, int index)
{
	const int n = clamp((int)ps->num_media, 1, PATH_MAX_MEDIA);
	bool skipped = false;
	for(int k = n - 1; k >= 0; --k)
	{
		if(!skipped && (int)ps->media[k] == index)
		{
			skipped = true;
			continue;
		}
		return (int)ps->media[k];
	}
	return -1;
}

// The shadow ray crosses medium index first (a medium beyond the short index crosses as vacuum).
inline void setShadowMedium(__global PathState* ps, int index)
{
	ps->shadow_medium = (index >= 0 && index < (int)NO_SHADOW_MEDIUM) ? (ushort)index : (ushort)NO_SHADOW_MEDIUM;
}

// Each lane of a value weighed by the transmittance of a medium over a distance (its absorption
// and scattering).
inline float8 mediumTransmittance(__global const GPUMedium* medium, float wavelen_sample, float dist)
{
	float v[8];
	for(int l = 0; l < 8; ++l)
	{
		const float w = pathWavelength(l, wavelen_sample);
		const float sigma_t = mediumAbsorption(medium, w) + ((medium->flags & GPU_MEDIUM_SCATTERS) ? mediumScattering(medium, w) : 0.0f);
		v[l] = sigma_t > 0.0f ? exp(-sigma_t * dist) : 1.0f;
	}
	return vload8(0, v);
}

// Ends a path; one whose shadow ray still waits goes on to the ray tracer once more for it.
inline void endPath(__global PathState* ps)
{
	if(ps->flags & PATH_FLAG_SHADOW)
	{
		ps->flags |= PATH_FLAG_END;
		ps->state = PATH_TRACE;
	}
	else
		ps->state = PATH_DEAD;
}

// Emitting objects that light selection may pick: the light references the tables hold.
inline uint numSceneLights(__global const uint* ri)
{
	return min((uint)max(riInt(ri, RI_NUM_LIGHT_REFS), 0), ri[RI_NUM_LIGHT_TABLE_ENTRIES]);
}

// Light selection of next-event estimation: the environment with this probability (half of the
// samples when there are emitting objects too), else an emitting object by the light tables.
inline float envSelectionProbability(__global const uint* ri)
{
	if(riInt(ri, RI_ENV_KIND) < 0)
		return 0.0f;
	return numSceneLights(ri) > 0 ? 0.5f : 1.0f;
}

// An emitting object (its meshObjects index) and one of its triangles (absolute index, and its
// tree position in the mesh) by the light tables; false when the tables name a record outside
// their buffers.
inline bool pickSceneLight(__global const uint* ri, __global const uint* light_object_cdf, __global const uint* light_refs,
	__global const uchar* mesh_objects, __global const uint* emitter_triangle_cdf, uint u_object, uint u_triangle, uint* object_out,
	uint* triangle_out, uint* position_out)
{
	const uint num_lights = numSceneLights(ri);
	if(num_lights == 0)
		return false;
	const uint object = light_refs[pickFromFixedPointCDF(light_object_cdf, 0, num_lights, u_object)];
	__global const GPUMeshObject* ob = checkedMeshObject(ri, mesh_objects, object);
	if(!ob || !emitterRangeInTable(ri, ob) || ob->end_emitter_triangle == ob->first_emitter_triangle)
		return false;
	const uint first = ob->first_emitter_triangle;
	const uint j = pickFromFixedPointCDF(emitter_triangle_cdf, first, ob->end_emitter_triangle, u_triangle) - first;
	const ulong triangle = (ulong)ob->first_triangle + j;
	if(triangle >= (ulong)ri[RI_NUM_TRIANGLES])
		return false;
	*object_out = object;
	*triangle_out = (uint)triangle;
	*position_out = j;
	return true;
}

// An object's pose at the path's time: the rows of its object-to-world transform (x, y, z,
// translation) and of the inverse of its 3 x 3 part. Static objects read their stored matrices,
// moving ones their keyframes.
typedef struct
{
	float4 to_world[3];
	float3 to_object[3];
	bool identity;
} ObjectPose;

// The pose of ob at a time; false when its keyframes lie outside the table.
inline bool objectPoseAtTime(__global const uint* ri, __global const GPUMeshObject* ob, __global const uchar* transform_keyframes, float time,
	ObjectPose* pose)
{
	pose->identity = ob->is_identity != 0 && ob->num_keyframes == 0;
	if(ob->num_keyframes == 0)
	{
		__global const float* w = ob->world_to_object; // row by row
		__global const float* o = ob->object_to_world; // column by column
		for(int r = 0; r < 3; ++r)
		{
			pose->to_world[r] = (float4)(o[r], o[4 + r], o[8 + r], o[12 + r]);
			pose->to_object[r] = (float3)(w[4 * r], w[4 * r + 1], w[4 * r + 2]);
		}
		return true;
	}
	if((ulong)ob->first_keyframe + (ulong)ob->num_keyframes > (ulong)ri[RI_NUM_TRANSFORM_KEYFRAMES])
		return false;
	float4 q;
	float3 t;
	float m[9];
	keyframePoseAtTime((__global const GPUTransformKeyframe*)transform_keyframes + ob->first_keyframe, ob->num_keyframes, time, &q, &t, m);
	// R S by columns: R applied to the stretch's columns; the inverse S^-1 R^-1 by rows.
	const float3 c0 = (float3)(m[0], m[1], m[2]), c1 = (float3)(m[3], m[4], m[5]), c2 = (float3)(m[6], m[7], m[8]);
	const float3 a0 = rotateByQuat(q, c0), a1 = rotateByQuat(q, c1), a2 = rotateByQuat(q, c2);
	pose->to_world[0] = (float4)(a0.x, a1.x, a2.x, t.x);
	pose->to_world[1] = (float4)(a0.y, a1.y, a2.y, t.y);
	pose->to_world[2] = (float4)(a0.z, a1.z, a2.z, t.z);
	// Rows of (R S)^-1 = rows of adj(R S) / det: cross products of its columns.
	const float inv_det = 1.0f / dot(a0, cross(a1, a2));
	pose->to_object[0] = cross(a1, a2) * inv_det;
	pose->to_object[1] = cross(a2, a0) * inv_det;
	pose->to_object[2] = cross(a0, a1) * inv_det;
	return true;
}

// An object-space normal in world space (through the transpose of world-to-object), a vector
// and a point.
inline float3 objectNormalToWorld(const ObjectPose* pose, float3 n)
{
	if(pose->identity)
		return n;
	return pose->to_object[0] * n.x + pose->to_object[1] * n.y + pose->to_object[2] * n.z;
}

inline float3 objectVectorToWorld(const ObjectPose* pose, float3 v)
{
	if(pose->identity)
		return v;
	return (float3)(dot(pose->to_world[0].xyz, v), dot(pose->to_world[1].xyz, v), dot(pose->to_world[2].xyz, v));
}

inline float3 objectPointToWorld(const ObjectPose* pose, float3 p)
{
	if(pose->identity)
		return p;
	return objectVectorToWorld(pose, p) + (float3)(pose->to_world[0].w, pose->to_world[1].w, pose->to_world[2].w);
}

inline float3 triangleEdge1(__global const GPUTriangle* tri) { return (float3)(tri->e1[0], tri->e1[1], tri->e1[2]); }
inline float3 triangleEdge2(__global const GPUTriangle* tri) { return (float3)(tri->e2[0], tri->e2[1], tri->e2[2]); }

// The triangle's world-space area.
inline float triangleWorldArea(const ObjectPose* pose, __global const GPUTriangle* tri)
{
	return 0.5f * length(cross(objectVectorToWorld(pose, triangleEdge1(tri)), objectVectorToWorld(pose, triangleEdge2(tri))));
}

// A point of an emitting triangle for two uniform numbers (uniform over its area) in world space,
// and its barycentric coordinates along the two edges.
inline float3 emitterTrianglePoint(const ObjectPose* pose, __global const GPUTriangle* tri, float2 u, float2* bary_out)
{
	const float su = sqrt(u.x);
	const float bu = 1.0f - su, bv = u.y * su;
	*bary_out = (float2)(bu, bv);
	return objectPointToWorld(pose, (float3)(tri->v0[0], tri->v0[1], tri->v0[2]) + triangleEdge1(tri) * bu + triangleEdge2(tri) * bv);
}

// Share of the object's emitter table of its triangle at tree position j (0 outside the table).
inline float emitterTriangleProbability(__global const uint* emitter_triangle_cdf, __global const GPUMeshObject* ob, uint j)
{
	const uint first = ob->first_emitter_triangle, end = ob->end_emitter_triangle;
	if(j >= end - first || end <= first)
		return 0.0f;
	const uint hi = emitter_triangle_cdf[first + j], lo = j > 0 ? emitter_triangle_cdf[first + j - 1] : 0u;
	return (float)(hi - lo) * 2.3283064e-10f;
}

// Density (solid angle) with which next-event estimation picks the point of emitting triangle
// tri seen at distance dist along a direction whose cosine with its normal is cos_light.
inline float emitterLightPdf(__global const uint* ri, __global const uint* emitter_triangle_cdf, __global const GPUMeshObject* ob,
	const ObjectPose* pose, __global const GPUTriangle* tri, uint j, float dist, float cos_light)
{
	if(!emitterRangeInTable(ri, ob))
		return 0.0f;
	const float area = triangleWorldArea(pose, tri);
	return (1.0f - envSelectionProbability(ri)) * ob->emitter_probability * emitterTriangleProbability(emitter_triangle_cdf, ob, j) / area * dist *
		dist / cos_light;
}

// The tangent of the frame about unit normal n that the CPU's lights and environment build.
inline float3 envFrameTangent(float3 n)
{
	if(fabs(n.x) > fabs(n.y))
		return (float3)(-n.z, 0.0f, n.x) * rsqrt(n.x * n.x + n.z * n.z);
	return (float3)(0.0f, n.z, -n.y) * rsqrt(n.y * n.y + n.z * n.z);
}

// What the slot's IES profile makes of its light towards to_viewer (world, unit): the profile's
// intensity over the cosine to the triangle's normal (so that the light's power follows the
// profile), 1 without a profile. The profile's frame is built about the object-space normal and
// carried into the world, so that it turns with the object.
inline float iesEmissionFactor(__global const float* ies_data, __global const GPUMaterialRef* ref, const ObjectPose* pose,
	__global const GPUTriangle* tri, float3 to_viewer)
{
	if(ref->ies_offset < 0)
		return 1.0f;
	const float3 n_os = normalize(cross(triangleEdge1(tri), triangleEdge2(tri)));
	const float3 n = normalize(objectNormalToWorld(pose, n_os));
	float3 t = objectVectorToWorld(pose, envFrameTangent(n_os));
	t -= n * dot(t, n);
	const float t2 = dot(t, t);
	t = t2 > 0.0f && isfinite(t2) ? t * rsqrt(t2) : envFrameTangent(n);
	const float3 b = cross(t, n);
	const float c = dot(to_viewer, n);
	if(c == 0.0f)
		return 0.0f;
	float phi = atan2(dot(to_viewer, b), dot(to_viewer, t));
	if(phi < 0.0f)
		phi += 6.2831855f;
	return materialRefIESSample(ies_data, ref, acos(clamp(c, -1.0f, 1.0f)), phi) / fabs(c);
}

// Radiance the triangle's material emits towards to_viewer (world, unit) at the path's
// wavelengths, shaped by the slot's IES profile, and its light layer; zero on the side it does
// not emit from.
inline float8 emittedRadiance(__global const uint* ri, __global const uchar* material_refs, __global const uchar* material_data,
	__global const float* ies_data, __global const GPUMeshObject* ob, const ObjectPose* pose, __global const GPUTriangle* tri, float3 to_viewer,
	float wavelen_sample, int* layer_out)
{
	__global const GPUMaterialRef* ref = checkedMaterialRef(ri, material_refs, ob, tri);
	*layer_out = 0;
	if(!ref || materialRefEndsPath(ref))
		return (float8)(0.0f);
	__global const GPUMaterialHeader* header = materialRecordHeader(material_data, ref);
	if(!header->emits)
		return (float8)(0.0f);
	const float3 n = objectNormalToWorld(pose, cross(triangleEdge1(tri), triangleEdge2(tri)));
	if(!(dot(n, to_viewer) > 0.0f) && !header->backface_emit)
		return (float8)(0.0f);
	*layer_out = header->layer_index;
	float e[8];
	for(int l = 0; l < 8; ++l)
		e[l] = materialHeaderEmission(header, ref, pathWavelength(l, wavelen_sample));
	return vload8(0, e) * iesEmissionFactor(ies_data, ref, pose, tri, to_viewer);
}

// The colour of an id, as the renderer hashes it: Wang hashes of id + 10000, 20000 and 30000
// scaled by 2^-32, raised to 2.2.
inline uint idWangHash(uint k)
{
	k = (k ^ 61u) ^ (k >> 16);
	k *= 9u;
	k ^= k >> 4;
	k *= 668265261u;
	return k ^ (k >> 15);
}

inline float3 hashedIDColour(uint id)
{
	const float3 x = (float3)((float)idWangHash(id + 10000u), (float)idWangHash(id + 20000u), (float)idWangHash(id + 30000u)) * 2.3283063e-10f;
	return clamp(pow(x, (float3)(2.2f)), 0.0f, 1.0f);
}

// The first-hit record of a camera path: nothing seen yet (a normalised depth reads 1 then, as
// for a ray that leaves the scene).
inline void clearAuxPathState(__global const uint* ri, __global uchar* path_states, uint p)
{
	if(!pathAuxPlaneOn(ri))
		return;
	__global AuxPathState* a = auxPathState(ri, path_states, p);
	for(int k = 0; k < 3; ++k)
		a->normal[k] = a->pre_bump_normal[k] = a->position[k] = a->material_id[k] = a->object_id[k] = a->albedo[k] = 0.0f;
	a->depth = riInt(ri, RI_NORMALISE_DEPTH) ? 1.0f : 0.0f;
	a->material_mask = -1;
	a->object_mask = -1;
}

// The auxiliary channels of the path in slot p into the tile image (n paths per plane, the
// path's at index i).
inline void splatAuxChannels(__global const uint* ri, __global uchar* path_states, uint p, size_t n, size_t i, __global float* tile_image)
{
	if(!pathAuxPlaneOn(ri))
		return;
	__global const AuxPathState* a = auxPathState(ri, path_states, p);
	const int num_channels = riInt(ri, RI_CHANNEL_COUNT);
	const bool zero_one = riInt(ri, RI_MAP_NORMALS_TO_ZERO_ONE) != 0;
	const int offsets[6] = { riInt(ri, RI_NORMALS_OFFSET), riInt(ri, RI_PRE_BUMP_NORMALS_OFFSET), riInt(ri, RI_POSITION_OFFSET),
		riInt(ri, RI_MATERIAL_ID_OFFSET), riInt(ri, RI_OBJECT_ID_OFFSET), riInt(ri, RI_ALBEDO_OFFSET) };
	for(int c = 0; c < 6; ++c)
	{
		const int o = offsets[c];
		if(o < 0 || o + 3 > num_channels)
			continue;
		__global const float* v = c == 0 ? a->normal : c == 1 ? a->pre_bump_normal : c == 2 ? a->position : c == 3 ? a->material_id :
			c == 4 ? a->object_id : a->albedo;
		// A mapped normal of a path that saw nothing stays 0.
		const bool mapped = zero_one && c < 2 && (v[0] != 0.0f || v[1] != 0.0f || v[2] != 0.0f);
		for(int k = 0; k < 3; ++k)
			tile_image[(size_t)(o + k) * n + i] = mapped ? v[k] * 0.5f + 0.5f : v[k];
	}
	const int depth = riInt(ri, RI_DEPTH_OFFSET);
	if(depth >= 0 && depth < num_channels)
		tile_image[(size_t)depth * n + i] = a->depth;
	const int first_mask = riInt(ri, RI_MASK_OFFSET), num_masks = riInt(ri, RI_NUM_MASKS);
	const int material_masks = riInt(ri, RI_NUM_MATERIAL_MASKS), object_masks = riInt(ri, RI_NUM_OBJECT_MASKS);
	for(int m = 0; m < num_masks && first_mask + m < num_channels && first_mask >= 0; ++m)
	{
		const bool on = m < material_masks ? a->material_mask == m : (m - material_masks < object_masks && a->object_mask == m - material_masks);
		tile_image[(size_t)(first_mask + m) * n + i] = on ? 1.0f : 0.0f;
	}
}

// The lighting channel of light found after `scatters` scatters: emission seen from the camera,
// direct light after one, indirect after more.
inline int lightingSumOfBounce(int scatters)
{
	return scatters == 0 ? SUM_EMISSION : scatters == 1 ? SUM_DIRECT : SUM_INDIRECT;
}

// Adds light to the path's sums of its light layer and, with lighting channels, to the channel
// of the path's class (set by its first scatter) or else of the light's kind; a shadow ray's light
// goes to the channel chosen when it was sent (by_class false).
inline void routeLight(__global const uint* ri, __global uchar* path_states, __global float* path_spectra, int layer, uint p, float8 value,
	int kind_sum, bool by_class)
{
	if(any(isnan(value)) || any(isinf(value)))
		return;
	addToLayer(ri, path_spectra, layer, p, value);
	if(!pathLightingPlaneOn(ri))
		return;
	const int c = by_class ? lightingPathState(ri, path_states, p)->lighting_class : 0;
	const int sum = clamp(c != 0 ? c : kind_sum, 0, 7);
	const int slot = riInt(ri, RI_LIGHTING_CHANNEL_SLOTS + sum);
	if(slot < 0 || slot >= riInt(ri, RI_NUM_SPECTRAL_SLOTS))
		return;
	__global float* s = pathSpectrum(ri, path_spectra, slot, p);
	vstore8(vload8(0, s) + value, 0, s);
}

// A shadow ray of next-event estimation for the ray tracer's next step: from origin along dir,
// short of the light at dist, crossing the path's medium, carrying value into the light's layer
// (and, with lighting channels, into the channel of the path's class or of the light's kind).
inline void sendShadowRay(__global const uint* ri, __global uchar* path_states, uint p, __global PathState* ps, float3 origin, float3 dir, float dist,
	int layer, float8 value)
{
	vstore3(origin, 0, ps->shadow_origin);
	vstore3(dir, 0, ps->shadow_dir);
	ps->shadow_dist = dist * (1.0f - 1.0e-4f); // short of the light's own surface
	ps->shadow_layer = layer;
	vstore8(value, 0, ps->shadow_value);
	setShadowMedium(ps, pathMedium(ps));
	ps->flags |= PATH_FLAG_SHADOW;
	if(pathLightingPlaneOn(ri))
	{
		__global LightingPathState* ls = lightingPathState(ri, path_states, p);
		ls->shadow_sum = ls->lighting_class != 0 ? ls->lighting_class : (ps->bounce == 0 ? SUM_DIRECT : SUM_INDIRECT);
	}
}

// The power-heuristic weight of light that a path's ray found against next-event estimation,
// which picks the same direction with density light_pdf where the ray's own was prev_pdf; 1 for
// light that no light sample could have found (whole: after a delta scatter, or an emitter light
// samples leave to hits). Test builds may count light only one way (GPU_TEST_LIGHT_SAMPLES_ONLY,
// GPU_TEST_HITS_ONLY, set in front of the program).
inline float hitLightWeight(float light_pdf, float prev_pdf, bool whole)
{
	float w = 1.0f;
	if(!whole)
	{
		const float ratio = light_pdf / prev_pdf;
		w = 1.0f / (ratio * ratio + 1.0f);
		if(isnan(w) || isinf(w))
			w = 1.0f;
#if GPU_TEST_LIGHT_SAMPLES_ONLY
		w = 0.0f;
#endif
	}
#if GPU_TEST_HITS_ONLY
	w = 1.0f;
#endif
	return w;
}
