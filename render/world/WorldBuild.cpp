#include "render/world/World.h"

#include "render/camera/Camera.h"
#include "render/geometry/RayMesh.h"
#include "render/geometry/RectangleGeom.h"
#include "render/geometry/SceneExtent.h"
#include "render/materials/Material.h"
#include "render/materials/NullMaterial.h"
#include "core/CancelledException.h"
#include "core/ConPrint.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/Matrix3f.h"
#include "core/Matrix4f.h"
#include "core/PrintOutput.h"
#include "core/ShouldCancelCallback.h"
#include "core/StringUtils.h"
#include "core/Timer.h"

#include <embree3/rtcore.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_set>


namespace
{

void checkCancel(ShouldCancelCallback& cancel)
{
	if(cancel.shouldCancel())
		throw Veltra::CancelledException();
}

// A failure of one object's emitter info, already carrying its prefix.
class ObjectEmitterExcep : public Veltra::Exception
{
public:
	explicit ObjectEmitterExcep(const std::string& message) : Veltra::Exception(message) {}
};

js::AABBox objectWorldBounds(const RenderObject& ob)
{
	if(ob.instance_built)
		return ob.world_bounds;
	js::AABBox box;
	ob.transform_path.transformedBounds(box, ob.getGeometry().getAABBox());
	return box;
}

// Geometry past the supported extent would give the tracer ray origins it cannot hold.
void checkObjectExtent(const RenderObject& ob)
{
	const js::AABBox b = objectWorldBounds(ob);
	for(int i = 0; i < 3; ++i)
		if(!(std::fabs(b.min[i]) <= MAX_SCENE_COORDINATE && std::fabs(b.max[i]) <= MAX_SCENE_COORDINATE))
		{
			const Vec4f& far = std::fabs(b.min[i]) >= std::fabs(b.max[i]) || std::isnan(b.min[i]) ? b.min : b.max;
			const std::string what = !ob.description.empty() ? "The " + ob.description
				: "Object with UID " + StringUtils::toString(ob.uid) + " (geometry '" + ob.getGeometry().getName() + "')";
			throw Veltra::Exception(what + " reaches (" + StringUtils::floatToString(far[0]) + ", " + StringUtils::floatToString(far[1]) + ", " +
				StringUtils::floatToString(far[2]) + "), outside the supported scene extent (coordinates within +-1e15).");
		}
}

} // namespace


void World::pruneUIDIndex()
{
	std::unordered_set<const RenderObject*> live;
	for(const RenderObjectRef& ob : objects)
		live.insert(ob.getPointer());
	for(auto it = uid_index.begin(); it != uid_index.end();)
	{
		if(live.count(it->second))
		{
			++it;
			continue;
		}
		RenderObject* replacement = nullptr;
		for(const RenderObjectRef& ob : objects)
			if(ob->uid == it->first)
			{
				replacement = ob.getPointer();
				break;
			}
		if(replacement)
		{
			it->second = replacement;
			++it;
		}
		else
			it = uid_index.erase(it);
	}
}


double World::computeSceneRadius(bool include_cameras) const
{
	js::AABBox box = js::AABBox::emptyAABBox();
	bool any = false;
	for(const RenderObjectRef& ob : objects)
	{
		if(!include_cameras && ob->getGeometry().geometry_type == Geometry::GeometryType_Camera)
			continue;
		const js::AABBox b = objectWorldBounds(*ob);
		box.enlargeToHoldPoint(b.min);
		box.enlargeToHoldPoint(b.max);
		any = true;
	}
	if(!any)
		box = js::AABBox(Vec4f(0, 0, 0, 1), Vec4f(0, 0, 0, 1));
	const double cx = std::max(std::fabs(box.min.x), std::fabs(box.max.x));
	const double cy = std::max(std::fabs(box.min.y), std::fabs(box.max.y));
	const double cz = std::max(std::fabs(box.min.z), std::fabs(box.max.z));
	const double r = std::sqrt(cx * cx + cy * cy + cz * cz);
	return r == 0 ? 1.0 : r;
}


