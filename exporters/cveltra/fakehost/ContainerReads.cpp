/*
 * Reads typed values from a container and resolves its links through a document, answering a
 * fallback or null when something is absent.
 */
#include "exporters/cveltra/fakehost/ContainerReads.h"

#include "exporters/cveltra/fakehost/Evaluation.h"

namespace fakehost
{

namespace
{

const Link* findLink(const Container& data, int32_t id)
{
	const Value* v = data.find(id);
	// An entry of another type gives null too, so callers test one pointer for both cases.
	return v ? std::get_if<Link>(v) : nullptr;
}

} // namespace

Vector getVector(const Container& data, int32_t id, const Vector& fallback)
{
	const Value* v = data.find(id);
	const Vector* given = v ? std::get_if<Vector>(v) : nullptr;
	return given ? *given : fallback;
}

BaseObject* getLinkedObject(const Container& data, int32_t id, const Document* document)
{
	const Link* link = findLink(data, id);
	// The document is dereferenced here, so it is tested first.
	return link && document ? findObject(*document, *link) : nullptr;
}

Material* getLinkedMaterial(const Container& data, int32_t id, const Document* document)
{
	const Link* link = findLink(data, id);
	return link && document ? document->findMaterial(*link) : nullptr;
}

} // namespace fakehost
