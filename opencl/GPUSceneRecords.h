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

struct GPUBVHNode
{
	float leftBounds[6]; // min.x, max.x, min.y, max.y, min.z, max.z
	float rightBounds[6];
	uint32_t left; // child words
	uint32_t right;
	uint32_t reserved[2];
};
static_assert(sizeof(GPUBVHNode) == 64);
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
