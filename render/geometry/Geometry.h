#pragma once

#include "render/geometry/HitInfo.h"
#include "core/AABBox.h"
#include "core/Matrix2f.h"
#include "core/ThreadSafeRefCounted.h"
#include "core/Reference.h"
#include "core/Vec2f.h"
#include "core/Vec4f.h"

#include <cstdint>
#include <string>
#include <vector>

class Material;
class Matrix4f;
class PrintOutput;
class Ray;
class ShouldCancelCallback;
class TransformPath;
namespace Veltra { class TaskManager; }

// Embree handles, opaque here: Embree's headers stay in the accelerator's source.
struct RTCDeviceTy;
struct RTCSceneTy;
struct RTCGeometryTy;
struct RTCFilterFunctionNArguments;
typedef void (*EmbreeFilterFunction)(const RTCFilterFunctionNArguments* args);

// A plane: unit normal (w = 0) and distance. A section plane keeps the points p with
// dot(normal, p) - d >= 0.
struct Plane
{
	Vec4f normal;
	float d;
};

// What the world hands to a geometry's build.
struct BuildOptions
{
	BuildOptions() : fast_build(false), embree_device(nullptr), intersect_filter(nullptr), occluded_filter(nullptr) {}

	bool fast_build;
	RTCDeviceTy* embree_device;
	// The world's hit filters (transparency tests), installed on meshes with a material
	// that is not opaque.
	EmbreeFilterFunction intersect_filter;
	EmbreeFilterFunction occluded_filter;
};

// A point sampled on a geometry: position, area-weighted normal and the hit describing it.
struct GeomSampleResults
{
	Vec4f pos;
	Vec4f N_g;
	HitInfo hitinfo;
};

// Texture coordinates at a point of a surface.
class UVCoordEvaluator
{
public:
	virtual ~UVCoordEvaluator() {}

	virtual Vec2f getUVCoords(const HitInfo& hitinfo, unsigned int texcoord_set) const = 0;
	// Also d(u, v)/d(sub_elem_coords): row 0 (du/da, du/db), row 1 (dv/da, dv/db).
	virtual Vec2f getUVCoordsAndPartials(const HitInfo& hitinfo, unsigned int texcoord_set, Matrix2f& duv_dalphabeta) const = 0;
	// Position (w = 1), an absolute bound on its floating-point error, unit geometric normal.
	virtual void getPosAndGeomNormal(const HitInfo& hitinfo, Vec4f& pos_os, float& pos_os_rel_error, Vec4f& N_g_os) const = 0;
};

// Base of every shape a render object can carry. Positions, normals and boxes are in object
// space. Preparation (subdivideAndDisplace, build) runs once on the world-build thread; after
// that every query is const and lock-free, called from all render threads at once.
class Geometry : public ThreadSafeRefCounted, public UVCoordEvaluator
{
public:
	enum GeometryType
	{
		GeometryType_DisplacedQuad = 0,
		GeometryType_Rectangle = 1,
		GeometryType_Camera = 2,
		GeometryType_RayMesh = 3,
		GeometryType_Sphere = 4
	};

	Geometry(uint32_t geometry_type_, bool sub_elements_curved_)
	:	object_usage_count(0), geometry_type(geometry_type_), sub_elements_curved(sub_elements_curved_)
	{}
	virtual ~Geometry() {}

	virtual std::string getName() const = 0;
	virtual js::AABBox getAABBox() const = 0;
	// World-space bounds over the path; by default the object-space box unchanged.
	virtual js::AABBox getTightAABBoxWS(const TransformPath& path) const { return getAABBox(); }

	// Distance to the nearest hit within [min_t, max_t], or -1.
	virtual double traceRay(const Ray& ray, HitInfo& hitinfo_out) const = 0;
	virtual void getAllHits(const Ray& ray, std::vector<DistanceHitInfo>& hitinfos_out) const = 0;

	// A geometric normal whose length is the sub-element's area (meshes, spheres) or 1.
	virtual Vec4f getGeometricNormalAndMatIndex(const HitInfo& hitinfo, unsigned int& mat_index_out) const = 0;
	virtual unsigned int getNumTexCoordSets() const = 0;

	// Everything shading needs in one call. N_s_os is not normalised.
	virtual void getInfoForHit(const HitInfo& hitinfo, Vec4f& N_g_os_out, Vec4f& N_s_os_out, unsigned int& mat_index_out,
		Vec4f& pos_os_out, float& pos_os_rel_error_out, Vec2f& uv0_out) const = 0;
	// Asks the cache for what getInfoForHit will read, without waiting: stage 0 the lines the
	// hit alone locates, stage 1 (once stage 0's lines have had time to arrive) those they point
	// to. Nothing by default.
	virtual void prefetchHitRecord(const HitInfo& hitinfo, int stage) const {}

	virtual void getPartialDerivs(const HitInfo& hitinfo, Vec4f& dp_du_out, Vec4f& dp_dv_out) const = 0;
	virtual void getIntrinsicCoordsPartialDerivs(const HitInfo& hitinfo, Vec4f& dp_dalpha_out, Vec4f& dp_dbeta_out) const = 0;
	virtual unsigned int getMaterialIndexForTri(unsigned int sub_elem_index) const { return 0; }

	// One area per sub-element under the linear part of to_parent.
	virtual void getSubElementSurfaceAreas(const Matrix4f& to_parent, std::vector<float>& surface_areas_out) const = 0;
	// A point uniformly distributed by area on one sub-element for samples in [0, 1)^2.
	virtual void sampleSubElement(unsigned int sub_elem_index, const Vec2f& samples, Vec4f& pos_out, Vec4f& N_g_out,
		HitInfo& hitinfo_out, unsigned int& mat_index_out, Vec2f& uv0_out) const = 0;
	virtual void sampleSurface(const Vec2f& samples, GeomSampleResults& results) const {}

	// Subdivision and displacement, once before build. True when a vertex lies on the
	// negative side of a section plane, so that the caller must clip.
	virtual bool subdivideAndDisplace(Veltra::TaskManager& task_manager, const std::vector<const Material*>& materials,
		const Matrix4f& object_to_camera, double pixel_size, const std::vector<Plane>& camera_clip_planes_os,
		const std::vector<Plane>& section_planes_os, const float* displacement_time, PrintOutput& print_output, bool verbose,
		ShouldCancelCallback& cancel) = 0;
	virtual void build(const BuildOptions& options, ShouldCancelCallback& cancel, PrintOutput& print_output, bool verbose,
		Veltra::TaskManager& task_manager) = 0;

	virtual RTCSceneTy* getEmbreeScene() { return nullptr; }

	// Mean curvature in object-space units.
	virtual float getCurvature(const HitInfo& hitinfo) const = 0;
	// True when every sub-element lies in one plane; may write that plane's unit normal.
	virtual bool isPlanar(Vec4f& normal_out) const = 0;

	std::vector<bool> opaque_by_material; // false anywhere: the accelerator installs the hit filters
	uint32_t object_usage_count; // render objects using this geometry
	uint32_t geometry_type;
	bool sub_elements_curved;
};

typedef Reference<Geometry> GeometryRef;
