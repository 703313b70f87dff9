#pragma once

#include "sdk/SDKMemory.h"
#include "core/ThreadSafeRefCounted.h"
#include "core/Reference.h"
#include "sdk/VeltraString.h"
#include "sdk/VeltraVector.h"

#include <cmath>
#include <cstdint>

namespace Veltra
{

// Seven words as stored in memory and in .vlmesh files.
struct Triangle
{
	uint32_t vertex_indices[3];
	uint32_t uv_indices[3];
	uint32_t material_index;
};

struct Quad
{
	uint32_t vertex_indices[4];
	uint32_t uv_indices[4];
	uint32_t material_index;
};

static_assert(sizeof(Triangle) == 28, "Triangle records are written to disk as is");
static_assert(sizeof(Quad) == 36, "Quad records are written to disk as is");

// The SDK's triangle and quad mesh, and its binary file form (.vlmesh).
class Mesh : public ThreadSafeRefCounted, public SDKHeapAllocated
{
public:
	struct Vec3f
	{
		float x, y, z;
		bool operator==(const Vec3f& o) const { return x == o.x && y == o.y && z == o.z; }
	};
	struct Vec2f
	{
		float x, y;
		bool operator==(const Vec2f& o) const { return x == o.x && y == o.y; }
	};

	// Magic number at the start of every .vlmesh file (bytes 6F 43 53 00).
	static const uint32_t MAGIC_NUMBER = 5456751;
	static const uint32_t CURRENT_FORMAT_VERSION = 4;

	Mesh();
	~Mesh();

	void addVertex(const Vec3f& position, const Vec3f& normal);
	// Appends exactly num_uv_mappings pairs, padding with (0, 0).
	void addUVs(const Vector<Vec2f>& uvs);
	void addMaterialUsed(const String& name);
	// False for a degenerate triangle (area below 1e-20, or NaN), which addTriangle drops.
	static bool triangleHasArea(const Vec3f& p0, const Vec3f& p1, const Vec3f& p2)
	{
		const float ax = p1.x - p0.x, ay = p1.y - p0.y, az = p1.z - p0.z;
		const float bx = p2.x - p0.x, by = p2.y - p0.y, bz = p2.z - p0.z;
		const float cx = ay * bz - az * by, cy = az * bx - ax * bz, cz = ax * by - ay * bx;
		const float area = 0.5f * std::sqrt(cx * cx + cy * cy + cz * cz);
		return area >= 1.0e-20f;
	}

	// Degenerate triangles (area below 1e-20, or NaN) are dropped silently.
	void addTriangle(const uint32_t* vertex_indices, const uint32_t* uv_indices, uint32_t material_index);
	void addQuad(const uint32_t* vertex_indices, const uint32_t* uv_indices, uint32_t material_index);

	// Checks the invariants and computes aabb and num_materials_referenced. Call when complete.
	void validate();

	// Throws VeltraException when the triangles or quads index past the positions or UV pairs.
	void checkIndices() const;

	static void writeToFile(const String& path, const Mesh& mesh, bool use_compression);
	// Replaces the contents of `mesh` only when the whole file was read and validated.
	static void readFromFile(const String& path, Mesh& mesh);
	static bool isFileCompressed(const String& path);

	// Exchanges all mesh data (not the reference count) with another mesh.
	void swapData(Mesh& other);

	uint32_t num_uv_mappings;
	Vector<String> used_materials;
	Vector<Vec3f> vert_positions;
	Vector<Vec3f> vert_normals;
	Vector<Vec3f> vert_colours; // Never stored in .vlmesh files.
	uint32_t uv_layout; // 0: the pairs of one UV index lie together; 1: the pairs of one set lie together.
	Vector<Vec2f> uv_pairs;
	Vector<Triangle> triangles;
	Vector<Quad> quads;
	float aabb[6]; // min x, y, z, max x, y, z
	uint32_t num_materials_referenced;
	bool done;
};

typedef Reference<Mesh> MeshRef;

} // namespace Veltra
