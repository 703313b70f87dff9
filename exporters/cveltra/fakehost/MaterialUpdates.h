#pragma once

// The host's material update requests: a material asks the host to render its preview and its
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

void requestMaterialUpdate(const Material& material, bool preview, bool viewport);
std::vector<MaterialUpdateRequest> materialUpdateRequests();
void clearMaterialUpdateRequests();

} // namespace fakehost
