#pragma once

#include <cstddef>
#include <cstdint>

class Camera;
class MasterBuffer;
class OpenCLPTSceneBuilder;
class PrintOutput;
class RendererSettings;
class World;

// The render-information block that every kernel of the GPU path tracer reads: 436 words of 4
// bytes, integers and floats side by side, then this renderer's own words (the lengths of the
// scene tables in use, the constants of shader code's hit queries). The kernels read it by these word numbers (the device copy is
// gpu/render_info.cl; the device tests check that the two agree).
namespace RenderInfo
{
constexpr size_t NUM_WORDS = 480;
constexpr size_t NUM_BYTES = NUM_WORDS * 4;

// Words of the environment upload (the tracer's envSection) and of the section planes.
constexpr size_t ENV_SECTION_WORDS = 99;
constexpr uint32_t MAX_SECTION_PLANES = 8;

enum Word : uint32_t
{
	CameraToWorld = 0, // 16 floats, row by row (the matrix stored transposed)

	// Thin lens (kind 0).
	LensCentre = 16,          // 4 floats: (shift right, 0, shift up, 1), camera space
	SensorCentre = 20,        // 4 floats: (0, -d, 0, 1), camera space
	SensorWidth = 24,         // float, with the layer's margin; refreshed every pass (all kinds)
	SensorToLensDist = 25,    // float d
	SensorHeight = 26,        // float, like the width
	ExposureDuration = 27,    // float (all kinds)
	LensDiameter = 28,        // float 2r
	LensRadius = 29,          // float r
	FocusOverSensorDist = 30, // float f / d
	InvImageSensorArea = 31,  // float 1 / (base width x base height): the sensor part of the image (kinds 0, 1)
	LensDiameterSquared = 32, // float (2r)^2
	LensShiftUp = 33,         // float
	LensShiftRight = 34,      // float
	FocusDistance = 35,       // float f
	Vignetting = 36,          // int flag
	CameraKind = 37,          // int: 0 thin lens, 1 orthographic, 2 spherical
	LayerWidthF = 38,         // float, every pass
	LayerHeightF = 39,        // float, every pass
	LayerMarginF = 40,        // float: the margin in layer pixels at the current level, every pass
	// The tile filter: the renderer's splat filter (kind, two parameters).
	FilterKind = 41,          // int: FILTER_BOX, FILTER_FAST_BOX, FILTER_RADIAL, FILTER_MN_CUBIC
	FilterParam0 = 42,        // float: the radial radius R or the cubic's blur B
	FilterParam1 = 43,        // float: the radial table's scale 32 / R^2 or the cubic's ring C
	RadialVignettingTable = 44, // 4 floats: 1 / mean lens weight over the sensor radius [0, R]
	VignettingTable2D = 48,   // 16 floats: 4 x 4 over (u, v), row v by row, u along a row
	MaxSensorRadius = 64,     // float R, the radial table's range
	TransmissionNorm = 65,    // float: 1 / mean aperture transmission
	RadialVignetting = 66,    // int: 1 reads the radial table, 0 the 4 x 4 one

	FirstCameraKeyframe = 67, // int
	NumCameraKeyframes = 68,  // int; 0 for a static camera
	ApertureDisk = 69,        // int: 1 lens samples fill the disk of word 71, 0 the whole unit square
	ApertureImage = 70,       // int: 1 the transmission is read from the aperture image (env data 0-65535)
	ApertureRadius = 71,      // float: the disk's radius in aperture units

	ColourMatching = 72,      // 64 (X, Y, Z) float triples, bin c = trunc((lambda - 390) 64 / 310)

