#include "render/world/RenderObject.h"
#include "render/world/World.h"

#include "render/world/EmbreeCallbacks.h"
#include "render/camera/RendererSettings.h"
#include "render/geometry/DisplaceContext.h"
#include "render/geometry/Distribution1D.h"
#include "render/geometry/FullHitInfo.h"
#include "render/geometry/RayMesh.h"
#include "render/materials/Material.h"
#include "core/Matrix3f.h"
#include "core/Matrix4f.h"

#include <embree3/rtcore.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <new>


namespace
{

// A bumped normal leans at most this far from the unbumped one: cos = 0.6, sin = 0.8.
const float BUMP_MIN_COS = 0.6f;
const float BUMP_MAX_SIN = 0.8f;
// A shading normal's mirror direction must leave the surface at least this much (r . h).
const float MIN_REFLECTION_COS = 0.1f;
// Ray offset: a float rounding step (2^-24) of the world position's magnitude, five steps of the
// transformed (pre-translation) position's, plus the object's own error bound scaled up.
const float POS_ULP = 5.9604645e-8f;
const float ROTATED_POS_ULPS = 2.9802322e-7f;
const int NUM_MOTION_STEPS = 64; // Embree time steps of an animated instance: t = 0, 1/63, ..., 1

Vec4f column(const Matrix4f& m, int c) { return Vec4f(m.e[4 * c], m.e[4 * c + 1], m.e[4 * c + 2], 0); }

float absSum3(const Vec4f& v) { return std::fabs(v.x) + std::fabs(v.y) + std::fabs(v.z); }

inline Vec4f normalise3(const Vec4f& v) { return normalise(Vec4f(v.x, v.y, v.z, 0)); } // on every hit record

Matrix4f baseMatrix4(const Matrix3f& m)
{
	Matrix4f r = Matrix4f::identity();
	for(int row = 0; row < 3; ++row)
		for(int col = 0; col < 3; ++col)
			r.elem(row, col) = m.elem(row, col);
	return r;
}

// The linear part L (3x3 used, w column zero), translation and normal matrix (inverse transpose
// of L) of a path at a time. Static paths answer from their precomputed matrices.
struct Pose
{
	Matrix4f linear;
	Matrix4f normal;
	Vec4f translation;
};

void poseAtTime(const TransformPath& path, float time, Pose& pose)
{
	if(path.isStatic)
	{
		pose.linear = path.objectToWorld;
		pose.normal = path.normalMatrix;
		pose.translation = column(path.objectToWorld, 3);
		return;
	}
	Quatf rot;
	Matrix4f stretch;
	path.interpolate(time, rot, pose.translation, stretch);
	const Matrix4f R = rot.toMatrix();
	pose.linear = R * stretch;
	Matrix4f inv_stretch;
	float det;
	if(!stretch.getUpperLeftInverse(inv_stretch, det))
		inv_stretch = Matrix4f::identity();
	// R S^-T: rotation matrices are their own inverse transpose.
	Matrix4f inv_stretch_t = Matrix4f::identity();
	for(int r = 0; r < 3; ++r)
		for(int c = 0; c < 3; ++c)
			inv_stretch_t.elem(r, c) = inv_stretch.elem(c, r);
	pose.normal = R * inv_stretch_t;
}

Vec4f mulLinear(const Matrix4f& m, const Vec4f& v) { return m.mul(Vec4f(v.x, v.y, v.z, 0)); }

} // namespace


RenderObject::EmitterInfo::EmitterInfo()
:	total_sampling_weight(0), selection_probability(0), animated(1)
{}


RenderObject::EmitterInfo::~EmitterInfo() {}


RenderObject::RenderObject(const Reference<Geometry>& geometry_, const TransformKeyframe* keyframes, size_t num_keyframes,
	const Matrix3f& base_matrix, const std::vector<Reference<Material>>& mats, const std::vector<EmissionScale>& emission_scales,
	const std::vector<const IESDatum*>& ies_profiles, bool invisible_to_camera_)
