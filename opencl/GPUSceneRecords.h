#pragma once

#include "core/AlignedVector.h"
#include "render/geometry/BVHBuilder.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Records of the GPU scene, shared byte for byte with the kernels: every array is uploaded
// in one copy, so sizes and offsets here are part of the device format.

struct GPUMeshObject
{
	float worldToObject[16]; // row by row; static objects only
	float objectToWorld[16]; // column by column; static objects only
	uint32_t meshRoot; // node index of the mesh tree's root, or a leaf word
	uint32_t worldObjectIndex;
	uint32_t firstKeyframe;
	uint32_t numKeyframes; // 0 for a static object
	uint32_t firstTriangle;
	uint32_t firstMaterialRef;
	uint32_t numUVSets;
	uint32_t firstUV;
	uint32_t firstEmitterTriangle;
	uint32_t endEmitterTriangle;
	float emitterProbability;
	uint32_t reserved0;
	float determinant; // |det| of the upper-left 3 x 3 of object-to-world at time 0
	float maxScale;
	uint32_t isIdentity;
	uint32_t invisibleToCamera;
	int32_t uid;
	int32_t maskIndex;
	uint32_t reserved1[2];
};
static_assert(sizeof(GPUMeshObject) == 208);
static_assert(offsetof(GPUMeshObject, meshRoot) == 128);
static_assert(offsetof(GPUMeshObject, emitterProbability) == 168);
static_assert(offsetof(GPUMeshObject, determinant) == 176);
static_assert(offsetof(GPUMeshObject, uid) == 192);

struct GPUTransformKeyframe
{
	float time;
	float translation[3];
	float rotation[4]; // quaternion as the transform path stores it
	float matrix[9]; // upper-left 3 x 3, column by column
	uint32_t reserved[3];
};
static_assert(sizeof(GPUTransformKeyframe) == 80);
static_assert(offsetof(GPUTransformKeyframe, rotation) == 16);
static_assert(offsetof(GPUTransformKeyframe, matrix) == 32);

// The boxes of both children axis by axis, so that the walk tests the two at once in four-wide
// vector lanes: per axis left min, right min, left max, right max.
struct GPUBVHNode
{
	float boundsX[4];
	float boundsY[4];
	float boundsZ[4];
	uint32_t left; // child words
	uint32_t right;
	uint32_t reserved[2];
};
static_assert(sizeof(GPUBVHNode) == 64);
static_assert(offsetof(GPUBVHNode, boundsY) == 16);
static_assert(offsetof(GPUBVHNode, left) == 48);

struct GPUTriangle
{
	float v0[3];
	uint32_t shadingIndex;
	float e1[3];
	uint32_t flags; // GPU_TRIANGLE_OPAQUE, GPU_TRIANGLE_NEGATIVE_LENGTH
	float e2[3];
	uint32_t materialWord; // bit 31 smooth shading, bits 0-30 material slot
};
static_assert(sizeof(GPUTriangle) == 48);
static_assert(offsetof(GPUTriangle, flags) == 28);
static_assert(offsetof(GPUTriangle, materialWord) == 44);

constexpr uint32_t GPU_TRIANGLE_OPAQUE = 1;
constexpr uint32_t GPU_TRIANGLE_NEGATIVE_LENGTH = 2;
constexpr uint32_t GPU_TRIANGLE_SMOOTH_BIT = 0x80000000u;

struct GPUShadingTriangle
{
	uint32_t uvIndices[3];
	uint32_t vertexNormalIndices[3];
};
static_assert(sizeof(GPUShadingTriangle) == 24);

// The material side of the scene: one reference per material slot of each mesh object, a
// 72-byte header in front of each material's own record, one medium record per interior medium
// and one texture unit per texture description.

struct GPUMaterialRef
{
	uint32_t dataOffset; // of the material's record (its header) in the material data
	float emitterScale; // the object's scale of this slot's emission, 1 without emitter data
	int32_t typeIndex; // material kernel type; -1 for a slot no kernel shades (a lens)
	int32_t transparentKernel; // -1 when none
	int32_t emissionKernel; // -1 when none
	int32_t iesOffset; // first sample in the IES data, -1 without a profile
	int32_t iesNumVertical;
	int32_t iesNumHorizontal;
};
static_assert(sizeof(GPUMaterialRef) == 32);
static_assert(offsetof(GPUMaterialRef, iesOffset) == 20);

// Emission is kept at the centres of 8 bins over 390-700 nm, media at the centres of 64.
constexpr int GPU_NUM_EMISSION_WAVELENGTHS = 8;
constexpr int GPU_NUM_MEDIUM_WAVELENGTHS = 64;
inline float gpuEmissionWavelength(int i) { return 409.375f + 38.75f * (float)i; }
inline float gpuMediumWavelength(int i) { return 392.421875f + 4.84375f * (float)i; }

