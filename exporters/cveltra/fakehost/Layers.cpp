/*
 * Edits a layer tree in which parents hold their children through shared pointers and children
 * point back at their parent, so both sides must change together. Undo entries go into the open
 * step of HostUndo's history as callbacks, which hold shared handles and run when doUndo reverts
 * the step.
 */
#include "exporters/cveltra/fakehost/Layers.h"

#include "exporters/cveltra/fakehost/ObjectUndo.h"

#include <algorithm>

namespace fakehost
{

Layer* layerRoot(Document& document)
{
	return document.layerRoot.get();
}

std::shared_ptr<Layer> allocLayer()
{
	return std::make_shared<Layer>();
}

std::shared_ptr<Layer> layerHandle(Layer* layer)
{
	if(!layer || !layer->parent)
		return nullptr;
	for(const auto& child : layer->parent->children)
		if(child.get() == layer)
			return child;
	return nullptr;
}

namespace
{
// The caller must hold a shared handle, because the erase can drop the parent's reference and the
// layer is still written to afterwards.
void takeOut(Layer& layer)
{
	if(!layer.parent)
		return;
	auto& list = layer.parent->children;
	list.erase(std::remove_if(list.begin(), list.end(), [&layer](const std::shared_ptr<Layer>& p) { return p.get() == &layer; }), list.end());
	layer.parent = nullptr;
}
} // namespace

void insertLayerUnder(Layer& parent, const std::shared_ptr<Layer>& layer)
{
	if(!layer)
		return;
	takeOut(*layer);
	layer->parent = &parent;
	parent.children.insert(parent.children.begin(), layer);
}

void sendLayerMessage(Layer& layer, int32_t id)
{
	layer.messages.push_back(id);
}

bool addUndo(Document& document, UndoType type, Layer* layer)
{
	DocumentHistory& h = history(document);
	if(!h.open || !layer || type != UNDOTYPE_NEW_NODE)
		return false;
	// Insert the layer before recording it: without a parent the handle is null and undoing does
	// nothing.
	std::shared_ptr<Layer> handle = layerHandle(layer);
	h.current.nodes.push_back({ type, layer, [handle] {
								   if(handle)
									   takeOut(*handle);
							   } });
	return true;
}

bool addMaterialUndo(Document& document, UndoType type, Material* material)
{
	if(type == UNDOTYPE_NEW_NODE)
		return addUndo(document, type, material);
	DocumentHistory& h = history(document);
	if(!h.open || !material || type != UNDOTYPE_CHANGE_SMALL)
		return false;
	// The material may have left the document by the time the step is undone; its document
	// keeps it alive only while listed, so the entry holds it.
	std::shared_ptr<Material> handle;
	for(const auto& m : document.materials)
		if(m.get() == material)
			handle = m;
	// Name, data and layer are captured as they are now, so record the entry before changing the
	// material. A material not listed in the document gives an entry without effect.
	h.current.nodes.push_back({ type, material, [handle, name = material->name, data = material->data, layer = material->layer] {
								   if(!handle)
									   return;
								   handle->name = name;
								   handle->data = data;
								   handle->layer = layer;
							   } });
	return true;
}

bool questionBox(const std::string& text)
{
	return messageBox(text, BOX_QUESTION) != ANSWER_NO;
}

} // namespace fakehost
