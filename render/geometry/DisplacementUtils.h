#pragma once

#include "render/geometry/Geometry.h"
#include "render/geometry/RayMesh.h"
#include "core/AlignedVector.h"
#include "core/Matrix4f.h"
#include "core/Vec2f.h"
#include "core/Vec4f.h"

#include <cstdint>
#include <string>
#include <vector>

class Material;
class PrintOutput;
class ShouldCancelCallback;
namespace Veltra { class TaskManager; }


// A triangle or quad of the subdivision mesh, with its neighbours across each edge.
// Edge k runs from corner k to corner (k + 1) mod n.
struct DUQuad
{
	static const uint32_t SEAM_BITS_SHIFT = 0;       // bit k: edge k is a UV or normal seam
	static const uint32_t SAME_DIR_BITS_SHIFT = 4;   // bit 4 + k: neighbour runs edge k the same way (while building)
	static const uint32_t NBR_EDGE_BITS_SHIFT = 8;   // 2 bits at 8 + 2k: the neighbour's edge index of edge k
	static const uint32_t FROZEN_FLAG = 1u << 16;    // never subdivided again

	bool isTri() const { return vertex_indices[3] == UINT32_MAX; }
	int numSides() const { return isTri() ? 3 : 4; }
	bool isSeam(int k) const { return (flags >> k) & 1; }
	void setSeam(int k) { flags |= 1u << k; }
	bool sameDir(int k) const { return (flags >> (SAME_DIR_BITS_SHIFT + k)) & 1; }
	int nbrEdge(int k) const { return (int)((flags >> (NBR_EDGE_BITS_SHIFT + 2 * k)) & 3); }
	void setNbrEdge(int k, int t)
	{
		const uint32_t shift = NBR_EDGE_BITS_SHIFT + 2 * (uint32_t)k;
		flags = (flags & ~(3u << shift)) | ((uint32_t)t << shift);
	}
	bool isFrozen() const { return (flags & FROZEN_FLAG) != 0; }

	uint32_t vertex_indices[4]; // a triangle has UINT32_MAX as its fourth
	int32_t adjacent_quad_index[4]; // -1: boundary, non-manifold edge, or frozen neighbour
	uint32_t edge_midpoint_vert_index[4]; // new vertex on edge k in the next level; UINT32_MAX until assigned
	uint32_t centroid_vert_index; // new face-centre vertex in the next level
	uint32_t mat_index;
	uint32_t child_quads_index; // first child (or unchanged copy) in the next level
	uint32_t flags;
};

struct DUVertex
{
	Vec4f getPos() const { return Vec4f(pos[0], pos[1], pos[2], 1); }
	Vec4f getNormal() const { return Vec4f(normal[0], normal[1], normal[2], 0); }
	void setPos(const Vec4f& p) { pos[0] = p.x; pos[1] = p.y; pos[2] = p.z; }
	void setNormal(const Vec4f& n) { normal[0] = n.x; normal[1] = n.y; normal[2] = n.z; }

	float pos[3];
	float normal[3];
	float H; // mean curvature
	uint32_t parent_vert_index[2]; // edge vertex: the ends of its edge
	float displacement;
	uint8_t is_t_junction; // on an edge whose other polygon was not subdivided: kept on that straight edge
	uint8_t is_seam_vert;  // on a seam edge: UVs are not smoothed
};

// Vertices and their UV pairs: the pair of set s of vertex v is uvs[v * num_uv_sets + s].
struct DUVertexSet
{
	AlignedVector<DUVertex, 16> verts;
	AlignedVector<Vec2f, 16> uvs;
};

typedef AlignedVector<DUQuad, 64> DUQuadVector;

// Edge table entry of buildSubdivisionMesh; the key is the two end positions, smaller first.
struct DUEdgeInfo
{
	float pos[6]; // +infinity everywhere: empty slot
	Vec2f uv[2]; // first-set UV at the end with the smaller, then the larger vertex index
	float normal[6]; // vertex normals in the same order
	int32_t poly_index;
	int32_t edge_index;
	int32_t num_uses;
	uint8_t direction; // 1: the polygon runs the edge from the greater to the smaller position
};

// Vertex unification entry of buildSubdivisionMesh.
struct DUVertKey
{
	float pos[3]; // +infinity in all eight floats: empty slot
	Vec2f uv; // first UV set
	float normal[3];
	uint32_t vert_index;
};

struct DUOptions
{
	DUOptions();

	Matrix4f object_to_camera; // camera space has y as depth: a point projects to (x/y, z/y)
	bool view_dependent_subdivision;
	double pixel_height; // one image pixel in projected units
	double subdivide_pixel_threshold;
	double subdivide_curvature_threshold; // radians
	double displacement_error_threshold;
	unsigned int max_num_subdivisions;
	unsigned int num_smoothings; // leading levels that smooth
	bool subdivision_smoothing;
	std::vector<Plane> view_frustum_clip_planes; // object space; outside where dot(n, p) - d > 0
};


