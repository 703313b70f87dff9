// Scene updates: applying edited scene nodes to the built world without reloading the scene.

#include "render/drivers/VeltraDriver.h"

#include "render/drivers/DriverMessages.h"
#include "render/loader/SceneLoader.h"
#include "render/world/RenderObject.h"
#include "render/world/World.h"
#include "render/camera/Aperture.h"
#include "render/camera/Camera.h"
#include "render/camera/CameraExcep.h"
#include "render/camera/CameraToneMapper.h"
#include "render/camera/RenderSettingsBuilder.h"
#include "render/camera/ToneMapper.h"
#include "render/materials/Material.h"
#include "sdk/ApertureShape.h"
#include "sdk/EmissionScale.h"
#include "sdk/KeyFrame.h"
#include "sdk/Material.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeBackgroundSettings.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeModel.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/SceneNodeTonemapping.h"
#include "sdk/VeltraException.h"
#include "core/CancelledException.h"
#include "core/Mutex.h"
#include "core/Matrix3f.h"
#include "core/ShouldCancelCallback.h"
#include "core/StringUtils.h"

#include <cmath>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

using Veltra::SceneLoaderExcep;

namespace
{

// A model scale this small would make the transform singular; it is applied as MIN_MODEL_SCALE.
const double NEGLIGIBLE_MODEL_SCALE = 1e-5;
const float MIN_MODEL_SCALE = 1e-6f;

// Pixels added to each image dimension for the reconstruction filter's margin (both sides).
const int32_t SENSOR_MARGIN_PIXELS = 2 * Camera::BUFFER_MARGIN_PIXELS;

// Scales a vector to unit length: (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8). The length is
// taken before the first write, so in and out may be the same array.
void normalise3(const double in[3], double out[3])
{
	const double len = std::sqrt(in[0] * in[0] + in[1] * in[1] + in[2] * in[2]);
	for(int i = 0; i < 3; ++i)
		out[i] = in[i] / len;
}


// The UID an emission scale names: its bound material node's, else the UID as read.
int64_t scaleMaterialUID(const Veltra::EmissionScale& scale)
{
	// A bound node without a valid UID gives -1. Callers widen a 32-bit unsigned material UID to
	// int64 before comparing, so -1 can never match a real material.
	if(scale.material.nonNull())
		return scale.material->getUID().valid() ? (int64_t)scale.material->getUID().value() : -1;
	return scale.material_uid;
}

// Null means that the reference is empty or names a node of another type; callers skip the slot
// then and leave its material as it is. The type check is what makes the static_cast valid.
const Veltra::SceneNodeMaterial* materialNodeOf(const Veltra::SceneNodeRef& node)
{
	if(node.isNull() || node->getNodeType() != Veltra::SceneNodeType_Material)
		return nullptr;
	return static_cast<const Veltra::SceneNodeMaterial*>(node.getPointer());
}

// The current emission scales of an object, one per material slot.
std::vector<RenderObject::EmissionScale> currentEmissionScales(const RenderObject& ob)
{
	// Slots without emitter parameters keep this default, no scaling with value 1.0. The result
	// has exactly one entry per material slot, even when the emitter data covers fewer slots or
	// does not exist.
	std::vector<RenderObject::EmissionScale> scales(ob.getNumMaterials(), RenderObject::EmissionScale(RenderObject::EmissionScale_None, 1.0));
	if(ob.getEmitterInfo())
		for(size_t i = 0; i < scales.size() && i < ob.getEmitterInfo()->emitter_params.size(); ++i)
		{
			const RenderObject::EmitterParams& p = ob.getEmitterInfo()->emitter_params[i];
			scales[i] = RenderObject::EmissionScale(p.emission_scale_measure, p.emission_scale_value);
		}
	return scales;
}

// Marks the object as emitting when any material emits and builds its emitter data anew.
// The nodes of the scene built from each changed material or render settings node (a blend
// from its materials, a sphere from its material, a camera from the settings), by address as
// they are rebuilt. One walk over the scene serves the whole batch: a node's dependency list
// (its references, followed through) names every material it can depend on, so each node is
// asked only about the changed materials it names; settings nodes, which a camera depends on
// without naming them, are few and asked about directly.
typedef std::unordered_map<const Veltra::SceneNode*, std::set<Veltra::SceneNode*>> DependentsOfNodes;

DependentsOfNodes findDependents(const std::vector<Veltra::SceneNodeRef>& changed)
{
	DependentsOfNodes dependents;
	std::unordered_set<const Veltra::SceneNode*> materials;
	std::vector<const Veltra::SceneNode*> settings;
	Veltra::SceneNodeRoot* root = nullptr;
	for(const Veltra::SceneNodeRef& node : changed)
	{
		Veltra::SceneNodeRoot* node_root = node.nonNull() ? node->getRoot() : nullptr;
		if(!node_root)
			continue;
		if(node->getNodeType() == Veltra::SceneNodeType_Material)
			materials.insert(node.getPointer());
		else if(node->getNodeType() == Veltra::SceneNodeType_RenderSettings)
			settings.push_back(node.getPointer());
		else
			continue;
		// Only material and render settings nodes get this far, so a batch without them leaves
		// root null and the scene is not walked. One root serves the whole batch: the changed
		// nodes are taken to belong to the same scene.
		root = node_root;
	}
	if(!root)
		return dependents;

	for(auto it = root->getUIDTable().begin(); it != root->getUIDTable().end(); ++it)
	{
		Veltra::SceneNode* candidate = it->second.getPointer();
		if(!candidate)
			continue;
		// The node itself is left out, here and for materials below, so updateNodeAndDependents
		// does not update it a second time as its own dependent.
		for(const Veltra::SceneNode* s : settings)
			if(candidate != s && candidate->dependsOn(s))
				dependents[s].insert(candidate);
		if(materials.empty())
			continue;
		const Veltra::Vector<Veltra::SceneNodeRef> named = candidate->getDependencies();
		for(size_t i = 0; i < named.size(); ++i)
		{
			const Veltra::SceneNode* m = named[i].getPointer();
			// The set lookup comes before dependsOn, so the dependency query runs only for named
			// nodes that are in the changed batch. A candidate naming the same material twice is
			// still entered once, because the dependents form a set.
			if(m && m != candidate && materials.count(m) && candidate->dependsOn(m))
				dependents[m].insert(candidate);
		}
	}
	return dependents;
}

void rebuildEmitterData(RenderObject& ob, const EnvEmitter* background, Veltra::TaskManager& task_manager)
{
	// The flag follows has_emitting_material in both directions: an object whose last emitting
	// material was replaced stops being an emitter. Scales, transform and materials must be in
	// place before this runs, as the emitter data is built from the object as it stands.
	ob.is_emitter = ob.has_emitting_material;
	ob.emitter_info_built = false;
	ob.buildEmitterInfo(background, task_manager);
}

} // namespace