SceneStatistics World::getSceneStatistics() const
{
	SceneStatistics s = SceneStatistics();
	std::unordered_set<const Material*> materials;
	std::unordered_set<const Geometry*> meshes;
	for(const RenderObjectRef& ob : objects)
	{
		if(!ob->is_static)
			s.num_animated_objects++;
		if(ob->is_emitter)
			s.num_emitting_objects++;
		for(size_t i = 0; i < ob->getNumMaterials(); ++i)
			materials.insert(ob->getMaterial(i));
		if(ob->getGeometry().geometry_type != Geometry::GeometryType_RayMesh)
			continue;
		const RayMesh& mesh = static_cast<const RayMesh&>(ob->getGeometry());
		s.num_instanced_triangles += (int64_t)mesh.triangles.size();
		if(!meshes.insert(&mesh).second)
			continue;
		s.num_unique_mesh_triangles += (int64_t)mesh.triangles.size();
		const auto accel = accel_memory_bytes.find(&mesh);
		s.mesh_data_bytes += (accel != accel_memory_bytes.end() ? accel->second : 0) + 24 * (int64_t)mesh.vertices.size() +
			32 * (int64_t)mesh.triangles.size() + 36 * (int64_t)mesh.quads.size() + 8 * (int64_t)mesh.uvs.size();
	}
	s.num_distinct_materials = (int64_t)materials.size();
	s.embree_peak_bytes = embree_memory.peak_bytes.load();
	s.embree_current_bytes = embree_memory.current_bytes.load();
	return s;
}


void World::getCameraFrustumPlanes(std::vector<Plane>& planes_out) const
{
	planes_out.clear();
	if(!camera)
		return;
	const Matrix4f to_world = camera->cameraToWorld(0);
	Matrix4f normal_matrix;
	if(!to_world.getUpperLeftInverseTranspose(normal_matrix))
		normal_matrix = Matrix4f::identity();
	for(const Plane& p : camera->getClippingPlanes())
	{
		const Vec4f q = to_world.mul(Vec4f(p.normal.x * p.d, p.normal.y * p.d, p.normal.z * p.d, 1));
		const Vec4f n = normalise(normal_matrix.mul(Vec4f(p.normal.x, p.normal.y, p.normal.z, 0)));
		Plane out;
		out.normal = n;
		out.d = dot3(q, n);
		planes_out.push_back(out);
	}
}


void World::buildGeometryForView(std::vector<RenderObjectRef>& obs, float* accumulator, float image_height, const std::string& save_dir,
	PrintOutput& print_output, Veltra::TaskManager& task_manager, ShouldCancelCallback& cancel, std::set<const Geometry*>& saved_meshes)
{
	const double pixel_size = camera->getVerticalViewExtent() / image_height;
	std::vector<RenderObjectRef> kept;
	kept.reserve(obs.size());
	for(const RenderObjectRef& ob : obs)
	{
		if(ob->copyForViewDependentSubdivision(task_manager, *camera, pixel_size, print_output, settings.verbose, culling_section_planes,
			accumulator, cancel))
			kept.push_back(ob);
		checkCancel(cancel);

		// Each mesh once per build, even when many objects instance it, and never retried.
		const Geometry& geom = ob->getGeometry();
		if(settings.save_subdivided_meshes && geom.geometry_type == Geometry::GeometryType_RayMesh &&
			static_cast<const RayMesh&>(geom).max_num_subdivisions != 0 && saved_meshes.insert(&geom).second)
		{
			const RayMesh& mesh = static_cast<const RayMesh&>(geom);
			const std::string path = save_dir + "/" + FileUtils::toSafeFilename(mesh.name) + ".vlmesh";
			try
			{
				if(!FileUtils::fileExists(save_dir))
					FileUtils::createDirsForPath(path);
				mesh.saveToFile(path);
				print_output.print("Saved subdivided mesh to disk at '" + path + "'.");
			}
			catch(Veltra::Exception& e)
			{
				print_output.print("Warning: failed to save subdivided mesh to disk at '" + path + "': " + e.what());
			}
			catch(std::exception& e)
			{
				print_output.print("Warning: failed to save subdivided mesh to disk at '" + path + "': " + e.what());
			}
		}
	}
	obs.swap(kept);
}


