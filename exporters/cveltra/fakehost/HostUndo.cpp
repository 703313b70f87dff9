/*
 * Keeps undo steps, messages and the active material in a history that belongs to a document and
 * is made on first use. startUndo opens the current step, addUndo fills it, and endUndo moves it
 * to the finished steps, from which doUndo takes the newest. Materials are allocated apart from
 * insertion, so a caller can insert one and record it within an open step.
 */
#include "exporters/cveltra/fakehost/HostUndo.h"

#include "exporters/cveltra/fakehost/Material.h"

#include <algorithm>
#include <atomic>

namespace fakehost
{

namespace
{
std::atomic<int> view_refreshes{ 0 };
} // namespace

DocumentHistory& history(Document& document)
{
	if(!document.history)
		document.history = std::make_shared<DocumentHistory>();
	return *document.history;
}

void startUndo(Document& document)
{
	DocumentHistory& h = history(document);
	h.open = true;
	// Starting again while a step is open discards what that step had collected.
	h.current = DocumentHistory::Step();
}

bool addUndo(Document& document, UndoType type, Material* material)
{
	DocumentHistory& h = history(document);
	if(!h.open || !material)
		return false;
	h.current.materials.emplace_back(type, material);
	return true;
}

void endUndo(Document& document)
{
	DocumentHistory& h = history(document);
	if(!h.open)
		return;
	h.open = false;
	if(!h.current.materials.empty() || !h.current.nodes.empty())
		h.steps.push_back(std::move(h.current));
	h.current = DocumentHistory::Step();
}

bool doUndo(Document& document)
{
	DocumentHistory& h = history(document);
	if(h.steps.empty())
		return false;
	// Taken off the history before the callbacks run, so they work from a local copy and the step
	// is spent.
	const DocumentHistory::Step step = std::move(h.steps.back());
	h.steps.pop_back();
	// Entries revert newest first; all node callbacks run before the materials, whatever order
	// they were recorded in.
	for(auto it = step.nodes.rbegin(); it != step.nodes.rend(); ++it)
		if(it->revert)
			it->revert();
	for(auto it = step.materials.rbegin(); it != step.materials.rend(); ++it)
	{
		// A new material (also under the host's later number of that undo type) is taken out.
		if(it->first != UNDOTYPE_NEW && it->first != (UndoType)44)
			continue;
		Material* m = it->second;
		// Cleared before the erase, which may free the material and leave this pointer dangling.
		if(h.activeMaterial == m)
			h.activeMaterial = nullptr;
		auto& list = document.materials;
		list.erase(std::remove_if(list.begin(), list.end(), [m](const std::shared_ptr<Material>& p) { return p.get() == m; }), list.end());
	}
	return true;
}

std::shared_ptr<Material> allocMaterial(int32_t type, const std::string& name, Document* document)
{
	const Registration* plugin = findRegistration(KIND_MATERIAL, type);
	if(!plugin || !plugin->allocMaterial)
		return nullptr;
	auto node = std::make_shared<Material>();
	node->type = type;
	node->name = name;
	node->marker = state().nextMarker++;
	node->document = document;
	node->object.reset(plugin->allocMaterial());
	// The plug-in's init sees a node whose type, name, marker and document are already set.
	if(!node->object || !node->object->init(*node))
		return nullptr;
	return node;
}

void insertMaterial(Document& document, const std::shared_ptr<Material>& material, Material* pred)
{
	if(!material)
		return;
	material->document = &document;
	auto& list = document.materials;
	auto at = list.begin();
	if(pred)
	{
		at = std::find_if(list.begin(), list.end(), [pred](const std::shared_ptr<Material>& p) { return p.get() == pred; });
		// A pred that is not in the list leaves the position at the end, so the material is
		// appended.
		if(at != list.end())
			++at;
	}
	list.insert(at, material);
}

void sendDocumentMessage(Document& document, int32_t id, const void* data)
{
	history(document).messages.emplace_back(id, data);
}

void setActiveMaterial(Document& document, Material* material)
{
	history(document).activeMaterial = material;
}

Material* activeMaterial(Document& document)
{
	return history(document).activeMaterial;
}

void eventAdd()
{
	++view_refreshes;
}

int viewRefreshes()
{
	return view_refreshes.load();
}

} // namespace fakehost
