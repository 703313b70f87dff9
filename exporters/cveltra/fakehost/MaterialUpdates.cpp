/*
 * Keeps update requests in one process-wide list behind one mutex, so several threads may add to
 * it; repeated requests are all kept.
 */
#include "exporters/cveltra/fakehost/MaterialUpdates.h"

#include <mutex>

namespace fakehost
{

namespace
{

std::mutex& requestLock()
{
	static std::mutex m;
	return m;
}

std::vector<MaterialUpdateRequest>& requests()
{
	static std::vector<MaterialUpdateRequest> list;
	return list;
}

} // namespace

void requestMaterialUpdate(const Material& material, bool preview, bool viewport)
{
	std::lock_guard<std::mutex> lock(requestLock());
	requests().push_back({ &material, preview, viewport });
}

std::vector<MaterialUpdateRequest> materialUpdateRequests()
{
	std::lock_guard<std::mutex> lock(requestLock());
	// Copied while the lock is held, so the caller's list is unaffected by later requests.
	return requests();
}

void clearMaterialUpdateRequests()
{
	std::lock_guard<std::mutex> lock(requestLock());
	requests().clear();
}

} // namespace fakehost