:	planar_emitter_normal(0, 0, 0, 0),
	materials(local_materials),
	num_materials(0),
	geometry(geometry_),
	merged_triangle_sources(nullptr),
	inverse_scatter_area(0),
	uid(-1),
	owner_scatter_uid(-1),
	is_identity(false),
	is_static(false),
	instance_built(false),
	emitter_info_built(false),
	is_emitter(false),
	has_emitting_material(false),
	invisible_to_camera(invisible_to_camera_),
	is_exit_portal(false),
	is_planar_emitter(false),
	uses_object_space(false),
	mask_index(-1),
	instance_marks_medium(false),
	embree_instance(nullptr)
{
	copyMaterials(mats);
	geometry->object_usage_count++;

	if(!emission_scales.empty() || !ies_profiles.empty())
	{
		ensureEmitterInfo();
		for(size_t i = 0; i < num_materials; ++i)
		{
			EmitterParams& p = emitter_info->emitter_params[i];
			if(i < ies_profiles.size())
				p.ies_profile = ies_profiles[i];
			p.emission_scale_factor = 1.f;
			if(i < emission_scales.size())
			{
				p.emission_scale_measure = emission_scales[i].first;
				p.emission_scale_value = emission_scales[i].second;
			}
		}
	}

	try
	{
		setTransform(keyframes, num_keyframes, base_matrix);
	}
	catch(...)
	{
		// The object was never made: the destructor will not run.
		geometry->object_usage_count--;
		releaseMaterials();
		throw;
	}

	uses_object_space = false;
	for(size_t i = 0; i < num_materials; ++i)
		uses_object_space = uses_object_space || (materials[i] && materials[i]->uses_object_space_functions);
	recomputeMaterialFlags();
}


RenderObject::~RenderObject()
{
	if(embree_instance)
		rtcReleaseGeometry(embree_instance);
	scatter_distribution.reset();
	emitter_info = Reference<EmitterInfo>();
	geometry = Reference<Geometry>();
	releaseMaterials();
	// The path's keyframes go with the path.
}


void RenderObject::copyMaterials(const std::vector<Reference<Material>>& mats)
{
	num_materials = mats.size();
	if(num_materials > 4)
	{
		materials = static_cast<Reference<Material>*>(::operator new(sizeof(Reference<Material>) * num_materials, std::align_val_t(16)));
		for(size_t i = 0; i < num_materials; ++i)
			new(&materials[i]) Reference<Material>(mats[i]);
	}
	else
		for(size_t i = 0; i < num_materials; ++i)
			local_materials[i] = mats[i];
}


void RenderObject::releaseMaterials()
{
	if(materials != local_materials)
	{
		for(size_t i = 0; i < num_materials; ++i)
			materials[i].~Reference<Material>();
		::operator delete(materials, std::align_val_t(16));
		materials = local_materials;
	}
	for(size_t i = 0; i < 4; ++i)
		local_materials[i] = Reference<Material>();
	num_materials = 0;
}


void RenderObject::setTransform(const TransformKeyframe* keyframes, size_t num_keyframes, const Matrix3f& base_matrix)
{
	TransformPath path;
	try
	{
		path.init(baseMatrix4(base_matrix), keyframes, num_keyframes);
	}
	catch(TransformPathExcep& e)
	{
		throw ObjectTransformExcep(e.what());
	}
	transform_path = path;
	is_identity = transform_path.isIdentity();
	is_static = transform_path.isStatic;
	if(instance_built)
		transform_path.transformedBounds(world_bounds, geometry->getAABBox());
}


