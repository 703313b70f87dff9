/*
 * Turns polygon objects and sphere primitives into scene nodes, and rejects coordinates the
 * renderer cannot take before a node is made for them. For a polygon object, getMeshNode picks the
 * material slots and finds or builds the mesh, then makeModel places it with one material per
 * slot, so both must work from the same slot list. Mesh nodes are shared through the frame's
 * meshNodeMap, while mesh data is shared through the global mesh cache. Spheres skip the slots and
 * carry a single material. Emission scales and IES profiles are attached last, since they refer to
 * material nodes the frame has already converted.
 */
#include "exporters/cveltra/source/SceneExport/ExportGeometry.h"

#include "exporters/cveltra/fakehost/Geometry.h"
#include "exporters/cveltra/source/HostStrings.h"
#include "exporters/cveltra/source/SceneExport/ExportFrame.h"
#include "exporters/cveltra/source/SceneExport/ExportObjectData.h"
#include "exporters/cveltra/source/SceneExport/ExportTransforms.h"
#include "exporters/cveltra/source/SceneExport/MeshCache.h"
#include "exporters/cveltra/source/SceneExport/MeshConversion.h"
#include "exporters/cveltra/source/SceneExport/VeltraSceneExporter.h"
#include "exporters/cveltra/source/TextAndPathUtils.h"
#include "exporters/cveltra/source/tag/myexitportal.h"
#include "exporters/cveltra/source/tag/mysubdivision.h"
#include "exporters/cveltra/source/shader/MaterialConversion.h"
#include "sdk/EmissionScale.h"
#include "sdk/IESProfile.h"
#include "sdk/Material.h"
#include "sdk/SceneNodeModel.h"
#include "sdk/SceneNodeSphere.h"
#include "sdk/VeltraException.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>

namespace
{

// A node of another type gives a null reference, because the dynamic_cast fails, so callers test
// the result.
Veltra::SceneNodeMaterialRef asMaterialNode(const Veltra::SceneNodeRef& node)
{
	return Veltra::SceneNodeMaterialRef(dynamic_cast<Veltra::SceneNodeMaterial*>(node.getPointer()));
}

// The converted node of a host material in the frame, or null.
Veltra::SceneNodeMaterialRef convertedMaterial(const fakehost::Material* material, ExportFrame& frame)
{
	if(!material)
		return Veltra::SceneNodeMaterialRef();
	auto it = frame.materialMap.find(material);
	return it == frame.materialMap.end() ? Veltra::SceneNodeMaterialRef() : asMaterialNode(it->second.first);
}

const fakehost::BaseObject* textureOwner(const fakehost::BaseObject* object, const ExportObjectData& record)
{
	return record.textureOwner ? record.textureOwner : object;
}

} // namespace


// The result is never empty and its last entry covers whatever the restricted slots leave over.
// With tags A (unrestricted), B (restricted), C (unrestricted), D (restricted, selection not
// empty), the backward walk takes D, then C, and stops: the slots are D, C, and neither A nor B is
// reached.
std::vector<fakehost::Tag*> getMaterialSlots(const fakehost::BaseObject* object, const ExportObjectData& record)
{
	std::vector<fakehost::Tag*> slots;
	const fakehost::BaseObject* owner = textureOwner(object, record);
	for(auto it = owner->tags.rbegin(); it != owner->tags.rend(); ++it)
	{
		fakehost::Tag* tag = it->get();
		if(tag->type != fakehost::TAG_TEXTURE)
			continue;
		const std::string restriction = getTextureTagRestriction(tag);
		if(restriction.empty())
		{
			slots.push_back(tag);
			return slots;
		}
		// The selection is looked up on the object itself even when the texture tags belong to
		// another owner, because it names polygons of this object. A missing or empty selection
		// drops the tag, so no slot is made that covers no polygon.
		const fakehost::Tag* selection = findPolygonSelectionTag(object, restriction);
		if(selection && !fakehost::selectionRanges(*selection).empty())
			slots.push_back(tag);
	}
	// slotMaterialNode later turns the null slot into the frame's default material, so an object
	// without texture tags still gets one slot.
	slots.push_back(nullptr);
	return slots;
}


