/*
 * Turns the scene graph's model, sphere, scatter and section plane nodes into what the render
 * world holds. The loaders check the node's type, resolve geometry and materials through
 * getOrLoadGeometry and getOrLoadMaterialNode, and touch context.world in their last step, so a
 * node that is ignored or rejected before it leaves no half-built entry there. Materials are
 * shared between nodes through materials_by_uid, and the object mask index has to be filled before
 * a model with a mask name is loaded. Problems that cost one node are printed as warnings and the
 * rest are thrown as SceneLoaderExcep. For a model, IES profiles are applied before emission
 * scales, because the scales overwrite the fluxes set by the profiles.
 */
#include "render/loader/SceneLoader.h"

#include "render/camera/IESData.h"
#include "render/camera/IESDatum.h"
#include "render/geometry/RaySphere.h"
#include "render/materials/Material.h"
#include "render/loader/ShaderParamDefinitions.h"
#include "render/world/RenderObject.h"
#include "render/world/Scatter.h"
#include "render/world/World.h"
#include "sdk/EmissionScale.h"
#include "sdk/IESProfile.h"
#include "sdk/Mesh.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeMesh.h"
#include "sdk/SceneNodeModel.h"
#include "sdk/SceneNodeScatter.h"
#include "sdk/SceneNodeSectionPlane.h"
#include "sdk/SceneNodeSphere.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/Matrix3f.h"
#include "core/Matrix4f.h"
#include "core/PrintOutput.h"
#include "core/TransformPath.h"

#include <algorithm>
#include <climits>
#include <cmath>

using Veltra::SceneLoaderExcep;

namespace
{

const int32_t MAX_MATERIAL_REFERENCE_WARNINGS = 100;

std::string uidString(const Veltra::SceneNode& node)
{
	return std::to_string(node.getUID().value());
}

// The number of material slots a geometry node's geometry has: the mesh data's count for a
// mesh (0 without data), one for the generated kinds.
size_t numMaterialSlots(const Veltra::SceneNode& geometry_node)
{
	if(geometry_node.getNodeType() != Veltra::SceneNodeType_Mesh)
		return 1;
	const Veltra::SceneNodeMesh& mesh_node = static_cast<const Veltra::SceneNodeMesh&>(geometry_node);
	return mesh_node.mesh.nonNull() ? mesh_node.mesh->num_materials_referenced : 0;
}

// The UID a profile or emission scale names: its bound material node's, else the UID as read
// (-1 when none).
int64_t namedMaterialUID(const Reference<Veltra::SceneNodeMaterial>& node, int32_t uid_as_read)
{
	// The result is 64 bits wide so that -1 can mean "none" without clashing with a large unsigned
	// UID: 4294967295 stays positive here.
	if(node.nonNull())
		return node->getUID().valid() ? (int64_t)node->getUID().value() : -1;
	return uid_as_read;
}

// Whether the slot's material is the one with that UID. The default material (no UID) is
// never named.
bool slotHasMaterial(const Reference<Material>& slot_material, int64_t uid)
{
	// Testing for a negative UID first rejects "none" before the comparison. The last test keeps
	// the UID 0xFFFFFFFF, which marks a material without a UID, from matching even if a caller
	// passes 4294967295.
	return uid >= 0 && slot_material.nonNull() && (int64_t)slot_material->uid == uid && slot_material->uid != 0xFFFFFFFFu;
}

} // namespace


// With the limit at 100, the calls that find the count at 0 to 99 print, the call that finds it at
// 100 prints the notice, and later ones are silent. The count is a member of the loader, so it
// runs on across models.
void SceneLoader::printMaterialReferenceWarning(PrintOutput& print_output, const std::string& message)
{
	if(material_ref_warning_count < MAX_MATERIAL_REFERENCE_WARNINGS)
		print_output.print(message);
	else if(material_ref_warning_count == MAX_MATERIAL_REFERENCE_WARNINGS)
		print_output.print("Suppressing further warnings about material references.");
	// Stopping at INT32_MAX avoids signed overflow, which is undefined and could otherwise make
	// the count negative and start the warnings again.
	if(material_ref_warning_count < INT32_MAX)
		++material_ref_warning_count;
}