namespace DisplacementUtils
{

// 64-bit FNV-1a over the 12 bytes of a position, folded with its upper half.
uint64_t hashPos(const float* pos);

// The subdivision mesh of a ray mesh: polygon i is triangle i, then the quads. Neighbours
// through an edge table keyed by end positions, seams marked, every connected piece
// consistently oriented (its first polygon keeps its winding), vertices merged that agree in
// position, first UV and normal.
void buildSubdivisionMesh(const RayMeshTriangle* tris, size_t num_tris, const RayMeshQuad* quads, size_t num_quads,
	const RayMeshVertex* verts, const Vec2f* uvs, uint32_t num_uv_sets, DUQuadVector& polys_out, DUVertexSet& verts_out);

// Test hook: on a level that neither is level 0 nor smooths, a polygon for which the hook
// answers false is not subdivided (and so frozen). Null: every polygon not frozen is subdivided.
typedef bool (*SubdivideFilter)(uint32_t poly_index, int level);
void setSubdivideFilterForTesting(SubdivideFilter filter);

// One level: every polygon (level 0 or smoothing) or every polygon not frozen is split
// (triangle into 3 quads, quad into 4); new positions by the Catmull-Clark rules when
// smoothing, linearly otherwise. polys_in gets its child indices, edge and centre vertices.
// On other levels, with options, the polygons to split are chosen by the leading uniform
// levels, the view test, curvatureNeedsSubdivision and the materials' displacement error test
// (in that order), reading the mesh displaced when the view or curvature test needs it.
void subdivideLevel(Veltra::TaskManager& task_manager, DUQuadVector& polys_in, const DUVertexSet& verts_in,
	uint32_t num_uv_sets, int level, bool smoothing, DUQuadVector& polys_out, DUVertexSet& verts_out,
	const DUOptions* options = nullptr, const std::vector<const Material*>* materials = nullptr, float time = 0);

// Curvature criterion over a quad's four unit corner normals: true (refine) for a threshold of
// 0, below or NaN, or when two adjacent normals differ by at least the threshold angle
// (cos_threshold >= their dot product); false above pi/2 (the displacement error test decides).
bool curvatureNeedsSubdivision(const Vec4f* unit_normals, float threshold, float cos_threshold);

// Moves every vertex along its normal by its material's displacement, computes vertex
// normals over the polygons around it (all polygons are quads), puts T-junction vertices on
// their frozen neighbour's edge and, on the final pass, mean curvature. verts_out gets the same
// count and order as verts_in (it may be verts_in).
void displaceAndComputeNormals(Veltra::TaskManager& task_manager, const std::vector<const Material*>& materials,
	const DUQuadVector& polys, const AlignedVector<DUVertex, 16>& verts_in, const AlignedVector<Vec2f, 16>& uvs,
	uint32_t num_uv_sets, bool final_pass, float time, AlignedVector<DUVertex, 16>& verts_out);

// Position of a T-junction vertex: the average of its parents' displaced positions.
Vec4f evalTJunctionVertPos(uint32_t v, const AlignedVector<DUVertex, 16>& verts_in, const AlignedVector<DUVertex, 16>& verts_out,
	const std::vector<float>& displacements);

// The driver: subdivision mesh, levels, displacement; then writes triangles (UV indices equal
// to vertex indices), vertices, curvature and UVs. Quads are read, not changed. Nothing is
// written when it throws (Veltra::CancelledException after a level when cancel asks).
bool subdivideAndDisplace(const std::string& mesh_name, Veltra::TaskManager& task_manager, PrintOutput& print_output,
	const std::vector<const Material*>& materials, AlignedVector<RayMeshTriangle, 32>& triangles,
	const AlignedVector<RayMeshQuad, 16>& quads, AllocatorBackedVector<RayMeshVertex, 32>& vertices,
	AlignedVector<Vec2f, 32>& uvs, AlignedVector<float, 16>& vert_curvature, uint32_t num_uv_sets, const DUOptions& options,
	bool use_shading_normals, float time, ShouldCancelCallback* should_cancel);

// For a mesh that is not subdivided: evaluates each displacing material once per vertex its
// polygons use, then moves every vertex by the average displacement vector (displacement times
// vertex normal) of all displacing polygon corners at its position, so split copies of a vertex
// (UV or normal seams, material boundaries) stay together. Only positions are written; a
// vertex at a position no displacing corner uses does not move. Evaluation errors propagate.
void displaceWithoutSubdivision(Veltra::TaskManager& task_manager, const std::vector<const Material*>& materials,
	const AlignedVector<RayMeshTriangle, 32>& triangles, const AlignedVector<RayMeshQuad, 16>& quads,
	AllocatorBackedVector<RayMeshVertex, 32>& vertices, const AlignedVector<Vec2f, 32>& uvs, uint32_t num_uv_sets, float time);

} // namespace DisplacementUtils
