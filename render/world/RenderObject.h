#pragma once

#include "render/geometry/Geometry.h"
#include "render/geometry/HitInfo.h"
#include "render/world/EmitterSamples.h"
#include "core/AABBox.h"
#include "core/Exception.h"
#include "core/RefCounted.h"
#include "core/Reference.h"
#include "core/TransformPath.h"
#include "core/Vec4f.h"
#include "graphics/Colour4f.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class Distribution1D;
class EnvEmitter;
class FullHitInfo;
class IESDatum;
class Vec2f;
class Material;
class Matrix3f;
class Medium;
class PathSampler;
class PrintOutput;
class VoidMedium;
class WavelengthInfo;
class World;
class RendererSettings;
class ShouldCancelCallback;
class Camera;
struct SectionPlane;
namespace Veltra { class TaskManager; }
struct RTCDeviceTy;
struct RTCGeometryTy;


class ObjectTransformExcep : public Veltra::Exception
{
public:
	explicit ObjectTransformExcep(const std::string& message) : Veltra::Exception(message) {}
};


// A pose's rotation and stretch as Embree's motion transform takes them: rotation_out and an
// upper-triangular upper_out with rotation x stretch = rotation_out x upper_out (3x3 parts).
void embreePoseOf(const Quatf& rotation, const Matrix4f& stretch, Quatf& rotation_out, Matrix4f& upper_out);


// One row of the world's per-triangle table of its merged object: where the triangle came from.
struct MergedTriangleSource
{
	int32_t source_uid;
	int32_t source_mask_index;
	float source_max_scale; // the source object's largest axis scale at time 0
};


// One placed object of the render world: a shared geometry, a keyframed object-to-world
// transform, one material per material index of the geometry, optional emitter settings and
// the object's instance in the world's Embree scene.
// Built and changed on the world-build thread; read-only (and shared by every render thread)
// while rendering, hence the plain reference count.
class alignas(16) RenderObject : public RefCounted
{
public:
	// Emission-scale measures.
	enum EmissionScaleMeasure : uint8_t
	{
		EmissionScale_None = 0,
		EmissionScale_LuminousFlux = 1,
		EmissionScale_LuminousIntensity = 2,
		EmissionScale_Luminance = 3,
		EmissionScale_LuminousEmittance = 4
	};

	// (measure, value in the measure's unit)
	typedef std::pair<uint8_t, double> EmissionScale;

	// Per material slot.
	struct EmitterParams
	{
		EmitterParams() : ies_profile(nullptr), emission_scale_factor(1.f), emission_scale_measure(EmissionScale_None), emission_scale_value(1.0) {}

		const IESDatum* ies_profile; // not owned
		float emission_scale_factor; // applied to the material's emission
		uint8_t emission_scale_measure;
		double emission_scale_value;
	};

	// The object's emitter data, shared by whatever copies the reference.
	class EmitterInfo : public RefCounted
	{
	public:
		EmitterInfo();
		~EmitterInfo();

		std::vector<EmitterParams> emitter_params; // one per material slot
		std::unique_ptr<Distribution1D> light_distribution; // over triangles by sampling weight
		// Not owned: the media holding the emitter, set by the world. The render-side media
		// are not built yet; they are only pointed to here.
		std::vector<const Medium*> containing_media;
		float total_sampling_weight;
		float selection_probability;
		uint8_t animated;
	};

	// keyframes: the path's keyframes (at least one); base_matrix: 3x3 linear part, row-major,
	// applied before every keyframe. emission_scales and ies_profiles: one per material or
	// empty. Throws ObjectTransformExcep for unusable keyframes.
	RenderObject(const Reference<Geometry>& geometry, const TransformKeyframe* keyframes, size_t num_keyframes,
		const Matrix3f& base_matrix, const std::vector<Reference<Material>>& materials,
		const std::vector<EmissionScale>& emission_scales, const std::vector<const IESDatum*>& ies_profiles,
		bool invisible_to_camera);
	~RenderObject();

