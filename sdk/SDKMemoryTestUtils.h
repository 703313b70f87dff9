#pragma once

// Test helper: allocation hooks that record every block they hand out and take back.

#include "sdk/SDKMemory.h"
#include "core/AlignedAlloc.h"

#include <cstdlib>
#include <map>

namespace SDKMemoryTestUtils
{

// The blocks that passed through each pair of hooks. live maps each block not yet freed to its
// size; a free of a block the hook did not hand out counts as a stray free.
struct HookRecord
{
	std::map<void*, uint64_t> live;
	int allocs = 0;
	int frees = 0;
	int stray_frees = 0;
	uint64_t last_size = 0;
	uint64_t last_alignment = 0;
};

inline HookRecord plain;
inline HookRecord aligned;

inline void* recordAlloc(HookRecord& r, void* p, uint64_t size)
{
	r.live[p] = size;
	r.allocs++;
	r.last_size = size;
	return p;
}
inline void recordFree(HookRecord& r, void* p)
{
	r.frees++;
	if(r.live.erase(p) == 0)
		r.stray_frees++;
}

inline void* countingAlloc(uint64_t size) { return recordAlloc(plain, std::malloc(size != 0 ? size : 1), size); }
inline void countingFree(void* p) { recordFree(plain, p); std::free(p); }
inline void* countingAlignedAlloc(uint64_t size, uint64_t alignment)
{
	aligned.last_alignment = alignment;
	return recordAlloc(aligned, alignedMalloc(size, alignment), size);
}
inline void countingAlignedFree(void* p) { recordFree(aligned, p); alignedFree(p); }

inline Veltra::MemAllocFunctions countingHooks()
{
	return Veltra::MemAllocFunctions{ countingAlloc, countingAlignedAlloc, countingFree, countingAlignedFree };
}

inline void resetRecords()
{
	plain = HookRecord();
	aligned = HookRecord();
}

// Installs the counting hooks in this module for the scope's lifetime, then the built-in routines again.
class ScopedCountingHooks
{
public:
	ScopedCountingHooks() { resetRecords(); Veltra::installMemAllocFunctions(countingHooks()); }
	~ScopedCountingHooks() { Veltra::installMemAllocFunctions(Veltra::MemAllocFunctions{ nullptr, nullptr, nullptr, nullptr }); }
	ScopedCountingHooks(const ScopedCountingHooks&) = delete;
	ScopedCountingHooks& operator=(const ScopedCountingHooks&) = delete;
};

} // namespace SDKMemoryTestUtils
