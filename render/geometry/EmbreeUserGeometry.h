#pragma once

#include "render/geometry/Geometry.h"

struct RTCGeometryTy;

// A geometry that Embree cannot intersect itself (an analytic or procedural surface) as one
// Embree user primitive in a scene of its own, so the world instances it per object like a
// mesh. The callbacks trace through the geometry's own traceRay and hand each hit, nearest
// first, to the world's hit filters before accepting it, so transparency tests and shadow-ray
// hit collection treat it as they treat a mesh triangle. Hits carry the geometry's surface
// coordinates as Embree's u, v and its sub-element as the primitive id.
class EmbreeUserGeometryScene
{
public:
	explicit EmbreeUserGeometryScene(const Geometry* geometry);
	~EmbreeUserGeometryScene();

	EmbreeUserGeometryScene(const EmbreeUserGeometryScene&) = delete;
	EmbreeUserGeometryScene& operator=(const EmbreeUserGeometryScene&) = delete;

	// (Re)builds the scene over 'bounds' (object space). The filters are installed when the
	// geometry's opaque_by_material has a false entry. Throws Veltra::Exception without a device
	// or when Embree fails.
	void build(const BuildOptions& options, const js::AABBox& bounds);

	RTCSceneTy* getScene() const { return scene; }
	bool hasFilters() const { return filters_installed; }

	// What the callbacks read.
	const Geometry* const geometry;
	js::AABBox bounds;

private:
	void release();

	RTCGeometryTy* embree_geometry;
	RTCSceneTy* scene;
	bool filters_installed;
};
