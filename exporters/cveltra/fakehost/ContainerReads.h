#pragma once

// Typed reads of a container that the host offers beside its plain getters: vectors, and links
// resolved to the objects and materials they name in a document.

#include "exporters/cveltra/fakehost/Host.h"

#include <cstdint>

namespace fakehost
{

// The vector of the first entry with that id, or the fallback (also for another type).
Vector getVector(const Container& data, int32_t id, const Vector& fallback = Vector{ 0, 0, 0 });
// The object the link of that id names in the document's hierarchy (its caches included); null
// without a document, link or such object.
BaseObject* getLinkedObject(const Container& data, int32_t id, const Document* document);
// The material the link of that id names among the document's materials (base type 5702 only);
// null without a document, link or such material.
Material* getLinkedMaterial(const Container& data, int32_t id, const Document* document);

} // namespace fakehost
