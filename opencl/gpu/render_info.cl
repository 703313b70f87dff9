// The render-information block as the kernels read it (480 words; the host writes it in
// GPURenderInfo.cpp under the same word numbers), and the placing of a tile's samples, which the
// camera kernel and the tile filter must agree on.
//
// Words whose contents are this renderer's own choice:
// - thin lens: 16-19 the lens centre (the lens-shift point), 20-23 the sensor centre (0, -d, 0, 1),
//   31 1 / (base sensor width x base sensor height) (the image's part of the sensor), 33-34 the
//   shifts up and right, 44-47 the radial vignetting table (1 / mean lens weight at sensor radii
//   0, R/3, 2R/3, R), 48-63 the 4 x 4 vignetting table over (u, v) (u along a row of four), 64 R,
//   65 the aperture's transmission normalisation, 66 which of the two tables holds (1 radial);
// - orthographic: 16-19 its view centre (0, 0, 0, 1), 31 as for the thin lens;
// - 41-43 the splat filter (kind and two parameters), free in the table;
// - 69-71: 69 1 when lens samples fill the disk of radius word 71 about the aperture's centre
//   (the circular and generated apertures, and an image aperture whose opening fits that disk),
//   0 for the whole unit square; 70 1 when the transmission is read from the aperture image;
// - 72-263: the renderer's 64-bin colour-matching table in plain bin order, bin c covering
//   390 + 4.84375 c to 390 + 4.84375 (c + 1) nm (4.84375 = 310 / 64);
// - 375 the settings' normalise_depth_channel flag; 394 the number of path-queue blocks (the
//   scene builder's material kernel count), which bounds every queue number a kernel derives.

