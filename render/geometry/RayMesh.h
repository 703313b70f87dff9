#pragma once

#include "render/geometry/Geometry.h"
#include "core/AlignedVector.h"
#include "core/AllocatorBackedVector.h"

#include <memory>
#include <string>

namespace Veltra { class Mesh; }
namespace js { class Tree; }

// 24 bytes: Embree reads the position (first 12 bytes) in place with a 24-byte stride.
struct RayMeshVertex
{
	float pos[3];
	float normal[3]; // shading normal
};

// 32 bytes: Embree reads the three vertex indices in place with a 32-byte stride.
struct RayMeshTriangle
{
	uint32_t vertex_indices[3];
	uint32_t uv_indices[3];
	float inv_cross_magnitude; // 1 / |(p1 - p0) x (p2 - p0)|
	uint32_t tri_mat_index; // material index << 1 | use-shading-normals bit

	uint32_t getMatIndex() const { return tri_mat_index >> 1; }
	bool usesShadingNormals() const { return (tri_mat_index & 1) != 0; }
};

struct RayMeshQuad
{
	uint32_t vertex_indices[4];
	uint32_t uv_indices[4];
	uint32_t tri_mat_index;
};

static_assert(sizeof(RayMeshVertex) == 24, "Embree reads vertices with a 24-byte stride");
static_assert(sizeof(RayMeshTriangle) == 32, "Embree reads triangles with a 32-byte stride");

// The triangle/quad mesh of the renderer. Filled from an SDK mesh, prepared once
// (subdivideAndDisplace: shading normals, curvature, quads split), built once (a per-mesh
// Embree scene sharing the vertex and triangle arrays in place), then read-only.
class RayMesh : public Geometry
{
public:
	static const uint32_t MAX_NUM_UV_SETS = 8;

	RayMesh(const std::string& name, bool normal_smoothing, unsigned int max_num_subdivisions = 0,
		double subdivide_pixel_threshold = 0, bool subdivision_smoothing = true, double subdivide_curvature_threshold = 0,
		bool view_dependent_subdivision = false, double displacement_error_threshold = 0);
	~RayMesh();

	// Throws Veltra::Exception for bad indices or too many UV sets. With a task manager the
	// arrays are filled on all its threads (the result is the same).
	void setFromMesh(const Veltra::Mesh& mesh, Veltra::TaskManager* task_manager = nullptr);
	// Appends a triangle with material 0 unless it is degenerate.
	void addTriangle(const unsigned int* vertex_indices, const unsigned int* uv_indices);

	// The mesh as an SDK mesh: all vertices (normals only with normal smoothing), UV pairs in
	// this mesh's order (layout 0) and the triangles; quads are not exported.
	void toMesh(Veltra::Mesh& mesh_out) const;
	// toMesh written as an uncompressed .vlmesh file. Throws VeltraException on failure.
	void saveToFile(const std::string& path) const;

	// A new, unbuilt mesh with this mesh's settings and arrays (not its tree; the subdivided and
	// vertex-normals-provided flags start false).
	Reference<RayMesh> clone() const;
	// A new, unbuilt mesh holding the part of this mesh on the kept side (dot(n, p) - d >= 0) of
	// every plane. Cut triangles get new vertices on the cut edges with interpolated positions,
	// normals, curvature and UVs; vertex and UV arrays only grow.
	Reference<RayMesh> clipToPlanes(const std::vector<Plane>& planes) const;

	// Geometry
	Vec2f getUVCoords(const HitInfo& hitinfo, unsigned int texcoord_set) const override;
	Vec2f getUVCoordsAndPartials(const HitInfo& hitinfo, unsigned int texcoord_set, Matrix2f& duv_dalphabeta) const override;
	void getPosAndGeomNormal(const HitInfo& hitinfo, Vec4f& pos_os, float& pos_os_rel_error, Vec4f& N_g_os) const override;
	std::string getName() const override { return name; }
	js::AABBox getAABBox() const override;
	js::AABBox getTightAABBoxWS(const TransformPath& path) const override;
	double traceRay(const Ray& ray, HitInfo& hitinfo_out) const override;
	void getAllHits(const Ray& ray, std::vector<DistanceHitInfo>& hitinfos_out) const override;
	Vec4f getGeometricNormalAndMatIndex(const HitInfo& hitinfo, unsigned int& mat_index_out) const override;
	unsigned int getNumTexCoordSets() const override { return num_uv_sets; }
	void getInfoForHit(const HitInfo& hitinfo, Vec4f& N_g_os_out, Vec4f& N_s_os_out, unsigned int& mat_index_out,
		Vec4f& pos_os_out, float& pos_os_rel_error_out, Vec2f& uv0_out) const override;
	// Stage 0 the triangle's record, stage 1 its corners (and their UV pairs of set 0).
	void prefetchHitRecord(const HitInfo& hitinfo, int stage) const override;
	void getPartialDerivs(const HitInfo& hitinfo, Vec4f& dp_du_out, Vec4f& dp_dv_out) const override {}
	void getIntrinsicCoordsPartialDerivs(const HitInfo& hitinfo, Vec4f& dp_dalpha_out, Vec4f& dp_dbeta_out) const override;
	unsigned int getMaterialIndexForTri(unsigned int sub_elem_index) const override { return triangles[sub_elem_index].getMatIndex(); }
	void getSubElementSurfaceAreas(const Matrix4f& to_parent, std::vector<float>& surface_areas_out) const override;
	void sampleSubElement(unsigned int sub_elem_index, const Vec2f& samples, Vec4f& pos_out, Vec4f& N_g_out,
		HitInfo& hitinfo_out, unsigned int& mat_index_out, Vec2f& uv0_out) const override;
	void sampleSurface(const Vec2f& samples, GeomSampleResults& results) const override;
	bool subdivideAndDisplace(Veltra::TaskManager& task_manager, const std::vector<const Material*>& materials,
		const Matrix4f& object_to_camera, double pixel_size, const std::vector<Plane>& camera_clip_planes_os,
		const std::vector<Plane>& section_planes_os, const float* displacement_time, PrintOutput& print_output, bool verbose,
		ShouldCancelCallback& cancel) override;
	void build(const BuildOptions& options, ShouldCancelCallback& cancel, PrintOutput& print_output, bool verbose,
		Veltra::TaskManager& task_manager) override;
	RTCSceneTy* getEmbreeScene() override;
	// Once built: a new, uncommitted Embree triangle geometry over this mesh's arrays with the
	// accelerator's filters, for a world scene to hold the triangles itself (the caller
	// releases it); null without an Embree accelerator.
	RTCGeometryTy* newWorldGeometry() const;
	float getCurvature(const HitInfo& hitinfo) const override;
	bool isPlanar(Vec4f& normal_out) const override { normal_out = planar_normal; return planar; }

