/*
 * Turns a loaded World into one that can be traced, as one long sequence whose steps feed each
 * other through the world's members. The object list is settled first, by view culling,
 * scattering, merging and the receiver quad; the ray-tracing scene, emitters and light
 * distribution are then built from that list. Cancellation and failures both leave by exception,
 * with the earlier steps' results still in the world.
 */
#include "render/world/World.h"

#include "render/camera/Camera.h"
#include "render/geometry/RayMesh.h"
#include "core/CancelledException.h"
#include "core/ConPrint.h"
#include "core/Exception.h"
#include "core/PrintOutput.h"
#include "core/ShouldCancelCallback.h"
#include "core/StringUtils.h"
#include "core/Timer.h"

#include <set>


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

} // namespace


std::string World::build(const std::string& base_path, const std::string& data_path, const std::string& extra_path, double image_height,
	const RendererSettings& settings_, bool merging, PrintOutput& print_output, Veltra::TaskManager& task_manager,
	ShouldCancelCallback& cancel, const std::string& subdivided_meshes_dir)
{
	// 1. Settings.
	settings = settings_;
	std::string out_text;
	// Local copy handed by pointer to both geometry passes, so the pass over generated objects
	// carries on from where the loaded ones left off; the member is not written here.
	float accumulator = subdivision_accumulator;

	// 2. Geometry for the view: subdivision, displacement and culling section planes.
	std::set<const Geometry*> saved_meshes;
	if(camera)
	{
		buildGeometryForView(objects, &accumulator, (float)image_height, subdivided_meshes_dir, print_output, task_manager, cancel,
			saved_meshes);
		// The pass above may drop culled objects from the list, and without this step uid_index
		// would go on listing their UIDs.
		pruneUIDIndex();
	}

	// 3, 4. Scatters; without a camera their objects are dropped.
	std::vector<RenderObjectRef> generated;
	for(const Reference<Scatter>& scatter : scatters)
	{
		// Results collect in a separate list, so objects keeps its length until step 4 and a
		// second scatter does not find the first one's output there.
		scatter->generateObjects(*this, print_output, generated);
		checkCancel(cancel);
	}
	if(camera)
	{
		buildGeometryForView(generated, &accumulator, (float)image_height, subdivided_meshes_dir, print_output, task_manager, cancel,
			saved_meshes);
		objects.insert(objects.end(), generated.begin(), generated.end());
	}
	generated.clear();

	// 5. Merging.
	if(merging)
		mergeObjects(settings, task_manager);

	// 6, 7.
	markRayOpacity();
	// Comes after merging, so the quad is not folded into the merged object, and before the scene
	// build, so that it gets an instance.
	if(settings.receiver_quad)
		addReceiverQuad();

	// 8. Instances and the top-level scene.
	buildEmbreeScene(print_output, task_manager, cancel);

	// 9.
	buildEmitters(print_output, task_manager);
	setPortalEmissionScales();

	// 10, 11. Emitter info and the light distribution.
	{
		Timer timer;
		try
		{
			for(const RenderObjectRef& ob : objects)
			{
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
					throw ObjectEmitterExcep("Error while building object: (geometry=" + ob->getGeometry().getName() + "): " + e.what());
				}
			}
			// Printed before the light distribution is built, so the time covers the object loop
			// alone.
			print_output.print("Building emitter info took " + timer.elapsedStringDecimals(3)); // "<seconds> s"
			buildLightDistribution();
		}
		catch(Veltra::CancelledException&)
		{
			throw;
		}
		catch(ObjectEmitterExcep&)
		{
			// This clause has to stand ahead of the base-class one below: caught there, the text
			// would gain a second prefix and read "Error while building object: Error while
			// building object: (geometry=...".
			throw;
		}
		catch(Veltra::Exception& e)
		{
			throw Veltra::Exception("Error while building object: " + e.what());
		}
		catch(std::exception& e)
		{
			// Standard exceptions such as std::bad_alloc match neither inner handler, so they get
			// their prefix here, without a geometry name.
			throw Veltra::Exception(std::string("Error while building object: ") + e.what());
		}
	}
	checkCancel(cancel);

	// 12. Scene radii and media.
	scene_radius_without_cameras = (float)computeSceneRadius(false);
	scene_radius = (float)computeSceneRadius(true);
	checkCancel(cancel);
	computeLightAndReceiverMedia(settings, &print_output);
	computeCameraMedia(&print_output);

	// 13. Light-map or vertex baking.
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
		throw Veltra::Exception("Light-map baking is not available in this version (light-map texture coordinates cannot be generated).");
	}

	// 14. OpenCL scene.
	if(settings.gpu || settings.force_opencl_scene_build)
	{
		if(settings.force_opencl_scene_build)
			conPrint("Forcing initing of OpenCLPTSceneBuilder.");
		throw Veltra::Exception("GPU rendering is not available in this version (the OpenCL scene builder is missing).");
	}

	// 15. Static flag.
	static_flag = !camera || camera->transformPath.isStatic;
	// One moving object is enough to clear the flag; a world with no camera and no objects counts
	// as static.
	for(const RenderObjectRef& ob : objects)
		static_flag = static_flag && ob->is_static;

	// 16. Light selector.
	light_selector.build(task_manager, cancel, area_lights, print_output);

	(void)base_path;
	(void)data_path;
	(void)extra_path;
	return out_text;
}
