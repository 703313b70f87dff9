/*
 * Routes SDK allocations to a host's hooks, or to built-in routines where an entry is null. A hook
 * returning null becomes std::bad_alloc. Frees consult the current hooks, so these must still
 * match the ones that allocated the block.
 */
#include "sdk/SDKMemory.h"

#include "core/AlignedAlloc.h"

#include <cstdlib>
#include <new>

namespace Veltra
{

// Null at load; a module that never installs hooks (every program) uses the C heap.
static MemAllocFunctions hooks = { nullptr, nullptr, nullptr, nullptr };

static size_t allocation_limit = 0;

void setSDKAllocationLimit(size_t limit)
{
	allocation_limit = limit;
}

void installMemAllocFunctions(const MemAllocFunctions& functions)
{
	hooks = functions;
}

void* sdkMalloc(size_t size)
{
	if(allocation_limit != 0 && size > allocation_limit)
		throw std::bad_alloc();
	// malloc(0) may return null, which would pass for exhausted memory below; a hook gets 0
	// unchanged.
	void* p = hooks.allocFunc ? hooks.allocFunc(size) : std::malloc(size != 0 ? size : 1);
	if(!p)
		throw std::bad_alloc();
	return p;
}

void sdkFree(void* ptr)
{
	if(!ptr)
		return;
	if(hooks.freeFunc)
		hooks.freeFunc(ptr);
	else
		std::free(ptr);
}

void* sdkAlignedMalloc(size_t size, size_t alignment)
{
	if(allocation_limit != 0 && size > allocation_limit)
		throw std::bad_alloc();
	if(hooks.alignedAllocFunc)
	{
		void* p = hooks.alignedAllocFunc(size, alignment);
		if(!p)
			throw std::bad_alloc();
		return p;
	}
	return alignedMalloc(size, alignment);
}

void sdkAlignedFree(void* ptr)
{
	// Unlike in sdkFree, null also reaches the hook.
	if(hooks.alignedFreeFunc)
		hooks.alignedFreeFunc(ptr);
	else
		alignedFree(ptr);
}

} // namespace Veltra