// getMeshNode asks this to decide whether a mesh node may be shared within the frame.
bool hasViewDependentSubdivision(const fakehost::BaseObject* object)
{
	const fakehost::Tag* tag = object->findTag(SUBDIVISION_TAG_ID);
	return tag && tag->data.getInt(SUBDIVISION_LEVELS) > 0 && tag->data.getBool(SUBDIVISION_VIEW_DEPENDENT);
}


bool isExitPortal(const fakehost::BaseObject* object)
{
	const fakehost::Tag* tag = object->findTag(EXIT_PORTAL_TAG_ID);
	return tag && tag->data.getBool(EXIT_PORTAL_ACTIVE);
}


namespace
{

std::string coordinatesText(double x, double y, double z)
{
	// %g writes at most 13 characters, as in -1.23457e+308, so three numbers with their
	// punctuation need 45 of the 96 bytes.
	char text[96];
	std::snprintf(text, sizeof(text), "(%g, %g, %g)", x, y, z);
	return text;
}

std::string numberText(double x)
{
	char text[32];
	std::snprintf(text, sizeof(text), "%g", x);
	return text;
}

} // namespace


void checkObjectPoints(const fakehost::BaseObject& object, const fakehost::Matrix& global, double unit_scale)
{
	const fakehost::Matrix& m = global;
	for(size_t i = 0; i < object.points.size(); ++i)
	{
		const fakehost::Vector& p = object.points[i];
		if(!(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)))
			throw Veltra::VeltraException("its point " + std::to_string(i) + " is not a finite number " + coordinatesText(p.x, p.y, p.z) +
				"; correct or delete that point.");
		// The point in metres: offset plus the point's coordinates along the three axes, then
		// scaled. With unit scale 0.01, offset x 100, v1.x 2 and the point (50, 0, 0), x becomes
		// 0.01 * (100 + 100) = 2 m.
		const double w[3] = { unit_scale * (m.off.x + m.v1.x * p.x + m.v2.x * p.y + m.v3.x * p.z),
			unit_scale * (m.off.y + m.v1.y * p.x + m.v2.y * p.y + m.v3.y * p.z), unit_scale * (m.off.z + m.v1.z * p.x + m.v2.z * p.y + m.v3.z * p.z) };
		// The negated comparison also rejects NaN, which fails every ordered comparison; finite
		// inputs can still overflow to infinity or NaN in the products above.
		for(const double c : w)
			if(!(std::fabs(c) <= MAX_SCENE_COORDINATE))
				throw Veltra::VeltraException("its point " + std::to_string(i) + " " + coordinatesText(p.x, p.y, p.z) + " is placed at " +
					coordinatesText(w[0], w[1], w[2]) + " m, outside the supported scene extent (coordinates within +-1e15 m); move or scale it.");
	}
}


// All twelve matrix elements are tested before the origin is scaled, so a broken axis is reported
// even when the origin itself is fine.
void checkPlacement(const fakehost::Matrix& m, double unit_scale)
{
	const double elements[12] = { m.v1.x, m.v1.y, m.v1.z, m.v2.x, m.v2.y, m.v2.z, m.v3.x, m.v3.y, m.v3.z, m.off.x, m.off.y, m.off.z };
	for(const double e : elements)
		if(!std::isfinite(e))
			throw Veltra::VeltraException("its placement holds a number that is not finite; reset its position, rotation and scale.");
	// A finite offset can still leave the extent here: 1e18 host units at 0.01 metres each are
	// 1e16 m.
	const double w[3] = { unit_scale * m.off.x, unit_scale * m.off.y, unit_scale * m.off.z };
	for(const double c : w)
		if(!(std::fabs(c) <= MAX_SCENE_COORDINATE))
			throw Veltra::VeltraException("it is placed at " + coordinatesText(w[0], w[1], w[2]) +
				" m, outside the supported scene extent (coordinates within +-1e15 m); move it.");
}


