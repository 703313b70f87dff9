#pragma once

#include "render/world/EmbreeCallbacks.h"
#include "render/world/RayIntersection.h"
#include "render/world/GPUScene.h"
#include "render/world/OpenCLProgramStore.h"
#include "render/world/LightSelector.h"
#include "render/world/RenderObject.h"
#include "render/world/Scatter.h"
#include "render/camera/EnvEmitter.h"
#include "render/materials/NullMaterial.h"
#include "render/geometry/Medium.h"
#include "render/geometry/LightMapping.h"
#include "render/camera/RendererSettings.h"
#include "render/geometry/Distribution1D.h"
#include "core/Reference.h"
#include "core/SpectralVector.h"
#include "core/Vec4f.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class Camera;
class FullHitInfo;
class PrintOutput;
class RayMesh;
class ShouldCancelCallback;
namespace Veltra { class TaskManager; }
class PathSampler;
class PCG32;
class PrintOutput;
class Ray;
class RayRadianceEstimator;
class WavelengthInfo;
struct RTCFilterFunctionNArguments;
struct RTCSceneTy;


// A section plane of the scene: the points p with normal . p = offset.
struct SectionPlane
{
	Vec4f normal; // unit
	float offset;
	int32_t selection_mode; // 0: only the listed objects; 1: all but the listed objects
	std::set<int32_t> object_uids;
};


// Counts and memory of a built world, for the driver's statistics lines.
struct SceneStatistics
{
	int64_t num_animated_objects;
	int64_t num_unique_mesh_triangles;   // over distinct mesh geometries
	int64_t num_instanced_triangles;     // over all mesh objects
	int64_t num_emitting_objects;
	int64_t num_distinct_materials;
	int64_t mesh_data_bytes;             // accelerators and mesh arrays of distinct meshes
	int64_t embree_peak_bytes;
	int64_t embree_current_bytes;
};


// The object whose light map or vertex colours are baked, chosen by the build, with its light
// map (filled by LightMapping::build).
class BakeTarget : public LightMapping
{
public:
	RenderObjectRef object;
};


// A light path's start at the environment: the environment's sample extended by the ray.
struct EnvEmissionRay : public EnvEmitterSample
{
	SpectralVector weight; // radiance times the environment scale over the direction's pdf
	Vec4f origin;          // on the disc of the scene radius touching the scene's sphere
	Vec4f ray_dir;         // into the scene: -dir
	float pos_pdf;         // 1 / (pi R^2)
};


// The one-sided illuminance (lux) that the background gives a surface with unit normal n,
// estimated from 1024 samples; sampling continues with rng beyond the stored dimensions.
float estimateEnvIlluminance(PCG32& rng, const Vec4f& n, const EnvEmitter& background, float env_scale);


// The render-side scene: the Embree device and top-level scene, the render objects (an object's
// position in the list is its Embree geometry ID and so the instance ID of its hits), the camera,
// the media and the lighting tables. Filled by the scene loader and built on the driver thread;
// afterwards read-only and queried by all render threads at once without locks.
class alignas(16) World : public PortalEnvironment
{
public:
	World();
	~World();

	// What an exit portal shows: the background emitter seen along dir from a surface with the
	// given normal; zero radiance and layer 0 without a background.
	void evalEnvEmission(const Vec4f& dir, const WavelengthInfo& wl, const Vec4f* surface_normal, SpectralVector& radiance_out,
		int32_t& layer_index_out) const override;

	World(const World&) = delete;
	World& operator=(const World&) = delete;

	void addObject(const RenderObjectRef& object);
	// Erases the UID from the index and removes the first object with it (later objects move up
	// one place). An unknown UID changes nothing.
	void removeObject(int32_t uid);
	// Puts new_object in old_object's place (and in the UID index when its UID is there); the lens
	// object becomes new_object. Nothing happens when old_object is not in the list.
	void replaceObject(const RenderObject* old_object, const RenderObjectRef& new_object);
	// Removes every object the scatter generated (keeping the order of the rest), then the first
	// scatter with the UID.
	void removeScatter(int32_t scatter_uid);
	void setCamera(const Reference<Camera>& camera);
	// 1 + the largest light-layer index of any object's material; 1 when there are none.
	int getNumLightLayers() const;