void World::markRayOpacity()
{
	for(const RenderObjectRef& ob : objects)
	{
		std::vector<bool>& opaque = ob->getGeometry().opaque_by_material;
		if(opaque.size() < ob->getNumMaterials())
			opaque.resize(ob->getNumMaterials(), true);
		// Rays pass the surfaces with edge transmittance: null materials, architectural glass and
		// specular surfaces of index 1.
		for(size_t m = 0; m < ob->getNumMaterials(); ++m)
			if(ob->getMaterial(m) && ob->getMaterial(m)->edge_transmittance)
				opaque[m] = false;
		// Camera rays pass such objects through the filters.
		if(ob->invisible_to_camera)
			std::fill(opaque.begin(), opaque.end(), false);
	}
}


void World::addReceiverQuad()
{
	const double* i = settings.receiver_quad_i;
	const double* j = settings.receiver_quad_j;
	const float width = (float)std::sqrt(i[0] * i[0] + i[1] * i[1] + i[2] * i[2]);
	const float height = (float)std::sqrt(j[0] * j[0] + j[1] * j[1] + j[2] * j[2]);
	Reference<Geometry> quad = new RectangleGeom(width, height);

	const Vec4f iv((float)i[0], (float)i[1], (float)i[2], 0), jv((float)j[0], (float)j[1], (float)j[2], 0);
	const Vec4f u = iv * (1 / width), v = jv * (1 / height), n = normalise(crossProduct(iv, jv));
	const Matrix3f base(u.x, v.x, n.x, u.y, v.y, n.y, u.z, v.z, n.z);

	// The quad's corner at the settings' position, so that light paths meet it where it measures.
	const double* pos = settings.receiver_quad_pos;
	TransformKeyframe k;
	k.translation = Vec4f((float)pos[0], (float)pos[1], (float)pos[2], 0);
	k.rotation = Quatf::identity();
	k.stretch = Matrix4f::identity();
	k.time = 0;
	// Shadow rays pass it through the world's filters, which leave it to the ray queries alone.
	quad->opaque_by_material.assign(1, false);
	const Reference<Material> material = new NullMaterial(nullptr, nullptr, 0, MaterialSharedSettings());
	RenderObjectRef ob = new RenderObject(quad, &k, 1, base, { material }, {}, {}, /*invisible_to_camera=*/false);
	objects.push_back(ob);
	receiver_object = ob.getPointer();
}


// An object whose mesh scene can stand for the world's top level when it is the only object.
static bool meshSceneServesAsWorld(RenderObject& ob)
{
	return ob.getEmbreeInstance() && ob.getGeometry().geometry_type == Geometry::GeometryType_RayMesh && ob.transform_path.isIdentity() &&
		!ob.invisible_to_camera && ob.getGeometry().getEmbreeScene();
}