// The placement is checked first, so the radius and reach below are computed from finite matrix
// elements.
void checkSphere(const fakehost::BaseObject& sphere, const fakehost::Matrix& global, double unit_scale)
{
	checkPlacement(global, unit_scale);
	const double radius = sphere.data.getReal(fakehost::SPHERE_RADIUS, 1.0);
	// The negated test catches NaN as well as zero and negative radii; isfinite then catches
	// infinity.
	if(!(radius > 0) || !std::isfinite(radius))
		throw Veltra::VeltraException("its radius (parameter " + std::to_string(fakehost::SPHERE_RADIUS) + ") is " + numberText(radius) +
			", not a positive length; give it a radius above 0.");
	// The scale is the length of the first axis alone, the same formula exportSphere uses, so keep
	// the two in step. Radius 50 at unit scale 0.01 with v1 = (0, 3, 4), of length 5, gives 50 *
	// 0.01 * 5 = 2.5 m.
	const fakehost::Vector& x = global.v1;
	const double r = radius * unit_scale * std::sqrt(x.x * x.x + x.y * x.y + x.z * x.z);
	const double w[3] = { unit_scale * global.off.x, unit_scale * global.off.y, unit_scale * global.off.z };
	// Tests the sphere's bounding box on each axis, so a centre inside the extent does not excuse
	// a surface that crosses it.
	for(const double c : w)
		if(!(std::fabs(c) + r <= MAX_SCENE_COORDINATE))
			throw Veltra::VeltraException("its surface (centre " + coordinatesText(w[0], w[1], w[2]) + " m, radius " + numberText(r) +
				" m) reaches outside the supported scene extent (coordinates within +-1e15 m); move it or make it smaller.");
}


// Polygon objects get the placement check as well, because the point loop tests nothing when there
// are no points.
void checkObjectAt(const fakehost::BaseObject& object, const fakehost::Matrix& global, double unit_scale)
{
	if(object.type == fakehost::OBJECT_SPHERE)
		checkSphere(object, global, unit_scale);
	else
	{
		checkPlacement(global, unit_scale);
		checkObjectPoints(object, global, unit_scale);
	}
}


// Smoothing and subdivision settings live on the node, not the mesh, so one cached mesh can serve
// objects whose settings differ. Without a subdivision tag the node keeps its own defaults.
Veltra::SceneNodeMeshRef makeMeshNode(const fakehost::BaseObject* object, const Reference<Veltra::Mesh>& mesh, ExportFrame& frame)
{
	Veltra::SceneNodeMeshRef node = new Veltra::SceneNodeMesh();
	node->mesh = mesh;
	node->normal_smoothing = object->findTag(fakehost::TAG_PHONG) != nullptr;
	if(const fakehost::Tag* tag = object->findTag(SUBDIVISION_TAG_ID))
	{
		const fakehost::Container& d = tag->data;
		node->max_num_subdivisions = (int32_t)d.getInt(SUBDIVISION_LEVELS);
		node->subdivide_pixel_threshold = d.getReal(SUBDIVISION_PIXEL_THRESHOLD);
		node->subdivide_curvature_threshold = d.getReal(SUBDIVISION_CURVATURE_THRESHOLD);
		node->displacement_error_threshold = d.getReal(SUBDIVISION_DISPLACEMENT_ERROR);
		node->subdivision_smoothing = d.getBool(SUBDIVISION_SMOOTHING);
		node->num_smoothings = (int32_t)d.getInt(SUBDIVISION_SMOOTHINGS);
		node->view_dependent_subdivision = d.getBool(SUBDIVISION_VIEW_DEPENDENT);
	}
	frame.sceneRoot->addNode(node);
	return node;
}


Veltra::SceneNodeRef slotMaterialNode(const fakehost::Material* material, ExportFrame& frame)
{
	Veltra::SceneNodeMaterialRef converted = getMaterialNode(material, frame);
	return converted.nonNull() ? Veltra::SceneNodeRef(converted) : Veltra::SceneNodeRef(frame.defaultMaterial);
}