	// Closest hit: its distance, or -1 when nothing is hit. Camera rays (mask 1) pass objects
	// invisible to camera; surfaces with transparency exactly 1 are passed by every ray.
	// UNTRACEABLE_RAY for a ray Embree must not be given (see rayTraceable): the path ends there.
	double traceRay(const Ray& ray, float time, bool camera_ray, FullHitInfo& hitinfo_out) const;
	// traceRay at time 0 that meets only objects whose instance was built with a material holding
	// a medium (RenderObject::MEDIUM_RAY_MASK).
	double traceMediumSurfaceRay(const Ray& ray, FullHitInfo& hitinfo_out) const;
	// traceRay in two steps: the closest hit as Embree reports it, then its hit record. In
	// between, a caller may start the record's reads (prefetchHitRecord) and do other work.
	void intersectRay(const Ray& ray, float time, bool camera_ray, RayIntersection& out) const;
	// The intersection's distance (-1 or UNTRACEABLE_RAY when it holds no object).
	double completeHit(const RayIntersection& intersection, float time, const Vec4f& ray_dir, FullHitInfo& hitinfo_out) const;
	// Asks for the memory the hit record will read (Geometry::prefetchHitRecord); nothing when
	// nothing was hit.
	void prefetchHitRecord(const RayIntersection& intersection, int stage) const;

	// A ray the intersector can take: origin and direction finite and within +-1e18 (Embree's
	// traversal asserts beyond about 1.8e18), a direction of non-zero length, a start distance
	// >= 0 and an end that is not NaN. A few compares: every query tests its ray.
	static bool rayTraceable(const Vec4f& origin, const Vec4f& dir, float min_t, float max_t)
	{
		const float L = 1e18f; // also false for NaN
		return std::fabs(origin.x) <= L && std::fabs(origin.y) <= L && std::fabs(origin.z) <= L && std::fabs(dir.x) <= L &&
			std::fabs(dir.y) <= L && std::fabs(dir.z) <= L && (dir.x != 0 || dir.y != 0 || dir.z != 0) && min_t >= 0 && !std::isnan(max_t);
	}
	// What the closest-hit queries answer for a ray that fails rayTraceable: less than 0 like a
	// miss, so a caller that does not tell them apart sees nothing hit, but a path tracer ends the
	// path here rather than looking up the background along a broken direction.
	static constexpr double UNTRACEABLE_RAY = -2.0;

	// Visibility along the ray with the transmittance of passable surfaces (architectural glass,
	// index-matched medium interfaces, partly transparent surfaces) and of the media crossed.
	// True when light passes; the stack is updated as the ray crosses interfaces. False also when
	// the stack would overflow or underflow, for an unbounded ray ending inside a medium and for a
	// ray that fails rayTraceable.
	// Allocates nothing once the calling thread's hit buffer has grown; takes no lock.
	bool traceShadowRay(const Ray& ray, float time, const WavelengthInfo& wl, bool single_wavelength, MediumStack& stack,
		bool start_in_medium, bool end_in_medium, PathSampler& sampler, bool camera_ray, SpectralVector& transmittance_out,
		float& fwd_factor_out, float& rev_factor_out) const;

	// What traceShadowRay answers for a ray from origin along dir (unit) to max_t between two
	// surface points in the void (or in no medium) of a world whose shadow_rays_opaque holds:
	// there no surface passes light, so the answer is visibility alone (transmittance 1, the
	// media unchanged), without the filters' context, the hit list and the media. False for a
	// ray that fails rayTraceable.
	bool traceShadowRayOpaque(const Vec4f& origin, const Vec4f& dir, float max_t, float time) const;
	// A shadow ray starting in the media of stack may use traceShadowRayOpaque: the world's shadow
	// rays are opaque and the stack holds no medium but the void.
	bool shadowRaysOpaqueIn(const MediumStack& stack) const
	{
		const Medium* m = stack.current();
		return shadow_rays_opaque && (!m || m == void_medium.get());
	}

	// Stores the background and takes its sun direction ((0, 0, 1, 0) when null).
	void setBackgroundEmitter(const Reference<EnvEmitter>& emitter);

	// Emitters and light selection (WorldEmitters.cpp).
	// Prepares the background, the environment scale, the illuminance table and the environment
	// flag. Throws Veltra::Exception for exit portals without a background.
	void buildEmitters(PrintOutput& print_output, Veltra::TaskManager& task_manager);
	// Gives exit-portal objects the background's emission scale.
	void setPortalEmissionScales();
	// An exit portal lights only what lies in front of it (the side its geometric normal points
	// to). Warns, naming the object, of each portal whose front sees the environment markedly
	// more often than its back: it faces out of the inside it is meant to light. Probes rays
	// from its portal triangles into both half-spaces, so the Embree scene must be built.
	void warnOfPortalsFacingOut(PrintOutput& print_output) const;
	// The light list and distribution over the emitting objects and the environment, and the
	// selection probabilities.
	void buildLightDistribution();
	// The environment's illuminance for a normal (null: a point without a surface).
	float envIlluminance(const Vec4f* normal, bool two_sided) const;
	// A light for a point: true with light_out (null for the environment) and its probability.
	bool sampleLights(const Vec4f& pos, const Vec4f* normal, bool two_sided, PathSampler& sampler, const RenderObject*& light_out,
		float& prob_out) const;
	// The probability that sampleLights picks the area light.
	float evalLightPdf(const Vec4f& pos, const Vec4f* normal, bool two_sided, const RenderObject* light) const;
	// The probability that sampleLights picks the environment.
	float lightSelectionWeight(const Vec4f& pos, const Vec4f* normal, bool two_sided) const;
	// A ray entering the scene from the environment; false when it gave no direction.
	bool sampleEnvEmissionRay(PathSampler& sampler, const WavelengthInfo& wl, EnvEmissionRay& ray_out) const;

