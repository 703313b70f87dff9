// The export scene's entries: node entries with their models, instancing, materials, transforms
// and visibility; material, wire-colour and medium entries; model keyframes from host
// transforms.

#include "exporters/max/source/export/SceneEntries.h"

#include "exporters/max/source/export/Scene.h"
#include "exporters/max/source/materials/StandardMaterial_Support.h"
#include "exporters/max/source/renderer/VM_LogWindow.h"
#include "exporters/max/source/objects/VM_Model_Properties.h"

#include "exporters/max/fakehost/Affine.h"
#include "exporters/max/fakehost/Core.h"
#include "exporters/max/fakehost/Materials.h"
#include "exporters/max/fakehost/StandardMaterial.h"

#include "sdk/Material.h"
#include "sdk/MaterialParams.h"
#include "sdk/Rotation.h"
#include "sdk/Spectrum.h"

#include "core/Exception.h"

#include <cmath>
#include <cstdio>

namespace VeltraMax
{

namespace
{

// Dirty flags of SDK nodes.
constexpr uint32_t CONTENT_CHANGED = 1;
// Contains the bit of CONTENT_CHANGED as well (32 + 1), so a moved node is reported as changed in
// content too.
constexpr uint32_t CONTENT_AND_TRANSFORM_CHANGED = 33;

// A new diffuse material of a host colour with the scene's gamma.
Veltra::MaterialRef diffuseOf(const MaxSDK::Color& colour, double gamma)
{
	Reference<Veltra::DiffuseMaterial> diffuse = new Veltra::DiffuseMaterial();
	diffuse->layer = 0;
	diffuse->random_triangle_colours = false;
	diffuse->albedo =
		new Veltra::ConstantWavelengthDependentParam(new Veltra::RGBSpectrum((double)colour.r, (double)colour.g, (double)colour.b, gamma));
	return diffuse;
}

bool finite(const double* v, int n)
{
	for(int i = 0; i < n; ++i)
		if(!std::isfinite(v[i]))
			return false;
	return true;
}

// Covers all four rows, the translation in row 3 included.
bool finite(const MaxSDK::Matrix3& m)
{
	for(int r = 0; r < 4; ++r)
	{
		const MaxSDK::Point3 row = m.GetRow(r);
		if(!std::isfinite(row.x) || !std::isfinite(row.y) || !std::isfinite(row.z))
			return false;
	}
	return true;
}

} // namespace

// Returns an empty string for a usable placement, else the end of a warning sentence. The scale,
// base matrix and keyframes are tested before the bounds, because bounds computed from NaN or
// infinity would say nothing useful.
std::string placementProblem(const Veltra::SceneNodeModel& model)
{
	const Veltra::MatrixRotation* base = dynamic_cast<const Veltra::MatrixRotation*>(model.rotation.getPointer());
	bool is_finite = std::isfinite(model.scale) && (!base || finite(base->matrix, 9));
	for(const Veltra::KeyFrame& k : model.keyframes)
		is_finite = is_finite && finite(k.pos, 3) && finite(k.axis, 3) && std::isfinite(k.angle) && finite(k.matrix, 9);
	if(!is_finite)
		return "its size or placement is not finite.";
	constexpr double LIMIT = 1e15;
	const js::AABBox b = model.getWorldBounds();
	// Written as a negated <= so that a NaN coordinate, for which every comparison is false, is
	// reported as well. A corner at x = 2e15 fails, one at exactly 1e15 passes.
	for(const Vec4f* corner : { &b.min, &b.max })
		if(!(std::fabs((*corner)[0]) <= LIMIT && std::fabs((*corner)[1]) <= LIMIT && std::fabs((*corner)[2]) <= LIMIT))
		{
			char text[200];
			std::snprintf(text, sizeof(text), "it reaches (%g, %g, %g) m, outside the supported scene extent (coordinates within +-1e15 m); move or scale it.",
				(*corner)[0], (*corner)[1], (*corner)[2]);
			return text;
		}
	return std::string();
}

Scene_Node::Scene_Node(const Reference<Scene_Object>& object) : object(object) {}

// Keeps the material as a handle, not a pointer; assignMaterials looks it up again each time, so
// the entry does not hold on to a material the host has deleted.
Scene_Node::Scene_Node(const Reference<Scene_Object>& object, const MaxSDK::Matrix3& transform, MaxSDK::Mtl* material)
:	fixed(true),
	fixedTransform(transform),
	instanceMaterial(MaxSDK::Animatable::GetHandleByAnim(material)),
	object(object)
{}

// The model flag is cleared besides invalidating the object because the object can be shared:
// another entry may have refreshed it before this one updates, and the models here must still be
// rebuilt.
void Scene_Node::invalidateGeometry()
{
	flags &= ~MODELS_CURRENT;
	if(!object.isNull())
		object->invalidate();
	invalidate();
}

void Scene_Node::setSceneObject(const Reference<Scene_Object>& o)
{
	if(o.getPointer() == object.getPointer())
		return;
	object = o;
	flags &= ~MODELS_CURRENT;
}

// Makes the entry a fixed one: from then on the host node's own transform, visibility and
// materials are not consulted.
void Scene_Node::setFixedTransform(const MaxSDK::Matrix3& transform)
{
	fixed = true;
	fixedTransform = transform;
	invalidate();
}

void Scene_Node::setInstanceMaterial(MaxSDK::Mtl* material)
{
	fixed = true;
	instanceMaterial = MaxSDK::Animatable::GetHandleByAnim(material);
	invalidateMaterials();
}

void Scene_Node::setExcluded(bool excluded)
{
	if(excluded)
		flags |= EXCLUDED;
	else
		flags &= ~EXCLUDED;
	invalidate();
}

void Scene_Node::addToRoot(VM_Scene_Interface& scene)
{
	Reference<Veltra::SceneNodeRoot> root = scene.getRootNode();
	for(Veltra::SceneNodeModelRef& model : models)
		root->addNode(model);
	for(Veltra::SceneNodeRef& node : extraNodes)
		root->addNode(node);
}

// Takes the nodes out of the graph but keeps them in the lists, so that addToRoot can put the same
// ones back when a hidden node is shown again.
void Scene_Node::removeFromRoot(VM_Scene_Interface& scene)
{
	Reference<Veltra::SceneNodeRoot> root = scene.getRootNode();
	if(root.isNull())
		return;
	for(Veltra::SceneNodeModelRef& model : models)
		root->removeNode(model.getPointer());
	for(Veltra::SceneNodeRef& node : extraNodes)
		root->removeNode(node.getPointer());
}

// Resets the flags and the validity along with the lists, so the next update starts from nothing.
// A caller that needs some flags to survive must save them first, as dropModels does.
void Scene_Node::removeNodes(VM_Scene_Interface& scene)
{
	removeFromRoot(scene);
	models.clear();
	extraNodes.clear();
	validity.SetEmpty();
	flags = 0;
}

// Brings the entry up to date in a fixed order: visibility, geometry, materials, transforms, then
// the dirty flags of the SDK nodes. Each later step works on the models the earlier ones left, and
// a failure in geometry or placement drops all models of the entry.
void Scene_Node::update(VM_Scene_Interface& scene, MaxSDK::INode* node)
{
	const Scene_Time& time = *scene.getTimeSamples();
	if(time.coveredBy(validity) && !(flags & DIRTY))
		return;
	if(flags & EXCLUDED)
	{
		removeNodes(scene);
		// Set after removeNodes, which empties the validity; the endless interval lets later
		// passes stop at the first test.
		validity = MaxSDK::FOREVER;
		return;
	}
	if(!(flags & VISIBILITY_CURRENT))
	{
		updateVisibility(scene, node);
		flags |= VISIBILITY_CURRENT;
	}
	// Leaves the dirty flag and the validity as they are, so the pending work is done once the
	// node is shown.
	if(hidden)
		return;
	if(!(flags & MODELS_CURRENT) || object.isNull() || !object->isCurrent(time))
	{
		try
		{
			if(!object.isNull())
				object->update(scene);
		}
		catch(const Veltra::Exception& e)
		{
			// The SDK refused the object's data: the node shows nothing, and the user is told why.
			VM_LogWindow::print("WARNING: Failed to export object %s: %s", node ? node->GetName() : "", e.what().c_str());
			dropModels(scene, validity, time);
			return;
		}
		catch(...)
		{
			VM_LogWindow::print("WARNING: Failed to export object %s: %s", node ? node->GetName() : "", "unknown error");
			dropModels(scene, validity, time);
			return;
		}
		rebuildModels(scene, node);
		flags |= MODELS_CURRENT;
		// Rebuilding may have put new model nodes in the list, which carry neither the node's
		// materials nor its keyframes; both steps below must run again.
		flags &= ~(TRANSFORMS_CURRENT | MATERIALS_CURRENT);
	}
	if(!(flags & MATERIALS_CURRENT))
	{
		assignMaterials(scene, node);
		flags |= MATERIALS_CURRENT;
	}
	bool transforms_changed = false;
	// Transforms are sampled again for a new time even when nothing was edited, while materials
	// above depend on their flag alone.
	if(!time.coveredBy(validity) || !(flags & TRANSFORMS_CURRENT))
	{
		const std::string problem = sampleTransforms(scene, node);
		if(!problem.empty())
		{
			VM_LogWindow::print("WARNING: Failed to export object %s: %s", node ? node->GetName() : "", problem.c_str());
			dropModels(scene, validity, time);
			return;
		}
		flags |= TRANSFORMS_CURRENT;
		transforms_changed = true;
	}
	if(flags & DIRTY)
	{
		const uint32_t dirty = transforms_changed ? CONTENT_AND_TRANSFORM_CHANGED : CONTENT_CHANGED;
		for(Veltra::SceneNodeModelRef& model : models)
			model->setDirtyFlags(dirty);
		for(Veltra::SceneNodeRef& extra : extraNodes)
			extra->setDirtyFlags(dirty);
		flags &= ~DIRTY;
	}
	time.widen(validity);
}

void Scene_Node::dropModels(VM_Scene_Interface& scene, MaxSDK::Interval& valid, const Scene_Time& time)
{
	// Kept current for these times, so that the warning is not repeated on every pass; a
	// change of the node or its object invalidates the entry again.
	const uint8_t kept = flags & (VISIBILITY_CURRENT | EXCLUDED);
	// Clears flags and validity, hence the copy taken before and the two assignments after. Since
	// the dirty flag is not kept, the next pass at the same times returns early.
	removeNodes(scene);
	flags = kept;
	valid.Set(time.shutterOpen, time.shutterClose);
}

// Acts only on a change, so models are not added to the root twice. Entries with a fixed transform
// or material, and those without a node, are never hidden.
void Scene_Node::updateVisibility(VM_Scene_Interface& scene, MaxSDK::INode* node)
{
	const bool now_hidden = !fixed && node && node->IsNodeHidden(MaxSDK::TRUE) == 1;
	if(now_hidden == hidden)
		return;
	if(now_hidden)
		removeFromRoot(scene);
	else
		addToRoot(scene);
	hidden = now_hidden;
}

// Fills the list with one model per entry of the object, in the same order; assignMaterials and
// sampleTransforms rely on equal indices in both lists.
void Scene_Node::rebuildModels(VM_Scene_Interface& scene, MaxSDK::INode* node)
{
	removeFromRoot(scene);
	models.clear();
	extraNodes.clear();
	if(object.isNull())
		return;
	Reference<Veltra::SceneNodeRoot> root = scene.getRootNode();
	const char* node_name = node ? node->GetName() : "";
	for(size_t i = 0; i < object->models.size(); ++i)
	{
		const Model_Entry& entry = object->models[i];
		MaxSDK::MSTR name;
		// For a node "Box" the models are named "Box", "Box_model_0001", "Box_model_0002"; this
		// replaces the names given at conversion.
		if(i == 0)
			name = MaxSDK::MSTR(node_name);
		else
			name.printf("%s_model_%04d", node_name, (int)i);
		Veltra::SceneNodeModelRef model;
		if(object->useCount == 0)
		{
			// The first node of an object owns the models its conversion made; they are in the
			// graph already, unless an earlier rebuild of this entry took them out.
			model = entry.model;
			root->addNode(model);
		}
		else
		{
			// Further instances get models of their own over the same meshes.
			model = new Veltra::SceneNodeModel();
			model->rotation = new Veltra::MatrixRotation();
			model->geometry = entry.model->geometry;
			// What the object's modifiers gave its models holds for every instance.
			model->mask_name = entry.model->mask_name;
			// Entries that use the node's material are left without one here, since
			// assignMaterials fills them in per instance.
			if(!entry.usesNodeMaterial)
				model->materials = entry.model->materials;
			root->addNode(model);
		}
		model->setName(name.ToUTF8());
		models.push_back(model);
	}
	// Counts rebuilds, not distinct nodes. Scene_Object::clear sets it back to 0, and the first
	// entry to rebuild after a new conversion then takes over the object's own models; with two
	// nodes, the second finds 1 and makes its own.
	++object->useCount;
}

// A fixed entry takes the material behind its handle, or a light grey (0.8 per channel) when the
// handle is 0; other entries ask the scene for the node's materials.
void Scene_Node::assignMaterials(VM_Scene_Interface& scene, MaxSDK::INode* node)
{
	MaterialList list;
	if(fixed)
	{
		MaxSDK::Mtl* material = dynamic_cast<MaxSDK::Mtl*>(MaxSDK::Animatable::GetAnimByHandle(instanceMaterial));
		if(instanceMaterial != 0)
			list = scene.getMtlMaterials(material);
		else
			list = scene.getColourMaterials(0xCCCCCC);
	}
	else
		list = scene.getNodeMaterials(node);
	if(object.isNull())
		return;
	Veltra::Vector<Veltra::SceneNodeRef> materials;
	for(const Veltra::SceneNodeMaterialRef& m : list)
		materials.push_back(m);
	for(size_t i = 0; i < models.size() && i < object->models.size(); ++i)
		if(object->models[i].usesNodeMaterial)
			models[i]->materials = materials;
	// Emission scales of the object-properties attribute, one per emitting material, up to the
	// first it gives none for.
	if(VM_Model_Properties* properties = node ? findModelProperties(node) : nullptr)
	{
		// Scales go by position, so collecting stops at the first gap: with three emitting
		// materials and none for the second, only the first scale is assigned. An empty list
		// leaves the models' scales untouched.
		Veltra::Vector<Veltra::EmissionScaleRef> scales;
		for(const Veltra::SceneNodeMaterialRef& m : scene.getNodeEmitterMaterials(node))
		{
			Veltra::EmissionScaleRef scale = properties->getEmissionScale(m);
			if(scale.isNull())
				break;
			scales.push_back(scale);
		}
		if(!scales.empty())
			for(const Veltra::SceneNodeModelRef& model : models)
				model->emission_scales = scales;
	}
}

std::string Scene_Node::sampleTransforms(VM_Scene_Interface& scene, MaxSDK::INode* node)
{
	const Scene_Time& time = *scene.getTimeSamples();
	// Starts as the shutter interval and is narrowed by the first GetObjTMAfterWSM call. If it
	// still covers the times afterwards, the node stands still and one sample is enough.
	validity.Set(time.shutterOpen, time.shutterClose);
	std::vector<MaxSDK::Matrix3> samples;
	if(fixed || !node)
		samples.push_back(fixedTransform);
	else
	{
		samples.push_back(node->GetObjTMAfterWSM(time.shutterOpen, &validity));
		if(!time.coveredBy(validity) && sampleCount > 1)
		{
			// The samples spread over one frame from shutter opening: with 160 ticks per frame and
			// 5 samples the step is 40, giving offsets 0, 40, 80, 120 and 160. The test for more
			// than one sample also prevents a division by zero.
			const MaxSDK::TimeValue step = MaxSDK::GetTicksPerFrame() / (sampleCount - 1);
			for(int j = 1; j < sampleCount; ++j)
				samples.push_back(node->GetObjTMAfterWSM(time.shutterOpen + j * step));
		}
	}
	for(const MaxSDK::Matrix3& sample : samples)
		if(!models.empty() && !finite(sample))
		{
			const MaxSDK::Point3 p = sample.GetTrans();
			const auto finite_row = [](const MaxSDK::Point3& r) { return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.z); };
			// Named as what the user set: a rotation that is not a number makes the position so too.
			if(!finite_row(sample.GetRow(0)) || !finite_row(sample.GetRow(1)) || !finite_row(sample.GetRow(2)))
				return "its rotation and scale are not finite (an axis holds infinity or NaN); correct the node's rotation and scale.";
			char text[200];
			std::snprintf(text, sizeof(text), "its transform is not finite (position (%g, %g, %g)); correct the node's transform.", p.x, p.y, p.z);
			return text;
		}
	if(!object.isNull())
		for(size_t i = 0; i < models.size() && i < object->models.size(); ++i)
		{
			const Model_Entry& entry = object->models[i];
			if(!entry.followsNodeTransform)
				continue;
			if(entry.transforms.empty())
				Scene::setModelTransforms(samples, *models[i], scene.getUnitScale());
			else
			{
				// The entry's transform first, then the node's (row vectors).
				std::vector<MaxSDK::Matrix3> combined;
				// The keyframes then follow the entry's own list, three transforms giving three
				// keys, and the node contributes only its first sample.
				for(const MaxSDK::Matrix3& t : entry.transforms)
					combined.push_back(t * samples[0]);
				Scene::setModelTransforms(combined, *models[i], scene.getUnitScale());
			}
			const std::string problem = placementProblem(*models[i]);
			if(!problem.empty())
				return problem;
		}
	time.widen(validity);
	return std::string();
}