struct GPUMaterialHeader
{
	float emission[GPU_NUM_EMISSION_WAVELENGTHS]; // base emission times a constant emission
	uint32_t emits;
	int32_t emissionTextureUnit; // -1 when the emission is not a texture
	int32_t emissionUVSet;
	int32_t mediumIndex; // 0 (vacuum) without an interior medium
	uint32_t thinTransmission;
	uint32_t bumpOrNormalMap;
	uint32_t isArchGlass;
	uint32_t dispersive;
	uint32_t backfaceEmit;
	int32_t layerIndex;
};
static_assert(sizeof(GPUMaterialHeader) == 72);
static_assert(offsetof(GPUMaterialHeader, emits) == 32);
static_assert(offsetof(GPUMaterialHeader, layerIndex) == 68);

constexpr uint32_t GPU_MEDIUM_SCATTERS = 1;
constexpr uint32_t GPU_MEDIUM_SINGLE_WAVELENGTH = 2;
constexpr uint32_t GPU_MEDIUM_PHASE_SINGLE_WAVELENGTH = 4;
constexpr uint32_t GPU_MEDIUM_FAST_SSS = 8;
constexpr uint32_t GPU_PHASE_UNIFORM = 0;
constexpr uint32_t GPU_PHASE_HENYEY_GREENSTEIN = 1;

struct GPUMedium
{
	float absorption[GPU_NUM_MEDIUM_WAVELENGTHS]; // per metre
	float scattering[GPU_NUM_MEDIUM_WAVELENGTHS];
	float g[GPU_NUM_MEDIUM_WAVELENGTHS]; // Henyey-Greenstein asymmetry, in [-0.999, 0.999]
	float ior;
	int32_t precedence;
	uint32_t phaseKind; // GPU_PHASE_*
	uint32_t flags; // GPU_MEDIUM_*
};
static_assert(sizeof(GPUMedium) == 784);
static_assert(offsetof(GPUMedium, ior) == 768);

struct GPUTextureUnit
{
	float uvMatrix[4]; // m00, m10, m01, m11 (column by column)
	float uvTranslation[2];
	uint32_t width;
	uint32_t height;
	uint32_t numChannels;
	uint32_t dataOffset; // bytes into the texture data
	int32_t uvSetIndex;
	float exponent;
	float valueMap[3]; // a, b, c: a g^2 + b g + c
	float exponentPoly[4];
	uint32_t isDXT;
	uint32_t dxtFormat; // 1 (DXT1) or 5 (DXT5), 0 for other images
	// In the 12 bytes the layout leaves reserved: the tint (r, g, b) of the emission texture of a
	// material header that names this unit (word 9), by which the emission kernels' code
	// multiplies the texture's colour as the CPU's texture parameter does; (1, 1, 1) for every
	// other unit (the material code reads the tints of its own parameters from its record).
	float tint[3];
};
static_assert(sizeof(GPUTextureUnit) == 96);
static_assert(offsetof(GPUTextureUnit, tint) == 84);
static_assert(offsetof(GPUTextureUnit, dataOffset) == 36);
static_assert(offsetof(GPUTextureUnit, exponentPoly) == 60);
static_assert(offsetof(GPUTextureUnit, isDXT) == 76);

// The mesh trees' leaf threshold: a node of at most this many triangles is a leaf (the cost test
// may make larger ones). Two keeps a quad's triangles together without boxes that span faces;
// the walk's two-box node test costs about one triangle test.
constexpr int GPU_MESH_LEAF_THRESHOLD = 2;

// Child word: bit 31 clear = interior node index; bit 31 set = leaf, first item in bits 5-30,
// item count in bits 0-4.
constexpr uint32_t GPU_LEAF_BIT = 0x80000000u;
constexpr uint64_t GPU_LEAF_MAX_FIRST = (uint64_t)1 << 26;
constexpr uint32_t GPU_LEAF_MAX_COUNT = 31;

inline bool isGPULeafWord(uint32_t word) { return (word & GPU_LEAF_BIT) != 0; }
inline uint32_t gpuLeafFirst(uint32_t word) { return (word & ~GPU_LEAF_BIT) >> 5; }
inline uint32_t gpuLeafCount(uint32_t word) { return word & 31u; }

// Throws Veltra::Exception "Mesh too large for GPU rendering: <object_name>" when the leaf
// cannot be represented: a wrapped word would send rays into the wrong items.
uint32_t makeGPULeafWord(uint64_t first, uint64_t count, const std::string& object_name);

// Appends the interior nodes of a builder's tree to nodes (numbered from nodes.size() in the
// builder's order) and returns the root word: a node index, or a leaf word when the tree is a
// single leaf. Leaf items are offset by first_item.
uint32_t appendGPUBVHNodes(const BVHBuilder::ResultNodeVector& result_nodes, uint64_t first_item,
	AlignedVector<GPUBVHNode, 64>& nodes, const std::string& object_name);