	CameraMedium = 264,       // int: medium index of the last of the camera's media
	CameraOuterMedium = 265,  // int: of the second-to-last, 0 with one
	LayerWidth = 266,         // int, every pass
	LayerHeight = 267,        // int, every pass
	RngSeed = 268,            // int
	TileX = 269,              // int, every pass
	TileY = 270,
	TileSamplesPerPixel = 271,
	TileEdge = 272,
	NumLightRefs = 273,       // int
	NumSpectralSlots = 274,   // int
	EnvLayer0 = 275,          // int: sun layer of a sun/sky emitter, else 0
	EnvLayer1 = 276,          // int: sky layer of a sun/sky emitter, else the emitter's layer
	EnvKind = 277,            // int: -1 none, 0 isotropic, 1 map, 2 sky model, 3 sun/sky plus map
	EnvSectionLow = 278,      // envSection words 0-86
	EnvSectionHigh = 365,     // envSection words 90-98
	RenderForegroundAlpha = 374, // int flag
	NormaliseDepth = 375,     // int flag: the settings' normalise_depth_channel
	SceneExtent = 376,        // float
	CaptureDirectSunIllum = 377, // int flag
	ChannelCount = 378,       // int: floats per tile-image pixel
	NumAux3Channels = 379,    // int
	NumAux1Channels = 380,    // int
	NormalsOffset = 381,      // int first float, -1 when off; then pre-bump normals, position,
	PreBumpNormalsOffset = 382, // material id, object id, albedo
	PositionOffset = 383,
	MaterialIdOffset = 384,
	ObjectIdOffset = 385,
	AlbedoOffset = 386,
	DepthOffset = 387,
	TraceThroughTransMats = 388, // int flag
	MapNormalsToZeroOne = 389,   // int flag
	MaskOffset = 390,         // int; the four mask words are 0 when masks are off
	NumMasks = 391,
	NumMaterialMasks = 392,
	NumObjectMasks = 393,
	NumQueueBlocks = 394,     // int: blocks of the path queues (the builder's material kernel count)
	LightingChannelSlots = 395, // 8 ints: spectral slot of each lighting channel, -1 when off
	NumSectionPlanes = 403,   // int
	SectionPlanes = 404,      // 8 x (normal x, y, z, offset) floats

	// The lengths of the scene tables the tracer's buffers hold (records, or bytes where said),
	// written before every tile from the buffers in use: every index a kernel takes from scene
	// data is checked against them, and a path whose tables disagree ends.
	NumMeshObjects = 436,
	NumTriangles = 437,
	NumShadingTriangles = 438,
	NumMaterialRefs = 439,
	MaterialDataBytes = 440,
	NumMedia = 441,
	NumUVs = 442,             // UV pairs
	NumVertexNormals = 443,
	NumEmitterTriangleCDF = 444,
	NumLightTableEntries = 445, // the shorter of the light references and the light object CDF
	NumTransformKeyframes = 446,
	NumTextureUnits = 447,
	NumLightMapTexels = 448,  // the light map's texel ranges
	NumLightMapPositions = 449,
	NumBVHNodes = 450,
	// The largest material record (header included) in the material data, in bytes. The
	// material data buffer ends in that many zero bytes past the builder's data, and a material
	// reference counts as inside the data only when so many bytes from its offset lie in the
	// buffer (word MaterialDataBytes): whatever a material's code reads of its record, from any
	// offset that passes, lies in the buffer.
	MaxMaterialRecordBytes = 451,

	// What shader code's hit queries read (the table the hit record's constants point to), in
	// rows of four floats: the environment's sun direction, the camera's position and its
	// forwards, right and up axes at time 0, then the world time (0, the exposure's start).
	ShaderConstants = 452,
	ShaderSunDir = 452,
	ShaderCamPos = 456,
	ShaderCamForwards = 460,
	ShaderCamRight = 464,
	ShaderCamUp = 468,
	ShaderTime = 472,
	// The texture tables' lengths, for the texture readers of the material code (which reach
	// the block only through this table): texture units, and bytes of texture data. A unit
	// outside the units or whose image does not lie inside the data reads as zero.
	ShaderNumTextureUnits = 473,
	ShaderTextureDataBytes = 474,
	// The bounces of a tile's launches when the material kernels trace the next rays of their own
	// paths (fused bounces); 0 when the ray-tracing kernel traces every bounce's rays.
	FusedBounces = 475,

