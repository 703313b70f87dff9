/*
 * Bakes the static mesh objects that qualify into one world-space mesh, held by a single object
 * with an identity transform. mergeObjects makes two passes over the object list: the first picks
 * candidates and sums array sizes, the second copies vertices, texture rows and triangles at
 * running offsets while remapping material slots through a hash map. Vertex work may be spread
 * over tasks, which must finish before triangles are written, since those read the transformed
 * positions. A parallel array of triangle sources keeps what the merged object can't tell by
 * itself: the UID, mask index and scale behind a triangle.
 */
#include "render/world/World.h"

#include "render/camera/RendererSettings.h"
#include "render/geometry/RayMesh.h"
#include "render/materials/Material.h"
#include "core/ConPrint.h"
#include "core/Exception.h"
#include "core/Matrix3f.h"
#include "core/Matrix4f.h"
#include "core/Task.h"
#include "core/TaskManager.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>


namespace
{

// Material pointer -> merged material index. Open addressing with linear probing; key 0 marks an
// empty slot; the table doubles before it would become half full.
class MaterialIndexMap
{
public:
	// The size must stay a power of two, because size - 1 is the bit mask that wraps the probe
	// index (32 slots give mask 31).
	MaterialIndexMap() : keys(32, 0), values(32, 0), count(0) {}

	// The index of the key, or -1.
	int64_t find(uint64_t key) const
	{
		const size_t mask = keys.size() - 1;
		// The loop has no bound of its own; it ends because insert keeps more than half of the
		// slots empty, so a probe meets the key or a gap.
		for(size_t i = hash(key) & mask;; i = (i + 1) & mask)
		{
			if(keys[i] == key)
				return values[i];
			if(keys[i] == 0)
				return -1;
		}
	}

	// Inserts the key unless it is there already (the first index stays).
	void insert(uint64_t key, uint32_t value)
	{
		if(find(key) >= 0)
			return;
		// With 32 slots the 16th key triggers growth: 2 * (15 + 1) = 32, so the table becomes 64
		// wide before that key goes in.
		if(2 * (count + 1) >= keys.size())
		{
			std::vector<uint64_t> old_keys;
			std::vector<uint32_t> old_values;
			old_keys.swap(keys);
			old_values.swap(values);
			keys.assign(2 * old_keys.size(), 0);
			values.assign(2 * old_values.size(), 0);
			// Entries can't be copied slot by slot, since the wider mask changes where a key's
			// probe starts.
			for(size_t i = 0; i < old_keys.size(); ++i)
				if(old_keys[i] != 0)
					place(old_keys[i], old_values[i]);
		}
		place(key, value);
		++count;
	}

	size_t capacity() const { return keys.size(); }

	// 64-bit FNV-1a over the key's 8 bytes, lowest byte first.
	static uint64_t hash(uint64_t key)
	{
		uint64_t h = 0xcbf29ce484222325ull;
		for(int i = 0; i < 8; ++i)
		{
			h ^= (key >> (8 * i)) & 0xff;
			h *= 0x100000001b3ull;
		}
		return h;
	}

private:
	// Needs a nonzero key that is not in the table yet, and a free slot. It leaves count alone, so
	// the growth loop can use it too.
	void place(uint64_t key, uint32_t value)
	{
		const size_t mask = keys.size() - 1;
		size_t i = hash(key) & mask;
		while(keys[i] != 0)
			i = (i + 1) & mask;
		keys[i] = key;
		values[i] = value;
	}

	std::vector<uint64_t> keys;
	std::vector<uint32_t> values;
	size_t count;
};


// Sign of the determinant of the upper-left 3x3 (0 when singular).
float determinantSign(const Matrix4f& m)
{
	// Doubles keep tiny scales from vanishing: a uniform scale of 1e-16 gives 1e-48, which a float
	// would round to 0 and so report as singular.
	const double det =
		(double)m.elem(0, 0) * ((double)m.elem(1, 1) * m.elem(2, 2) - (double)m.elem(1, 2) * m.elem(2, 1)) -
		(double)m.elem(0, 1) * ((double)m.elem(1, 0) * m.elem(2, 2) - (double)m.elem(1, 2) * m.elem(2, 0)) +
		(double)m.elem(0, 2) * ((double)m.elem(1, 0) * m.elem(2, 1) - (double)m.elem(1, 1) * m.elem(2, 0));
	return det > 0 ? 1.f : (det < 0 ? -1.f : 0.f);
}

} // namespace


