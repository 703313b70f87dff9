/*
 * Turns the copies an instancing node publishes into node entries that share their source's object
 * record. Registering a node makes a dirty record, update() fills it from the render interface,
 * and the change calls only mark it dirty again for the next update(). Records live per scene and
 * are keyed by handle, so a node deleted in between is noticed when its handle no longer resolves.
 */
#include "exporters/max/source/export/Instancer_Registry.h"

#include "exporters/max/source/export/Scene.h"

#include "exporters/max/fakehost/Instancer.h"
#include "exporters/max/fakehost/Lights.h"
#include "exporters/max/fakehost/Node.h"

#include <algorithm>
#include <cstring>

namespace VeltraMax
{

namespace
{

// Byte layout of one item: item 2 starts at 192, with its node pointer at 248 and its material
// pointer at 256.
constexpr size_t ITEM_STRIDE = 96;
constexpr size_t ITEM_NODE_OFFSET = 56;
constexpr size_t ITEM_MATERIAL_OFFSET = 64;
constexpr MaxSDK::SClass_ID SHAPE_SUPER_CLASS = 0x40;

// Null when the handle resolves to nothing or to something other than a node.
MaxSDK::INode* liveNode(MaxSDK::AnimHandle handle) { return dynamic_cast<MaxSDK::INode*>(MaxSDK::Animatable::GetAnimByHandle(handle)); }

// The fields of item i of an item array.
struct Item
{
	MaxSDK::Matrix3 transform;
	MaxSDK::INode* node;
	MaxSDK::Mtl* material;
};

// Copies the fields out by offset, so the result stays usable after the host's array is released;
// the pointers in it are not owned.
Item readItem(const void* items, int i)
{
	const unsigned char* bytes = static_cast<const unsigned char*>(items) + (size_t)i * ITEM_STRIDE;
	Item item;
	std::memcpy(static_cast<void*>(&item.transform), bytes, sizeof(MaxSDK::Matrix3));
	std::memcpy(&item.node, bytes + ITEM_NODE_OFFSET, sizeof(item.node));
	std::memcpy(&item.material, bytes + ITEM_MATERIAL_OFFSET, sizeof(item.material));
	return item;
}

} // namespace

Instancer_Registry& Instancer_Registry::instance()
{
	static Instancer_Registry registry;
	return registry;
}

bool Instancer_Registry::registerNode(Scene& scene, MaxSDK::INode* node, const MaxSDK::Class_ID& class_id)
{
	if(!node || class_id != MaxSDK::INSTANCER_CLASS_ID)
		return false;
	// The flag sits on the shared registry, so Prepare() runs once across scenes. It is set even
	// if the interface is not found, so the lookup is not repeated.
	if(!staticInterfaceCalled)
	{
		if(MaxSDK::IInstancerStatic* statics = static_cast<MaxSDK::IInstancerStatic*>(
			   MaxSDK::GetInterface(MaxSDK::GEOMOBJECT_CLASS_ID, MaxSDK::INSTANCER_CLASS_ID, MaxSDK::INSTANCER_STATIC_INTERFACE_ID)))
			statics->Prepare();
		staticInterfaceCalled = true;
	}
	// An already registered node keeps its record and slots.
	records(scene).try_emplace(node->GetHandle());
	return true;
}

void Instancer_Registry::update(Scene& scene)
{
	std::map<MaxSDK::AnimHandle, Record>& map = records(scene);
	for(auto it = map.begin(); it != map.end();)
	{
		if(MaxSDK::INode* node = liveNode(it->first))
		{
			updateRecord(scene, node, it->second);
			++it;
			continue;
		}
		tearDown(scene, it->second);
		// erase() returns the next entry, so the loop must not advance again here.
		it = map.erase(it);
	}
}

void Instancer_Registry::updateRecord(Scene& scene, MaxSDK::INode* node, Record& record)
{
	// A record is skipped only if it is clean and its validity covers the time samples.
	if(scene.getTimeSamples()->coveredBy(record.validity) && !(record.flags & 1))
		return;
	record.validity = MaxSDK::FOREVER;
	MaxSDK::Object* object = node->GetObjectRef();
	MaxSDK::IInstancerRender* render =
		object ? static_cast<MaxSDK::IInstancerRender*>(object->GetInterface(MaxSDK::INSTANCER_RENDER_INTERFACE_ID)) : nullptr;
	if(!render)
		return;
	const MaxSDK::TimeValue t = scene.getTime();
	render->RenderBegin(t);
	int count = 0;
	const void* items = render->GetRenderItems(count);
	if(!items || count <= 0)
	{
		// Left dirty: the next pass asks again.
		render->RenderEnd();
		render->ReleaseRenderItems(t);
		return;
	}
	// The copy's own transform applies first, then the instancer's, hence item.transform * node_tm
	// below.
	const MaxSDK::Matrix3 node_tm = node->GetNodeTM(t);
	// Surplus slots must give up their scene nodes before resize() drops them: going from 3 copies
	// to 1 clears slots 1 and 2.
	for(size_t i = (size_t)count; i < record.instances.size(); ++i)
		record.instances[i].entry.removeNodes(scene);
	record.instances.resize((size_t)count);
	record.materials.clear();
	for(int i = 0; i < count; ++i)
	{
		const Item item = readItem(items, i);
		if(item.node)
			exportInstance(scene, record, (size_t)i, item.node, item.transform * node_tm, item.material);
	}
	render->RenderEnd();
	render->ReleaseRenderItems(t);
	// The item array is released by now, so this pass works from the stored handles. Slots without
	// a living source are erased, including those left at source 0 because their item exported
	// nothing.
	for(auto it = record.instances.begin(); it != record.instances.end();)
	{
		if(MaxSDK::INode* source = liveNode(it->source))
		{
			it->entry.update(scene, source);
			++it;
			continue;
		}
		it->entry.removeNodes(scene);
		it = record.instances.erase(it);
	}
	// Reached only after a full pass; the early returns above leave the bit set.
	record.flags &= ~1;
}

// Fills or refreshes one slot. A slot with source 0 gets a new entry, while a filled one is
// changed in place and keeps its scene nodes' owner. Objects that are neither geometry, shape nor
// light are ignored.
void Instancer_Registry::exportInstance(Scene& scene, Record& record, size_t index, MaxSDK::INode* source, const MaxSDK::Matrix3& world,
	MaxSDK::Mtl* material)
{
	const MaxSDK::TimeValue t = scene.getTime();
	MaxSDK::Object* object = source->EvalWorldState(t, MaxSDK::FALSE).obj;
	if(!object)
		return;
	Slot& slot = record.instances[index];
	const MaxSDK::SClass_ID kind = object->SuperClassID();
	if(kind == MaxSDK::GEOMOBJECT_CLASS_ID || kind == SHAPE_SUPER_CLASS)
	{
		if(!object->IsRenderable() || !source->Renderable())
			return;
		Reference<Scene_Object> shared = scene.getSceneObject(source, object);
		if(material)
		{
			const MaxSDK::AnimHandle handle = material->GetHandle();
			// Lists a material once however many copies use it: red, blue, none, red gives red,
			// blue.
			if(std::find(record.materials.begin(), record.materials.end(), handle) == record.materials.end())
				record.materials.push_back(handle);
		}
		if(slot.source != 0)
		{
			slot.entry.setFixedTransform(world);
			slot.entry.setInstanceMaterial(material);
			slot.entry.setSceneObject(shared);
		}
		else
		{
			slot.entry = Scene_Node(shared, world, material);
			slot.source = source->GetHandle();
		}
		if(material)
			scene.exportMaterial(material);
		else
			scene.exportColourMaterial(0xCCCCCC);
	}
	else if(kind == MaxSDK::LIGHT_CLASS_ID)
	{
		if(MaxSDK::LightObject* light = dynamic_cast<MaxSDK::LightObject*>(object); !light || !light->GetUseLight())
			return;
		Reference<Scene_Object> shared = scene.getSceneObject(source, object);
		if(slot.source != 0)
		{
			slot.entry.setFixedTransform(world);
			slot.entry.setSceneObject(shared);
		}
		else
		{
			slot.entry = Scene_Node(shared, world, nullptr);
			slot.source = source->GetHandle();
			// Counted only when the slot is first filled, so rebuilding the record does not count
			// the light twice.
			scene.addEmitter();
		}
	}
}

void Instancer_Registry::tearDown(Scene& scene, Record& record)
{
	for(Slot& slot : record.instances)
		slot.entry.removeNodes(scene);
	record.instances = std::vector<Slot>();
	record.materials.clear();
}

void Instancer_Registry::clear(Scene& scene)
{
	// Uses find() because records() would create an empty map for an unknown scene.
	const auto found = scenes.find(&scene);
	if(found == scenes.end())
		return;
	for(auto& entry : found->second)
		tearDown(scene, entry.second);
	scenes.erase(found);
}

bool Instancer_Registry::nodeChanged(Scene& scene, MaxSDK::AnimHandle handle)
{
	std::map<MaxSDK::AnimHandle, Record>& map = records(scene);
	const auto it = map.find(handle);
	if(it == map.end() || !liveNode(handle))
		return false;
	// Either mark alone makes updateRecord() run again.
	it->second.validity.SetEmpty();
	it->second.flags |= 1;
	return true;
}

bool Instancer_Registry::materialChanged(Scene& scene, MaxSDK::AnimHandle handle)
{
	if(!nodeChanged(scene, handle))
		return false;
	// at() cannot throw here, since nodeChanged() has just found the record. Materials with an
	// entry are marked dirty; one without is exported at once if its handle still resolves.
	for(const MaxSDK::AnimHandle material : records(scene).at(handle).materials)
	{
		const auto found = scene.materialMap.find(material);
		if(found != scene.materialMap.end())
		{
			found->second.validity.SetEmpty();
			found->second.flags |= 1;
		}
		else if(MaxSDK::Mtl* m = dynamic_cast<MaxSDK::Mtl*>(MaxSDK::Animatable::GetAnimByHandle(material)))
			scene.exportMaterial(m);
	}
	return true;
}

} // namespace VeltraMax