	const js::Tree* getTree() const { return tree.get(); }
	float getBoundingRadius() const { return bounding_radius; }

	// Vertex position and shading normal with w = 1 and w = 0.
	Vec4f vertPos(uint32_t i) const { const float* p = vertices[i].pos; return Vec4f(p[0], p[1], p[2], 1); }
	Vec4f vertNormal(uint32_t i) const { const float* n = vertices[i].normal; return Vec4f(n[0], n[1], n[2], 0); }

	std::string name;
	bool normal_smoothing;
	// The arrays a hit reads come from a PaddingAllocator (a large mesh's on huge pages); after
	// the vertices 16 zero bytes.
	AllocatorBackedVector<RayMeshVertex, 32> vertices;
	AlignedVector<RayMeshTriangle, 32> triangles;
	AlignedVector<RayMeshQuad, 16> quads; // emptied once split into triangles
	uint32_t num_uv_sets;
	AlignedVector<Vec2f, 32> uvs; // the pair of set s for UV index k is element k * num_uv_sets + s
	AlignedVector<float, 16> vert_curvature; // mean curvature per vertex

	unsigned int max_num_subdivisions; // 0: no subdivision
	unsigned int num_smoothings;
	double subdivide_pixel_threshold;
	double subdivide_curvature_threshold;
	bool subdivision_smoothing;
	bool subdivided; // subdivideAndDisplace has run
	bool vertex_normals_provided;
	bool view_dependent_subdivision;
	double displacement_error_threshold;
	// Triangles (and quad halves) setFromMesh and addTriangle left out because no finite normal
	// comes from their corners: a corner is not finite, or they lie so far apart that the edge
	// cross product overflows. The scene loader warns of them; degenerate ones go unsaid.
	size_t num_dropped_without_normal;

private:
	Reference<RayMesh> newWithSettings() const;
	void getUVPairs(const RayMeshTriangle& tri, unsigned int set, Vec2f& q0, Vec2f& q1, Vec2f& q2) const;
	Vec2f interpolatedUV0(const RayMeshTriangle& tri, float a, float b) const;
	void hitPosAndGeomNormal(const RayMeshTriangle& t, const HitInfo& hit, Vec4f& pos, float& pos_error, Vec4f& N_g) const;
	void appendTriangle(const uint32_t* v, const uint32_t* uv, uint32_t tri_mat_index, bool drop_degenerate);
	// The length of the triangle's edge cross product: NaN or infinite when it has no finite normal.
	float crossLength(const uint32_t* v) const;
	// The triangle of corners v, uv; false when drop_degenerate and it has no usable normal.
	bool makeTriangle(const uint32_t* v, const uint32_t* uv, uint32_t tri_mat_index, bool drop_degenerate, RayMeshTriangle& t) const;
	// appendTriangle for candidates 0 to num - 1 in order, filled by get(i, v, uv, tri_mat_index),
	// on the task manager's threads when there is one. get returns false for a bad candidate:
	// then none is added and the index of the first bad one is returned; else num. Those dropped
	// for want of a finite normal are added to num_dropped_without_normal when count_unbounded.
	template <class GetCandidate>
	size_t appendTriangles(Veltra::TaskManager* task_manager, size_t num, bool drop_degenerate, bool count_unbounded,
		const GetCandidate& get);
	void recomputeInvCrossMagnitudes();

	std::unique_ptr<js::Tree> tree;
	float bounding_radius;
	bool planar;
	Vec4f planar_normal;
};

typedef Reference<RayMesh> RayMeshRef;
