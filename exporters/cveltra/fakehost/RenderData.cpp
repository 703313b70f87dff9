/*
 * Carries out the host's side of video posts: effects are added to render data, and parameter,
 * description, enabling and message requests go to the effect's plug-in when it has one. An effect
 * without a plug-in takes the permissive answer or the registered description. Beside that, it
 * answers for light parameters, resolves links to a node's fields, and holds the scripted thread
 * count and the debug lines as process-wide state.
 */
#include "exporters/cveltra/fakehost/RenderData.h"

#include "exporters/cveltra/fakehost/Evaluation.h"
#include "exporters/cveltra/fakehost/TagPlugin.h"

#include <algorithm>
#include <mutex>
#include <thread>

namespace fakehost
{

bool VideoPostData::init(Document&, VideoPost&) { return true; }
bool VideoPostData::message(Document&, VideoPost&, int32_t, void*) { return true; }
// Leaves the flags untouched, so describeVideoPost goes on to load the registered description.
bool VideoPostData::getDescription(Document&, VideoPost&, Description&, int64_t&) { return true; }
bool VideoPostData::setParameter(Document&, VideoPost&, int32_t, const Value&, int64_t&) { return true; }
bool VideoPostData::getEnabling(Document&, VideoPost&, int32_t) { return true; }
bool VideoPostData::renderEngineCheck(VideoPost&, int32_t) { return true; }

VideoPost* addVideoPost(Document& document, RenderData& render_data, int32_t type)
{
	VideoPost effect;
	effect.type = type;
	// A type with no registration or no allocator is still added, just without a plug-in; an
	// allocator that returns null adds nothing.
	const Registration* r = findRegistration(KIND_VIDEO_POST, type);
	if(r && r->allocVideoPost)
	{
		effect.plugin.reset(r->allocVideoPost());
		if(!effect.plugin)
			return nullptr;
	}
	render_data.videoPosts.push_back(std::move(effect));
	// init gets the element in the list, since the local effect has been moved from.
	VideoPost& added = render_data.videoPosts.back();
	if(added.plugin && !added.plugin->init(document, added))
	{
		render_data.videoPosts.pop_back();
		return nullptr;
	}
	return &added;
}

VideoPost* findVideoPost(RenderData& render_data, int32_t type)
{
	for(VideoPost& effect : render_data.videoPosts)
		if(effect.type == type)
			return &effect;
	return nullptr;
}

void setVideoPostEnabled(VideoPost& node, bool enabled)
{
	// The bit means disabled, so an effect with no bits set is on.
	if(enabled)
		node.bits &= ~BIT_VIDEOPOST_DISABLED;
	else
		node.bits |= BIT_VIDEOPOST_DISABLED;
}

bool setVideoPostParameter(Document& document, VideoPost& node, int32_t id, const Value& value)
{
	int64_t flags = 0;
	// The plug-in is asked before the store: during the call node.data still holds the old value,
	// and a refusal leaves it there. The flags it returns are not used.
	if(node.plugin && !node.plugin->setParameter(document, node, id, value, flags))
		return false;
	node.data.set(id, value);
	return true;
}

bool describeVideoPost(Document& document, VideoPost& node, Description& description, int64_t& flags)
{
	// Cleared first, because a DESCFLAGS_LOADED left over from the caller would skip the
	// registered description below.
	flags = 0;
	if(node.plugin && !node.plugin->getDescription(document, node, description, flags))
		return false;
	if(flags & DESCFLAGS_LOADED)
		return true;
	return loadRegisteredDescription(node.type, description);
}

bool isVideoPostParameterEnabled(Document& document, VideoPost& node, int32_t id)
{
	// Without a plug-in nothing can disable a parameter, so the answer is true; the two functions
	// below follow the same pattern.
	return !node.plugin || node.plugin->getEnabling(document, node, id);
}

bool sendVideoPostMessage(Document& document, VideoPost& node, int32_t id, void* data)
{
	return !node.plugin || node.plugin->message(document, node, id, data);
}

bool videoPostRenderEngineCheck(VideoPost& node, int32_t page)
{
	return !node.plugin || node.plugin->renderEngineCheck(node, page);
}

namespace
{
int32_t scripted_thread_count = 0;
std::mutex debug_mutex;
std::vector<std::string> debug_lines;
} // namespace

int32_t hostThreadCount()
{
	// Zero or a negative count hands the choice back to the machine.
	if(scripted_thread_count > 0)
		return scripted_thread_count;
	return std::max(1u, std::thread::hardware_concurrency());
}

void setHostThreadCount(int32_t count) { scripted_thread_count = count; }

bool getObjectParameter(const BaseObject& object, int32_t id, Value& value_out)
{
	// A stored value wins over the defaults: a light with brightness 0.5 in its container gives
	// 0.5, one without an entry gives 1.0. When neither exists, value_out is not written.
	if(const Value* v = object.data.find(id))
	{
		value_out = *v;
		return true;
	}
	if(object.type == OBJECT_LIGHT && id == LIGHT_COLOR)
	{
		value_out = Vector{ 1, 1, 1 };
		return true;
	}
	if(object.type == OBJECT_LIGHT && id == LIGHT_BRIGHTNESS)
	{
		value_out = 1.0;
		return true;
	}
	return false;
}

namespace
{
// The field of the material or object the link names, or null.
template <class T> T* linkedField(Document& document, const Link& link, T Material::*in_material, T BaseObject::*in_object)
{
	// Materials are searched before objects. The result points into the node itself, so writing
	// through it changes the node, and it is valid only as long as the node lives.
	if(Material* m = document.findMaterial(link))
		return &(m->*in_material);
	if(BaseObject* o = findObject(document, link))
		return &(o->*in_object);
	return nullptr;
}
} // namespace

Container* linkedContainer(Document& document, const Link& link) { return linkedField(document, link, &Material::data, &BaseObject::data); }

int64_t* linkedBits(Document& document, const Link& link) { return linkedField(document, link, &Material::bits, &BaseObject::bits); }

void printDebug(const std::string& text)
{
	// Lets several threads print at once, each line being appended whole.
	std::lock_guard<std::mutex> lock(debug_mutex);
	debug_lines.push_back(text);
}

std::vector<std::string>& debugOutput() { return debug_lines; }

} // namespace fakehost
