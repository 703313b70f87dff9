#pragma once

// What the plug-in's objects share: their registration with the host and their description.

#include "exporters/cveltra/fakehost/ObjectPlugins.h"

#include <cstdint>

// Registers an object plug-in named by the string table's entry name_id (disk level 0). A
// missing name registers nothing and counts as success; else the host's answer.
bool registerObjectPlugin(int32_t id, int32_t name_id, int64_t info, const char* description, const char* icon, fakehost::ObjectData* (*alloc)());

// The description resource registered for the object's type, marked loaded; false when it
// cannot be loaded.
bool loadObjectDescription(const fakehost::BaseObject& object, fakehost::Description& description, int64_t& flags);