// Applies the changed nodes one by one, gathering in the flags what they made stale, then rebuilds
// each stale part of the world once for the whole batch. The returned pointer is the address of
// the caller's own flags variable. On an exception the nodes already applied stay applied, and the
// flags hold what was gathered so far.
int32_t* VeltraDriver::applySceneUpdates(int32_t& world_update_flags, Veltra::SceneNodeRoot& root, bool restart_render_timer,
	ShouldCancelCallback* cancel)
{
	world_update_flags = 0;
	// This index holds raw object pointers and is valid only within one batch, so it is emptied
	// here and on each way out, including both exception paths.
	objectsByMaterialUID.clear();
	objectsByMaterialUIDBuilt = false;
	materialMaskIndexBuiltForBatch = false;
	try
	{
		// Held while the nodes are applied and through the rebuilds after them, so the scene nodes
		// must not be locked again by a thread that waits for this call.
		Lock lock(root.mutex);

		// The set is keyed by counted references; a copy keeps the order while nodes are applied.
		std::vector<Veltra::SceneNodeRef> changed;
		for(auto it = root.changed_nodes.begin(); it != root.changed_nodes.end(); ++it)
			changed.push_back(it->first);
		// Worked out once, before any node is applied, so that the loop below needs no scene walk
		// of its own.
		const DependentsOfNodes dependents = findDependents(changed);
		const std::set<Veltra::SceneNode*> none;
		for(const Veltra::SceneNodeRef& node : changed)
		{
			// Cancelling takes effect only between nodes. Once the last node is applied, the
			// rebuilds below run with a callback that never cancels, so they are not broken off
			// halfway by a cancel request.
			if(cancel && cancel->shouldCancel())
				throw Veltra::CancelledException();
			const auto found = dependents.find(node.getPointer());
			updateNodeAndDependents(node.getPointer(), found == dependents.end() ? none : found->second, world_update_flags);
		}

		// The rebuild order matters: first the top-level scene and its radii, then emitter data
		// and the light structures made from it, then the media, and last the autofocus, which
		// thus works on the updated scene.
		const int32_t flags = world_update_flags;
		if(initialised && world)
		{
			DontCancelCallback never;
			// Instance IDs are list positions and instances carry transforms and camera masks:
			// after objects were added, removed, moved or shown differently the top-level scene
			// is made again from the objects' instances.
			if(flags & (WorldUpdate_Geometry | WorldUpdate_Emitters))
				world->buildEmbreeScene(*this, taskManager, never);

			if(flags & WorldUpdate_Geometry)
			{
				world->scene_radius_without_cameras = (float)world->computeSceneRadius(false);
				world->scene_radius = (float)world->computeSceneRadius(true);
			}
			if(flags & WorldUpdate_Emitters)
			{
				// Objects whose materials changed carry stale emitter data until rebuilt here.
				for(const RenderObjectRef& ob : world->objects)
					ob->buildEmitterInfo(world->background_emitter.getPointer(), taskManager);
				// Must follow the loop over the objects, since it gathers the lights from their
				// fresh emitter data; the light selector in turn is built from the area lights.
				world->buildLightDistribution();
				world->light_selector.build(taskManager, never, world->area_lights, *this);
			}
			if(flags & WorldUpdate_LightMedia)
				world->computeLightAndReceiverMedia(settings, this);
			if(flags & WorldUpdate_CameraMedia)
				world->computeCameraMedia(this);

			// Moved geometry can change the distance to what the camera looks at, so autofocus is
			// repeated for geometry changes as well as for camera changes.
			if((flags & (WorldUpdate_Geometry | WorldUpdate_Camera)) && world->camera)
			{
				const Reference<Veltra::SceneNodeCamera> camera_node = root.getCamera();
				if(camera_node.nonNull() && camera_node->autofocus)
					autoFocusCamera(/*log_distance=*/false);
			}
		}
	}
	catch(Veltra::CancelledException&)
	{
		// Cancelling is caught apart from other errors so that it reaches the caller under its own
		// type, without the error prefix added below.
		objectsByMaterialUID.clear();
		objectsByMaterialUIDBuilt = false;
		throw;
	}
	catch(Veltra::Exception& e)
	{
		objectsByMaterialUID.clear();
		objectsByMaterialUIDBuilt = false;
		throw Veltra::Exception("Error while updating scene: " + e.what());
	}
	objectsByMaterialUID.clear();
	objectsByMaterialUIDBuilt = false;

	// Reached only when the whole update succeeded; a cancelled or failed update leaves the timer
	// running.
	if(restart_render_timer)
		renderTimer.reset();
	return &world_update_flags;
}


