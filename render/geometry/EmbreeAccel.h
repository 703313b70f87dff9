#pragma once

#include "render/geometry/Geometry.h"
#include "render/geometry/Tree.h"
#include "core/AABBox.h"

class RayMesh;
struct RTCGeometryTy;

// The per-mesh accelerator: one Embree triangle geometry reading the mesh's vertex and
// triangle arrays in place, in a scene of its own that the world instances per object (or, for
// a small mesh left where it is modelled, a second geometry over the arrays in the world scene).
// Rays are traced through Embree by the world, so the tree's own ray queries report nothing.
class alignas(16) EmbreeAccel : public js::Tree
{
public:
	// The mesh's arrays must not move from build until destruction.
	EmbreeAccel(const RayMesh* mesh, const BuildOptions& options);
	~EmbreeAccel();

	EmbreeAccel(const EmbreeAccel&) = delete;
	EmbreeAccel& operator=(const EmbreeAccel&) = delete;

	// Throws Veltra::Exception when there is no device or Embree fails to build the scene.
	void build(PrintOutput& print_output, ShouldCancelCallback& cancel, bool verbose, Veltra::TaskManager& task_manager) override;
	double traceRay(const Ray& ray, HitInfo& hitinfo_out) const override { return -1.0; }
	void getAllHits(const Ray& ray, std::vector<DistanceHitInfo>& hitinfos_out) const override {}
	const js::AABBox* getAABBox() const override { return &bounds; }
	std::string getName() const override { return "FastBVH"; }

	RTCSceneTy* getEmbreeScene() const { return scene; }
	// Whether build installed the hit filters (some material is not opaque).
	bool hasFilters() const { return filters_installed; }
	// Once built: a new, uncommitted triangle geometry over the same arrays with the same
	// filters, for a world scene to hold the triangles itself; the caller releases it. Null
	// before the build or when Embree cannot make one.
	RTCGeometryTy* newWorldGeometry() const;

private:
	RTCGeometryTy* newTriangleGeometry() const;
	bool hasTransparentMaterial() const;
	js::AABBox bounds;
	const RayMesh* mesh;
	RTCDeviceTy* device;
	RTCGeometryTy* geometry;
	RTCSceneTy* scene;
	EmbreeFilterFunction intersect_filter;
	EmbreeFilterFunction occluded_filter;
	bool fast_build;
	bool filters_installed;
};
