// The walk over the host scene that fills the export scene, the object cache shared by instances,
// the materials the walk meets, the update pass, the change handlers, the render announcements
// and the material-editor preview.

#include "exporters/max/source/export/Scene.h"
#include "exporters/max/source/export/ScatterProxies.h"

#include "exporters/max/source/plugin/ExportInterfaces.h"
#include "exporters/max/source/renderer/VM_LogWindow.h"
#include "exporters/max/source/export/Instancer_Registry.h"
#include "exporters/max/source/plugin/VM_Plugin_Instance.h"

#include "exporters/max/fakehost/Core.h"
#include "exporters/max/fakehost/Lights.h"
#include "exporters/max/fakehost/Materials.h"

#include "core/Mutex.h"

#include <vector>

namespace VeltraMax
{

namespace
{

constexpr MaxSDK::SClass_ID SHAPE_CLASS_ID = 0x40;
// Preview nodes are numbered from here up, which is how the next preview tells them from the
// preview scene's own nodes and removes them.
constexpr uint32_t PREVIEW_FIRST_UID = 10000;
constexpr uint32_t PREVIEW_MATERIAL_UID = 666;
constexpr uint32_t PREVIEW_MEDIUM_UID = 777;

bool isMulti(MaxSDK::Mtl* material) { return material && material->ClassID() == MaxSDK::MULTI_CLASS_ID; }

// The maps store handles rather than pointers, so a deleted node shows up as null here. A handle
// of some other kind of object gives null too, because the cast fails.
MaxSDK::INode* liveNode(MaxSDK::AnimHandle handle) { return dynamic_cast<MaxSDK::INode*>(MaxSDK::Animatable::GetAnimByHandle(handle)); }

// Takes the entry's nodes out of the graph and forgets it.
void removeEntry(Scene& scene, std::map<MaxSDK::AnimHandle, Scene_Node>::iterator it)
{
	// The nodes must leave the graph first, since erasing the entry destroys the references to
	// them and the iterator with it.
	it->second.removeNodes(scene);
	scene.nodeMap.erase(it);
}

// The entry's host node, or null when it is gone: its entry is then removed.
MaxSDK::INode* liveNodeOrRemove(Scene& scene, std::map<MaxSDK::AnimHandle, Scene_Node>::iterator it)
{
	MaxSDK::INode* node = liveNode(it->first);
	// After a null result the caller's iterator is dead and must not be used again.
	if(!node)
		removeEntry(scene, it);
	return node;
}

// Erases the entries of deleted host materials and rebuilds the others that are out of date.
void refreshMaterials(Scene& scene)
{
	for(auto it = scene.materialMap.begin(); it != scene.materialMap.end();)
	{
		MaxSDK::Mtl* material = dynamic_cast<MaxSDK::Mtl*>(MaxSDK::Animatable::GetAnimByHandle(it->first));
		if(!material)
		{
			it = scene.materialMap.erase(it);
			continue;
		}
		it->second.update(scene, material);
		++it;
	}
}

} // namespace

void Scene::exportScene(MaxSDK::INode* root_node)
{
	if(exportMode == EXPORT_SCENE_FILE)
		root->addNode(VM_Plugin_Instance::instance()->makeMetaData());
	gamma = 1.0;
	++walks;
	exportNode(root_node);
}

void Scene::exportNode(MaxSDK::INode* node)
{
	if(!node)
		return;
	// A node without an object, or of a kind not handled here, still has its children walked. The
	// same goes for a hidden node, as the geometry export returns for that node alone.
	if(MaxSDK::Object* object = node->EvalWorldState(getTime(), MaxSDK::FALSE).obj)
	{
		const MaxSDK::SClass_ID kind = object->SuperClassID();
		if(kind == MaxSDK::GEOMOBJECT_CLASS_ID || kind == SHAPE_CLASS_ID)
			exportGeometryNode(node, object);
		else if(kind == MaxSDK::LIGHT_CLASS_ID)
			exportLightNode(node, object);
	}
	// The count is asked again after each child: an export may change the hierarchy.
	for(int i = 0; i < node->NumberOfChildren(); ++i)
		exportNode(node->GetChildNode(i));
}

void Scene::exportGeometryNode(MaxSDK::INode* node, MaxSDK::Object* object)
{
	if(node->IsNodeHidden(MaxSDK::TRUE) || !object->IsRenderable() || !node->Renderable())
		return;
	// Instancing objects are taken over by their own exporter.
	if(Instancer_Registry::instance().registerNode(*this, node, object->ClassID()))
		return;
	// A scatter object exports nothing itself: its copies come with every update pass.
	if(scatterProxies().isScatterObject(node, object->ClassID()))
		return;
	// Fetched before the look-up in nodeMap, because getSceneObject may refresh the cache and
	// erase entries from that map.
	Reference<Scene_Object> record = getSceneObject(node, object);
	if(nodeMap.find(node->GetHandle()) == nodeMap.end())
		nodeMap.emplace(node->GetHandle(), Scene_Node(record));
	if(MaxSDK::Mtl* material = getNodeMaterial(node))
		exportMaterial(material);
	else
		exportColourMaterial(node->GetWireColor());
}

void Scene::exportLightNode(MaxSDK::INode* node, MaxSDK::Object* object)
{
	if(MaxSDK::LightObject* light = dynamic_cast<MaxSDK::LightObject*>(object); light && !light->GetUseLight())
		return;
	Reference<Scene_Object> record = getSceneObject(node, object);
	// The emitter is counted only when the entry is new, so walking over the same light again does
	// not count it twice.
	if(nodeMap.emplace(node->GetHandle(), Scene_Node(record)).second)
		addEmitter();
}

// Records are keyed by the evaluated object, so nodes that evaluate to the same object share one.
// The record carries the handle of the node that first asked for it, which onObjectChanged later
// compares. Without a node or an object the result is a null reference.
Reference<Scene_Object> Scene::getSceneObject(MaxSDK::INode* node, MaxSDK::Object* object)
{
	if(!object && node)
		object = node->EvalWorldState(getTime(), MaxSDK::TRUE).obj;
	if(!object || !node)
		return Reference<Scene_Object>();
	refreshObjectCache();
	auto it = objectCache.find(object);
	if(it != objectCache.end() && !it->second.isNull())
		return it->second;
	Reference<Scene_Object> record = new Scene_Object(node->GetHandle());
	record->invalidate();
	objectCache[object] = record;
	// The cache is good only while every object in it is: validities of 0 to 100 and 50 to 200
	// leave 50 to 100.
	objectValidity &= object->ObjectValidity(getTime());
	return record;
}

// Host objects may be replaced when the time changes, so the pointers used as keys expire with
// objectValidity. The rebuild evaluates each node again and files the record its entry already
// holds under the new pointer, so exported records are kept rather than made afresh.
void Scene::refreshObjectCache()
{
	if(time.coveredBy(objectValidity))
		return;
	// Starts from the widest interval, because the loop below can only narrow it.
	objectValidity = MaxSDK::FOREVER;
	objectCache.clear();
	for(auto it = nodeMap.begin(); it != nodeMap.end();)
	{
		MaxSDK::Animatable* anim = MaxSDK::Animatable::GetAnimByHandle(it->first);
		if(!anim)
		{
			// The deleted node's models leave the graph with its entry.
			it->second.removeNodes(*this);
			it = nodeMap.erase(it);
			continue;
		}
		if(MaxSDK::INode* node = dynamic_cast<MaxSDK::INode*>(anim))
			if(MaxSDK::Object* object = node->EvalWorldState(getTime(), MaxSDK::TRUE).obj)
			{
				// When several nodes evaluate to the same object, the record of the last one in
				// handle order takes the key.
				if(!it->second.object.isNull())
					objectCache[object] = it->second.object;
				objectValidity &= object->ObjectValidity(getTime());
			}
		++it;
	}
	// Keeps the time just evaluated inside the interval even if an object reports a validity that
	// misses it.
	if(!objectValidity.InInterval(getTime()))
		objectValidity.SetInstant(getTime());
}

void Scene::exportMaterial(MaxSDK::Mtl* material)
{
	if(!material)
		return;
	if(isMulti(material))
	{
		// A multi-material gets no entry of its own here; its sub-materials do, through nested
		// multi-materials as well. Empty slots end at the null test above.
		for(int i = 0; i < material->NumSubMtls(); ++i)
			exportMaterial(material->GetSubMtl(i));
		return;
	}
	// A new entry is built, and counted as an emitter when it emits, by getMaterial.
	getMaterial(material);
}

void Scene::exportColourMaterial(MaxSDK::DWORD wire_colour) { getColourMaterial(wire_colour); }

// Brings the graph up to date under the root's lock. Materials go first, then nodes and
// instancers, and only afterwards are media and cached objects dropped, so that the changes of
// this pass are already made when unused objects are looked for.
void Scene::update()
{
	// The mutex lives in the root, so this reference must outlive the lock. Being declared first,
	// it is released last, even if the member is changed meanwhile.
	Reference<Veltra::SceneNodeRoot> held = root;
	Lock lock(held->mutex);
	refreshMaterials(*this);
	for(auto& entry : wireMaterialMap)
		entry.second.update(*this, entry.first);
	for(auto it = nodeMap.begin(); it != nodeMap.end();)
	{
		MaxSDK::INode* node = liveNode(it->first);
		if(!node)
		{
			it->second.removeNodes(*this);
			it = nodeMap.erase(it);
			continue;
		}
		it->second.update(*this, node);
		++it;
	}
	Instancer_Registry::instance().update(*this);
	for(auto it = mediumMap.begin(); it != mediumMap.end();)
	{
		if(!MaxSDK::Animatable::GetAnimByHandle(it->first))
		{
			it->second.remove(*this);
			it = mediumMap.erase(it);
			continue;
		}
		++it;
	}
	for(auto it = objectCache.begin(); it != objectCache.end();)
	{
		if(it->second.isNull())
		{
			it = objectCache.erase(it);
			continue;
		}
		it->second->markSettled();
		// An object no longer in use is cleared from the scene before its cache entry goes. The
		// check has to follow the node and instancer updates, which may still change what is in
		// use.
		if(it->second->useCount == 0)
		{
			it->second->clear(*this);
			it = objectCache.erase(it);
			continue;
		}
		++it;
	}
	scatterProxies().exportProxies(*this);
	modified = false;
}

namespace
{

// Applies the announcement to the host node of every node entry, then to the host material of
// every material entry; the procedure itself keeps each object from being reached twice.
template <class Proc> void announce(const std::map<MaxSDK::AnimHandle, Scene_Node>& nodes,
	const std::map<MaxSDK::AnimHandle, Scene_Material>& materials, Proc& proc)
{
	// The same procedure object serves both loops by reference; separate copies would not know
	// what the other had reached. Handles whose host object is gone are passed over, and their
	// entries are left for update to remove.
	for(const auto& entry : nodes)
		if(MaxSDK::INode* node = liveNode(entry.first))
			node->EnumRefHierarchy(proc);
	for(const auto& entry : materials)
		if(MaxSDK::Mtl* material = dynamic_cast<MaxSDK::Mtl*>(MaxSDK::Animatable::GetAnimByHandle(entry.first)))
			material->EnumRefHierarchy(proc);
}

} // namespace

void Scene::enumRenderBegin()
{
	Render_Begin_Enum proc(getTime());
	announce(nodeMap, materialMap, proc);
}

void Scene::enumRenderEnd()
{
	// The end is announced at the host's current time, whereas the begin uses the scene's
	// evaluation time.
	Render_End_Enum proc(MaxSDK::GetCOREInterface()->GetTime());
	announce(nodeMap, materialMap, proc);
}

// A handle is tried as an exported node, then as the camera, then passed to the instancers. The
// entry of a deleted node is left alone here and removed by the next update.
void Scene::onTransformChanged(MaxSDK::AnimHandle handle)
{
	const auto it = nodeMap.find(handle);
	if(it != nodeMap.end())
	{
		if(liveNode(handle))
			it->second.invalidateTransforms();
	}
	else if(handle != 0 && handle == camera.cameraNode)
		camera.validity.SetEmpty();
	else
		Instancer_Registry::instance().nodeChanged(*this, handle);
}

void Scene::onMaterialChanged(MaxSDK::AnimHandle handle)
{
	const auto it = nodeMap.find(handle);
	if(it == nodeMap.end())
	{
		Instancer_Registry::instance().materialChanged(*this, handle);
		return;
	}
	MaxSDK::INode* node = liveNodeOrRemove(*this, it);
	if(!node)
		return;
	// A material already known is only marked out of date and rebuilt by the next update. One not
	// met before is exported at once, since update goes through existing entries and would not
	// find it.
	const auto refresh = [&](MaxSDK::Mtl* m) {
		if(!m)
			return;
		const auto found = materialMap.find(m->GetHandle());
		if(found != materialMap.end())
			found->second.validity.SetEmpty();
		else
			exportMaterial(m);
	};
	MaxSDK::Mtl* material = getNodeMaterial(node);
	if(isMulti(material))
	{
		for(int i = 0; i < material->NumSubMtls(); ++i)
			refresh(material->GetSubMtl(i));
	}
	else if(material)
		refresh(material);
	else
		exportColourMaterial(node->GetWireColor());
	it->second.invalidateMaterials();
}

void Scene::onGeometryChanged(MaxSDK::AnimHandle handle)
{
	const auto it = nodeMap.find(handle);
	if(it == nodeMap.end())
	{
		// A node without an entry may still be the camera or belong to an instancer, and the
		// transform handler covers both.
		onTransformChanged(handle);
		return;
	}
	if(liveNode(handle))
	{
		it->second.invalidateGeometry();
		modified = true;
	}
}

// A known node only has its visibility checked again. An unknown one, such as a node that was
// hidden during the walk, is exported now together with its children.
void Scene::onNodeChanged(MaxSDK::AnimHandle handle)
{
	const auto it = nodeMap.find(handle);
	if(it != nodeMap.end())
	{
		if(liveNodeOrRemove(*this, it))
			it->second.invalidateVisibility();
	}
	else if(MaxSDK::INode* node = liveNode(handle))
		exportNode(node);
	modified = true;
}

void Scene::onObjectChanged(MaxSDK::AnimHandle handle)
{
	const auto it = nodeMap.find(handle);
	if(it == nodeMap.end())
		return;
	modified = true;
	MaxSDK::INode* node = liveNodeOrRemove(*this, it);
	if(!node)
		return;
	Scene_Node& entry = it->second;
	entry.invalidateGeometry();
	// The record was made for another node. If nodes 5 and 9 share the record of 5, a change to 9
	// takes its models out and asks the cache again, as 9 may now have an object of its own; a
	// change to 5 just invalidates the geometry.
	if(!entry.object.isNull() && entry.object->nodeHandle != handle)
	{
		entry.removeNodes(*this);
		// This call may refresh the cache and erase entries of deleted nodes. The reference to
		// this entry stays good because its node was found alive above.
		entry.setSceneObject(getSceneObject(node));
	}
}

void Scene::onNodeDeleted(MaxSDK::AnimHandle handle)
{
	const auto it = nodeMap.find(handle);
	if(it == nodeMap.end())
		return;
	removeEntry(*this, it);
	modified = true;
}

// The material is first exported into a temporary root. The resulting nodes then move to the
// preview scene, where the first material and medium among them are copied into two fixed slot
// nodes. On success the scene also takes over the preview's tone mapping and render settings.
bool Scene::buildMaterialPreview(MaxSDK::Mtl* material, const Reference<Veltra::SceneNodeRoot>& preview_root)
{
	if(preview_root.isNull())
	{
		VM_LogWindow::print("WARNING: Material preview failed: no preview scene");
		return false;
	}
	begin();
	root = new Veltra::SceneNodeRoot();
	// Starts the numbering above the fixed slots, so that the new nodes do not collide with them
	// in the preview scene.
	root->next_uid = PREVIEW_FIRST_UID;
	// The entries of an earlier preview hold nodes of the preview scene, which this preview
	// removes: they are made again in the fresh root, so that previewing a material twice
	// shows it twice.
	materialMap.clear();
	mediumMap.clear();
	exportMaterial(material);
	refreshMaterials(*this);

	// Locked only now: the export above works on the temporary root and does not need to hold up
	// users of the preview scene.
	Lock lock(preview_root->mutex);
	// What an earlier preview left goes first, whatever this one makes.
	std::vector<Veltra::SceneNode*> stale;
	// Collected first and removed afterwards, because removing nodes while iterating would change
	// the table under the iterator.
	for(auto it = preview_root->getUIDTable().begin(); it != preview_root->getUIDTable().end(); ++it)
		if(it->first.uid >= PREVIEW_FIRST_UID && it->first.uid != Veltra::SceneNodeUID::invalidUID().uid)
			stale.push_back(it->second.getPointer());
	for(Veltra::SceneNode* node : stale)
		preview_root->removeNode(node);

	Veltra::SceneNodeMaterialRef preview_material;
	Veltra::SceneNodeMediumRef preview_medium;
	std::vector<Veltra::SceneNodeRef> made;
	// These references keep the nodes alive once the temporary root is replaced below, and give a
	// fixed list to walk while nodes are added elsewhere.
	for(auto it = root->getUIDTable().begin(); it != root->getUIDTable().end(); ++it)
		made.push_back(it->second);
	for(const Veltra::SceneNodeRef& node : made)
	{
		// The first material in table order wins, so a multi-material shows just one of its
		// sub-materials. The scene's placeholder for invalid materials is passed over, or it could
		// be shown instead.
		if(node->getNodeType() == Veltra::SceneNodeType_Material && preview_material.isNull() &&
			node.getPointer() != invalidMaterial.getPointer())
			preview_material = Veltra::SceneNodeMaterialRef(static_cast<Veltra::SceneNodeMaterial*>(node.getPointer()));
		if(node->getNodeType() == Veltra::SceneNodeType_Medium && preview_medium.isNull())
			preview_medium = Veltra::SceneNodeMediumRef(static_cast<Veltra::SceneNodeMedium*>(node.getPointer()));
	}
	for(const Veltra::SceneNodeRef& node : made)
	{
		preview_root->addNode(node);
		node->setDirtyFlags(Veltra::SceneNodeDirtyFlag_Changed);
	}
	// From here on the scene works on the preview root. The failure returns below leave it that
	// way, with the new nodes already added.
	root = preview_root;

	Veltra::SceneNode* material_slot = preview_root->getNodeForUID(Veltra::SceneNodeUID(PREVIEW_MATERIAL_UID));
	Veltra::SceneNode* medium_slot = preview_root->getNodeForUID(Veltra::SceneNodeUID(PREVIEW_MEDIUM_UID));
	// The node type is checked before the static cast, so a slot that is missing or of another
	// type becomes null and is reported below.
	Veltra::SceneNodeMaterial* target_material =
		material_slot && material_slot->getNodeType() == Veltra::SceneNodeType_Material ? static_cast<Veltra::SceneNodeMaterial*>(material_slot) : nullptr;
	Veltra::SceneNodeMedium* target_medium =
		medium_slot && medium_slot->getNodeType() == Veltra::SceneNodeType_Medium ? static_cast<Veltra::SceneNodeMedium*>(medium_slot) : nullptr;
	if(!target_material || !target_medium)
	{
		VM_LogWindow::print("WARNING: Material preview failed: the preview scene lacks its material or medium node");
		return false;
	}
	if(preview_material.isNull())
	{
		VM_LogWindow::print("WARNING: Material preview failed: %s makes no material", material ? material->GetName().ToUTF8().c_str() : "");
		return false;
	}
	target_material->setDirtyFlags(Veltra::SceneNodeDirtyFlag_Changed);
	target_medium->setDirtyFlags(Veltra::SceneNodeDirtyFlag_Changed);
	// Only the content of the slot changes, so whatever refers to the slot node itself keeps
	// working.
	target_material->material = preview_material->material;
	// A material without a medium must empty the slot, or the medium of the previous preview would
	// stay visible.
	target_medium->medium = preview_medium.isNull() ? Reference<Veltra::Medium>() : preview_medium->medium;
	tonemapping = preview_root->getTonemapping();
	renderSettings = Veltra::SceneNodeRenderSettingsRef(preview_root->getRenderSettingsPtr());
	return true;
}

} // namespace VeltraMax
