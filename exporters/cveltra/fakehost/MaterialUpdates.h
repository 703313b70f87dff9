#pragma once

// The host's material replacement, and its material update requests: a material asks the host to render its preview and its
// viewport image again. The stand-in records the requests in order.

#include "exporters/cveltra/fakehost/Host.h"

#include <vector>

namespace fakehost
{

struct MaterialUpdateRequest
{
	const Material* material = nullptr;
	bool preview = false;
	bool viewport = false;
};

// The data of the material collection message (RenderData.h, MSG_COLLECT_MATERIALS) when the
// host replaces one material by another.
struct MaterialReplacement
{
	Material* oldMaterial = nullptr;
	Material* newMaterial = nullptr;
};

void requestMaterialUpdate(const Material& material, bool preview, bool viewport);
std::vector<MaterialUpdateRequest> materialUpdateRequests();
void clearMaterialUpdateRequests();

} // namespace fakehost
