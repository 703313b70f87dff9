#pragma once

// What the plug-in's tags share: their registration with the host, and small description and
// container edits.

#include "exporters/cveltra/fakehost/TagPlugin.h"

#include <cstdint>

// Registers a tag plug-in named by the string table's entry name_id (info flags 1, disk level 0).
// A missing name registers nothing and counts as success; else the host's answer.
bool registerTagPlugin(int32_t id, int32_t name_id, const char* description, const char* icon, fakehost::TagData* (*alloc)());

// The registration function of the plug-in's tag of that id (camera, exit-portal, compositing,
// subdivision and light tags); null for others.
typedef bool (*TagRegistrationFunction)();
TagRegistrationFunction tagRegistrationFunction(int32_t id);

// A tag's description as its resource registered under the tag's id has it, marked loaded;
// false when it cannot be loaded.
bool loadTagDescription(int32_t id, fakehost::Description& description, int64_t& flags);

// Sets the hide switch of the description's element, when it has one.
void setDescriptionHidden(fakehost::Description& description, int32_t id, bool hidden);
// Removes every entry of that id from the container.
void removeContainerEntry(fakehost::Container& container, int32_t id);

// The menu separator: a command plug-in that does nothing.
constexpr int32_t MENU_SEPARATOR_ID = 1022283;
bool registerMenuSeparator();