// Transforms a range of a source mesh's vertices into the merged arrays.
class MergeVertsTask : public Veltra::Task
{
public:
	void run(size_t /*thread_index*/) override
	{
		const Matrix4f& M = object->transform_path.objectToWorld;
		const Matrix4f& N = object->transform_path.normalMatrix;
		for(size_t i = begin; i < end; ++i)
		{
			const RayMeshVertex& v = mesh->vertices[i];
			const Vec4f p = M.mul(Vec4f(v.pos[0], v.pos[1], v.pos[2], 1));
			// The w of 0 keeps translation out, and the length is restored below because scaling
			// changes it.
			Vec4f n = N.mul(Vec4f(v.normal[0], v.normal[1], v.normal[2], 0));
			const float len = length(n);
			if(len > 0) // meshes without shading normals keep zero normals
				n = n * (1 / len);
			RayMeshVertex& out = dest_verts[dest_offset + i];
			out.pos[0] = p.x;
			out.pos[1] = p.y;
			out.pos[2] = p.z;
			out.normal[0] = n.x;
			out.normal[1] = n.y;
			out.normal[2] = n.z;
			// Curvature is an inverse length, so an object scaled by 2 gets half the value.
			// Vertices without a stored curvature get 0.
			dest_curvature[dest_offset + i] = (i < mesh->vert_curvature.size() ? mesh->vert_curvature[i] : 0.f) * inv_scale;
		}
	}

	size_t begin, end;
	const RayMesh* mesh;
	const RenderObject* object;
	float inv_scale;
	size_t dest_offset;
	RayMeshVertex* dest_verts;
	float* dest_curvature;
};


// Meshes are told apart by address: insert().second is true only at first sight, so a 72-triangle
// mesh used by two objects adds 72, not 144.
uint64_t World::getUniqueMeshTriangleCount() const
{
	std::unordered_set<const Geometry*> seen;
	uint64_t total = 0;
	for(const RenderObjectRef& ob : objects)
		if(ob->getGeometry().geometry_type == Geometry::GeometryType_RayMesh && seen.insert(&ob->getGeometry()).second)
			total += static_cast<const RayMesh&>(ob->getGeometry()).triangles.size();
	return total;
}


bool World::isMergeCandidate(const RenderObject& ob, const RendererSettings& settings, size_t num_users, uint64_t unique_triangles)
{
	if(ob.getGeometry().geometry_type != Geometry::GeometryType_RayMesh)
		return false;
	const uint64_t T = static_cast<const RayMesh&>(ob.getGeometry()).triangles.size();
	if(num_users >= 2)
	{
		// Each extra user copies the mesh's triangles into the merged mesh.
		const uint64_t extra = T * (num_users - 1);
		// T = 4000 with three users gives extra = 8000, which passes as small. T = 20000 with two
		// users passes only if the world has more than 100000 unique triangles.
		if(!(extra < 10000 || 5 * extra < unique_triangles))
			return false;
	}
	return !ob.invisible_to_camera && (!ob.is_emitter || settings.gpu) && ob.is_static && !ob.is_exit_portal && !ob.uses_object_space;
}


