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

inline void* countingAlloc(uint64_t size)
{
	void* p = std::malloc(size != 0 ? size : 1);
	plain.live[p] = size;
	plain.allocs++;
	plain.last_size = size;
	return p;
}
inline void countingFree(void* p)
{
	plain.frees++;
	if(plain.live.erase(p) == 0)
		plain.stray_frees++;
	std::free(p);
}
inline void* countingAlignedAlloc(uint64_t size, uint64_t alignment)
{
	void* p = alignedMalloc(size, alignment);
	aligned.live[p] = size;
	aligned.allocs++;
	aligned.last_size = size;
	aligned.last_alignment = alignment;
	return p;
}
inline void countingAlignedFree(void* p)
{
	aligned.frees++;
	if(aligned.live.erase(p) == 0)
		aligned.stray_frees++;
	alignedFree(p);
}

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
