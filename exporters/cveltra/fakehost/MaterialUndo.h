#pragma once

// Undo entries that record a material's settings as they stand, so that undoing the step gives
// the material back its container and shader links.

#include "exporters/cveltra/fakehost/HostUndo.h"

namespace fakehost
{

// The host's undo type of a node whose settings are about to change.
constexpr int32_t UNDOTYPE_CHANGE_MATERIAL = 40;

// Records the material's container and shader links in the open step as an entry of type 40;
// undoing the step restores both. False when no step is open or there is no material.
bool addMaterialChangeUndo(Document& document, Material* material);

} // namespace fakehost