	RenderObject(const RenderObject&) = delete;
	RenderObject& operator=(const RenderObject&) = delete;

	// Rebuilds the path; recomputes the world bounds when the instance is built (the instance
	// itself is the caller's to rebuild). Throws ObjectTransformExcep; the object keeps its
	// previous path and flags then.
	void setTransform(const TransformKeyframe* keyframes, size_t num_keyframes, const Matrix3f& base_matrix);

	// Builds the geometry (its own Embree scene), then the instance on the device: one 4x4
	// matrix for a static path, else 64 quaternion-decomposed steps at times 0, 1/63, ..., 1.
	// With world_scene_triangles, a mesh of at most that many triangles on the identity path
	// gets a triangle geometry over its arrays in place of the instance: in the world's scene
	// its hits carry the object's id as the geometry id (the instance id is
	// RTC_INVALID_GEOMETRY_ID). Returns the triangles it put there (0 for an instance).
	// device may be null (no instance). Geometry build failures propagate; an Embree error
	// raises Veltra::Exception with the callback's text.
	size_t buildEmbreeInstance(RTCDeviceTy* device, const RendererSettings& settings, ShouldCancelCallback& should_cancel,
		PrintOutput& print_output, bool verbose, Veltra::TaskManager& task_manager, size_t world_scene_triangles = 0);

	// Prepares the geometry for the camera: brings the camera's clipping planes and the section
	// planes that select this object into object space, gives the object its own copy of a mesh
	// it shares when the mesh's subdivision depends on the view, subdivides and displaces, and
	// clips by the section planes. False when no geometry is left to render.
	bool copyForViewDependentSubdivision(Veltra::TaskManager& task_manager, const Camera& camera, double pixel_size,
		PrintOutput& print_output, bool verbose, const std::vector<SectionPlane>& section_planes, float* displacement_time,
		ShouldCancelCallback& cancel);

	// Replaces slot index (the old reference is released) and recomputes the exit-portal and
	// emitter flags; the emitter info is then to be rebuilt.
	void setMaterial(const EnvEmitter* env_emitter, size_t index, const Reference<Material>& material, Veltra::TaskManager& task_manager);
	// Puts new_material in every slot whose material has the uid; returns the material of the
	// last replaced slot, or null when none matched or new_material is null (no change then).
	Reference<Material> replaceMaterialsWithUID(const EnvEmitter* env_emitter, uint32_t uid, const Reference<Material>& new_material,
		Veltra::TaskManager& task_manager);

	// Copies the pairs into the emitter records (created with defaults when missing); extra
	// entries are ignored.
	void setEmissionScales(const std::vector<EmissionScale>& scales);
	void setEmitterMedia(const std::vector<const Medium*>& media);

	// Display colour of the object's uid (for the merged object: of the hit triangle's source).
	Colour4f getObjectIDColour(const HitInfo& hitinfo) const;

	// The world-space hit for an Embree hit (triangle index, u, v) at a time in [0, 1] by a ray
	// with direction ray_dir; returns whether the material emits. Allocates nothing.
	bool getHitInfo(const HitInfo& hit, float time, const Vec4f& ray_dir, FullHitInfo& hitinfo_out) const;

	// Both shading normals of material at a hit: N_g_ws the unit world geometric normal, N_s_os
	// the object-space interpolated shading normal (any length), pos_ws the world position.
	void evalShadingFrame(const Material& material, const HitInfo& hit, float time, const Vec4f& ray_dir, const Vec4f& N_g_ws,
		const Vec4f& N_s_os, const Vec4f& pos_ws, Vec4f& pre_bump_N_out, Vec4f& N_s_out) const;

	// The shading normal material would have at the recorded hit (whose material may differ).
	void evalMaterialShadingNormal(Vec4f& N_out, const Material& material, const FullHitInfo& hitinfo, float time, const Vec4f& ray_dir) const;

