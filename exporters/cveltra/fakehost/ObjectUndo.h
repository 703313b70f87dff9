#pragma once

// Undo entries for objects and tags in the stand-in host's undo steps (HostUndo.h). A new node
// is taken out again by the undo; a changed one gets back what it held when the entry was added
// (an object: name, data, matrices, editor and render modes; a tag: name, data, material,
// texture space and UVW corners).

#include "exporters/cveltra/fakehost/HostUndo.h"

namespace fakehost
{

// The host's undo types for a change (its small form) and for a new node.
constexpr UndoType UNDOTYPE_CHANGE_SMALL = (UndoType)42;
constexpr UndoType UNDOTYPE_NEW_NODE = (UndoType)44;

// False when no step is open, the node is null or the type is neither of the two.
bool addUndo(Document& document, UndoType type, BaseObject* object);
bool addUndo(Document& document, UndoType type, Tag* tag);

} // namespace fakehost
