// The path-state record of the path tracer's kernels, one per path slot of a launch, and the
// queues that route paths between the kernels. Needs the render-information words.
//
// pathStatesBuffer holds MAX_PATHS records of 288 bytes; when auxiliary channels are on, a
// plane of MAX_PATHS 84-byte auxiliary records follows, and when lighting channels are on, a
// plane of 12-byte records after that. The host sizes the buffer at least as large as the
// render-information words below ask for.
//
// Queues: materialQueuesBuffer holds one block of MAX_PATHS path indices per queue and
// materialQueueCountsBuffer one count per block (word 394 of the block says how many). Block 0
// is the ray-trace queue that the compaction fills, block 1 is spare, and the queue of material
// kernel k (the index the host passes each material kernel) is block k + 2.

#define MAX_PATHS 1048576u
#define PATH_STATE_BYTES 288
#define AUX_PATH_STATE_BYTES 84
#define LIGHTING_PATH_STATE_BYTES 12
#define RAY_TRACE_QUEUE 0u
#define FIRST_MATERIAL_QUEUE_BLOCK 2u
#define PATH_SCATTER_SAMPLES 28
// Dimensions of the sample table: the pixel position (0, 1), the time (2), the wavelength (3),
// the lens (4, 5), then 28 per bounce.
#define CAMERA_SAMPLE_DIMS 6

// Where a path is.
#define PATH_DEAD -1         // ended: nothing more to add
#define PATH_TRACE -2        // its ray waits to be traced
#define PATH_ESCAPED -3      // its ray left the scene: the environment adds its radiance
// 0 and above: waits in the queue of that material kernel.

// Flags.
#define PATH_FLAG_SCATTERED 1u   // the camera ray hit a surface (the foreground alpha)
#define PATH_FLAG_DELTA 2u       // the last scatter was a delta one (or the camera's): hits count whole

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
	int media[2];            // the innermost media, last first
	short num_media;
	short hit_entering;      // the ray meets the front of the hit surface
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
	int channel_slot;        // the lighting channel the path's light goes to, -1 none
	int first_scatter;
	float reserved;
} LightingPathState;

inline __global PathState* pathState(__global uchar* path_states, uint p)
{
	return (__global PathState*)(path_states + (size_t)p * PATH_STATE_BYTES);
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

inline __global AuxPathState* auxPathState(__global uchar* path_states, uint p)
{
	return (__global AuxPathState*)(path_states + (size_t)MAX_PATHS * PATH_STATE_BYTES + (size_t)p * AUX_PATH_STATE_BYTES);
}

inline __global LightingPathState* lightingPathState(__global const uint* ri, __global uchar* path_states, uint p)
{
	const size_t plane = (size_t)MAX_PATHS * (PATH_STATE_BYTES + (pathAuxPlaneOn(ri) ? AUX_PATH_STATE_BYTES : 0));
	return (__global LightingPathState*)(path_states + plane + (size_t)p * LIGHTING_PATH_STATE_BYTES);
}

// Number of queue blocks; every queue number a kernel derives is checked against it.
inline uint numQueueBlocks(__global const uint* ri) { return ri[RI_NUM_QUEUE_BLOCKS]; }

// Paths of the tile pass: samples per pixel x tile edge^2, never beyond the path slots.
inline uint tilePathCount(__global const uint* ri)
{
	const uint s = ri[RI_TILE_SAMPLES_PER_PIXEL], t = ri[RI_TILE_EDGE];
	const ulong n = (ulong)s * (ulong)t * (ulong)t;
	return n > MAX_PATHS ? MAX_PATHS : (uint)n;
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

// The layer pixel and sample row of path p of the tile.
inline int2 pathPixel(__global const uint* ri, uint p, int* sample_out)
{
	const uint s = max(ri[RI_TILE_SAMPLES_PER_PIXEL], 1u), t = max(ri[RI_TILE_EDGE], 1u);
	const uint q = p / s;
	*sample_out = (int)(p - q * s);
	return (int2)(riInt(ri, RI_TILE_X) + (int)(q % t), riInt(ri, RI_TILE_Y) + (int)(q / t));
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
inline __global float* pathSpectrum(__global float* path_spectra, int slot, uint p)
{
	return path_spectra + ((size_t)slot * MAX_PATHS + p) * 8;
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
	__global float* s = pathSpectrum(path_spectra, layerSlot(ri, layer), p);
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