// Applies one changed node and then the nodes built from it. The order is fixed: a dependent
// loaded before its source was updated would be built from the old source.
void VeltraDriver::updateNodeAndDependents(Veltra::SceneNode* node, const std::set<Veltra::SceneNode*>& dependents, int32_t& flags)
{
	if(!node)
		return;

	// Nodes built from this one (a blend from its materials, ...) are rebuilt after it, from
	// scratch: their cache entries go first.
	for(Veltra::SceneNode* dependent : dependents)
	{
		// All cache entries are dropped before the first rebuild, not one at a time. Dependents
		// can be built from each other, as with a blend inside a blend, and one rebuilt early must
		// not pick up the old cached form of another.
		const uint32_t uid = dependent->getUID().value();
		if(dependent->getNodeType() == Veltra::SceneNodeType_Material)
			sceneLoader->materials_by_uid.erase(uid);
		else if(dependent->getNodeType() == Veltra::SceneNodeType_Medium)
			sceneLoader->media_by_uid.erase(uid);
	}

	updateNode(node, flags);
	for(Veltra::SceneNode* dependent : dependents)
		updateNode(dependent, flags);
}


// Dispatches on the node type. Loader errors are turned into Veltra::Exception, the type
// applySceneUpdates catches and prefixes. Node types not listed are ignored.
void VeltraDriver::updateNode(Veltra::SceneNode* node, int32_t& flags)
{
	if(!node)
		return;
	const bool removed = (node->getDirtyFlags() & Veltra::SceneNodeDirtyFlag_Removed) != 0;
	// Only material updates leave the world's objects as they are.
	if(node->getNodeType() != Veltra::SceneNodeType_Material)
	{
		// Other node types can delete objects or give their slots other materials, which would
		// leave dangling or wrong entries in the index. The next material update builds it again.
		objectsByMaterialUID.clear();
		objectsByMaterialUIDBuilt = false;
	}
	try
	{
		switch(node->getNodeType())
		{
		case Veltra::SceneNodeType_Camera:
			updateCamera(*node, flags);
			break;
		case Veltra::SceneNodeType_RenderSettings:
		{
			// The new settings replace the old ones whole, so the tone mapper, which is set
			// through its own node, is carried over by hand. A camera depending on these settings
			// is updated afterwards and reads the new width, height and supersampling factor from
			// here.
			RendererSettings new_settings = makeRendererSettings(static_cast<const Veltra::SceneNodeRenderSettings*>(node), *this);
			new_settings.tone_mapper = settings.tone_mapper;
			settings = new_settings;
			if(world)
				world->settings = settings;
			break;
		}
		case Veltra::SceneNodeType_Material:
			updateMaterial(*node, flags);
			break;
		case Veltra::SceneNodeType_Mesh:
		case Veltra::SceneNodeType_ParametricSurface:
			// For a removed geometry node only the loader's cached data goes; models are touched
			// only when the geometry was changed or replaced.
			if(initialised && removed)
				sceneLoader->removeCachedNode(*node);
			else if(initialised && world)
				reloadModelsOf(*node, flags);
			break;
		case Veltra::SceneNodeType_Model:
			updateModel(*node, flags);
			break;
		case Veltra::SceneNodeType_Sphere:
			if(initialised && world)
			{
				// A sphere is never edited in place: any change drops the cached data and the
				// object and loads it again. For a removed sphere the work stops after the
				// dropping, but the flags are raised either way.
				sceneLoader->removeCachedNode(*node);
				world->removeObject((int32_t)node->getUID().value());
				if(!removed)
				{
					SceneLoadContext context;
					fillSceneLoadContext(context);
					const RenderObjectRef sphere = sceneLoader->loadSphere(node, context);
					DontCancelCallback never;
					sphere->buildEmbreeInstance(world->getEmbreeDevice(), settings, never, *this, settings.verbose, taskManager);
				}
				flags |= WorldUpdate_Geometry | WorldUpdate_Emitters | WorldUpdate_LightMedia;
			}
			break;
		case Veltra::SceneNodeType_Medium:
			updateMedium(*node, flags);
			break;
		case Veltra::SceneNodeType_Tonemapping:
			updateToneMapping(*node);
			break;
		case Veltra::SceneNodeType_BackgroundSettings:
			updateBackgroundSettings(*node, flags);
			break;
		case Veltra::SceneNodeType_Scatter:
			if(initialised && world && removed)
			{
				world->removeScatter((int32_t)node->getUID().value());
				flags |= WorldUpdate_Geometry | WorldUpdate_Emitters | WorldUpdate_LightMedia;
			}
			break;
		default:
			break;
		}
	}
	catch(SceneLoaderExcep& e)
	{
		throw Veltra::Exception(e.what());
	}
}