void embreePoseOf(const Quatf& rotation, const Matrix4f& stretch, Quatf& rotation_out, Matrix4f& upper_out)
{
	// Gram-Schmidt on the stretch's columns: stretch = Q U, Q a rotation (a mirroring stretch
	// leaves the sign in U's last diagonal entry), U upper triangular.
	Vec4f c[3], q[3];
	for(int j = 0; j < 3; ++j)
		c[j] = Vec4f(stretch.elem(0, j), stretch.elem(1, j), stretch.elem(2, j), 0);
	upper_out = Matrix4f::identity();
	bool degenerate = false;
	for(int j = 0; j < 3 && !degenerate; ++j)
	{
		Vec4f r = c[j];
		for(int k = 0; k < j; ++k)
		{
			const float u = dot3(q[k], c[j]);
			upper_out.elem(k, j) = u;
			r = r - q[k] * u;
		}
		const float len = std::sqrt(dot3(r, r));
		const float scale = std::sqrt(dot3(c[j], c[j]));
		if(!(len > 1e-6f * scale) || !(scale > 0.f))
			degenerate = true;
		else
		{
			q[j] = r * (1.f / len);
			upper_out.elem(j, j) = len;
		}
	}
	if(degenerate) // a flat stretch: its upper triangle, as well as it can be told
	{
		rotation_out = rotation;
		upper_out = stretch;
		for(int row = 1; row < 3; ++row)
			for(int col = 0; col < row; ++col)
				upper_out.elem(row, col) = 0;
		return;
	}
	if(dot3(crossProduct(q[0], q[1]), q[2]) < 0.f)
	{
		q[2] = -q[2];
		upper_out.elem(2, 2) = -upper_out.elem(2, 2);
	}
	Matrix4f Q = Matrix4f::identity();
	for(int j = 0; j < 3; ++j)
		for(int row = 0; row < 3; ++row)
			Q.elem(row, j) = q[j][row];
	rotation_out = Quatf::fromMatrix(rotation.toMatrix() * Q);
	rotation_out.v = normalise(rotation_out.v);
}


bool RenderObject::bearsMedium() const
{
	for(size_t i = 0; i < num_materials; ++i)
		if(materials[i] && materials[i]->internal_medium)
			return true;
	return false;
}