// Gives null for a null node or one that isn't a material, and leaves the reaction to the caller:
// loadModel repeats the slot before, loadSphere throws.
Reference<Material> SceneLoader::getOrLoadMaterialNode(Veltra::SceneNode* node, SceneLoadContext& context)
{
	if(!node || node->getNodeType() != Veltra::SceneNodeType_Material)
		return Reference<Material>();
	const uint32_t uid = node->getUID().value();
	const auto it = materials_by_uid.find(uid);
	if(it != materials_by_uid.end())
		return it->second;
	// Nothing is stored here. loadMaterial gets the UID and has to enter the result in
	// materials_by_uid itself, or the next lookup of this node would build a second material.
	return loadMaterial(static_cast<Veltra::SceneNodeMaterial*>(node)->material, context, uid, /*apply_alpha_cutout=*/true);
}


// Returns null when the model is left out and throws when the scene is in error, so callers must
// expect both. The order is geometry, transform, slot materials, emission data, the object itself,
// and last the world.
Reference<RenderObject> SceneLoader::loadModel(Veltra::SceneNode* node, SceneLoadContext& context)
{
	if(!node || node->getNodeType() != Veltra::SceneNodeType_Model)
		throw SceneLoaderExcep("Invalid model node.");
	const Veltra::SceneNodeModel& model = static_cast<const Veltra::SceneNodeModel&>(*node);
	const std::string name = model.getName().str();
	const std::string uid = uidString(model);
	PrintOutput& out = *context.print_output;

	// This comes before the keyframe check, so a model with neither geometry nor keyframes gives a
	// warning and not an error.
	if(model.geometry.isNull())
	{
		out.print("WARNING: Model '" + name + "' doesn't reference a mesh, ignoring.");
		return Reference<RenderObject>();
	}
	if(model.keyframes.empty())
		throw SceneLoaderExcep("Model '" + name + "' does not have any keyframes. At least one keyframe is required.");

	const Reference<Geometry> geometry = getOrLoadGeometry(model.geometry.getPointer(), context);
	if(geometry.isNull())
		return Reference<RenderObject>();

	Matrix3f base_matrix;
	std::vector<TransformKeyframe> keyframes;
	try
	{
		// The base matrix is the rotation with the uniform scale multiplied into all nine entries:
		// an unrotated model of scale 2 gets 2, 2, 2 on the diagonal. It acts on the points before
		// the keyframes do.
		base_matrix = Veltra::rotationToMatrix(model.rotation);
		for(int i = 0; i < 9; ++i)
			base_matrix.e[i] *= (float)model.scale;
		Veltra::convertKeyFrames(model.keyframes, keyframes);
	}
	catch(Veltra::Exception& e)
	{
		// Conversion has its own try block because its failures are errors, while an
		// ObjectTransformExcep in the block below only drops the model.
		throw SceneLoaderExcep(e.what() + " (model UID: " + uid + ")");
	}

	try
	{
		const Veltra::SceneNode& geometry_node = *model.geometry;
		const bool is_mesh = geometry_node.getNodeType() == Veltra::SceneNodeType_Mesh;
		const size_t num_slots = numMaterialSlots(geometry_node);
		const size_t num_listed = model.materials.size();

		// Zero slots also covers a mesh node without data. Leaving here means the code below has
		// at least one slot to fill.
		if(is_mesh && num_slots == 0)
		{
			out.print("WARNING: Mesh '" + geometry_node.getName().str() + "' (UID: " + uidString(geometry_node) + ") used in Model '" + name +
				"' references zero materials, ignoring.");
			return Reference<RenderObject>();
		}
		// This warning goes straight to the output and isn't counted, so it still appears once the
		// shared limit has silenced the "fewer materials" one. Generated geometry passes both
		// branches silently, and surplus materials are ignored without a message.
		if(is_mesh && num_listed == 0)
			out.print("WARNING: Model '" + name + "' doesn't reference any materials. Using default material.");
		else if(is_mesh && num_listed < num_slots)
			printMaterialReferenceWarning(out, "WARNING: Model '" + name + "' references fewer materials (" + std::to_string(num_listed) +
				") than the geometry (" + std::to_string(num_slots) + ").");

		// A slot without a usable entry (beyond the list, or an empty entry) repeats the slot
		// before it; slot 0 then takes the default material.
		std::vector<Reference<Material>> slot_materials(num_slots);
		// Runs upwards so that slot i - 1 is already settled when slot i needs it. For three
		// slots, the list {a, empty, c} gives a, a, c, and {empty, b} gives default, b, b. A
		// listed node that isn't a material counts as empty.
		for(size_t i = 0; i < num_slots; ++i)
		{
			if(i < num_listed)
				slot_materials[i] = getOrLoadMaterialNode(model.materials[i].getPointer(), context);
			if(slot_materials[i].isNull())
				slot_materials[i] = (i > 0) ? slot_materials[i - 1] : default_material;
		}

		// Both stay empty unless the model has profiles or scales; the helpers size them to one
		// entry per slot.
		std::vector<const IESDatum*> ies_profiles;
		std::vector<RenderObject::EmissionScale> emission_scales;
		if(!model.ies_profiles.empty())
		{
			try
			{
				loadIESProfiles(model, slot_materials, context, ies_profiles, emission_scales);
			}
			catch(SceneLoaderExcep& e)
			{
				// The UID is added here because a SceneLoaderExcep isn't caught by the handlers at
				// the end of this function, so it gets the suffix just once.
				throw SceneLoaderExcep("Error while loading IES profiles: " + e.what() + " (model UID: " + uid + ")");
			}
		}
		if(!model.emission_scales.empty())
		{
			try
			{
				loadEmissionScales(model, slot_materials, emission_scales);
			}
			catch(SceneLoaderExcep& e)
			{
				throw SceneLoaderExcep("Error while loading emission scales: " + e.what() + " (model UID: " + uid + ")");
			}
		}

		Reference<RenderObject> object = new RenderObject(geometry, keyframes.data(), keyframes.size(), base_matrix, slot_materials,
			emission_scales, ies_profiles, model.invisible_to_camera);
		// Set before addObject, since the world indexes objects by this value. loadSectionPlane
		// casts its listed UIDs to int32_t in the same way, so the two have to stay alike.
		object->uid = (int32_t)model.getUID().value();
		object->description = "model '" + name + "'";
		// The cast gives null for generated geometry, which is then described by the geometry's
		// name, as is a mesh without a file path.
		if(const auto* mesh_node = dynamic_cast<const Veltra::SceneNodeMesh*>(model.geometry.getPointer()); mesh_node && !mesh_node->path.empty())
			object->description += " (mesh file '" + mesh_node->path.str() + "')";
		else
			object->description += " (geometry '" + geometry->getName() + "')";

		if(!model.mask_name.empty())
		{
			const auto it = object_mask_index.find(model.mask_name.str());
			// Thrown before addObject, so the finished object is released with its reference and
			// the world doesn't see it. The message leaves without a UID suffix.
			if(it == object_mask_index.end())
				throw SceneLoaderExcep("Found object mask name that wasn't in set of mask names");
			object->mask_index = it->second;
		}

		context.world->addObject(object);
		return object;
	}
	catch(ObjectTransformExcep& e)
	{
		// A path the object can't take costs this model alone and the load goes on, for example
		// two differing keyframes of which the last has time 0.5.
		out.print("WARNING: Ignoring model '" + name + "' (UID: " + uid + "):" + e.what() + ".");
		return Reference<RenderObject>();
	}
	catch(Veltra::Exception& e)
	{
		throw SceneLoaderExcep(e.what() + " (model UID: " + uid + ")");
	}
}


