/*
 * Supplies the default tag plug-in behaviour and the host's calls into tag plug-ins. For
 * descriptions and parameter sets, a false result stops the operation, while DESCFLAGS_LOADED says
 * that the plug-in did the work itself; true without the flag leaves the work to the host.
 */
#include "exporters/cveltra/fakehost/TagPlugin.h"

#include <algorithm>

namespace fakehost
{

bool TagData::init(Tag&) { return true; }
void TagData::free(Tag&) {}
bool TagData::getDescription(Tag&, Description&, int64_t&) { return true; }
bool TagData::setParameter(Tag&, int32_t, const Value&, int64_t&) { return true; }
bool TagData::getEnabling(Tag&, int32_t) { return true; }
bool TagData::getParameter(Tag&, int32_t, Value&, int64_t&) { return true; }
bool TagData::message(Tag&, int32_t, void*) { return true; }

Tag* addPluginTag(BaseObject& object, int32_t type)
{
	const Registration* r = findRegistration(KIND_TAG, type);
	if(!r || !r->allocTag)
		return nullptr;
	std::shared_ptr<TagData> plugin(r->allocTag());
	// Checked before the tag is added, so a failed allocation leaves the object unchanged.
	if(!plugin)
		return nullptr;
	Tag* tag = object.addTag(type, r->name);
	tag->plugin = plugin;
	// By now the tag is on the object and holds its plug-in, so init can use both.
	if(!plugin->init(*tag))
	{
		// Removes the last tag, so init must leave the new tag at the end of the list.
		object.tags.pop_back();
		return nullptr;
	}
	return tag;
}

void removeTag(BaseObject& object, Tag* tag)
{
	auto it = std::find_if(object.tags.begin(), object.tags.end(), [&](const std::shared_ptr<Tag>& t) { return t.get() == tag; });
	if(it == object.tags.end())
		return;
	// Keeps the tag alive until the function returns, even after the list lets go of it. The
	// plug-in's free must not change the tag list, since the iterator is used again afterwards.
	std::shared_ptr<Tag> held = *it;
	if(held->plugin)
		held->plugin->free(*held);
	object.tags.erase(it);
}

bool setTagParameter(Tag& tag, int32_t id, const Value& value)
{
	int64_t flags = 0;
	if(tag.plugin && !tag.plugin->setParameter(tag, id, value, flags))
		return false;
	// A plug-in that handled the set keeps the value itself.
	if(!(flags & DESCFLAGS_LOADED))
		tag.data.set(id, value);
	return true;
}

bool describeTag(Tag& tag, Description& description)
{
	int64_t flags = 0;
	// A refusal ends here, without falling back to the registered description.
	if(tag.plugin && !tag.plugin->getDescription(tag, description, flags))
		return false;
	if(flags & DESCFLAGS_LOADED)
		return true;
	return loadRegisteredDescription(tag.type, description);
}

bool isTagParameterEnabled(Tag& tag, int32_t id)
{
	return tag.plugin ? tag.plugin->getEnabling(tag, id) : true;
}

bool loadRegisteredDescription(int32_t plugin_id, Description& description)
{
	// Matches by id alone, whatever the kind; registrations with an empty description are skipped,
	// and the first one left decides the result.
	for(const Registration& r : state().registrations)
		if(r.id == plugin_id && !r.description.empty())
			return loadDescription(r.description, description);
	return false;
}

} // namespace fakehost