	// Emitter data: the flux of every triangle, the emission scale factors, the sampling weights
	// and the triangle distribution. Does nothing while the emitter-info-built flag is set.
	// env_emitter may be null when no material is an exit portal. Runs tasks on task_manager.
	void buildEmitterInfo(const EnvEmitter* env_emitter, Veltra::TaskManager& task_manager);

	// Light sampling; only on emitters (whose light distribution exists). Draws from sampler in
	// the order: triangle, point (2D), then the kind's own numbers.
	// A point towards shaded_point; false when it cannot light it (behind a one-sided emitter,
	// delta emission).
	bool sampleLightPoint(const EnvEmitter* env_emitter, PathSampler& sampler, const WavelengthInfo& wl, float time,
		const Vec4f& shaded_point, LightSample& sample_out) const;
	// The emission leaving hit (a hit on this object) along out_dir with its densities.
	void evalLightSample(const World& world, const FullHitInfo& hit, const Vec4f& out_dir, const WavelengthInfo& wl, float time,
		EmissionEval& eval_out) const;
	// What the emission leaving one light point depends on besides the direction, for
	// evalLightEmission along many directions from it.
	struct LightPointEmission
	{
		const Material* material;
		float scale;           // the emission scale factor of the point's material slot
		const IESDatum* ies;   // null: none
		// Set by prepareLightPointEmission: the emitted radiance is one value for every direction
		// on the emitting side(s) (no IES profile, no portal, no delta emission), and the
		// direction density is |cos| times dir_pdf_per_cos there.
		bool same_every_direction = false;
		float dir_pdf_per_cos = 0;
	};
	void prepareLightPointEmission(const FullHitInfo& hit, LightPointEmission& out) const;
	// evalLightSample's emitted radiance, light layer and direction density (not its area density).
	void evalLightEmission(const World& world, const LightPointEmission& point, const FullHitInfo& hit, const Vec4f& out_dir,
		const WavelengthInfo& wl, EmissionEval& eval_out) const;
	// A light-path start: the point (hit_out) and a direction.
	void sampleEmission(const World& world, PathSampler& sampler, const WavelengthInfo& wl, float time, FullHitInfo& hit_out,
		EmissionSample& sample_out) const;
	// A point by the light distribution at time 0: world position and unit normal.
	void sampleEmitterPointAtTimeZero(PathSampler& sampler, Vec4f& pos_out, Vec4f& N_out) const;
	// A point uniformly by world area at time 0 through the scatter distribution (which must exist).
	void sampleSurfacePointByArea(float u, const Vec2f& samples, ScatterSurfaceSample& sample_out) const;

	// A sampled object-space point and area-weighted normal to world space at the time: the
	// normal unnormalised (its length times abs_det_out is the world area of a unit-area patch).
	// The identity transform's case inline: light samples take this road on every call.
	void sampleToWorld(float time, const Vec4f& pos_os, const Vec4f& N_os, Vec4f& pos_ws_out, Vec4f& N_ws_out, float& abs_det_out) const
	{
		if(is_identity)
		{
			pos_ws_out = pos_os;
			N_ws_out = N_os;
			abs_det_out = 1;
			return;
		}
		sampleToWorldMoved(time, pos_os, N_os, pos_ws_out, N_ws_out, abs_det_out);
	}
	// sampleToWorld for a transform other than the identity.
	void sampleToWorldMoved(float time, const Vec4f& pos_os, const Vec4f& N_os, Vec4f& pos_ws_out, Vec4f& N_ws_out, float& abs_det_out) const;
	// A point by the light distribution: triangle probability, world position, unit normal,
	// area density, material index and the hit record's object-space parts.
	void sampleLightDistributionPoint(PathSampler& sampler, float time, Vec4f& pos_out, Vec4f& N_out, float& area_pdf_out,
		unsigned int& mat_index_out, HitInfo& hit_out, Vec2f& uv0_out) const;