#define RI_CAMERA_TO_WORLD 0 // 16 floats, row by row
#define RI_LENS_CENTRE 16 // thin lens: (shift right, 0, shift up, 1); orthographic: its view centre
#define RI_SENSOR_CENTRE 20 // thin lens: (0, -d, 0, 1)
#define RI_SENSOR_WIDTH 24 // with the layer's margin
#define RI_SENSOR_TO_LENS_DIST 25
#define RI_SENSOR_HEIGHT 26
#define RI_EXPOSURE_DURATION 27
#define RI_LENS_DIAMETER 28
#define RI_LENS_RADIUS 29
#define RI_FOCUS_OVER_SENSOR_DIST 30
#define RI_INV_IMAGE_SENSOR_AREA 31
#define RI_LENS_DIAMETER_SQUARED 32
#define RI_LENS_SHIFT_UP 33
#define RI_LENS_SHIFT_RIGHT 34
#define RI_FOCUS_DISTANCE 35
#define RI_VIGNETTING 36
#define RI_CAMERA_KIND 37
#define RI_LAYER_WIDTH_F 38
#define RI_LAYER_HEIGHT_F 39
#define RI_LAYER_MARGIN_F 40 // layer pixels
#define RI_FILTER_KIND 41
#define RI_FILTER_PARAM0 42
#define RI_FILTER_PARAM1 43
#define RI_RADIAL_VIGNETTING_TABLE 44 // 4 floats over the sensor radius [0, R]
#define RI_VIGNETTING_TABLE_2D 48 // 16 floats: 4 x 4 over (u, v), row v by row
#define RI_MAX_SENSOR_RADIUS 64
#define RI_TRANSMISSION_NORM 65
#define RI_RADIAL_VIGNETTING 66
#define RI_FIRST_CAMERA_KEYFRAME 67
#define RI_NUM_CAMERA_KEYFRAMES 68
#define RI_APERTURE_DISK 69
#define RI_APERTURE_IMAGE 70
#define RI_APERTURE_RADIUS 71
#define RI_COLOUR_MATCHING 72 // 64 (X, Y, Z) triples by bin
#define RI_CAMERA_MEDIUM 264
#define RI_CAMERA_OUTER_MEDIUM 265
#define RI_LAYER_WIDTH 266
#define RI_LAYER_HEIGHT 267
#define RI_RNG_SEED 268
#define RI_TILE_X 269
#define RI_TILE_Y 270
#define RI_TILE_SAMPLES_PER_PIXEL 271
#define RI_TILE_EDGE 272
#define RI_NUM_LIGHT_REFS 273
#define RI_NUM_SPECTRAL_SLOTS 274
#define RI_ENV_LAYER_0 275
#define RI_ENV_LAYER_1 276
#define RI_ENV_KIND 277
#define RI_ENV_SECTION_LOW 278 // environment words 0-86
#define RI_ENV_SECTION_HIGH 365 // environment words 90-98
#define RI_RENDER_FOREGROUND_ALPHA 374
#define RI_NORMALISE_DEPTH 375
#define RI_SCENE_EXTENT 376
#define RI_CAPTURE_DIRECT_SUN_ILLUM 377
#define RI_CHANNEL_COUNT 378
#define RI_NUM_AUX3_CHANNELS 379
#define RI_NUM_AUX1_CHANNELS 380
#define RI_NORMALS_OFFSET 381
#define RI_PRE_BUMP_NORMALS_OFFSET 382
#define RI_POSITION_OFFSET 383
#define RI_MATERIAL_ID_OFFSET 384
#define RI_OBJECT_ID_OFFSET 385
#define RI_ALBEDO_OFFSET 386
#define RI_DEPTH_OFFSET 387
#define RI_TRACE_THROUGH_TRANS_MATS 388
#define RI_MAP_NORMALS_TO_ZERO_ONE 389
#define RI_MASK_OFFSET 390
#define RI_NUM_MASKS 391
#define RI_NUM_MATERIAL_MASKS 392
#define RI_NUM_OBJECT_MASKS 393
#define RI_NUM_QUEUE_BLOCKS 394 // the path queues' blocks
#define RI_LIGHTING_CHANNEL_SLOTS 395 // 8 ints
#define RI_NUM_SECTION_PLANES 403
#define RI_SECTION_PLANES 404 // 8 x (normal, offset)
// The lengths of the scene tables in the buffers (records, or bytes), against which every index
// taken from scene data is checked.
#define RI_NUM_MESH_OBJECTS 436
#define RI_NUM_TRIANGLES 437
#define RI_NUM_SHADING_TRIANGLES 438
#define RI_NUM_MATERIAL_REFS 439
#define RI_MATERIAL_DATA_BYTES 440
#define RI_NUM_MEDIA 441
#define RI_NUM_UVS 442
#define RI_NUM_VERTEX_NORMALS 443
#define RI_NUM_EMITTER_TRIANGLE_CDF 444
#define RI_NUM_LIGHT_TABLE_ENTRIES 445
#define RI_NUM_TRANSFORM_KEYFRAMES 446
#define RI_NUM_TEXTURE_UNITS 447
#define RI_NUM_LIGHT_MAP_TEXELS 448
#define RI_NUM_LIGHT_MAP_POSITIONS 449
#define RI_NUM_BVH_NODES 450
// The largest material record in bytes: the material data ends in as many zero bytes, and a
// material reference counts only when so many bytes from its record's start lie in the buffer.
#define RI_MAX_MATERIAL_RECORD_BYTES 451
#define RI_SHADER_CONSTANTS 452 // the table of shader code's hit queries (SHADER_CONSTS_* words)
// In that table, for the texture readers: the texture units and the bytes of texture data.
#define RI_SHADER_NUM_TEXTURE_UNITS 473
#define RI_SHADER_TEXTURE_DATA_BYTES 474
// The bounces of the tile's launches when the material kernels trace their paths' next rays
// themselves (fused bounces, see the path state); 0 when the ray-tracing kernel traces every ray.
#define RI_FUSED_BOUNCES 475
// The path tracer's launches: its path slots (0 names MAX_PATHS), and the tile's paths a launch
// runs: the first, how many, and the pixels of a tile row that lie in the layer.
#define RI_PATH_SLOTS 476
#define RI_LAUNCH_FIRST_PATH 477
#define RI_LAUNCH_PATH_COUNT 478
#define RI_LAUNCH_ROW_PIXELS 479
#define RI_NUM_WORDS 480

#define RI_FILTER_BOX 0
#define RI_FILTER_FAST_BOX 1
#define RI_FILTER_RADIAL 2
#define RI_FILTER_MN_CUBIC 3