void World::buildEmbreeScene(PrintOutput& print_output, Veltra::TaskManager& task_manager, ShouldCancelCallback& cancel)
{
	if(embree_scene)
	{
		rtcReleaseScene(embree_scene);
		embree_scene = nullptr;
	}
	embree_scene = rtcNewScene(embree_device);
	if(!embree_scene)
		throw Veltra::Exception("Embree could not create the scene (error code " + std::to_string((int)rtcGetDeviceError(embree_device)) + ").");

	// The accelerators install the hit filters on a geometry with a passable material; without
	// any, shadow rays need nothing but Embree's answer.
	shadow_rays_opaque = true;
	for(const RenderObjectRef& ob : objects)
	{
		const std::vector<bool>& opaque = ob->getGeometry().opaque_by_material;
		if(std::find(opaque.begin(), opaque.end(), false) != opaque.end())
			shadow_rays_opaque = false;
	}

	std::set<const Geometry*> meshes;
	size_t hit_record_bytes = 0;
	for(const RenderObjectRef& ob : objects)
		if(ob->getGeometry().geometry_type == Geometry::GeometryType_RayMesh && meshes.insert(&ob->getGeometry()).second)
		{
			const RayMesh& mesh = static_cast<const RayMesh&>(ob->getGeometry());
			hit_record_bytes += mesh.triangles.size() * sizeof(RayMeshTriangle) + mesh.vertices.size() * sizeof(RayMeshVertex);
		}
	large_hit_records = hit_record_bytes >= LARGE_HIT_RECORD_BYTES;

	// The top-level build makes a second accelerator over the triangles it holds: only a few.
	size_t world_scene_budget = max_world_scene_triangles;
	size_t placed_in_world_scene = 0;
	for(size_t k = 0; k < objects.size(); ++k)
	{
		RenderObject& ob = *objects[k];
		// What the memory monitor counts while a mesh's accelerator is built is that mesh's.
		const Geometry* geom = &ob.getGeometry();
		const bool first_build = geom->geometry_type == Geometry::GeometryType_RayMesh &&
			static_cast<const RayMesh*>(geom)->getTree() == nullptr;
		const int64_t before = embree_memory.current_bytes.load();
		const size_t placed = ob.buildEmbreeInstance(embree_device, settings, cancel, print_output, settings.verbose, task_manager, world_scene_budget);
		world_scene_budget -= placed;
		placed_in_world_scene += placed;
		if(first_build)
			accel_memory_bytes[geom] = embree_memory.current_bytes.load() - before;
		checkCancel(cancel);
		if(ob.getEmbreeInstance())
			rtcAttachGeometryByID(embree_scene, ob.getEmbreeInstance(), (unsigned int)k);
	}

	// A world of a single unmoved mesh seen by the camera: its instance would be the top level's
	// only entry, so rays go straight into the mesh's own scene (one tree less per ray, nothing
	// more to build). Its triangles are geometry 0 there, which is the object's index, and it has
	// the same filters; its geometry mask is Embree's default, which every ray's mask meets.
	if(objects.size() == 1 && placed_in_world_scene == 0 && meshSceneServesAsWorld(*objects[0]))
	{
		RTCSceneTy* mesh_scene = objects[0]->getGeometry().getEmbreeScene();
		rtcRetainScene(mesh_scene);
		rtcReleaseScene(embree_scene);
		embree_scene = mesh_scene;
		raisePendingEmbreeError();
		return;
	}
	rtcSetSceneBuildQuality(embree_scene, RTC_BUILD_QUALITY_HIGH);
	rtcCommitScene(embree_scene);
	raisePendingEmbreeError();
}


