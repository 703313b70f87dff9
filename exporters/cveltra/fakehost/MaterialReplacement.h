#pragma once

// The host's replacement of one material by another, as the material collection message
// (RenderData.h, MSG_COLLECT_MATERIALS) carries it; material update requests are in
// DialogGadgets.h (updateMaterial).

#include "exporters/cveltra/fakehost/Host.h"

namespace fakehost
{

struct MaterialReplacement
{
	Material* oldMaterial = nullptr;
	Material* newMaterial = nullptr;
};

} // namespace fakehost
