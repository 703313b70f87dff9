/*
 * Fills in the host's registration records for the plug-in's tags and its menu separator, and does
 * the small description and container edits that the tags share. A tag's own register function can
 * be found by id through tagRegistrationFunction(), which gives null for an id outside its five
 * cases.
 */
#include "exporters/cveltra/source/tag/TagRegistration.h"

#include "exporters/cveltra/source/tag/VeltraCompositingTag.h"
#include "exporters/cveltra/source/tag/cameratag.h"
#include "exporters/cveltra/source/tag/myexitportal.h"
#include "exporters/cveltra/source/tag/mylight.h"
#include "exporters/cveltra/source/tag/mysubdivision.h"

#include <algorithm>

bool registerTagPlugin(int32_t id, int32_t name_id, const char* description, const char* icon, fakehost::TagData* (*alloc)())
{
	const std::string name = fakehost::loadString(name_id);
	// The host is not asked at all here, so true does not prove that the tag exists; adding it to
	// an object can still give null.
	if(name.empty())
		return true;
	fakehost::Registration r;
	r.kind = fakehost::KIND_TAG;
	r.id = id;
	r.name = name;
	r.info = 1;
	r.allocTag = alloc;
	r.description = description;
	r.icon = icon;
	r.diskLevel = 0;
	return fakehost::registerPlugin(r);
}

TagRegistrationFunction tagRegistrationFunction(int32_t id)
{
	switch(id)
	{
	case CAMERA_TAG_ID: return registerCameraTag;
	case EXIT_PORTAL_TAG_ID: return registerExitPortalTag;
	case COMPOSITING_TAG_ID: return registerCompositingTag;
	case SUBDIVISION_TAG_ID: return registerSubdivisionTag;
	case LIGHT_TAG_PLUGIN_ID: return registerLightTag;
	default: return nullptr;
	}
}

bool loadTagDescription(int32_t id, fakehost::Description& description, int64_t& flags)
{
	if(!fakehost::loadRegisteredDescription(id, description))
		return false;
	// Only adds its bit, so flags that the caller had set stay.
	flags |= fakehost::DESCFLAGS_LOADED;
	return true;
}

void setDescriptionHidden(fakehost::Description& description, int32_t id, bool hidden)
{
	if(fakehost::Description::Element* e = description.find(id))
		e->settings.setBool(fakehost::DESC_HIDE, hidden);
}

void removeContainerEntry(fakehost::Container& container, int32_t id)
{
	auto& entries = container.entries;
	// remove_if keeps the order of the remaining entries; duplicates go in one pass, and an absent
	// id changes nothing.
	entries.erase(std::remove_if(entries.begin(), entries.end(), [id](const fakehost::Container::Entry& e) { return e.id == id; }), entries.end());
}

bool registerMenuSeparator()
{
	fakehost::Registration r;
	r.kind = fakehost::KIND_COMMAND;
	r.id = MENU_SEPARATOR_ID;
	r.name = "#$3 --";
	r.info = 0;
	return fakehost::registerPlugin(r);
}
