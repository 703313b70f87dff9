#pragma once

#include "render/geometry/Geometry.h"

#include <memory>
#include <string>
#include <vector>

namespace Sorvel { class VirtualMachine; }
class DisplacedQuad;
class EmbreeUserGeometryScene;

// A node of the sparse grid over a displaced quad: 4 x 4 x 4 cells, bit x + 4 (y + 4 z) of the
// mask set where the surface may pass. The children of an interior node are consecutive, one
// per set bit in bit order; first_child 0 marks a leaf (the root is node 0).
struct MultiLevelGridNode
{
	int32_t firstChild;
	uint64_t cellMask;
};

// The grid a displaced quad's rays walk: a cube from the quad's box minimum whose side is the
// box's largest extent, refined near the camera down to depth 5.
class alignas(16) MultiLevelGrid
{
public:
	static constexpr int MAX_DEPTH = 5;

	MultiLevelGrid(const js::AABBox& bounds, const DisplacedQuad* quad);

	// The nearest surface hit within [ray.min_t, max_t]; on a hit hit_out.sub_elem_index
	// becomes 0 and t_out the distance. Lock-free, for any number of threads.
	void traceRay(const Ray& ray, float max_t, HitInfo& hit_out, float& t_out) const;

	Vec4f gridMin, gridMax;
	const DisplacedQuad* quad;
	std::vector<MultiLevelGridNode> nodes;
	float cellWidths[64];
	float recipCellWidths[64];
};

// A height field z = h(u, v) over [0, width] x [0, height] of object-space x and y, h given
// by the user's VSL function evalDisplacement(opaque env, vec2 uv) real, with
// getBounds(opaque env, vec2 lo, vec2 hi) vec2 bounding h over a rectangle. Rays march the
// surface inside the occupied cells of a camera-refined grid built by subdivideAndDisplace.
class DisplacedQuad : public Geometry
{
public:
	// Compiles the code with the standard library from data_dir; throws Veltra::Exception with
	// the language's message, a missing entry or a wrong result type.
	DisplacedQuad(float width, float height, const std::string* shared_code, const std::string& shader_code, const std::string& data_dir);
	~DisplacedQuad();

	std::string getName() const override { return "DisplacedQuad"; }
	js::AABBox getAABBox() const override { return bounds; }

	double traceRay(const Ray& ray, HitInfo& hitinfo_out) const override;
	void getAllHits(const Ray& ray, std::vector<DistanceHitInfo>& hitinfos_out) const override {}

	Vec2f getUVCoords(const HitInfo& hitinfo, unsigned int texcoord_set) const override;
	Vec2f getUVCoordsAndPartials(const HitInfo& hitinfo, unsigned int texcoord_set, Matrix2f& duv_dalphabeta) const override;
	void getPosAndGeomNormal(const HitInfo& hitinfo, Vec4f& pos_os, float& pos_os_rel_error, Vec4f& N_g_os) const override;
	Vec4f getGeometricNormalAndMatIndex(const HitInfo& hitinfo, unsigned int& mat_index_out) const override;
	unsigned int getNumTexCoordSets() const override { return 1; }
	void getInfoForHit(const HitInfo& hitinfo, Vec4f& N_g_os_out, Vec4f& N_s_os_out, unsigned int& mat_index_out,
		Vec4f& pos_os_out, float& pos_os_rel_error_out, Vec2f& uv0_out) const override;
	void getPartialDerivs(const HitInfo& hitinfo, Vec4f& dp_du_out, Vec4f& dp_dv_out) const override;
	void getIntrinsicCoordsPartialDerivs(const HitInfo& hitinfo, Vec4f& dp_dalpha_out, Vec4f& dp_dbeta_out) const override;

	void getSubElementSurfaceAreas(const Matrix4f& to_parent, std::vector<float>& surface_areas_out) const override {}
	void sampleSubElement(unsigned int sub_elem_index, const Vec2f& samples, Vec4f& pos_out, Vec4f& N_g_out,
		HitInfo& hitinfo_out, unsigned int& mat_index_out, Vec2f& uv0_out) const override {}

	// Builds the grid for the camera (only object_to_camera is read); returns false.
	bool subdivideAndDisplace(Veltra::TaskManager& task_manager, const std::vector<const Material*>& materials,
		const Matrix4f& object_to_camera, double pixel_size, const std::vector<Plane>& camera_clip_planes_os,
		const std::vector<Plane>& section_planes_os, const float* displacement_time, PrintOutput& print_output, bool verbose,
		ShouldCancelCallback& cancel) override;
	void build(const BuildOptions& options, ShouldCancelCallback& cancel, PrintOutput& print_output, bool verbose,
		Veltra::TaskManager& task_manager) override;
	RTCSceneTy* getEmbreeScene() override;

	float getCurvature(const HitInfo& hitinfo) const override { return 0.f; }
	bool isPlanar(Vec4f& normal_out) const override { return false; }

	// h(u, v) and the unit normal of the field there (forward differences).
	float evalNormalAndDisplacement(float u, float v, Vec4f& normal_out) const;
	float evalDisplacement(float u, float v) const;
	// (lowest, highest) h over [u0, u1] x [v0, v1].
	void getBounds(float u0, float v0, float u1, float v1, float& lo_out, float& hi_out) const;

	// Ray marching inside one grid cell; sets t_far to -1 when the traversal is to stop.
	void marchCell(const MultiLevelGrid& grid, const Ray& ray, int cell_bit, const MultiLevelGridNode& node, float t_enter, float t_exit,
		float& t_far, HitInfo& hit_out, float& t_out) const;

	js::AABBox bounds;
	float width, height;
	std::vector<bool> nodeUsed;
	std::unique_ptr<MultiLevelGrid> grid;

private:
	int buildNode(int node_index, const Vec4f& node_min, int depth, const Matrix4f& object_to_camera);

	std::unique_ptr<Sorvel::VirtualMachine> vm;
	void* evalDisplacementFunc;
	void* getBoundsFunc;
	std::unique_ptr<EmbreeUserGeometryScene> embree_scene;
};
