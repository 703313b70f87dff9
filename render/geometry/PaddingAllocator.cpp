/*
 * Takes small blocks from the C heap and large ones from aligned anonymous mappings. The map of
 * large blocks alone tells the two kinds apart, so free searches it first and passes other
 * pointers to the heap. The mutex guards that map, but the destructor does not lock it: no other
 * thread may still be using the allocator then.
 */
#include "render/geometry/PaddingAllocator.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/mman.h>

PaddingAllocator::~PaddingAllocator()
{
	for(const auto& block : mapped)
		munmap(block.first, block.second);
}


void* PaddingAllocator::alloc(size_t size, size_t alignment)
{
	if(size > SIZE_MAX - 2 * HUGE_PAGE_BYTES)
		throw std::bad_alloc();
	if(size >= HUGE_PAGE_MIN_BYTES && alignment <= HUGE_PAGE_BYTES)
	{
		// Whole huge pages from a mapping one huge page longer, trimmed to the boundary. Fresh
		// pages are zero, the 16 bytes after the block too.
		const size_t length = (size + 16 + HUGE_PAGE_BYTES - 1) / HUGE_PAGE_BYTES * HUGE_PAGE_BYTES;
		// For exactly 4 MB the 16 extra bytes raise length to 6 MB, so 8 MB are mapped.
		void* m = mmap(nullptr, length + HUGE_PAGE_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
		if(m == MAP_FAILED)
			throw std::bad_alloc();
		const uintptr_t begin = reinterpret_cast<uintptr_t>(m);
		const uintptr_t start = (begin + HUGE_PAGE_BYTES - 1) / HUGE_PAGE_BYTES * HUGE_PAGE_BYTES;
		if(start > begin)
			munmap(m, start - begin);
		// A mapping that begins 0.5 MB past a boundary loses 1.5 MB in front and 0.5 MB here.
		if(begin + HUGE_PAGE_BYTES > start)
			munmap(reinterpret_cast<void*>(start + length), begin + HUGE_PAGE_BYTES - start);
		void* p = reinterpret_cast<void*>(start);
#ifdef MADV_HUGEPAGE
		madvise(p, length, MADV_HUGEPAGE); // only advice: where it is refused the block keeps small pages
#endif
		try
		{
			std::lock_guard<std::mutex> lock(mapped_mutex);
			mapped.emplace(p, length);
		}
		catch(...)
		{
			munmap(p, length);
			throw;
		}
		return p;
	}

	void* p = nullptr;
	if(posix_memalign(&p, std::max(alignment, sizeof(void*)), size + 16) != 0)
		throw std::bad_alloc();
	std::memset(static_cast<unsigned char*>(p) + size, 0, 16);
	return p;
}


void PaddingAllocator::free(void* ptr)
{
	if(!ptr)
		return;
	{
		std::lock_guard<std::mutex> lock(mapped_mutex);
		const auto it = mapped.find(ptr);
		if(it != mapped.end())
		{
			// Unmapping and erasing share one lock: another thread may be given this address at
			// once, and its emplace must not meet the old entry.
			munmap(ptr, it->second);
			mapped.erase(it);
			return;
		}
	}
	std::free(ptr);
}