// Objects that don't qualify keep their relative order, and the merged object goes last. The
// object list is swapped only at the end, so an exception from building the merged object leaves
// that list as it was.
void World::mergeObjects(const RendererSettings& settings, Veltra::TaskManager& task_manager)
{
	Reference<RayMesh> merged = new RayMesh("identity_mesh", /*normal_smoothing=*/true);
	merged_triangle_sources.clear();

	// Users per mesh among the world's objects.
	std::unordered_map<const Geometry*, size_t> users;
	for(const RenderObjectRef& ob : objects)
		users[&ob->getGeometry()]++;
	const uint64_t unique_triangles = getUniqueMeshTriangleCount();

	// Remembered so that the second pass fills exactly the objects whose sizes the first pass
	// added up.
	std::vector<char> candidate(objects.size(), 0);
	size_t V = 0, T = 0, R = 0;
	uint32_t A = 0;
	for(size_t i = 0; i < objects.size(); ++i)
	{
		const RenderObject& ob = *objects[i];
		if(!isMergeCandidate(ob, settings, users[&ob.getGeometry()], unique_triangles))
			continue;
		candidate[i] = 1;
		const RayMesh& mesh = static_cast<const RayMesh&>(ob.getGeometry());
		V += mesh.vertices.size();
		T += mesh.triangles.size();
		// A mesh without UV sets still takes one row, the zero row its triangles will point to.
		// The advance of row_base below must follow the same formula.
		R += std::max<size_t>(1, mesh.num_uv_sets ? mesh.uvs.size() / mesh.num_uv_sets : 0);
		A = std::max(A, mesh.num_uv_sets);
	}

	merged->num_uv_sets = A;
	merged->vertices.resizeNoCopy(V);
	merged->vert_curvature.resizeNoCopy(V);
	merged->triangles.resizeNoCopy(T);
	merged->uvs.resizeNoCopy(R * A);
	merged->vertex_normals_provided = true;
	merged_triangle_sources.resize(T);

	MaterialIndexMap index_map;
	std::vector<Reference<Material>> merged_materials;
	std::vector<RenderObject::EmissionScale> merged_scales;
	std::vector<const IESDatum*> merged_ies;
	std::vector<std::pair<int32_t, uint32_t>> origins;
	bool any_emitter_info = false;

	std::vector<RenderObjectRef> new_objects;
	size_t vert_base = 0, row_base = 0, tri_base = 0;
	std::vector<uint32_t> slot_index;
	for(size_t i = 0; i < objects.size(); ++i)
	{
		if(!candidate[i])
		{
			new_objects.push_back(objects[i]);
			continue;
		}
		const RenderObject& ob = *objects[i];
		const RayMesh& mesh = static_cast<const RayMesh&>(ob.getGeometry());
		const RenderObject::EmitterInfo* info = ob.getEmitterInfo().getPointer();

		// Materials. Flux and intensity scales depend on the object's own size, so such slots
		// always get a material of their own.
		slot_index.resize(ob.getNumMaterials());
		for(size_t j = 0; j < ob.getNumMaterials(); ++j)
		{
			const RenderObject::EmitterParams* params = info && j < info->emitter_params.size() ? &info->emitter_params[j] : nullptr;
			const bool shareable = !params || (params->emission_scale_measure != RenderObject::EmissionScale_LuminousFlux &&
				params->emission_scale_measure != RenderObject::EmissionScale_LuminousIntensity);
			const uint64_t key = (uint64_t)(uintptr_t)ob.getMaterial(j);
			const int64_t existing = index_map.find(key);
			// Two objects with slots (light, plain), the light measured by flux, come out as
			// indices (0, 1) and (2, 1).
			if(existing >= 0 && shareable)
			{
				slot_index[j] = (uint32_t)existing;
				continue;
			}
			const uint32_t index = (uint32_t)merged_materials.size();
			slot_index[j] = index;
			if(key != 0)
				index_map.insert(key, index);
			merged_materials.push_back(ob.getMaterialRef(j));
			merged_scales.push_back(params ? RenderObject::EmissionScale(params->emission_scale_measure, params->emission_scale_value)
				: RenderObject::EmissionScale(0, 1.0));
			merged_ies.push_back(params ? params->ies_profile : nullptr);
			any_emitter_info = any_emitter_info || info;
			origins.push_back(std::make_pair(ob.uid, (uint32_t)j));
		}

		const Matrix4f& M = ob.transform_path.objectToWorld;
		const float sigma = determinantSign(M);
		const float max_scale = ob.transform_path.maxScaleAtTime(0);
		const float inv_scale = 1 / max_scale;

		// Vertices, in parallel for large meshes.
		const size_t n = mesh.vertices.size();
		MergeVertsTask proto;
		proto.mesh = &mesh;
		proto.object = &ob;
		proto.inv_scale = inv_scale;
		proto.dest_offset = vert_base;
		proto.dest_verts = merged->vertices.data();
		proto.dest_curvature = merged->vert_curvature.data();
		if(n > 1023)
		{
			const size_t threads = std::max<size_t>(1, task_manager.getNumThreads());
			// Rounded up so the chunks cover n: 1681 vertices on 8 threads give chunks of 211, the
			// last cut to 204 by the clamp.
			const size_t chunk = (n + threads - 1) / threads;
			for(size_t c = 0; c < threads; ++c)
			{
				Reference<MergeVertsTask> task = new MergeVertsTask(proto);
				task->begin = std::min(n, c * chunk);
				task->end = std::min(n, (c + 1) * chunk);
				task_manager.addTask(task);
			}
			// The triangle loop below reads the merged positions, so the tasks have to be done by
			// then.
			task_manager.waitForTasksToComplete();
		}
		else
		{
			proto.begin = 0;
			proto.end = n;
			proto.run(0);
		}

		// Texture coordinates: rows padded with zero pairs up to A; one zero row without UV sets.
		const size_t rows = mesh.num_uv_sets ? mesh.uvs.size() / mesh.num_uv_sets : 0;
		if(A > 0)
		{
			if(rows == 0)
				for(uint32_t s = 0; s < A; ++s)
					merged->uvs[row_base * A + s] = Vec2f(0, 0);
			for(size_t r = 0; r < rows; ++r)
				for(uint32_t s = 0; s < A; ++s)
					merged->uvs[(row_base + r) * A + s] = s < mesh.num_uv_sets ? mesh.uvs[r * mesh.num_uv_sets + s] : Vec2f(0, 0);
		}

		const MergedTriangleSource source = { ob.uid, ob.mask_index, max_scale };
		for(size_t t = 0; t < mesh.triangles.size(); ++t)
		{
			const RayMeshTriangle& src = mesh.triangles[t];
			RayMeshTriangle& dst = merged->triangles[tri_base + t];
			for(int c = 0; c < 3; ++c)
			{
				dst.vertex_indices[c] = src.vertex_indices[c] + (uint32_t)vert_base;
				dst.uv_indices[c] = (uint32_t)row_base + (rows ? src.uv_indices[c] : 0);
			}
			const uint32_t src_slot = src.getMatIndex();
			const uint32_t new_index = src_slot < slot_index.size() ? slot_index[src_slot] : 0;
			// The low bit holds the shading normal flag and the rest the material index: index 3
			// with shading normals is stored as 7.
			dst.tri_mat_index = new_index * 2 + (src.usesShadingNormals() ? 1 : 0);
			const Vec4f p0 = merged->vertPos(dst.vertex_indices[0]);
			// The cross product is taken from the transformed corners, so it fits the world-space
			// triangle. Mirroring flips the winding against the transformed normals, and the
			// negative sigma records that in the sign.
			dst.inv_cross_magnitude = sigma / length(crossProduct(merged->vertPos(dst.vertex_indices[1]) - p0, merged->vertPos(dst.vertex_indices[2]) - p0));
			merged_triangle_sources[tri_base + t] = source;
		}

		vert_base += n;
		row_base += std::max<size_t>(1, rows);
		tri_base += mesh.triangles.size();
	}

	merged_object = nullptr;
	merged_material_origins.clear();
	if(!merged->triangles.empty())
	{
		try
		{
			TransformKeyframe k;
			k.translation = Vec4f(0, 0, 0, 0);
			k.rotation = Quatf::identity();
			k.stretch = Matrix4f::identity();
			k.time = 0;
			// Without any emitter settings the object gets none (no emitter record to build).
			if(!any_emitter_info)
			{
				merged_scales.clear();
				merged_ies.clear();
			}
			RenderObjectRef ob = new RenderObject(merged, &k, 1, Matrix3f::identity(), merged_materials, merged_scales, merged_ies,
				/*invisible_to_camera=*/false);
			ob->uid = -1;
			// The object gets a raw pointer into the member vector, so that vector must not be
			// resized or cleared while the object uses it.
			ob->merged_triangle_sources = merged_triangle_sources.data();
			merged_material_origins = origins;
			// Also a raw pointer; the reference that keeps the object alive is the one pushed into
			// the list.
			merged_object = ob.getPointer();
			new_objects.push_back(ob);
		}
		catch(Veltra::Exception& e)
		{
			conPrint(e.what());
			throw Veltra::Exception(std::string("Error while merging: ") + e.what());
		}
	}

	objects.swap(new_objects);
	pruneUIDIndex();
}