std::string World::build(const std::string& base_path, const std::string& data_path, const std::string& extra_path, double image_height,
	const RendererSettings& settings_, bool merging, PrintOutput& print_output, Veltra::TaskManager& task_manager,
	ShouldCancelCallback& cancel, const std::string& subdivided_meshes_dir)
{
	// The build works from its own copy of the settings.
	settings = settings_;
	std::string out_text;
	float accumulator = subdivision_accumulator;

	// Geometry for the view: subdivision, displacement and the culling section planes.
	std::set<const Geometry*> saved_meshes;
	if(camera)
	{
		buildGeometryForView(objects, &accumulator, (float)image_height, subdivided_meshes_dir, print_output, task_manager, cancel,
			saved_meshes);
		pruneUIDIndex();
	}

	// Scatters; without a camera their objects are dropped.
	std::vector<RenderObjectRef> generated;
	for(const Reference<Scatter>& scatter : scatters)
	{
		scatter->scatter(*this, print_output, generated);
		checkCancel(cancel);
	}
	if(camera)
	{
		buildGeometryForView(generated, &accumulator, (float)image_height, subdivided_meshes_dir, print_output, task_manager, cancel,
			saved_meshes);
		objects.insert(objects.end(), generated.begin(), generated.end());
	}
	generated.clear();

	// Checked before merging too: the merged object has no name a user would know.
	if(merging)
	{
		for(const RenderObjectRef& ob : objects)
			checkObjectExtent(*ob);
		mergeObjects(settings, task_manager);
	}

	// Ray-opacity marks, then the receiver quad.
	markRayOpacity();
	if(settings.receiver_quad)
		addReceiverQuad();

	// Instances and the top-level scene.
	for(const RenderObjectRef& ob : objects)
		checkObjectExtent(*ob);
	buildEmbreeScene(print_output, task_manager, cancel);

	// Emitters, then the emitter info and the light distribution.
	buildEmitters(print_output, task_manager);
	setPortalEmissionScales();
	warnOfPortalsFacingOut(print_output);

	{
		Timer timer;
		try
		{
			for(const RenderObjectRef& ob : objects)
			{
				checkCancel(cancel);
				try
				{
					ob->buildEmitterInfo(background_emitter.getPointer(), task_manager);
				}
				catch(Veltra::CancelledException&)
				{
					throw;
				}
				catch(Veltra::Exception& e)
				{
					// The scene node's UID, which a host turns into its object's name.
					throw ObjectEmitterExcep("Error while building object" + (ob->uid >= 0 ? " UID " + StringUtils::toString(ob->uid) : std::string()) +
						": (geometry=" + ob->getGeometry().getName() + "): " + e.what());
				}
			}
			print_output.print("Building emitter info took " + timer.elapsedStringDecimals(3)); // "<seconds> s"
			buildLightDistribution();
		}
		catch(Veltra::CancelledException&)
		{
			throw;
		}
		catch(ObjectEmitterExcep&)
		{
			throw;
		}
		catch(Veltra::Exception& e)
		{
			throw Veltra::Exception("Error while building object: " + e.what());
		}
		catch(std::exception& e)
		{
			throw Veltra::Exception(std::string("Error while building object: ") + e.what());
		}
	}
	checkCancel(cancel);

	// Scene radii and media.
	scene_radius_without_cameras = (float)computeSceneRadius(false);
	scene_radius = (float)computeSceneRadius(true);
	checkCancel(cancel);
	computeLightAndReceiverMedia(settings, &print_output, &cancel);
	checkCancel(cancel);
	computeCameraMedia(&print_output);

	// Light-map or vertex baking: the last object with the UID is the target.
	if(settings.light_map_baking_ob_uid >= 0)
	{
		conPrint("==========Computing lightmap==========");
		print_output.print("==========Computing lightmap==========");
		bake_target = new BakeTarget();
		bool found = false;
		for(const RenderObjectRef& ob : objects)
			if(ob->uid == settings.light_map_baking_ob_uid)
			{
				bake_target->object = ob;
				bake_target->mesh = ob->getGeometry().geometry_type == Geometry::GeometryType_RayMesh ? static_cast<RayMesh*>(&ob->getGeometry()) : nullptr;
				found = true;
			}
		if(!found)
			throw Veltra::Exception("Failed to find object with UID " + StringUtils::toString(settings.light_map_baking_ob_uid) +
				" for vertex or light map baking.");
		if(!bake_target->mesh)
			throw Veltra::Exception("Can't bake a light map for object with UID " + StringUtils::toString(settings.light_map_baking_ob_uid) +
				": its geometry '" + bake_target->object->getGeometry().getName() + "' is not a triangle mesh.");
		bake_target->build(data_path, settings.width, settings.height, settings.generate_lightmap_uvs, print_output);
	}

	// OpenCL scene.
	if(settings.gpu || settings.force_opencl_scene_build)
	{
		if(settings.force_opencl_scene_build)
			conPrint("Forcing initing of OpenCLPTSceneBuilder.");
		const GPUSceneFactory factory = getGPUSceneFactory();
		if(!factory)
			throw Veltra::Exception("GPU rendering is not available in this program (it has no OpenCL scene builder).");
		gpu_scene.reset();
		gpu_scene = factory(*this, settings, base_path, data_path, extra_path);
		gpu_scene->build(task_manager, objects, cancel, print_output, out_text);
	}

	// Static flag.
	static_flag = !camera || camera->transformPath.isStatic;
	for(const RenderObjectRef& ob : objects)
		static_flag = static_flag && ob->is_static;

	// Light selector, over the area lights the light distribution found.
	light_selector.build(task_manager, cancel, area_lights, print_output);

	return out_text;
}
