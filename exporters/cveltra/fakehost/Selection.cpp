/*
 * Keeps a document's selection and edits the object and tag lists that selections point into. The
 * selection is made on first use and holds raw pointers, while the lists own their nodes through
 * shared pointers. Atom arrays are snapshots built from the selection, so filtering one leaves the
 * selection as it was. Each inserted object remembers the list that holds it, and later insertions
 * and removals rely on that.
 */
#include "exporters/cveltra/fakehost/Selection.h"

#include <algorithm>

namespace fakehost
{

DocumentSelection& selection(Document& document)
{
	if(!document.selection)
		document.selection = std::make_shared<DocumentSelection>();
	return *document.selection;
}

namespace
{
template <class T>
void addOnce(std::vector<T*>& list, T* node)
{
	// Null is ignored, and a node selected again keeps its first position: selecting A, B, A gives
	// A, B.
	if(node && std::find(list.begin(), list.end(), node) == list.end())
		list.push_back(node);
}
} // namespace

void selectObject(Document& document, BaseObject* object)
{
	addOnce(selection(document).objects, object);
}

void selectTag(Document& document, Tag* tag)
{
	addOnce(selection(document).tags, tag);
}

void selectMaterial(Document& document, Material* material)
{
	addOnce(selection(document).materials, material);
}

void clearSelection(Document& document)
{
	// The active object is not touched here; only the three lists are emptied.
	DocumentSelection& s = selection(document);
	s.objects.clear();
	s.tags.clear();
	s.materials.clear();
}

void setActiveObject(Document& document, BaseObject* object)
{
	DocumentSelection& s = selection(document);
	// Only the object list is replaced; selected tags and materials stay selected.
	s.objects.clear();
	if(object)
		s.objects.push_back(object);
	s.activeObject = object;
}

BaseObject* activeObject(Document& document)
{
	return selection(document).activeObject;
}

int32_t Atom::type() const
{
	return object ? object->type : tag ? tag->type : material ? material->type : 0;
}

bool Atom::isInstanceOf(int32_t t) const
{
	if(t == type())
		return true;
	// A tag has no base type here, so it matches its own type alone.
	return (object && t == TYPE_BASE_OBJECT) || (material && t == TYPE_BASE_MATERIAL);
}

int32_t AtomArray::countTypeChecked(int32_t t, bool instance_of) const
{
	// The -1 tells an empty array from one without a match, which gives 0.
	if(atoms.empty())
		return -1;
	int32_t n = 0;
	// Each test adds 0 or 1: two materials and one object counted for TYPE_BASE_MATERIAL with
	// instance_of give 2.
	for(const Atom& a : atoms)
		n += instance_of ? a.isInstanceOf(t) : a.type() == t;
	return n;
}

void AtomArray::filterInstanceOf(int32_t t)
{
	atoms.erase(std::remove_if(atoms.begin(), atoms.end(), [t](const Atom& a) { return !a.isInstanceOf(t); }), atoms.end());
}

AtomArray selectionAtoms(Document& document)
{
	const DocumentSelection& s = selection(document);
	AtomArray array;
	for(BaseObject* o : s.objects)
		array.atoms.push_back(Atom{ o, nullptr, nullptr });
	for(Tag* t : s.tags)
		array.atoms.push_back(Atom{ nullptr, t, nullptr });
	for(Material* m : s.materials)
		array.atoms.push_back(Atom{ nullptr, nullptr, m });
	return array;
}

BaseObject* insertObjectAfter(Document& document, const std::shared_ptr<BaseObject>& object, BaseObject* pred)
{
	if(!object)
		return nullptr;
	// A pred that is in no list counts as no pred, so the object goes to the top of the document.
	std::vector<std::shared_ptr<BaseObject>>* list = pred && pred->siblings ? pred->siblings : &document.objects;
	auto at = list->begin();
	if(pred && pred->siblings)
	{
		// With siblings A, B and pred A, the position moves on to B and the result is A, new, B.
		// If pred is not found in its list, the position is the end and the object is appended.
		at = std::find_if(list->begin(), list->end(), [pred](const std::shared_ptr<BaseObject>& p) { return p.get() == pred; });
		if(at != list->end())
			++at;
	}
	list->insert(at, object);
	// This is a plain pointer to the vector, so the vector must stay at its address while the
	// object is in it.
	object->siblings = list;
	object->parent = pred && pred->siblings ? pred->parent : nullptr;
	return object.get();
}

Tag* insertTagAfter(BaseObject& object, const std::shared_ptr<Tag>& tag, Tag* pred)
{
	if(!tag)
		return nullptr;
	auto at = std::find_if(object.tags.begin(), object.tags.end(), [pred](const std::shared_ptr<Tag>& p) { return p.get() == pred; });
	// With tags A, B, pred A gives A, new, B; a pred that isn't found gives new, A, B.
	at = at == object.tags.end() ? object.tags.begin() : at + 1;
	object.tags.insert(at, tag);
	tag->object = &object;
	return tag.get();
}

std::shared_ptr<BaseObject> removeObject(BaseObject* object)
{
	if(!object || !object->siblings)
		return nullptr;
	auto& list = *object->siblings;
	auto at = std::find_if(list.begin(), list.end(), [object](const std::shared_ptr<BaseObject>& p) { return p.get() == object; });
	if(at == list.end())
		return nullptr;
	// The copy keeps the object alive through the erase; without it the list could drop the last
	// owner and the two writes below would touch freed memory.
	std::shared_ptr<BaseObject> kept = *at;
	list.erase(at);
	object->siblings = nullptr;
	object->parent = nullptr;
	return kept;
}

} // namespace fakehost