// Matches each profile to the slots by material UID and fills two vectors that run parallel to
// slot_materials. The node is cast without a check, so the caller must have made sure that it is a
// model, as loadModel does.
void SceneLoader::loadIESProfiles(const Veltra::SceneNode& node, const std::vector<Reference<Material>>& slot_materials,
	SceneLoadContext& context, std::vector<const IESDatum*>& ies_profiles, std::vector<RenderObject::EmissionScale>& emission_scales)
{
	const Veltra::SceneNodeModel& model = static_cast<const Veltra::SceneNodeModel&>(node);
	ies_profiles.resize(slot_materials.size(), nullptr);
	emission_scales.resize(slot_materials.size(), RenderObject::EmissionScale(RenderObject::EmissionScale_None, 1.0));

	IESData profiles(*shared_data_cache);
	for(const Veltra::IESProfileRef& profile : model.ies_profiles)
	{
		const int64_t material_uid = namedMaterialUID(profile->material, profile->material_uid);
		std::shared_ptr<const IESDatum> datum;
		bool matched = false;
		// There is no early exit, because one material can fill several slots: with slots a, b, a,
		// c a profile for a sets slots 0 and 2. The datum is fetched at the first match and
		// reused, so a profile that names no slot fails without its file being opened.
		for(size_t i = 0; i < slot_materials.size(); ++i)
		{
			if(!slotHasMaterial(slot_materials[i], material_uid))
				continue;
			if(!datum)
			{
				try
				{
					// Profiles of unpacked or received scenes are read only from inside the
					// scene's directory and data/.
					const std::string path = context.path_rules.confined ? FileUtils::resolveScenePath(context.path_rules, profile->path.str())
						: profile->path.str();
					datum = profiles.getOrLoad(path);
				}
				catch(IESDataExcep& e)
				{
					throw SceneLoaderExcep("the profile '" + profile->path.str() + "' of model '" + model.getName().str() + "' could not be read: " +
						e.what());
				}
				catch(Veltra::Exception& e)
				{
					// The refusal of a path is changed to SceneLoaderExcep so that loadModel's
					// inner handler sees it and adds the "IES profiles" prefix.
					throw SceneLoaderExcep(e.what());
				}
			}
			ies_profiles[i] = datum.get(); // the shared cache keeps the profile
			emission_scales[i] = RenderObject::EmissionScale(RenderObject::EmissionScale_LuminousFlux, datum->luminous_flux);
			matched = true;
		}
		if(!matched)
			throw SceneLoaderExcep("No material with UID " + std::to_string(material_uid) + " assigned to model.");
	}
}


