#pragma once

#include "qt/opengl/GLVertexArray.h"

#include "core/AlignedVector.h"
#include "core/ThreadSafeRefCounted.h"
#include "core/Vec2f.h"
#include "core/Vec3f.h"
#include "core/Vec4f.h"

#include <cstdint>
#include <vector>

// A run of indices drawn with one material.
struct DrawBatch
{
	uint32_t material_index;
	uint32_t offset_bytes; // of the first index in the index buffer
	uint32_t index_count;
};

// A mesh in the form the GL draws: one interleaved vertex buffer, one index buffer of 8, 16 or
// 32-bit indices, a vertex array and the material batches. Built on any thread (CPU copies),
// then uploaded on the GL thread, which frees the CPU copies. The count is atomic because the
// built data crosses from a worker to the GL thread.
class alignas(16) OpenGLMeshData : public ThreadSafeRefCounted
{
public:
	// Fills, uploads and describes a mesh of 32-byte vertices (position, normal, uv) with one
	// batch of material 0 and 32-bit indices. normals and uvs hold at least one entry per
	// position when not empty. instance_matrix_buffer and instance_colour_buffer, when set
	// before, become per-instance attributes after the per-vertex ones. GL thread only.
	void buildFromArrays(const std::vector<Vec3f>& positions, const std::vector<Vec3f>& normals,
		const std::vector<Vec2f>& uvs, const std::vector<uint32_t>& indices);

	// Binds the vertex array and then the index buffer (which the vertex array does not record).
	void bindForDrawing() const;

	Vec4f bounds_min = Vec4f(0, 0, 0, 1);
	Vec4f bounds_max = Vec4f(0, 0, 0, 1);

	AlignedVector<uint8_t, 16> vertex_data;
	GLBufferRef vertex_buffer;

	std::vector<uint32_t> indices_32;
	std::vector<uint16_t> indices_16;
	std::vector<uint8_t> indices_8;
	GLBufferRef index_buffer;

	std::vector<DrawBatch> batches;

	bool uvs_present = false;
	bool normals_present = false;
	bool vert_colours_present = false;

	uint32_t index_type = 0; // GL_UNSIGNED_BYTE, GL_UNSIGNED_SHORT or GL_UNSIGNED_INT

	VertexLayout vertex_layout;
	GLVertexArrayRef vertex_array;

	GLBufferRef instance_matrix_buffer; // 64 bytes per instance; when set, draws are instanced
	GLBufferRef instance_colour_buffer; // 16 bytes per instance
};

typedef Reference<OpenGLMeshData> OpenGLMeshDataRef;

// A normal as GL_INT_2_10_10_10_REV: each component times 511, truncated, as 10-bit two's
// complement in bits 0-9 (x), 10-19 (y) and 20-29 (z).
uint32_t packNormal(float x, float y, float z);
