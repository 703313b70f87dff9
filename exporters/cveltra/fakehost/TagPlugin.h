#pragma once

// Tag plug-ins in the stand-in host: the interface a tag plug-in implements, and the host's
// side of it (making a plug-in tag on an object, its description, setting its parameters,
// asking what is enabled, freeing it).

#include "exporters/cveltra/fakehost/Host.h"

#include <cstdint>

namespace fakehost
{

// Description settings the tags use besides those of Host.h: the hide switch (1: hidden).
constexpr int32_t DESC_HIDE = 15;
// The parent group of a tag's parameters that a plug-in adds itself.
constexpr int32_t DESC_PARENT_TAG_PROPERTIES = 803;

// What a tag plug-in implements, in the order of the host interface's slots. Every slot has the
// host's default behaviour.
class TagData
{
public:
	virtual ~TagData() = default;
	// A new tag: true to keep it.
	virtual bool init(Tag& tag);
	// The tag is freed (taken off its object or its object goes).
	virtual void free(Tag& tag);
	// The tag's description; flags gets DESCFLAGS_LOADED when the plug-in gave one.
	virtual bool getDescription(Tag& tag, Description& description, int64_t& flags);
	// Before the host stores a parameter's new value.
	virtual bool setParameter(Tag& tag, int32_t id, const Value& value, int64_t& flags);
	virtual bool getEnabling(Tag& tag, int32_t id);
	// A parameter read through the host: set flags' DESCFLAGS_LOADED when the plug-in gave the
	// value (TagMessages.h).
	virtual bool getParameter(Tag& tag, int32_t id, Value& value, int64_t& flags);
	// A message to the tag (TagMessages.h); the default answers true.
	virtual bool message(Tag& tag, int32_t id, void* data);
};

// A new tag of a registered tag plug-in on the object, allocated and initialised; null when no
// such plug-in is registered or its initialisation refuses.
Tag* addPluginTag(BaseObject& object, int32_t type);
// Frees the tag (its plug-in's free first) and takes it off its object.
void removeTag(BaseObject& object, Tag* tag);
// The host's parameter set from its interface: the plug-in is told, then the host stores the
// value. False when the plug-in refuses.
bool setTagParameter(Tag& tag, int32_t id, const Value& value);
// The description the host shows for the tag: the plug-in's, else the one registered for it.
bool describeTag(Tag& tag, Description& description);
bool isTagParameterEnabled(Tag& tag, int32_t id);
// Loads the description resource registered under the plug-in id; false when there is none.
bool loadRegisteredDescription(int32_t plugin_id, Description& description);

} // namespace fakehost