inline float riFloat(__global const uint* ri, int word) { return as_float(ri[word]); }
inline int riInt(__global const uint* ri, int word) { return as_int(ri[word]); }

// The colour-matching weights (X, Y, Z) of a wavelength in nm: its bin of 4.84375 nm in
// 390-700 nm, clamped to the first and last bins.
inline float3 riColourMatching(__global const uint* ri, float wavelength)
{
	const float x = (wavelength - 390.0f) * 0.20645161f;
	const int bin = !(x > 0.0f) ? 0 : (x >= 63.0f ? 63 : (int)x);
	const int w = RI_COLOUR_MATCHING + 3 * bin;
	return (float3)(riFloat(ri, w), riFloat(ri, w + 1), riFloat(ri, w + 2));
}


// Samples of a tile. The sample table (qmcSamplesBuffer) holds, for each sample j of a pixel in
// the pass (row j, j < samples per pixel), 21,200 dimensions as unsigned 32-bit words. A path's
// index in the tile is (row in tile x tile edge + column in tile) x samples per pixel + j, and
// the tile image keeps one plane per channel: float k of path p at k x (samples per pixel x
// tile edge^2) + p. Every pixel turns the table's words by its own scramble (added modulo 2^32,
// a toroidal shift that keeps the table's stratification), so that neighbouring pixels do not
// repeat one pattern; dimensions 0 and 1 are the sample's place in its pixel.
#define QMC_DIMENSIONS 21200

// A word of [0, 2^32) as a float in [0, 1): its top 24 bits, exactly.
inline float wordToUnit(uint w) { return (float)(w >> 8) * (1.0f / 16777216.0f); }

// The scramble of dimension dim for a layer pixel (index x + y x layer width) and the seed, for
// one dimension (uint) or several at once (uint16: a CPU device's vector units take them together).
#define PIXEL_SCRAMBLE(type, pixel_index, dim, seed) \
	type h = (type)((pixel_index) * 0x9E3779B9u) ^ ((dim) + 1u) * 0x85EBCA6Bu ^ (type)((seed) * 0xC2B2AE35u); \
	h ^= h >> 16; \
	h *= 0x7FEB352Du; \
	h ^= h >> 15; \
	h *= 0x846CA68Bu; \
	h ^= h >> 16; \
	return h;

inline uint pixelScramble(uint pixel_index, uint dim, uint seed) { PIXEL_SCRAMBLE(uint, pixel_index, dim, seed) }
inline uint16 pixelScramble16(uint pixel_index, uint16 dim, uint seed) { PIXEL_SCRAMBLE(uint16, pixel_index, dim, seed) }

// The scrambles of dimensions 0 and 1 of layer pixel (x, y): what turns the table's words of a
// sample's place in the pixel.
inline uint2 tileSampleScrambles(int x, int y, int layer_width, uint seed)
{
	const uint pixel = (uint)x + (uint)y * (uint)layer_width;
	return (uint2)(pixelScramble(pixel, 0u, seed), pixelScramble(pixel, 1u, seed));
}

// Where sample j of layer pixel (x, y) lies, in layer pixels, with the pixel's scrambles found
// once for all its samples.
inline float2 scrambledTileSamplePosition(__global const uint* qmc_samples, int j, int x, int y, uint2 scrambles)
{
#pragma OPENCL FP_CONTRACT OFF
	const float u = wordToUnit(qmc_samples[j * QMC_DIMENSIONS] + scrambles.x);
	const float v = wordToUnit(qmc_samples[j * QMC_DIMENSIONS + 1] + scrambles.y);
	return (float2)((float)x + (u - 0.5f), (float)y + (v - 0.5f));
}

// Where sample j of layer pixel (x, y) lies, in layer pixels. A pixel's samples cover the unit
// square centred on (x, y), the point about which the splat filters centre the pixel (as the
// CPU's do), so a radius of up to 1.5 pixels keeps a sample within one pixel of its own. The
// camera's sensor coordinates of the sample are this point over the layer size.
inline float2 tileSamplePosition(__global const uint* qmc_samples, int j, int x, int y, int layer_width, uint seed)
{
	return scrambledTileSamplePosition(qmc_samples, j, x, y, tileSampleScrambles(x, y, layer_width, seed));
}