void SceneLoader::loadEmissionScales(const Veltra::SceneNode& node, const std::vector<Reference<Material>>& slot_materials,
	std::vector<RenderObject::EmissionScale>& emission_scales)
{
	const Veltra::SceneNodeModel& model = static_cast<const Veltra::SceneNodeModel&>(node);
	// After loadIESProfiles the vector already has this size, so resize changes nothing and the
	// fluxes stay on the slots that no scale names. Without profiles it creates the neutral
	// entries.
	emission_scales.resize(slot_materials.size(), RenderObject::EmissionScale(RenderObject::EmissionScale_None, 1.0));

	for(const Veltra::EmissionScaleRef& scale : model.emission_scales)
	{
		const int64_t material_uid = namedMaterialUID(scale->material, scale->material_uid);
		const RenderEmissionScale converted = convertEmissionScale(*scale);
		bool matched = false;
		for(size_t i = 0; i < slot_materials.size(); ++i)
			if(slotHasMaterial(slot_materials[i], material_uid))
			{
				// The converted measure is taken over as RenderObject's own code by a plain cast,
				// so the two enumerations must keep the same numbering.
				emission_scales[i] = RenderObject::EmissionScale((uint8_t)converted.measure, converted.value);
				matched = true;
			}
		if(!matched)
			throw SceneLoaderExcep("No material with UID " + std::to_string(material_uid) + " assigned to model.");
	}
}


// Stricter than loadModel: a missing material is an error here and isn't replaced by the default
// one.
Reference<RenderObject> SceneLoader::loadSphere(Veltra::SceneNode* node, SceneLoadContext& context)
{
	if(!node || node->getNodeType() != Veltra::SceneNodeType_Sphere)
		throw SceneLoaderExcep("Invalid sphere node.");
	const Veltra::SceneNodeSphere& sphere_node = static_cast<const Veltra::SceneNodeSphere&>(*node);
	const Reference<Material> material = getOrLoadMaterialNode(sphere_node.material.getPointer(), context);
	if(material.isNull())
		throw SceneLoaderExcep("Sphere node has no material applied to it.");
	if(sphere_node.keyframes.empty())
		throw SceneLoaderExcep("Sphere has no keyframes");

	std::vector<TransformKeyframe> keyframes;
	Veltra::convertKeyFrames(sphere_node.keyframes, keyframes);

	// One unrotated keyframe: a static sphere placed by its centre. Otherwise the keyframes
	// place a sphere about the origin (they carry the position already).
	Vec4f centre(0, 0, 0, 1);
	const Vec4f& q = keyframes[0].rotation.v;
	// The quaternion has its scalar part last and is compared exactly. A sphere with even a tiny
	// rotation takes the general path, which places it in the same spot through its keyframe.
	if(keyframes.size() == 1 && q[0] == 0 && q[1] == 0 && q[2] == 0 && q[3] == 1)
	{
		// The translation has 0 in its last component, so adding 1 makes it a point: (1, 2, 3, 0)
		// becomes (1, 2, 3, 1). The keyframe is then cleared, or the sphere would be moved twice,
		// to (2, 4, 6).
		centre = keyframes[0].translation + Vec4f(0, 0, 0, 1);
		keyframes[0].translation = Vec4f(0, 0, 0, 0);
	}

	try
	{
		const Reference<Geometry> sphere = new RaySphere(centre, sphere_node.radius);
		Reference<RenderObject> object = new RenderObject(sphere, keyframes.data(), keyframes.size(), Matrix3f::identity(),
			std::vector<Reference<Material>>(1, material), std::vector<RenderObject::EmissionScale>(), std::vector<const IESDatum*>(),
			/*invisible_to_camera=*/false);
		object->uid = (int32_t)sphere_node.getUID().value();
		context.world->addObject(object);
		return object;
	}
	catch(Veltra::Exception& e)
	{
		throw SceneLoaderExcep(e.what());
	}
}