	// Media containment (WorldMedia.cpp). Lists run by increasing precedence, the void medium
	// first.
	// The media containing the point, judged by the crossings along dir (at most
	// MAX_MEDIUM_CROSSINGS; *crossings_exceeded, when given, tells whether the ray had more).
	// With medium_surfaces_only (see mediumMasksCurrent) the ray crosses only the surfaces of
	// objects holding a medium, which are all the test counts.
	std::vector<const Medium*> getMediaAtPoint(const Vec4f& point, const Vec4f& dir, bool* crossings_exceeded = nullptr,
		bool medium_surfaces_only = false) const;
	// Whether every object whose material holds a medium now had one when its instance was built
	// (a material edit since may have added one): then the containment rays may cross those
	// objects alone.
	bool mediumMasksCurrent() const;
	// Surfaces a containment ray crosses before the media found so far are taken: the test is
	// bounded whatever the scene (a soup of a million triangles, thousands of lights).
	static const int MAX_MEDIUM_CROSSINGS = 10000;
	// Whether some object's material has an internal medium; without one every containment is
	// the void medium alone and nothing is traced.
	bool anyObjectHasMedium() const;
	// The camera's media; warnings go to print_output when not null.
	void computeCameraMedia(PrintOutput* print_output);
	// The media of every emitting object and of the receiver quad. Stops with
	// Veltra::CancelledException when cancel (if given) asks.
	void computeLightAndReceiverMedia(const RendererSettings& settings, PrintOutput* print_output, ShouldCancelCallback* cancel = nullptr);
	// Whether a ray from point in the direction of the two samples leaves the scene with the
	// stack (updated in place) holding exactly the void medium.
	bool mediumStackEscapesToVacuum(const Vec4f& point, const Vec2f& samples, MediumStack& stack, float time) const;

	// The mean spectral radiance at wavelength (nm) arriving at origin from dir (unit), in the
	// estimator's units, over num_samples Sobol samples randomised by seed; wavelengths are drawn
	// by a tent of half-width 4.84375 nm about the given one, kept within 390 to 700 nm. Runs on
	// the caller's thread with the caller's estimator (WorldRayRadiance.cpp).
	float estimateRayRadiance(RayRadianceEstimator& path_builder, float wavelength, const Vec4f& origin, const Vec4f& dir, uint32_t seed,
		uint32_t num_samples = 40000) const;

	// Build steps and queries of a filled world (WorldBuild.cpp, WorldMerge.cpp).

	// Turns the filled world into one rays can be traced through, in a fixed order of steps,
	// asking cancel between them (Veltra::CancelledException). data_path receives light-map files;
	// subdivided meshes go to subdivided_meshes_dir. With GPU rendering on (or forced) the GPU
	// scene is made by the installed factory with base_path, data_path and extra_path as its
	// program, log and cache directories; returns its statistics text (else empty).
	std::string build(const std::string& base_path, const std::string& data_path, const std::string& extra_path, double image_height,
		const RendererSettings& settings, bool merging, PrintOutput& print_output, Veltra::TaskManager& task_manager,
		ShouldCancelCallback& cancel, const std::string& subdivided_meshes_dir);

	// Radius of a sphere about the origin holding every object's world bounds (cameras only when
	// asked); 1 when that is 0.
	double computeSceneRadius(bool include_cameras) const;
	SceneStatistics getSceneStatistics() const;
	// The camera's clipping planes in world space at time 0. No camera: no planes.
	void getCameraFrustumPlanes(std::vector<Plane>& planes_out) const;

	// Replaces the small static meshes by one world-space mesh and object (the merged object).
	// Throws Veltra::Exception "Error while merging: ..." when the merged object cannot be made.
	void mergeObjects(const RendererSettings& settings, Veltra::TaskManager& task_manager);
	uint64_t getUniqueMeshTriangleCount() const;
	// num_users: objects of the world using the geometry.
	static bool isMergeCandidate(const RenderObject& ob, const RendererSettings& settings, size_t num_users, uint64_t unique_mesh_triangles);

