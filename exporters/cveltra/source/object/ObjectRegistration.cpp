/*
 * Registers objects through a filled-in host record and loads their descriptions by object type.
 */
#include "exporters/cveltra/source/object/ObjectRegistration.h"

#include "exporters/cveltra/fakehost/TagPlugin.h"

bool registerObjectPlugin(int32_t id, int32_t name_id, int64_t info, const char* description, const char* icon, fakehost::ObjectData* (*alloc)())
{
	fakehost::Registration r;
	r.kind = fakehost::KIND_OBJECT;
	r.id = id;
	r.name = fakehost::loadString(name_id);
	// Tested before the host is called, so a nameless record never reaches it.
	if(r.name.empty())
		return true;
	r.info = info;
	r.description = description;
	r.icon = icon;
	r.diskLevel = 0;
	return fakehost::registerObjectPlugin(r, alloc);
}

bool loadObjectDescription(const fakehost::BaseObject& object, fakehost::Description& description, int64_t& flags)
{
	if(!fakehost::loadRegisteredDescription(object.type, description))
		return false;
	// Or-ed in, so bits the caller already set stay; a failed load leaves flags untouched.
	flags |= fakehost::DESCFLAGS_LOADED;
	return true;
}