// Collects the prototypes and settings in a Scatter that joins the world at the very end. One
// unusable group therefore drops the whole scatter, including groups already read. The copies
// themselves are made later, by Scatter::scatter.
void SceneLoader::loadScatter(Veltra::SceneNode* node, SceneLoadContext& context)
{
	if(!node || node->getNodeType() != Veltra::SceneNodeType_Scatter)
		throw SceneLoaderExcep("Invalid scatter node.");
	const Veltra::SceneNodeScatter& scatter = static_cast<const Veltra::SceneNodeScatter&>(*node);
	const std::string name = scatter.getName().str();
	PrintOutput& out = *context.print_output;
	if(scatter.proto_object_groups.empty())
		return;

	Reference<Scatter> result = new Scatter();
	try
	{
		for(const Veltra::ScatterObjectGroup& group : scatter.proto_object_groups)
		{
			Veltra::SceneNode* geometry_node = nullptr;
			std::vector<Veltra::SceneNode*> material_nodes;
			Matrix3f prototype_matrix = Matrix3f::identity();
			if(!group.isPrototypeGroup())
			{
				if(group.geometry.isNull())
				{
					out.print("WARNING: Scatter object '" + name + "' doesn't reference a mesh, ignoring.");
					return;
				}
				geometry_node = group.geometry.getPointer();
				const size_t num_slots = numMaterialSlots(*geometry_node);
				for(const Veltra::SceneNodeRef& m : group.materials)
					material_nodes.push_back(m.getPointer());
				// Unlike in loadModel, an empty list is an error when there are slots to fill. The
				// check also protects the padding below, which calls back() on the list: {a} for
				// two slots becomes {a, a}.
				if(material_nodes.empty() && num_slots > 0)
					throw Veltra::Exception("prototype_materials was empty");
				while(material_nodes.size() < num_slots)
					material_nodes.push_back(material_nodes.back());
			}
			else
			{
				Veltra::SceneNode* proto = group.prototype_object.getPointer();
				if(!proto || proto->getNodeType() != Veltra::SceneNodeType_Model)
				{
					out.print("WARNING: Scatter object '" + name + "' doesn't reference a model, ignoring.");
					return;
				}
				const Veltra::SceneNodeModel& model = static_cast<const Veltra::SceneNodeModel&>(*proto);
				if(model.geometry.isNull())
				{
					out.print("WARNING: Scatter object '" + name + "' doesn't reference a mesh, ignoring.");
					return;
				}
				geometry_node = model.geometry.getPointer();
				for(const Veltra::SceneNodeRef& m : model.materials)
					material_nodes.push_back(m.getPointer());
				// Each copy is turned and scaled as the prototype is (a +Y-up model stood upright
				// by its model stands upright on the target too); the copy's place is its own.
				TransformPath path;
				model.buildTransformPath(path);
				Matrix4f at_start;
				path.getMatrixAtTime(at_start);
				// Copies the upper left 3x3 part, row by row, and leaves out column 3, the
				// prototype's translation.
				for(int r = 0; r < 3; ++r)
					for(int c = 0; c < 3; ++c)
						prototype_matrix.e[3 * r + c] = at_start.elem(r, c);
			}

			const Reference<Geometry> geometry = getOrLoadGeometry(geometry_node, context);
			if(geometry.isNull())
			{
				out.print("WARNING: Scatter object '" + name + "' referred to a mesh with zero triangles or quads.");
				return;
			}
			ScatterPrototype prototype;
			prototype.geometry = geometry;
			for(Veltra::SceneNode* m : material_nodes)
				prototype.materials.push_back(getOrLoadMaterialNode(m, context));
			prototype.weight = group.weight;
			prototype.transform = prototype_matrix;
			if(group.transform.nonNull())
			{
				// The type must be tested before the cast below, which reads the nine numbers
				// directly. An axis rotation is refused, not converted.
				if(group.transform->getType() != Veltra::Rotation::MatrixRotationType)
					throw Veltra::Exception("scatter object group transform must be of matrix type");
				const double* m = static_cast<const Veltra::MatrixRotation&>(*group.transform).matrix;
				Matrix3f group_matrix;
				for(int i = 0; i < 9; ++i)
					group_matrix.e[i] = (float)m[i];
				// Forms group times prototype, so the prototype's transform acts first. With a
				// prototype scaled by 2 and 3 in the group's row 0, column 1, that entry becomes 3
				// * 2 = 6. For a group with its own geometry the prototype matrix is the identity
				// and the group matrix comes out unchanged.
				for(int r = 0; r < 3; ++r)
					for(int c = 0; c < 3; ++c)
					{
						float sum = 0;
						for(int k = 0; k < 3; ++k)
							sum += group_matrix.e[3 * r + k] * prototype_matrix.e[3 * k + c];
						prototype.transform.e[3 * r + c] = sum;
					}
			}
			result->prototypes.push_back(prototype);
		}

		result->name = name;
		// Written as a comparison so that NaN as well as negative values end at 0.
		result->density = scatter.density > 0 ? scatter.density : 0;
		result->seed = scatter.seed;
		result->view_culling = scatter.view_culling;
		result->orient_normal = scatter.orient_normal;
		result->scale_std_dev = scatter.scale_std_dev;
		result->height_std_dev = scatter.height_std_dev;
		// NaN needs its own test because std::clamp would hand it through; 1.7 becomes 1.
		result->evenness = std::isnan(scatter.evenness) ? 0.0 : std::clamp(scatter.evenness, 0.0, 1.0);
		result->z_offset = scatter.z_offset;
		result->scatterId = (int32_t)scatter.getUID().value();
		result->target_node = scatter.target_object;
		if(scatter.material_uid != -1)
			result->material_ids.push_back((uint32_t)scatter.material_uid);
		// The shader is compiled while still inside the try block, so a compile error stops the
		// scatter before it reaches the world.
		if(scatter.shader.nonNull())
			result->evaluator = new ScatterShaderEvaluator(scatter.shader->shader.str(), context.data_dir,
				makeShaderParamDefinitions(scatter.shader.getPointer()));
	}
	catch(Veltra::Exception& e)
	{
		throw SceneLoaderExcep(e.what() + " (model UID: " + uidString(scatter) + ")");
	}

	context.world->scatters.push_back(result);
}