// Updates the camera in place when its type is unchanged, otherwise loads a new one and swaps the
// lens object that stands for it in the world. Does nothing while there is no built world with a
// camera.
void VeltraDriver::updateCamera(Veltra::SceneNode& node, int32_t& flags)
{
	if(!initialised || !world || !world->camera)
		return;
	const Veltra::SceneNodeCamera& cam = static_cast<const Veltra::SceneNodeCamera&>(node);

	if(world->camera->cameraType != cam.camera_type)
	{
		// The camera comes first because the object is made from world->camera_ref; the object's
		// instance is built before it takes the place of the old lens object.
		world->setCamera(sceneLoader->loadCamera(&node, settings, baseDir, taskManager));
		const RenderObjectRef camera_object = makeCameraObject(world->camera_ref);
		DontCancelCallback never;
		camera_object->buildEmbreeInstance(world->getEmbreeDevice(), settings, never, *this, settings.verbose, taskManager);
		world->replaceObject(world->lens_object.getPointer(), camera_object);
	}
	else
	{
		const double aspect_ratio = (double)settings.width / (double)settings.height;
		// The test is written as a negation so that it also rejects NaN, which a width and height
		// of zero would give (0.0 / 0.0).
		if(!(aspect_ratio > 0.0))
			throw SceneLoaderExcep("aspect_ratio must be > 0.0");
		// Before anything changes: a camera moved past the extent would give the tracer rays it
		// cannot hold.
		SceneLoader::checkCameraFields(cam);

		double up[3], forwards[3];
		normalise3(cam.up, up);
		normalise3(cam.forwards, forwards);

		// The pixel products stay in 32 bits, as the render buffer counts them.
		const int32_t S = settings.super_sample_factor;
		const double sensor_width = cam.sensor_width;
		const double sensor_height = sensor_width / aspect_ratio;
		// The sensor grows in proportion to the margin pixels, so a pixel keeps its size on the
		// sensor. For example, with a sensor width of 0.036, 1000 pixels, 10 margin pixels in
		// total and S = 2, this is 0.036 * 2020 / 2000 = 0.03636.
		const double enlarged_width = sensor_width * (double)((settings.width + SENSOR_MARGIN_PIXELS) * S) / (double)(settings.width * S);
		const double enlarged_height = sensor_height * (double)((settings.height + SENSOR_MARGIN_PIXELS) * S) / (double)(settings.height * S);

		Reference<Aperture> aperture = world->camera->getAperture();
		if(aperture.nonNull())
		{
			// Without a shape the aperture is the circular one, and carries that shape's hash.
			const uint64_t shape_hash = cam.aperture_shape.nonNull() ? cam.aperture_shape->getHash() :
				Reference<Veltra::ApertureShape>(new Veltra::ApertureCircular())->getHash();
			const std::string obstacle_path = cam.obstacle_map.str();
			// The aperture is made again only when its shape or obstacle map path differs from
			// what the current one was built with. The comparison is by path, so an image file
			// edited under the same path does not count as a change.
			if(obstacle_path != aperture->obstacleMapPath || shape_hash != aperture->shapeHash)
			{
				Reference<Map2D> obstacle_map;
				if(!obstacle_path.empty())
					obstacle_map = loadObstacleMap(baseDir, obstacle_path);
				aperture = createAperture(baseDir, cam.aperture_shape.getPointer(), obstacle_map, taskManager);
				// These two values are what the next camera update compares against; without them
				// the aperture would look changed each time.
				aperture->shapeHash = shape_hash;
				aperture->obstacleMapPath = obstacle_path;
				flags |= WorldUpdate_ApertureRebuilt;
			}
		}

		std::vector<TransformKeyframe> keyframes;
		Veltra::convertKeyFrames(cam.keyframes, keyframes);
		try
		{
			// Reinitialises the existing camera object, so pointers to it stay valid. A camera
			// without an aperture passes null here and does not gain one through this path.
			world->camera->init(keyframes, up, forwards, cam.aperture_radius, cam.focus_distance, sensor_width, sensor_height, enlarged_width,
				enlarged_height, cam.lens_sensor_dist, cam.exposure_duration, aperture.nonNull() ? &aperture : nullptr,
				cam.lens_shift_up_distance, cam.lens_shift_right_distance);
		}
		catch(CameraExcep& e)
		{
			throw Veltra::Exception(e.what());
		}
	}

	// The camera tone mapper's film is exposed by the camera's shutter and aperture.
	if(const CameraToneMapper* film = dynamic_cast<const CameraToneMapper*>(settings.tone_mapper.getPointer()))
	{
		// The cast yields null for other kinds of tone mapper and for none at all, so only the
		// film model is replaced. The driver and the world each keep their own settings, and both
		// must refer to the new tone mapper.
		const Reference<ToneMapper> tone_mapper = film->withCameraExposure(cameraExposure(cam));
		settings.tone_mapper = tone_mapper;
		world->settings.tone_mapper = tone_mapper;
	}

	flags |= WorldUpdate_CameraMedia | WorldUpdate_Camera;
}


