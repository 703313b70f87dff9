/*
 * Turns each undo request into a closure that takes one change back, and appends it to the open
 * undo step of the document's history. Both addUndo overloads capture their state and hand it to
 * addEntry, which refuses when no step is open. The closures hold the node by plain pointer, so it
 * has to be alive when the step is reverted.
 */
#include "exporters/cveltra/fakehost/ObjectUndo.h"

#include "exporters/cveltra/fakehost/Selection.h"

#include <algorithm>

namespace fakehost
{

namespace
{
bool addEntry(Document& document, UndoType type, const void* node, std::function<void()> revert)
{
	DocumentHistory& h = history(document);
	if(!h.open || !node)
		return false;
	h.current.nodes.push_back(DocumentHistory::Step::NodeEntry{ type, node, std::move(revert) });
	return true;
}
} // namespace

bool addUndo(Document& document, UndoType type, BaseObject* object)
{
	if(!object)
		return false;
	if(type == UNDOTYPE_NEW_NODE)
		return addEntry(document, type, object, [&document, object] {
			// The selection refers to the object by address, so it is dropped there before the
			// object leaves the document.
			DocumentSelection& s = selection(document);
			s.objects.erase(std::remove(s.objects.begin(), s.objects.end(), object), s.objects.end());
			if(s.activeObject == object)
				s.activeObject = nullptr;
			removeObject(object);
		});
	if(type != UNDOTYPE_CHANGE_SMALL)
		return false;
	// The captures copy the values now, so the entry has to be added before the edit: added at
	// name "A" and then renamed "B", the object reverts to "A".
	return addEntry(document, type, object,
		[object, name = object->name, data = object->data, global = object->globalMatrix, local = object->localMatrix, editor = object->editorMode,
			render = object->renderMode] {
			object->name = name;
			object->data = data;
			object->globalMatrix = global;
			object->localMatrix = local;
			object->editorMode = editor;
			object->renderMode = render;
		});
}

bool addUndo(Document& document, UndoType type, Tag* tag)
{
	if(!tag)
		return false;
	if(type == UNDOTYPE_NEW_NODE)
		return addEntry(document, type, tag, [tag] {
			// A tag that is on no object has no list to be taken out of.
			if(!tag->object)
				return;
			auto& tags = tag->object->tags;
			tags.erase(std::remove_if(tags.begin(), tags.end(), [tag](const std::shared_ptr<Tag>& t) { return t.get() == tag; }), tags.end());
		});
	if(type != UNDOTYPE_CHANGE_SMALL)
		return false;
	return addEntry(document, type, tag, [tag, name = tag->name, data = tag->data, material = tag->material, matrix = tag->matrix, uvw = tag->uvw] {
		tag->name = name;
		tag->data = data;
		tag->material = material;
		tag->matrix = matrix;
		tag->uvw = uvw;
	});
}

} // namespace fakehost