// Safe to call repeatedly: the material is made once per frame, and callers read it from
// frame.exitPortalMaterial afterwards.
void getExitPortalMaterial(ExportFrame& frame)
{
	if(frame.exitPortalMaterial.nonNull())
		return;
	frame.exitPortalMaterial = new Veltra::SceneNodeMaterial(new Veltra::ExitPortalMaterial());
	frame.exitPortalMaterial->setName("Exit Portal");
	frame.sceneRoot->addNode(frame.exitPortalMaterial);
}


Reference<Veltra::SceneNodeSphere> exportSphere(const fakehost::BaseObject* sphere, bool emitter, const ExportObjectData& record, ExportFrame& frame)
{
	// Throws before the node exists, so a rejected sphere leaves nothing in the scene.
	checkSphere(*sphere, record.globalMatrix, frame.unitScale);
	Reference<Veltra::SceneNodeSphere> node = new Veltra::SceneNodeSphere();
	// The renderer's messages name the node: by the host object's name, the user knows it.
	if(!record.nameOf(*sphere).empty())
		node->setName(Veltra::String(record.nameOf(*sphere)));
	addTransformKeyframe(node->keyframes, record.globalMatrix, frame);
	const fakehost::Vector& x = record.globalMatrix.v1;
	node->radius = sphere->data.getReal(fakehost::SPHERE_RADIUS, 1.0) * frame.unitScale * std::sqrt(x.x * x.x + x.y * x.y + x.z * x.z);
	if(emitter)
		node->material = frame.lightMaterial;
	else
	{
		// Each unrestricted tag overwrites the one before, so the last wins, the same tag at which
		// getMaterialSlots stops. If that tag has no material, the sphere gets the default
		// material even when an earlier tag had one.
		const fakehost::Material* material = nullptr;
		for(const std::shared_ptr<fakehost::Tag>& tag : textureOwner(sphere, record)->tags)
			if(tag->type == fakehost::TAG_TEXTURE && getTextureTagRestriction(tag.get()).empty())
				material = tag->material;
		node->material = slotMaterialNode(material, frame);
	}
	frame.sceneRoot->addNode(node);
	return node;
}


void makeMaterialEmissionScale(Veltra::SceneNodeModel& model, const fakehost::Material& material, const Veltra::SceneNodeMaterialRef& node)
{
	if(Veltra::EmissionScaleRef scale = materialEmissionScale(material, node); scale.nonNull())
		model.emission_scales.push_back(scale);
}


Veltra::EmissionScaleRef materialEmissionScale(const fakehost::Material& material, const Veltra::SceneNodeMaterialRef& node)
{
	if(!material.data.getBool(MATERIAL_EMISSION_SCALE_ON))
		return Veltra::EmissionScaleRef();
	Reference<Veltra::EmissionScale> scale = new Veltra::EmissionScale();
	scale->material = node;
	switch(material.data.getInt(MATERIAL_EMISSION_SCALE_MEASURE))
	{
	case MATERIAL_EMISSION_MEASURE_INTENSITY:
		scale->measure = Veltra::EmissionScale::Measure_LuminousIntensity;
		break;
	case MATERIAL_EMISSION_MEASURE_LUMINANCE:
		scale->measure = Veltra::EmissionScale::Measure_Luminance;
		break;
	case MATERIAL_EMISSION_MEASURE_EMITTANCE:
		scale->measure = Veltra::EmissionScale::Measure_LuminousEmittance;
		break;
	// Flux has no case of its own: it arrives here together with unset or unknown values.
	default:
		scale->measure = Veltra::EmissionScale::Measure_LuminousFlux;
	}
	scale->value = material.data.getReal(MATERIAL_EMISSION_SCALE_VALUE, 0);
	return scale;
}


// The parameter may be stored as a file name or as a plain string, and the file name takes
// precedence. An empty path stays empty, which addMaterialEmission reads as no profile.
std::string materialIESPath(const fakehost::Material& material, const fakehost::Document* document)
{
	const fakehost::Filename* file = material.data.getFilename(MATERIAL_IES_FILE);
	return documentRelativePath(file ? file->path : material.data.getString(MATERIAL_IES_FILE), document);
}