// Loads the edited material anew and puts it into each object slot that holds its UID. Objects are
// found through an index shared by the batch, so many changed materials need only one scan over
// the objects.
void VeltraDriver::updateMaterial(Veltra::SceneNode& node, int32_t& flags)
{
	const Veltra::SceneNodeMaterial& mat_node = static_cast<const Veltra::SceneNodeMaterial&>(node);
	if(!initialised || !world || mat_node.material.isNull())
		return;
	const uint32_t uid = node.getUID().value();

	// Checked before anything is changed, so a portal refused for lack of a background leaves the
	// world's materials as they were.
	if(mat_node.material->getType() == Veltra::Material::MaterialType_ExitPortal && world->background_emitter.isNull())
		throw Veltra::Exception("Can not use exit portals without defining a background material. (constant, sun/sky, environment map)");

	// The mask index and the objects' mask indices follow from the scene alone: once a batch.
	if((node.getDirtyFlags() & Veltra::SceneNodeDirtyFlag_MaskNameChanged) && !materialMaskIndexBuiltForBatch)
	{
		Veltra::SceneNodeRoot* root = node.getRoot();
		try
		{
			if(root)
			{
				// Set before the work starts, so the index is built at most once in a batch. Other
				// materials with changed mask names then skip this block, as the node tree already
				// holds all the new names.
				materialMaskIndexBuiltForBatch = true;
				sceneLoader->buildMaterialMaskIndex(*root);
				// Rebuilding the index can give existing names other numbers, so the materials of
				// all objects are renumbered, not just the one being updated.
				for(const RenderObjectRef& ob : world->objects)
					for(size_t i = 0; i < ob->getNumMaterials(); ++i)
					{
						Material* material = ob->getMaterialRef(i).getPointer();
						// Materials without a mask (index below zero) have no number to refresh
						// and are passed over.
						if(!material || material->material_mask_index < 0)
							continue;
						const Veltra::SceneNodeMaterial* slot_node =
							static_cast<const Veltra::SceneNodeMaterial*>(root->getMaterialNodeForUID(Veltra::SceneNodeUID(material->uid)));
						const std::string name = slot_node->material.nonNull() ? slot_node->material->mask_name.str() : std::string();
						// A cleared mask name leaves the material without a mask.
						if(name.empty())
						{
							material->material_mask_index = -1;
							continue;
						}
						const auto found = sceneLoader->material_mask_index.find(name);
						if(found == sceneLoader->material_mask_index.end())
							throw Veltra::VeltraException("No index found for material mask name '" + name + "'");
						material->material_mask_index = found->second;
					}
			}
		}
		catch(Veltra::VeltraException& e)
		{
			throw Veltra::Exception("Error while updating material masks: " + e.what());
		}
	}

	Reference<Material> new_material;
	try
	{
		// Textures are registered first, so that they are known when loadMaterial builds the
		// material that uses them.
		sceneLoader->registerMaterialTextures(node);
		SceneLoadContext context;
		fillSceneLoadContext(context);
		new_material = sceneLoader->loadMaterial(mat_node.material, context, uid, /*apply_alpha_cutout=*/true);
		if(!objectsByMaterialUIDBuilt)
		{
			objectsByMaterialUID.clear();
			for(const RenderObjectRef& ob : world->objects)
			{
				// An object using one material in slots 0 and 3 is listed once for it, because
				// replaceMaterialsWithUID is called once per object and works by UID, not by slot.
				std::unordered_set<uint32_t> held;
				for(size_t i = 0; i < ob->getNumMaterials(); ++i)
					if(const Material* m = ob->getMaterial(i))
						if(held.insert(m->uid).second)
							objectsByMaterialUID[m->uid].push_back(ob.getPointer());
			}
			objectsByMaterialUIDBuilt = true;
		}
		// Stands in when no object uses the material, so the loop runs zero times; being static,
		// it can be bound by reference without making a vector for each call.
		static const std::vector<RenderObject*> no_objects;
		const auto users = objectsByMaterialUID.find(uid);
		for(RenderObject* ob : users == objectsByMaterialUID.end() ? no_objects : users->second)
		{
			// The replaced material is looked at because a portal that turns into an ordinary
			// material changes the lights too. The opposite case, a material that becomes a
			// portal, is covered by the check on new_material at the end.
			const Reference<Material> replaced = ob->replaceMaterialsWithUID(world->background_emitter.getPointer(), uid, new_material, taskManager);
			if(replaced.nonNull() && replaced->type_id == Material::ExitPortalMaterialType)
				flags |= WorldUpdate_PortalsOrEmission | WorldUpdate_Emitters;
		}
	}
	catch(Veltra::Exception& e)
	{
		throw Veltra::Exception("Error while updating material '" + node.getName().str() + "': " + e.what());
	}

	flags |= WorldUpdate_LightMedia;
	if((node.getDirtyFlags() & Veltra::SceneNodeDirtyFlag_Emission) ||
		(new_material.nonNull() && new_material->type_id == Material::ExitPortalMaterialType))
		flags |= WorldUpdate_PortalsOrEmission | WorldUpdate_Emitters;
}