void Scene::setModelTransforms(const std::vector<MaxSDK::Matrix3>& samples, Veltra::SceneNodeModel& model)
{
	setModelTransforms(samples, model, unitScale);
}

// Splits the placement in two: a base matrix with the scale, taken from the first sample alone,
// and one keyframe per sample with position and rotation. A change of scale between samples is
// therefore not animated. Without samples the keyframes are cleared and the rotation stays.
void Scene::setModelTransforms(const std::vector<MaxSDK::Matrix3>& samples, Veltra::SceneNodeModel& model, double unit_scale)
{
	model.keyframes.clear();
	if(samples.empty())
		return;
	MaxSDK::AffineParts parts;
	MaxSDK::decomp_affine(samples[0], &parts);
	// The scale of the first sample, mirrored by the determinant's sign; the stretch rotation
	// is dropped. Host columns are SDK rows (a diagonal here).
	Reference<Veltra::MatrixRotation> base = new Veltra::MatrixRotation();
	for(int i = 0; i < 9; ++i)
		base->matrix[i] = 0.0;
	// Indices 0, 4 and 8 are the diagonal of the 3x3 matrix. Scale (2, 2, 2) with a negative
	// determinant gives -2 on each. The unit scale is left out because the mesh conversion has
	// already applied it to the vertices.
	for(int i = 0; i < 3; ++i)
		base->matrix[4 * i] = (double)parts.k[i] * parts.f;
	model.rotation = base;

	const size_t n = samples.size();
	for(size_t j = 0; j < n; ++j)
	{
		MaxSDK::AffineParts p;
		MaxSDK::decomp_affine(samples[j], &p);
		MaxSDK::Matrix3 rotation;
		p.q.MakeMatrix(rotation);
		const MaxSDK::AngAxis aa(rotation);
		Veltra::KeyFrame key;
		const MaxSDK::Point3 t = samples[j].GetTrans();
		for(int i = 0; i < 3; ++i)
			key.pos[i] = (double)t[i] * unit_scale;
		// Times start at 0 in steps of 1/n: one sample gives 0, four give 0, 0.25, 0.5 and 0.75.
		key.time = (double)j / (double)n;
		// Without rotation there may be no usable axis; the key then keeps its default axis and
		// angle.
		if(aa.axis.Length() > 0.f)
		{
			// The host's angle turns the other way round its axis from the renderer's.
			for(int i = 0; i < 3; ++i)
				key.axis[i] = aa.axis[i];
			key.angle = -aa.angle;
		}
		model.keyframes.push_back(key);
	}
}