	// Each object's geometry for the camera in turn; objects left without geometry are dropped.
	// Subdivided meshes are saved to save_dir when the settings ask (each mesh at most once per
	// saved set). Asks cancel after each object.
	void buildGeometryForView(std::vector<RenderObjectRef>& obs, float* accumulator, float image_height, const std::string& save_dir, PrintOutput& print_output,
		Veltra::TaskManager& task_manager, ShouldCancelCallback& cancel, std::set<const Geometry*>& saved_meshes);
	// Per geometry, which materials stop rays; meshes with a passable one get the hit filters.
	void markRayOpacity();
	// The settings' receiver quad as a new object at the end of the list.
	void addReceiverQuad();
	// Builds every object's instance and the top-level scene (instance ID = list index). Meshes
	// on the identity path put their triangles in the top-level scene itself (geometry ID =
	// list index), in list order each that fits in what is left of max_world_scene_triangles.
	// A world of one unmoved, camera-visible mesh too large for that uses the mesh's own scene.
	void buildEmbreeScene(PrintOutput& print_output, Veltra::TaskManager& task_manager, ShouldCancelCallback& cancel);
	// Small: every update of the scene builds the top-level scene again, the triangles in it too.
	static constexpr size_t max_world_scene_triangles = 1 << 16;

	RTCDeviceTy* getEmbreeDevice() const { return embree_device; }
	const VoidMedium* getVoidMedium() const { return void_medium.get(); }

	OpenCLProgramStore opencl_program_store;
	// The GPU form of the world, made by the build when GPU rendering is on or forced; it reads
	// the world, so the world destroys it first.
	std::unique_ptr<GPUScene> gpu_scene;
	RendererSettings settings;
	std::vector<RenderObjectRef> objects;
	std::unordered_map<int32_t, RenderObject*> uid_index;
	std::vector<RenderObject*> light_list; // a null entry stands for the environment
	std::vector<RenderObject*> area_lights;
	RTCDeviceTy* embree_device;
	RTCSceneTy* embree_scene; // the top-level scene of instances (and small meshes' triangles), or a lone mesh's own; null until built; released by the world
	EmbreeMemoryCounters embree_memory;
	std::unique_ptr<VoidMedium> void_medium;
	Reference<Camera> camera_ref;
	Camera* camera;
	RenderObjectRef lens_object;
	Distribution1D light_distribution;
	float env_selection_probability; // written by the emitter build
	float env_scale;
	Reference<EnvEmitter> background_emitter; // null without a background
	std::vector<std::pair<uint8_t, double>> background_emission_scales;
	float scene_radius_without_cameras;
	float scene_radius;
	std::vector<Reference<Scatter>> scatters;
	Reference<BakeTarget> bake_target; // null unless baking is asked for
	std::vector<SectionPlane> culling_section_planes;
	std::vector<SectionPlane> camera_section_planes;
	std::vector<const Medium*> receiver_media;
	RenderObject* receiver_object; // not owned
	Vec4f sun_dir;
	float subdivision_accumulator;
	bool env_flag;
	bool static_flag;
	// No object's geometry carries the hit filters (no surface passes a ray): shadow rays may use
	// traceShadowRayOpaque. Set by buildEmbreeScene.
	bool shadow_rays_opaque = false;
	// The meshes' hit-record arrays (triangles and vertices) are together too large to stay in
	// the caches, so that a progressive pass gains by asking for a hit's record ahead. Set by
	// buildEmbreeScene.
	bool large_hit_records = false;
	static constexpr size_t LARGE_HIT_RECORD_BYTES = (size_t)4 << 20;
	std::vector<MergedTriangleSource> merged_triangle_sources;
	RenderObject* merged_object; // not owned
	std::vector<std::pair<int32_t, uint32_t>> merged_material_origins; // per merged material: (object UID, slot)
	std::unordered_map<const Geometry*, int64_t> accel_memory_bytes; // Embree bytes counted while each geometry was built
	LightSelector light_selector; // over the area lights; built after the light distribution
	// Environment illuminance by normal direction, written by the emitter build: 384 one-sided
	// entries (6 cube faces x 8 x 8 cells), 384 two-sided ones, then the entry for no normal.
	float env_illuminance_table[769];

	// Index entries naming objects no longer in the list name the first remaining object with
	// their UID, or go.
	void pruneUIDIndex();
};


// The world's Embree filter functions, installed on meshes with a material that is not opaque
// to rays. They find the world through the query context.
void worldIntersectFilter(const RTCFilterFunctionNArguments* args);
void worldOcclusionFilter(const RTCFilterFunctionNArguments* args);