size_t RenderObject::buildEmbreeInstance(RTCDeviceTy* device, const RendererSettings& settings, ShouldCancelCallback& should_cancel,
	PrintOutput& print_output, bool verbose, Veltra::TaskManager& task_manager, size_t world_scene_triangles)
{
	BuildOptions options;
	options.fast_build = settings.fast_build;
	options.embree_device = device;
	options.intersect_filter = worldIntersectFilter;
	options.occluded_filter = worldOcclusionFilter;
	// An error recorded by a call that has already failed in its own way is not ours.
	discardPendingEmbreeError();
	try
	{
		geometry->build(options, should_cancel, print_output, verbose, task_manager);
	}
	catch(...)
	{
		discardPendingEmbreeError(); // the geometry's own exception says what went wrong
		throw;
	}
	raisePendingEmbreeError(); // an Embree error the geometry build did not notice

	size_t placed = 0;
	RTCSceneTy* scene = geometry->getEmbreeScene();
	if(scene && device)
	{
		// A small mesh that stays where it is modelled puts its triangles in the world's scene
		// itself: rays meet them without passing an instance. Large meshes keep only their own
		// accelerator (the world's build makes a second one over the triangles it holds).
		const size_t num_triangles = geometry->geometry_type == Geometry::GeometryType_RayMesh ?
			static_cast<const RayMesh&>(*geometry).triangles.size() : 0;
		const bool in_world_scene = transform_path.isIdentity() && num_triangles > 0 && num_triangles <= world_scene_triangles;
		RTCGeometry inst = in_world_scene ? static_cast<const RayMesh&>(*geometry).newWorldGeometry() : rtcNewGeometry(device, RTC_GEOMETRY_TYPE_INSTANCE);
		if(!inst)
		{
			raisePendingEmbreeError();
			throw Veltra::Exception("Embree could not create an instance.");
		}
		const bool marks_medium = bearsMedium();
		try
		{
			if(in_world_scene)
				; // the world's coordinates already
			else if(transform_path.isStatic)
				rtcSetGeometryTransform(inst, 0, RTC_FORMAT_FLOAT4X4_COLUMN_MAJOR, transform_path.objectToWorld.e);
			else
			{
				rtcSetGeometryTimeStepCount(inst, NUM_MOTION_STEPS);
				const float dt = (float)(1.0 / (NUM_MOTION_STEPS - 1));
				Quatf prev_q = Quatf::identity();
				for(int i = 0; i < NUM_MOTION_STEPS; ++i)
				{
					Quatf rot;
					Vec4f trans;
					Matrix4f S;
					transform_path.interpolate((float)i * dt, rot, trans, S);
					// Embree's pose is T R U with U upper triangular: the stretch's rotational part
					// goes into the quaternion, so sheared stretches keep their shape.
					Quatf q;
					Matrix4f U;
					embreePoseOf(rot, S, q, U);
					if(i > 0 && dot(q.v, prev_q.v) < 0.f) // the same rotation, along the shorter arc from the last step
						q.v = -q.v;
					prev_q = q;
					RTCQuaternionDecomposition qd;
					rtcInitQuaternionDecomposition(&qd);
					qd.scale_x = U.elem(0, 0);
					qd.scale_y = U.elem(1, 1);
					qd.scale_z = U.elem(2, 2);
					qd.skew_xy = U.elem(0, 1);
					qd.skew_xz = U.elem(0, 2);
					qd.skew_yz = U.elem(1, 2);
					qd.shift_x = qd.shift_y = qd.shift_z = 0;
					qd.quaternion_r = q.v.w;
					qd.quaternion_i = q.v.x;
					qd.quaternion_j = q.v.y;
					qd.quaternion_k = q.v.z;
					qd.translation_x = trans.x;
					qd.translation_y = trans.y;
					qd.translation_z = trans.z;
					rtcSetGeometryTransformQuaternion(inst, (unsigned int)i, &qd);
				}
			}
			if(!in_world_scene)
				rtcSetGeometryInstancedScene(inst, scene);
			rtcSetGeometryUserData(inst, this);
			rtcSetGeometryMask(inst, (invisible_to_camera ? 2u : 3u) | (marks_medium ? MEDIUM_RAY_MASK : 0u));
			rtcCommitGeometry(inst);
			raisePendingEmbreeError();
		}
		catch(...)
		{
			rtcReleaseGeometry(inst);
			throw;
		}

		if(embree_instance)
			rtcReleaseGeometry(embree_instance); // a rebuild after a transform change
		embree_instance = inst;
		instance_marks_medium = marks_medium;
		placed = in_world_scene ? num_triangles : 0;
	}

	transform_path.transformedBounds(world_bounds, geometry->getAABBox());
	instance_built = true;
	return placed;
}


void RenderObject::recomputeMaterialFlags()
{
	is_exit_portal = false;
	has_emitting_material = false;
	for(size_t i = 0; i < num_materials; ++i)
	{
		const Material* m = materials[i].getPointer();
		if(!m)
			continue;
		is_exit_portal = is_exit_portal || m->type_id == Material::ExitPortalMaterialType;
		has_emitting_material = has_emitting_material || m->is_emitter;
	}
	is_emitter = has_emitting_material;
	if(has_emitting_material)
		emitter_info_built = false;
}


void RenderObject::setMaterial(const EnvEmitter* /*env_emitter*/, size_t index, const Reference<Material>& material,
	Veltra::TaskManager& /*task_manager*/)
{
	assert(index < num_materials);
	materials[index] = material;
	recomputeMaterialFlags();
	// The emitter info is rebuilt by the emitter build; until then it is marked as stale.
	emitter_info_built = false;
}


Reference<Material> RenderObject::replaceMaterialsWithUID(const EnvEmitter* /*env_emitter*/, uint32_t material_uid,
	const Reference<Material>& new_material, Veltra::TaskManager& /*task_manager*/)
{
	if(!new_material)
		return Reference<Material>();
	Reference<Material> replaced;
	for(size_t i = 0; i < num_materials; ++i)
		if(materials[i] && materials[i]->uid == material_uid)
		{
			replaced = materials[i];
			materials[i] = new_material;
		}
	if(replaced)
	{
		recomputeMaterialFlags();
		emitter_info_built = false;
	}
	return replaced;
}