// Tries the plug-in interface first, then the standard material through a wrapper, and last falls
// back to the plain diffuse colour. Returns false when the build fails or the SDK throws; the
// caller then supplies a substitute. The build may also replace node itself.
bool buildHostMaterial(Veltra::SceneNodeMaterialRef& node, VM_Scene_Interface& scene, MaxSDK::Mtl* material, bool& emitter)
{
	emitter = false;
	VM_Material_Interface* plugin = static_cast<VM_Material_Interface*>(material->GetInterface((MaxSDK::ULONG)VM_MATERIAL_INTERFACE_ID));
	MaxSDK::StdMat2* standard = plugin ? nullptr : dynamic_cast<MaxSDK::StdMat2*>(material);
	// Must outlive the build, as plugin may point to it until the function returns.
	StandardMaterial_Support standard_support(standard);
	if(standard)
		plugin = &standard_support;
	if(!plugin)
	{
		node->material = diffuseOf(material->GetDiffuse(0, MaxSDK::FALSE), scene.getGamma());
		return true;
	}
	bool built = false;
	// Named in what its maps warn of; a sub-material built on the way names itself.
	struct InBuild
	{
		VM_Scene_Interface& scene;
		MaxSDK::Mtl* outer;
		// Puts the enclosing material back on every way out, exceptions included, so that warnings
		// after a nested build name the right material again.
		~InBuild() { scene.setMaterialInBuild(outer); }
	} in_build{ scene, scene.setMaterialInBuild(material) };
	try
	{
		built = plugin->buildMaterial(node, scene);
	}
	catch(const Veltra::Exception& e)
	{
		VM_LogWindow::print("WARNING: Failed to build material %s: %s", material->GetName().ToUTF8().c_str(), e.what().c_str());
	}
	emitter = plugin->isEmitter();
	return built;
}