// Expects a built world, which updateNode checks before calling. Each model is removed first and
// then passed to updateModel, which no longer finds it and takes its path for new objects.
void VeltraDriver::reloadModelsOf(Veltra::SceneNode& geometry_node, int32_t& flags)
{
	// A changed or replaced geometry node: what was built from the old one goes, and the models
	// placing it are built again from the node they now hold.
	sceneLoader->removeCachedNode(geometry_node);
	Veltra::SceneNodeRoot* root = geometry_node.getRoot();
	if(!root)
		return;
	const Veltra::SceneNodeUID geometry_uid = geometry_node.getUID();
	// The models are gathered first and reloaded afterwards, so the UID table is not being walked
	// while objects are removed and loaded.
	std::vector<Veltra::SceneNode*> models;
	for(auto it = root->getUIDTable().begin(); it != root->getUIDTable().end(); ++it)
	{
		Veltra::SceneNode* candidate = it->second.getPointer();
		if(!candidate || candidate->getNodeType() != Veltra::SceneNodeType_Model)
			continue;
		const Veltra::SceneNodeModel& model = static_cast<const Veltra::SceneNodeModel&>(*candidate);
		// The bound geometry node decides; the stored UID counts only while no node is bound.
		const Veltra::SceneNodeUID uid = model.geometry.nonNull() ? model.geometry->getUID() : model.geometry_uid;
		if(uid == geometry_uid && world->uid_index.count((int32_t)candidate->getUID().value()))
			models.push_back(candidate);
	}
	for(Veltra::SceneNode* model : models)
	{
		world->removeObject((int32_t)model->getUID().value());
		// Raised for the removal itself, so the scene is remade even if loading the model again
		// yields no object.
		flags |= WorldUpdate_Geometry;
		updateModel(*model, flags); // not in the world now: loaded as a new object
	}
}