	// Fraction of light passing through the surface at the hit: 0 opaque, 1 fully transparent.
	// Allocates nothing (it runs in Embree's filter functions).
	float evalTransparency(const HitInfo& hit, float time) const;

	size_t getNumMaterials() const { return num_materials; }
	const Material* getMaterial(size_t i) const { return materials[i].getPointer(); }
	const Reference<Material>& getMaterialRef(size_t i) const { return materials[i]; }
	const Geometry& getGeometry() const { return *geometry; }
	Geometry& getGeometry() { return *geometry; }
	RTCGeometryTy* getEmbreeInstance() const { return embree_instance; }
	const Reference<EmitterInfo>& getEmitterInfo() const { return emitter_info; }

	js::AABBox world_bounds; // over [0, 1]; valid once the instance is built
	TransformPath transform_path;
	Vec4f planar_emitter_normal; // unit for a planar, one-sided, static emitter; else zero

private:
	// The frame (T, B, N) in which an IES profile is read at a point with unit world normal N.
	void iesFrame(const Vec4f& N, float time, Vec4f& T_out, Vec4f& B_out) const;
	// The light point's emission data of material slot m.
	void lightPointEmission(const FullHitInfo& hit, unsigned int m, LightPointEmission& out) const;
	// Not for the identity path: the world position and its pre-translation part, the unit world
	// geometric normal and the largest axis scale at the time.
	void toWorld(float time, const Vec4f& pos_os, const Vec4f& N_g_os, Vec4f& pos_ws_out, Vec4f& rotated_out, Vec4f& N_g_ws_out,
		float& max_scale_out) const;
	// Object-space vector to world space by the normal transform at the time (unnormalised).
	Vec4f normalToWorld(const Vec4f& n_os, float time) const;
	// The bump or normal-mapped object-space normal from the unit normal n.
	Vec4f mappedNormalOS(const Material& material, const HitInfo& hit, float time, const Vec4f& n, const Vec4f& pre_bump_ws,
		const Vec4f& pos_ws) const;
	void recomputeMaterialFlags();
	void ensureEmitterInfo();
	void copyMaterials(const std::vector<Reference<Material>>& mats);
	void releaseMaterials();

	Reference<Material>* materials; // local_materials or a 16-byte-aligned heap array
	size_t num_materials;
	Reference<Material> local_materials[4];

public:
	Reference<Geometry> geometry;
	Reference<EmitterInfo> emitter_info; // null until emitter settings are given or the object emits
	std::unique_ptr<Distribution1D> scatter_distribution; // by world area at time 0, built on demand
	const MergedTriangleSource* merged_triangle_sources; // not owned; the merged object's table, else null
	float inverse_scatter_area;
	int32_t uid; // the scene node's; -1 by default and for the merged object
	std::string description; // what messages call it, e.g. "model 'Box' (mesh file 'box.obj')"; empty when made by the renderer
	int32_t owner_scatter_uid; // the scatter that generated the object, else -1

	bool is_identity;
	bool is_static;
	bool instance_built;
	bool emitter_info_built;
	bool is_emitter;
	bool has_emitting_material;
	bool invisible_to_camera;
	bool is_exit_portal;
	bool is_planar_emitter;
	bool uses_object_space;

	int32_t mask_index; // into the scene's mask names; -1 for none

	// Ray mask bits of the instances: camera rays carry 1, other rays 2; an instance with a
	// material holding a medium also takes MEDIUM_RAY_MASK, which the media containment rays
	// carry alone, so that they cross nothing else.
	static const unsigned int MEDIUM_RAY_MASK = 4u;
	// Whether a material of the object holds a medium now.
	bool bearsMedium() const;
	// Whether the instance was built with MEDIUM_RAY_MASK (a material edit since may have
	// changed what bearsMedium says).
	bool instance_marks_medium;

private:
	RTCGeometryTy* embree_instance;
};

typedef Reference<RenderObject> RenderObjectRef;