// Rebuilds the material when the current time lies outside its validity; a null material leaves
// the entry as it was.
void Scene_Material::update(VM_Scene_Interface& scene, MaxSDK::Mtl* material)
{
	const MaxSDK::TimeValue t = scene.getTime();
	if(validity.InInterval(t) || !material)
		return;
	MaxSDK::Interval host_valid = MaxSDK::FOREVER;
	material->Update(t, host_valid);
	// A material that gave the fallback as a whole last time gets a node of its own again.
	const Veltra::SceneNodeMaterialRef fallback = scene.getInvalidMaterial();
	if(node.isNull() || node == fallback)
	{
		node = new Veltra::SceneNodeMaterial();
		scene.getRootNode()->addNode(node);
	}
	// Remembers the entry's own node, because the build can point node at another; the comparison
	// below then knows which one to take out of the root.
	const Veltra::SceneNodeMaterialRef made = node;
	bool emits = false;
	// The fallback's magenta, as a material of this node's own: the node is named after the
	// host material below, and the scene's fallback keeps its name.
	if(!buildHostMaterial(node, scene, material, emits))
		node->material = diffuseOf(MaxSDK::Color(1.f, 0.f, 1.f), scene.getGamma());
	emitter = emits ? 1 : 0;
	validity = material->Validity(t);
	// A plug-in material may answer with the fallback itself: its own node goes, and the
	// fallback keeps its name.
	if(node == fallback && made != fallback)
		scene.getRootNode()->removeNode(made.getPointer());
	else
		node->setName(material->GetName().ToUTF8());
	if(emitter)
		scene.addEmitter();
	node->setDirtyFlags(CONTENT_CHANGED);
	flags &= ~1;
	scene.getTimeSamples()->widen(validity);
}