// Takes one of four paths: remove the object, update its slots in the merged object, edit the
// existing object in place, or load a new one. Each path that completes raises the emitter and
// light media flags.
void VeltraDriver::updateModel(Veltra::SceneNode& node, int32_t& flags)
{
	if(!initialised || !world)
		return;
	const Veltra::SceneNodeModel& model = static_cast<const Veltra::SceneNodeModel&>(node);
	const int32_t uid = (int32_t)node.getUID().value();
	const uint32_t dirty = node.getDirtyFlags();
	const EnvEmitter* background = world->background_emitter.getPointer();

	if(dirty & Veltra::SceneNodeDirtyFlag_Removed)
	{
		world->removeObject(uid);
		flags |= WorldUpdate_Geometry | WorldUpdate_Emitters | WorldUpdate_LightMedia;
		return;
	}

	// A model whose geometry went into the merged object has no object of its own to edit, so only
	// its materials and emission scales are applied and the rest of this method is skipped.
	bool merged = false;
	updateMergedModelMaterials(node, flags, merged);
	if(merged)
	{
		flags |= WorldUpdate_Emitters | WorldUpdate_LightMedia;
		return;
	}

	const auto found = world->uid_index.find(uid);
	if(found != world->uid_index.end())
	{
		RenderObject& ob = *found->second;

		// Slot materials: entry i, or the last entry for slots beyond the list.
		if(!model.materials.empty())
			for(size_t i = 0; i < ob.getNumMaterials(); ++i)
			{
				// With two materials and four slots, the slots take entries 0, 1, 1 and 1.
				const Veltra::SceneNodeMaterial* mat_node = materialNodeOf(model.materials[std::min(i, model.materials.size() - 1)]);
				// A slot already holding the right UID is left alone: this handles a slot being
				// given another material, while edits to the material itself arrive through
				// updateMaterial.
				if(!mat_node || !ob.getMaterial(i) || mat_node->getUID().value() == ob.getMaterial(i)->uid)
					continue;
				try
				{
					SceneLoadContext context;
					fillSceneLoadContext(context);
					ob.setMaterial(background, i, sceneLoader->loadMaterial(mat_node->material, context, mat_node->getUID().value(), true),
						taskManager);
				}
				catch(Veltra::Exception& e)
				{
					throw Veltra::Exception("Error while updating material '" + mat_node->getName().str() + "': " + e.what());
				}
			}

		if(dirty & Veltra::SceneNodeDirtyFlag_EmissionScales)
		{
			try
			{
				// Collected after the slots were updated above, so the scales are matched against
				// the new materials.
				std::vector<Reference<Material>> slot_materials;
				for(size_t i = 0; i < ob.getNumMaterials(); ++i)
					slot_materials.push_back(ob.getMaterialRef(i));
				std::vector<const IESDatum*> ies_profiles;
				// Starting from no scaling means that an entry deleted from the model resets its
				// slot instead of leaving the old scale behind. Both loaders below get this same
				// vector, the IES profiles first.
				std::vector<RenderObject::EmissionScale> scales(slot_materials.size(),
					RenderObject::EmissionScale(RenderObject::EmissionScale_None, 1.0));
				SceneLoadContext context;
				fillSceneLoadContext(context);
				if(!model.ies_profiles.empty())
					sceneLoader->loadIESProfiles(model, slot_materials, context, ies_profiles, scales);
				if(!model.emission_scales.empty())
					sceneLoader->loadEmissionScales(model, slot_materials, scales);
				ob.setEmissionScales(scales);
			}
			catch(SceneLoaderExcep& e)
			{
				throw Veltra::Exception("Error while updating emission scale: " + e.what());
			}
		}

		if(dirty & Veltra::SceneNodeDirtyFlag_Transform)
		{
			Matrix3f base_matrix = Veltra::rotationToMatrix(model.rotation);
			float scale = (float)model.scale;
			// The sign is lost here: 0.000005, -0.000005 and 0 all become +0.000001. Larger
			// negative scales keep their sign.
			if(std::fabs(scale) <= NEGLIGIBLE_MODEL_SCALE)
				scale = MIN_MODEL_SCALE;
			for(int i = 0; i < 9; ++i)
				base_matrix.e[i] *= scale;
			std::vector<TransformKeyframe> keyframes;
			Veltra::convertKeyFrames(model.keyframes, keyframes);
			ob.setTransform(keyframes.data(), keyframes.size(), base_matrix);
			flags |= WorldUpdate_Geometry;
		}

		// Runs after both the scales and the transform are set, so one rebuild covers a node with
		// both flags.
		if(dirty & (Veltra::SceneNodeDirtyFlag_EmissionScales | Veltra::SceneNodeDirtyFlag_Transform))
			rebuildEmitterData(ob, background, taskManager);
		ob.invisible_to_camera = model.invisible_to_camera; // the instance mask follows when the scene is remade
	}
	else
	{
		SceneLoadContext context;
		fillSceneLoadContext(context);
		const RenderObjectRef ob = sceneLoader->loadModel(&node, context);
		if(ob.nonNull())
		{
			// The object is passed in a list because buildGeometryForView can take it out again;
			// an empty list afterwards means there is nothing to render. Without a camera that
			// step is skipped and the object is kept.
			std::vector<RenderObjectRef> obs(1, ob);
			std::set<const Geometry*> saved_meshes;
			DontCancelCallback never;
			if(world->camera)
				world->buildGeometryForView(obs, &world->subdivision_accumulator, (float)settings.height, appDataDir, *this, taskManager, never,
					saved_meshes);
			if(obs.empty())
			{
				// Nothing of it is left to render from this camera.
				for(size_t i = 0; i < world->objects.size(); ++i)
					if(world->objects[i] == ob)
					{
						// Erasing shifts the later elements, so the loop must end here. The local
						// reference still keeps the object alive until this block is left.
						world->objects.erase(world->objects.begin() + (ptrdiff_t)i);
						break;
					}
				world->pruneUIDIndex();
			}
			else
			{
				ob->buildEmbreeInstance(world->getEmbreeDevice(), settings, never, *this, settings.verbose, taskManager);
				ob->buildEmitterInfo(background, taskManager);
			}
			flags |= WorldUpdate_Geometry;
		}
	}

	// The emitter flag also makes applySceneUpdates rebuild the top-level scene, which is how a
	// change to invisible_to_camera alone takes effect.
	flags |= WorldUpdate_Emitters | WorldUpdate_LightMedia;
}


// Finds the slots of the merged object that came from this model and updates only those. Sets
// found as soon as one slot matches, even if no material needs changing; otherwise leaves it
// untouched, and updateModel goes on with the model as an object of its own.
void VeltraDriver::updateMergedModelMaterials(Veltra::SceneNode& node, int32_t& flags, bool& found)
{
	(void)flags;
	RenderObject* merged = world->merged_object;
	if(!merged)
		return;
	const Veltra::SceneNodeModel& model = static_cast<const Veltra::SceneNodeModel&>(node);
	const int32_t uid = (int32_t)node.getUID().value();
	const bool scales_changed = (node.getDirtyFlags() & Veltra::SceneNodeDirtyFlag_EmissionScales) != 0;
	const EnvEmitter* background = world->background_emitter.getPointer();

	std::vector<RenderObject::EmissionScale> scales;
	for(size_t slot = 0; slot < world->merged_material_origins.size() && slot < merged->getNumMaterials(); ++slot)
	{
		if(world->merged_material_origins[slot].first != uid)
			continue;
		found = true;
		// The origin pair holds the model's UID and the material index within that model. With
		// origin (12, 3) and a model 12 that lists two materials, the slot takes entry 1, the last
		// one.
		const uint32_t index = world->merged_material_origins[slot].second;
		if(model.materials.empty())
			continue;
		const Veltra::SceneNodeMaterial* mat_node = materialNodeOf(model.materials[std::min<size_t>(index, model.materials.size() - 1)]);
		if(!mat_node)
			continue;
		const uint32_t material_uid = mat_node->getUID().value();

		// Unlike in updateModel, an empty slot is filled here too.
		if(!merged->getMaterial(slot) || merged->getMaterial(slot)->uid != material_uid)
		{
			try
			{
				SceneLoadContext context;
				fillSceneLoadContext(context);
				merged->setMaterial(background, slot, sceneLoader->loadMaterial(mat_node->material, context, material_uid, true), taskManager);
			}
			catch(Veltra::Exception& e)
			{
				throw Veltra::Exception("Error while updating material '" + mat_node->getName().str() + "': " + e.what());
			}
		}

		if(scales_changed)
		{
			// setEmissionScales takes a list for the whole merged object, so the current scales
			// are read first; otherwise the slots of other models would lose theirs. The list is
			// read once and carries the changes on to later slots.
			if(scales.empty())
				scales = currentEmissionScales(*merged);
			// The model's entry for this material; none resets the slot to no scaling.
			scales[slot] = RenderObject::EmissionScale(RenderObject::EmissionScale_None, 1.0);
			for(const Veltra::EmissionScaleRef& scale : model.emission_scales)
				if(scale.nonNull() && scaleMaterialUID(*scale) == (int64_t)material_uid)
				{
					// There is no break, so if several entries name the same material the last one
					// wins.
					const RenderEmissionScale converted = convertEmissionScale(*scale);
					scales[slot] = RenderObject::EmissionScale((uint8_t)converted.measure, converted.value);
				}
			merged->setEmissionScales(scales);
			rebuildEmitterData(*merged, background, taskManager);
		}
	}
}