std::string documentRelativePath(const std::string& path, const fakehost::Document* document)
{
	// An empty path must return unchanged; joined to the directory it would no longer look empty
	// to callers.
	if(path.empty() || isAbsolutePath(path) || !document)
		return path;
	return resolvePath(fakehost::documentDirectory(*document).path, path);
}


void addIESProfile(Veltra::SceneNodeModel& model, const Veltra::SceneNodeMaterialRef& material, const std::string& path)
{
	model.ies_profiles.push_back(new Veltra::IESProfile(Veltra::String(path), material));
}


// Looks the material up in materialMap and converts nothing itself, so call it after the
// material's conversion; without an entry it adds nothing.
void addMaterialEmission(Veltra::SceneNodeModel& model, const fakehost::Material& material, ExportFrame& frame)
{
	Veltra::SceneNodeMaterialRef node = convertedMaterial(&material, frame);
	if(node.isNull())
		return;
	makeMaterialEmissionScale(model, material, node);
	if(material.data.getBool(MATERIAL_IES_ON))
	{
		const std::string path = materialIESPath(material, frame.document);
		if(!path.empty())
			addIESProfile(model, node, path);
	}
}


// Returns null for an object without polygons or when no mesh could be made. getMeshNode fills the
// slots, which then go unchanged to makeModel so that materials and mesh agree.
Veltra::SceneNodeRef VeltraSceneExporter::exportPolygonObject(fakehost::BaseObject* object, const ExportObjectData& record, ExportFrame& frame)
{
	if(object->polygons.empty())
		return Veltra::SceneNodeRef();
	std::vector<fakehost::Tag*> slots;
	Veltra::SceneNodeMeshRef mesh_node = getMeshNode(object, slots, record, frame, false);
	if(mesh_node.isNull())
		return Veltra::SceneNodeRef();
	const ModelKind kind = isExitPortal(object) ? MODEL_EXIT_PORTAL : MODEL_SURFACE;
	return makeModel(object, mesh_node, record.globalMatrix, kind, nullptr, slots, record, frame);
}


// Tries the cheapest source first: a node already in this frame, then a mesh from the global
// cache, then a fresh conversion. Two equal shareable objects in a new frame with nothing cached
// raise uniqueMeshes to 1 and then instances to 1; a cached mesh that needs a new node counts in
// reusedMeshes.
Veltra::SceneNodeMeshRef VeltraSceneExporter::getMeshNode(
	fakehost::BaseObject* object, std::vector<fakehost::Tag*>& slots, const ExportObjectData& record, ExportFrame& frame, bool emitter)
{
	// Done ahead of every lookup, so that reusing a mesh does not skip the check of this object's
	// own placement.
	checkObjectPoints(*object, record.globalMatrix, frame.unitScale);
	const bool view_dependent = hasViewDependentSubdivision(object);
	slots = getMaterialSlots(object, record);
	const uint64_t mesh_key = computeMeshKey(object, emitter, frame.unitScale, slots, record.globalMatrix, record.textureOwnerMatrix, geometryHashMemo);
	Reference<Veltra::Mesh> cached = globalMeshCache().find(mesh_key);
	// Built from the object as well as the mesh key, since a mesh node also carries per-object
	// settings.
	const uint64_t node_key = computeInstanceKey(object, mesh_key);
	// View-dependent subdivision belongs to one placement, so such an object neither takes a node
	// from the map nor enters its own. Its mesh data can still come from the global cache.
	if(!view_dependent)
	{
		auto known = frame.meshNodeMap.find(node_key);
		if(known != frame.meshNodeMap.end())
		{
			++frame.instances;
			return known->second;
		}
	}
	Veltra::SceneNodeMeshRef node;
	if(cached.nonNull())
	{
		node = makeMeshNode(object, cached, frame);
		++frame.reusedMeshes;
	}
	else
	{
		MeshExportJob job;
		job.textureTags = slots;
		job.objectMatrix = record.globalMatrix;
		job.projectionMatrix = record.textureOwnerMatrix;
		job.scale = frame.unitScale;
		Reference<Veltra::Mesh> mesh = exportPolygonMesh(job, frame.document, object, frame.verbose);
		// A failed conversion enters neither the cache nor the map, so a null mesh is not handed
		// out later.
		if(mesh.isNull())
			return Veltra::SceneNodeMeshRef();
		globalMeshCache().insert(mesh, mesh_key);
		node = makeMeshNode(object, mesh, frame);
		++frame.uniqueMeshes;
	}
	if(!view_dependent)
		frame.meshNodeMap[node_key] = node;
	return node;
}