void RenderObject::ensureEmitterInfo()
{
	if(emitter_info)
		return;
	emitter_info = new EmitterInfo();
	emitter_info->emitter_params.resize(num_materials);
}


void RenderObject::setEmissionScales(const std::vector<EmissionScale>& scales)
{
	ensureEmitterInfo();
	const size_t n = std::min(scales.size(), emitter_info->emitter_params.size());
	for(size_t i = 0; i < n; ++i)
	{
		emitter_info->emitter_params[i].emission_scale_measure = scales[i].first;
		emitter_info->emitter_params[i].emission_scale_value = scales[i].second;
	}
}


void RenderObject::setEmitterMedia(const std::vector<const Medium*>& media)
{
	ensureEmitterInfo();
	emitter_info->containing_media = media;
}


Colour4f RenderObject::getObjectIDColour(const HitInfo& hitinfo) const
{
	const int32_t id = merged_triangle_sources ? merged_triangle_sources[hitinfo.sub_elem_index].source_uid : uid;
	return hashedIDColour((uint32_t)id);
}


void RenderObject::toWorld(float time, const Vec4f& pos_os, const Vec4f& N_g_os, Vec4f& pos_ws_out, Vec4f& rotated_out, Vec4f& N_g_ws_out,
	float& max_scale_out) const
{
	Pose pose;
	poseAtTime(transform_path, time, pose);
	rotated_out = mulLinear(pose.linear, pos_os);
	pos_ws_out = Vec4f(rotated_out.x + pose.translation.x, rotated_out.y + pose.translation.y, rotated_out.z + pose.translation.z, 1);
	N_g_ws_out = normalise3(mulLinear(pose.normal, N_g_os));
	// Largest length of a transformed unit axis (maxScaleAtTime without a second interpolation).
	float max_len2 = 0;
	for(int c = 0; c < 3; ++c)
		max_len2 = std::max(max_len2, dot3(column(pose.linear, c), column(pose.linear, c)));
	max_scale_out = std::sqrt(max_len2);
}


Vec4f RenderObject::normalToWorld(const Vec4f& n_os, float time) const
{
	if(transform_path.isStatic)
		return mulLinear(transform_path.normalMatrix, n_os);
	Pose pose;
	poseAtTime(transform_path, time, pose);
	return mulLinear(pose.normal, n_os);
}


void RenderObject::sampleToWorldMoved(float time, const Vec4f& pos_os, const Vec4f& N_os, Vec4f& pos_ws_out, Vec4f& N_ws_out,
	float& abs_det_out) const
{
	Pose pose;
	poseAtTime(transform_path, time, pose);
	const Vec4f r = mulLinear(pose.linear, pos_os);
	pos_ws_out = Vec4f(r.x + pose.translation.x, r.y + pose.translation.y, r.z + pose.translation.z, 1);
	N_ws_out = mulLinear(pose.normal, N_os);
	// The normal matrix is L^-T, so |L^-T n| det L is the transformed area of n's patch.
	if(transform_path.isStatic)
		abs_det_out = transform_path.determinant;
	else
	{
		Quatf inv_rot;
		Vec4f neg_trans;
		Matrix4f inv_stretch;
		transform_path.interpolateInverse(time, inv_rot, neg_trans, inv_stretch, abs_det_out);
	}
}