// Loads the medium anew and redirects the materials that point at the old one. A medium that was
// not cached has no pointers to redirect, but the media flags are raised all the same.
void VeltraDriver::updateMedium(Veltra::SceneNode& node, int32_t& flags)
{
	if(!initialised || !world || node.getNodeType() != Veltra::SceneNodeType_Medium)
		return;
	const uint32_t uid = node.getUID().value();

	// Materials point at media without owning them: the old medium is kept alive until every
	// material that pointed at it points at the new one.
	Reference<Medium> old_medium;
	const auto cached = sceneLoader->media_by_uid.find(uid);
	if(cached != sceneLoader->media_by_uid.end())
		old_medium = cached->second;

	SceneLoadContext context;
	fillSceneLoadContext(context);
	const Reference<Medium> new_medium = sceneLoader->loadMedium(&node, context);

	// While old_medium is held its address cannot be reused for the new medium, so comparing
	// pointers reliably tells the two apart.
	if(old_medium.nonNull() && old_medium != new_medium)
		for(const RenderObjectRef& ob : world->objects)
			for(size_t i = 0; i < ob->getNumMaterials(); ++i)
			{
				Material* material = ob->getMaterialRef(i).getPointer();
				if(material && material->internal_medium == old_medium.getPointer())
					material->internal_medium = new_medium.getPointer();
			}

	flags |= WorldUpdate_LightMedia | WorldUpdate_CameraMedia;
}


// Replaces the background emitter, or takes it away when the node has no background material.
// Having none before and none now is no change, so that case returns without raising a flag.
void VeltraDriver::updateBackgroundSettings(Veltra::SceneNode& node, int32_t& flags)
{
	if(!world)
		return;
	const Veltra::SceneNodeBackgroundSettings& bg_node = static_cast<const Veltra::SceneNodeBackgroundSettings&>(node);
	try
	{
		if(bg_node.background_material.isNull())
		{
			if(world->background_emitter.isNull())
				return;
			world->setBackgroundEmitter(Reference<EnvEmitter>());
			world->buildEmitters(*this, taskManager);
			flags |= WorldUpdate_Emitters;
			return;
		}

		// The old emitter is detached before the new one is loaded, so a failed load leaves the
		// world without a background.
		world->setBackgroundEmitter(Reference<EnvEmitter>());
		SceneLoadContext context;
		fillSceneLoadContext(context);
		sceneLoader->loadBackgroundSettings(&node, context);
		world->buildEmitters(*this, taskManager);
		world->setPortalEmissionScales();
		// Portals depend on the background emitter, so their data is built again once the new
		// emitter and the portal scales are set.
		for(const RenderObjectRef& ob : world->objects)
			if(ob->is_exit_portal)
				rebuildEmitterData(*ob, world->background_emitter.getPointer(), taskManager);
		flags |= WorldUpdate_Emitters;
	}
	catch(Veltra::Exception& e)
	{
		throw Veltra::Exception("Error while updating background material: " + e.what());
	}
}


// Raises no update flags, as the tone mapper is replaced without touching geometry, lights or
// media.
void VeltraDriver::updateToneMapping(Veltra::SceneNode& node)
{
	Veltra::SceneNodeRoot* root = node.getRoot();
	// A node outside a scene has no root and so no camera; createToneMapper is then given a null
	// camera pointer.
	const Reference<Veltra::SceneNodeCamera> camera = root ? root->getCamera() : Reference<Veltra::SceneNodeCamera>();
	const Reference<ToneMapper> tone_mapper = createToneMapper(static_cast<const Veltra::SceneNodeTonemapping&>(node), camera.getPointer(), baseDir);
	// Stored in the driver's settings even before a world exists; when there is one, its own copy
	// must be kept in step.
	settings.tone_mapper = tone_mapper;
	if(world)
		world->settings.tone_mapper = tone_mapper;
}
