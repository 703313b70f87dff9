#pragma once

// The stand-in host's selections: the objects, tags and materials selected in a document (in
// the order they were selected), the active object, the host's atom arrays with their typed
// counts and filters, and placing new objects and tags in the hierarchy.

#include "exporters/cveltra/fakehost/Host.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace fakehost
{

// The base types every object or material is an instance of.
constexpr int32_t TYPE_BASE_OBJECT = 5155;
constexpr int32_t TYPE_BASE_MATERIAL = 5702;

struct DocumentSelection
{
	std::vector<BaseObject*> objects;
	std::vector<Tag*> tags;
	std::vector<Material*> materials;
	BaseObject* activeObject = nullptr;
};

DocumentSelection& selection(Document& document);
void selectObject(Document& document, BaseObject* object);
void selectTag(Document& document, Tag* tag);
void selectMaterial(Document& document, Material* material);
void clearSelection(Document& document);
// Makes the object the active one, and the only selected object (null: none active).
void setActiveObject(Document& document, BaseObject* object);
BaseObject* activeObject(Document& document);

// A node of an atom array: an object, a tag or a material.
struct Atom
{
	BaseObject* object = nullptr;
	Tag* tag = nullptr;
	Material* material = nullptr;

	int32_t type() const;
	// Its own type, or the base type of its kind.
	bool isInstanceOf(int32_t type) const;
};

struct AtomArray
{
	std::vector<Atom> atoms;

	// The number of entries of the type (any instance of it when instance_of; else the exact
	// type); -1 when the array is empty.
	int32_t countTypeChecked(int32_t type, bool instance_of) const;
	// Keeps only the entries that are instances of the type.
	void filterInstanceOf(int32_t type);
};

// The document's selection as an atom array: objects, then tags, then materials, each in the
// order selected.
AtomArray selectionAtoms(Document& document);

// Inserts the object directly after pred (in pred's list), or at the top of the document when
// pred is null; returns it.
BaseObject* insertObjectAfter(Document& document, const std::shared_ptr<BaseObject>& object, BaseObject* pred);
// Inserts the tag on the object directly after pred (first when pred is null or not the
// object's); returns it.
Tag* insertTagAfter(BaseObject& object, const std::shared_ptr<Tag>& tag, Tag* pred);
// Takes the object out of its list (its children go with it); the object, or null when in none.
std::shared_ptr<BaseObject> removeObject(BaseObject* object);

} // namespace fakehost