bool RenderObject::getHitInfo(const HitInfo& hit, float time, const Vec4f& ray_dir, FullHitInfo& out) const
{
	Vec4f N_g_os, N_s_os, pos_os;
	unsigned int mat_index;
	float pos_os_error;
	geometry->getInfoForHit(hit, N_g_os, N_s_os, mat_index, pos_os, pos_os_error, out.uv0);
	assert(mat_index < num_materials);
	const Material* material = materials[mat_index].getPointer();

	Vec4f pos_ws, N_g_ws;
	float ray_offset;
	if(is_identity)
	{
		pos_ws = pos_os;
		N_g_ws = N_g_os;
		ray_offset = pos_os_error;
	}
	else
	{
		Vec4f r;
		float max_scale;
		toWorld(time, pos_os, N_g_os, pos_ws, r, N_g_ws, max_scale);
		ray_offset = POS_ULP * absSum3(pos_ws) + ROTATED_POS_ULPS * absSum3(r) + max_scale * pos_os_error;
	}

	evalShadingFrame(*material, hit, time, ray_dir, N_g_ws, N_s_os, pos_ws, out.pre_bump_normal, out.shading_normal);

	out.geometric_normal = N_g_ws;
	out.hitpos = pos_ws;
	out.hitinfo = hit;
	out.hitobject = this;
	out.geometry = geometry.getPointer();
	out.material = material;
	out.external_medium = nullptr;
	out.ray_offset = ray_offset;
	out.time = time;
	out.material_is_black = material->scatters_nothing;
	out.emitting = material->is_emitter;
	return out.emitting;
}


Vec4f RenderObject::mappedNormalOS(const Material& material, const HitInfo& hit, float time, const Vec4f& n, const Vec4f& pre_bump_ws,
	const Vec4f& pos_ws) const
{
	Vec4f e1, e2;
	geometry->getIntrinsicCoordsPartialDerivs(hit, e1, e2);
	e1.w = e2.w = 0;

	Vec4f a = n;
	if(material.has_normal_map)
	{
		NormalMapContext context;
		context.hitinfo = &hit;
		context.uvcoord_evaluator = geometry.getPointer();
		context.dp_dalpha = e1;
		context.dp_dbeta = e2;
		context.N = n;
		context.pos = pos_ws;
		a = normalise3(material.computeNormalMappedNormal(context));
	}
	if(!material.has_bump)
		return a;

	DisplaceEvalContext context;
	context.hitinfo = &hit;
	context.uvcoord_evaluator = geometry.getPointer();
	context.N_ws = pre_bump_ws;
	context.N_os = n;
	context.mean_curvature = geometry->getCurvature(hit);
	context.time = time;
	float m, o;
	material.evalBumpPartialDerivs(context, m, o);
	if(merged_triangle_sources)
	{
		// Heights are in the source object's units; the merged mesh is in world units.
		const float scale = merged_triangle_sources[hit.sub_elem_index].source_max_scale;
		m *= scale;
		o *= scale;
	}

	const Vec4f f = normalise3(a * std::sqrt(dot3(crossProduct(e1, e2), crossProduct(e1, e2))) + crossProduct(a, e2) * m + crossProduct(e1, a) * o);
	const float fa = dot3(f, a);
	const Vec4f f_side = fa < 0 ? -f : f;
	const float c = std::fabs(fa);
	if(c >= BUMP_MIN_COS)
		return f_side;
	// Tilt back to the limit: keep the direction of lean, set the cosine to exactly 0.6.
	return a * BUMP_MIN_COS + (f_side - a * c) * (BUMP_MAX_SIN / std::sqrt(1 - c * c));
}