// Adds the model to the scene only at the end, so the early return for an emitter without a light
// leaves no partial model behind. The placement comes from the global argument, not from the
// record's matrix.
Veltra::SceneNodeRef VeltraSceneExporter::makeModel(const fakehost::BaseObject* geometry, const Veltra::SceneNodeMeshRef& mesh_node,
	const fakehost::Matrix& global, ModelKind kind, const fakehost::BaseObject* light, const std::vector<fakehost::Tag*>& slots,
	const ExportObjectData& record, ExportFrame& frame)
{
	Reference<Veltra::SceneNodeModel> model = new Veltra::SceneNodeModel();
	// By the host object the user knows: the light, or the instance for its copy.
	model->setName(Veltra::String(light ? light->name : record.nameOf(*geometry)));
	model->invisible_to_camera = record.invisibleToCamera;
	model->mask_name = Veltra::String(toStdString(record.maskName));
	model->geometry = mesh_node;
	// Each kind pushes exactly one material per slot, in slot order, because the mesh was
	// converted with that same list. Repeated materials are pushed again rather than merged: slots
	// M, N, M give three entries.
	switch(kind)
	{
	case MODEL_SURFACE:
		for(const fakehost::Tag* slot : slots)
			model->materials.push_back(slotMaterialNode(slot ? slot->material : nullptr, frame));
		break;
	case MODEL_EXIT_PORTAL:
		getExitPortalMaterial(frame);
		for(size_t i = 0; i < slots.size(); ++i)
			model->materials.push_back(frame.exitPortalMaterial);
		break;
	case MODEL_AREA_EMITTER:
	case MODEL_SMALL_EMITTER:
		// Later steps dereference the light for both emitter kinds, so this test has to come
		// before them.
		if(!light)
			return Veltra::SceneNodeRef();
		for(size_t i = 0; i < slots.size(); ++i)
			model->materials.push_back(frame.lightMaterial);
		break;
	}
	addTransformKeyframe(model->keyframes, global, frame);
	setModelRotation(*model, global);

	if(kind == MODEL_SMALL_EMITTER || kind == MODEL_AREA_EMITTER)
	{
		const fakehost::Tag* light_tag = light->findTag(LIGHT_TAG_ID);
		// A spot or omni light rendered as geometry gets the bundled default profile when it has
		// no light tag or the tag's IES switch is off.
		if(kind == MODEL_SMALL_EMITTER && (!light_tag || !light_tag->data.getBool(LIGHT_TAG_IES_ON)))
			addIESProfile(*model, frame.lightMaterial, (std::filesystem::path(fakehost::pluginDirectory()) / "presets" / "default.ies").string());
		if(light_tag)
			applyLightTag(*model, *light_tag, frame);
	}
	else if(kind == MODEL_SURFACE)
	{
		// Slots may share a material, but its scale and profile are added once per model: slots M,
		// N, M lead to two calls. Slots without a tag or material are skipped. This must follow
		// the switch above, which requests the material nodes.
		std::set<const fakehost::Material*> seen;
		for(const fakehost::Tag* slot : slots)
			if(slot && slot->material && seen.insert(slot->material).second)
				addMaterialEmission(*model, *slot->material, frame);
	}
	frame.sceneRoot->addNode(model);
	return model;
}