void Scene_WireMaterial::update(VM_Scene_Interface& scene, MaxSDK::DWORD colour)
{
	if(validity.InInterval(scene.getTime()))
		return;
	// A wire colour does not vary with time, so the material is built once and stays until the
	// validity is reset.
	validity = MaxSDK::FOREVER;
	if(node.isNull())
	{
		node = new Veltra::SceneNodeMaterial();
		scene.getRootNode()->addNode(node);
	}
	// Red is in the lowest byte: 0x0000FF gives (1, 0, 0) and the name "Wire_Material_255", the
	// number being decimal.
	const MaxSDK::Color c((colour & 0xFF) / 255.f, ((colour >> 8) & 0xFF) / 255.f, ((colour >> 16) & 0xFF) / 255.f);
	node->material = diffuseOf(c, scene.getGamma());
	MaxSDK::MSTR name;
	name.printf("Wire_Material_%u", (unsigned)colour);
	node->setName(name.ToUTF8());
}

// Adds a medium node once; further calls keep the existing one.
void Scene_Medium::create(VM_Scene_Interface& scene)
{
	if(!node.isNull())
		return;
	node = new Veltra::SceneNodeMedium();
	scene.getRootNode()->addNode(node);
}

void Scene_Medium::remove(VM_Scene_Interface& scene)
{
	if(node.isNull())
		return;
	// The root may already be gone; the reference is dropped in either case, so a later create
	// makes a new node.
	if(Reference<Veltra::SceneNodeRoot> root = scene.getRootNode(); !root.isNull())
		root->removeNode(node.getPointer());
	node = Veltra::SceneNodeMediumRef();
}

} // namespace VeltraMax