void RenderObject::evalShadingFrame(const Material& material, const HitInfo& hit, float time, const Vec4f& ray_dir, const Vec4f& N_g_ws,
	const Vec4f& N_s_os, const Vec4f& pos_ws, Vec4f& pre_bump_N_out, Vec4f& N_s_out) const
{
	const Vec4f n = normalise3(N_s_os);
	Vec4f N_0, N_s;
	if(is_identity)
	{
		N_0 = n;
		N_s = material.has_bump_or_normal_map ? mappedNormalOS(material, hit, time, n, n, pos_ws) : n;
	}
	else
	{
		N_0 = normalise3(normalToWorld(n, time));
		N_s = material.has_bump_or_normal_map ? normalise3(normalToWorld(mappedNormalOS(material, hit, time, n, N_0, pos_ws), time)) : N_0;
	}

	// Facing: both shading normals on the side the ray comes from, judged against N_g.
	const Vec4f d(ray_dir.x, ray_dir.y, ray_dir.z, 0);
	const Vec4f h = dot3(N_g_ws, d) > 0 ? -Vec4f(N_g_ws.x, N_g_ws.y, N_g_ws.z, 0) : Vec4f(N_g_ws.x, N_g_ws.y, N_g_ws.z, 0);
	if(dot3(N_s, h) < 0)
	{
		N_s = -N_s;
		N_0 = -N_0;
	}

	// Grazing correction: a shading normal whose mirror direction would go into the surface is
	// turned towards -d until the mirror direction leaves it.
	// Without a bump or normal map both normals are the same vector: one test serves both.
	const bool mapped = material.has_bump_or_normal_map;
	const bool ok_0 = dot3(d - N_0 * (2 * dot3(d, N_0)), h) >= MIN_REFLECTION_COS;
	const bool ok_s = mapped ? dot3(d - N_s * (2 * dot3(d, N_s)), h) >= MIN_REFLECTION_COS : ok_0;
	if(!(ok_0 && ok_s))
	{
		const Vec4f t = -d;
		const Vec4f g = normalise3(normalise3(d - h * dot3(d, h)) + t);
		const float A = std::min(dot3(t, g) + MIN_REFLECTION_COS, dot3(t, h));
		const float sin_A = std::sqrt(std::max(0.f, 1 - A * A));
		auto correct = [&](Vec4f& N) {
			const float B = dot3(N, t);
			const float sin_B2 = 1 - B * B;
			if(B < A && sin_B2 > 0)
				N = t * A + (N - t * B) * (sin_A / std::sqrt(sin_B2));
		};
		if(!ok_0)
			correct(N_0);
		if(!mapped)
			N_s = N_0;
		else if(!ok_s)
			correct(N_s);
	}

	pre_bump_N_out = N_0;
	N_s_out = N_s;
}


void RenderObject::evalMaterialShadingNormal(Vec4f& N_out, const Material& material, const FullHitInfo& hitinfo, float /*time*/,
	const Vec4f& ray_dir) const
{
	// The record's own time: the hit was made at it.
	Vec4f n_os;
	transform_path.worldToObjectNormal(n_os, hitinfo.pre_bump_normal, hitinfo.time);
	Vec4f unused;
	evalShadingFrame(material, hitinfo.hitinfo, hitinfo.time, ray_dir, hitinfo.geometric_normal, Vec4f(n_os.x, n_os.y, n_os.z, 0),
		hitinfo.hitpos, unused, N_out);
}


float RenderObject::evalTransparency(const HitInfo& hit, float time) const
{
	const unsigned int mat_index = geometry->getMaterialIndexForTri(hit.sub_elem_index);
	assert(mat_index < num_materials);
	const Material* material = materials[mat_index].getPointer();
	if(material->null_prob_uv_set_index != -1)
		return material->nullProbabilityAtUV(geometry->getUVCoords(hit, (unsigned int)material->null_prob_uv_set_index));

	FullHitInfo rec;
	Vec4f N_g_os, N_s_os, pos_os;
	unsigned int unused_index;
	float pos_os_error;
	geometry->getInfoForHit(hit, N_g_os, N_s_os, unused_index, pos_os, pos_os_error, rec.uv0);
	if(is_identity)
	{
		rec.hitpos = pos_os;
		rec.geometric_normal = N_g_os;
	}
	else
	{
		Vec4f rotated;
		float max_scale;
		toWorld(time, pos_os, N_g_os, rec.hitpos, rotated, rec.geometric_normal, max_scale);
	}
	rec.shading_normal = rec.pre_bump_normal = rec.geometric_normal;
	rec.hitinfo = hit;
	rec.hitobject = this;
	rec.geometry = geometry.getPointer();
	rec.material = material;
	rec.external_medium = nullptr;
	rec.ray_offset = 0;
	rec.time = time;
	rec.material_is_black = material->scatters_nothing;
	rec.emitting = material->is_emitter;
	return material->nullProbability(rec);
}