	// The tracer's launches: the path slots of its path-state buffers (0 names 2^20), and the
	// range of the tile's paths that one launch runs. The tile's paths go through its pixels row
	// by row, over the first LaunchRowPixels pixels of each row (those inside the layer), each
	// pixel's samples together; slot p of a launch runs the tile's path LaunchFirstPath + p.
	PathSlots = 476,
	LaunchFirstPath = 477,
	LaunchPathCount = 478,
	LaunchRowPixels = 479
};

static_assert(SensorWidth == 24 && CameraKind == 37 && LayerMarginF == 40 && RadialVignettingTable == 44);
static_assert(MaxSensorRadius + 3 == FirstCameraKeyframe && ApertureRadius == 71);
static_assert(ColourMatching + 64 * 3 == CameraMedium);
static_assert(EnvSectionLow + 87 == EnvSectionHigh && EnvSectionHigh + 9 == RenderForegroundAlpha);
static_assert(ChannelCount == 378 && NumQueueBlocks == 394);
static_assert(LightingChannelSlots + 8 == NumSectionPlanes && SectionPlanes + 4 * MAX_SECTION_PLANES == NumMeshObjects);
static_assert(NumLightMapPositions < ShaderConstants && ShaderTime < NUM_WORDS);
static_assert(ShaderTextureDataBytes - ShaderConstants == 22 && ShaderTextureDataBytes < NUM_WORDS);
static_assert(LaunchRowPixels + 1 == NUM_WORDS);

// Word FilterKind.
enum FilterKindValue : int32_t
{
	FILTER_BOX = 0,      // NaiveSplatter
	FILTER_FAST_BOX = 1, // FastSubpixelSplatter (and any splatter the device does not know)
	FILTER_RADIAL = 2,   // RadialSplatter
	FILTER_MN_CUBIC = 3  // MitchellNetravaliSplatter, cut to the filtered tile's one-pixel margin
};

// The lighting channels in the order of their slot words.
constexpr int NUM_LIGHTING_CHANNELS = 8;
} // namespace RenderInfo


// What a fill found, for the tracer's buffer sizes and the per-pass refresh.
struct RenderInfoCounts
{
	float sensorWidth = 0, sensorHeight = 0; // the camera's sensor without the margin
	int32_t spectralSlotCount = 0;
	int32_t channelCount = 0;
	int32_t totalMaskCount = 0; // pathChannelsBuffer holds this many 4 MiB planes
};


// Fills the whole block (words a fill does not write keep their values) from the world, its GPU
// scene, the tracer's copy of the settings, the master buffer (at its current resolution level),
// the 99 environment words and the random seed. The tile words 269-272 are set by setTileWords.
// More than 8 section planes print "Warning: Limited number of non-culling section planes to 8".
// Throws Veltra::Exception for camera data the block cannot hold.
void fillRenderInfo(uint32_t* block, const World& world, const OpenCLPTSceneBuilder& builder, const RendererSettings& settings,
	const MasterBuffer& master_buffer, const uint32_t* env_section, uint32_t rng_seed, PrintOutput& print, RenderInfoCounts& counts_out);

// The table of shader code's hit queries (words 452-472): the environment's sun direction, and
// the camera's position and axes from words 0-15 (written before).
void fillShaderConstants(uint32_t* block, const World& world);

// The camera's words: the matrix, the sensor size (kept in counts_out), words 24 and 26 for the
// master buffer's level, the keyframe range, the words of the camera's kind and the aperture.
void fillCameraInfo(uint32_t* block, const Camera& camera, const OpenCLPTSceneBuilder& builder, const RendererSettings& settings,
	const MasterBuffer& master_buffer, RenderInfoCounts& counts_out);

// Words 44-47 from the thin-lens camera's radial vignetting data (none or four values; none gives
// 1.0 each). Any other length throws "cam->sensor_r_recip_av_F.getData() had incorrect size: " + n.
void writeSensorRadialTable(uint32_t* block, const float* data, size_t n);

// The words that follow the master buffer's resolution level, refreshed before every pass: the
// sensor size with the layer's margin (24, 26), the layer size and margin as floats (38-40) and
// the layer size as integers (266-267).
void setPassWords(uint32_t* block, const MasterBuffer& master_buffer, float sensor_width, float sensor_height);

// The tile of one pass: its position in layer pixels, samples per pixel and edge (269-272), and
// a launch of all its paths over whole rows (477-479).
void setTileWords(uint32_t* block, int32_t tile_x, int32_t tile_y, int32_t samples_per_pixel, int32_t tile_edge);

// The margin of the master buffer's layer at its current level, in layer pixels.
uint64_t layerMarginPixels(const MasterBuffer& master_buffer);
