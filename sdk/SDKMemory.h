#pragma once

#include <cstddef>
#include <cstdint>

namespace Veltra
{

// The allocator a host hands to the SDK library, so that every block that may cross the
// module boundary comes from, and goes back to, the host's heap. Entries in this order.
struct MemAllocFunctions
{
	void* (*allocFunc)(uint64_t size);
	void* (*alignedAllocFunc)(uint64_t size, uint64_t alignment);
	void (*freeFunc)(void* ptr);
	void (*alignedFreeFunc)(void* ptr);
};

// Copies the four entries into this module's hooks (no lock: called once, before other threads
// use the module). A null entry makes just that operation use the built-in routine, so the
// entries are installed as pairs. Only the SDK library's export calls this; the programs keep
// the built-in routines.
void installMemAllocFunctions(const MemAllocFunctions& functions);

// For tests: a block of more than limit bytes is refused by sdkMalloc and sdkAlignedMalloc as
// if memory had run out (0, the start value: no limit). Set while no other thread allocates.
void setSDKAllocationLimit(size_t limit);

// Storage of SDK strings, vectors and objects handed to a host: the allocFunc hook when
// installed, else malloc. Throws std::bad_alloc rather than returning null.
void* sdkMalloc(size_t size);
// Releases a block from sdkMalloc: the freeFunc hook when installed, else free. Null is ignored.
void sdkFree(void* ptr);

// Aligned storage of VeltraSDKAllocator: the alignedAllocFunc hook when installed, else
// alignedMalloc (alignment raised to at least 4). Throws std::bad_alloc when memory runs out.
void* sdkAlignedMalloc(size_t size, size_t alignment);
// The alignedFreeFunc hook when installed, else alignedFree. Null is ignored by the built-in routine.
void sdkAlignedFree(void* ptr);

// Class-level allocation through sdkMalloc/sdkFree, for SDK objects that a host may release:
// whichever module drops the last reference, the block goes back to the heap it came from.
struct SDKHeapAllocated
{
	static void* operator new(size_t size) { return sdkMalloc(size); }
	static void operator delete(void* ptr) noexcept { sdkFree(ptr); }
};

} // namespace Veltra