void SceneLoader::loadSectionPlane(Veltra::SceneNode* node, SceneLoadContext& context)
{
	if(!node || node->getNodeType() != Veltra::SceneNodeType_SectionPlane)
		throw SceneLoaderExcep("Invalid section plane node.");
	const Veltra::SceneNodeSectionPlane& plane_node = static_cast<const Veltra::SceneNodeSectionPlane&>(*node);
	if(!plane_node.enabled)
		return;

	const float nx = (float)plane_node.normal[0], ny = (float)plane_node.normal[1], nz = (float)plane_node.normal[2];
	// Normalises the normal: (3, 4, 0) has length 5 and becomes (0.6, 0.8, 0). The offset below
	// must use this unit normal; for the point (1, 1, 9) it is 1.4, where the raw normal would
	// give 7.
	const float recip_len = 1 / std::sqrt(nx * nx + ny * ny + nz * nz);
	SectionPlane plane;
	plane.normal = Vec4f(nx * recip_len, ny * recip_len, nz * recip_len, 0);
	plane.offset = plane.normal[0] * (float)plane_node.point[0] + plane.normal[1] * (float)plane_node.point[1] +
		plane.normal[2] * (float)plane_node.point[2];
	// Include lists cut only the listed objects (mode 0); exclude lists every other (mode 1).
	plane.selection_mode = plane_node.object_list_type;
	for(const Veltra::SceneNodeUID& uid : plane_node.object_list)
		plane.object_uids.insert((int32_t)uid.value());

	(plane_node.cull_geometry ? context.world->culling_section_planes : context.world->camera_section_planes).push_back(plane);
}
