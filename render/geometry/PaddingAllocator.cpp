#include "render/geometry/PaddingAllocator.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/mman.h>

void* PaddingAllocator::alloc(size_t size, size_t alignment)
{
	const bool large = size >= HUGE_PAGE_MIN_BYTES;
	const size_t a = large ? std::max(alignment, HUGE_PAGE_BYTES) : std::max(alignment, sizeof(void*));
	if(size > SIZE_MAX - 16)
		throw std::bad_alloc();
	void* p = nullptr;
	if(posix_memalign(&p, a, size + 16) != 0)
		throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
	// Only advice: where it is refused the block keeps small pages.
	if(large)
		madvise(p, size + 16, MADV_HUGEPAGE);
#endif
	std::memset(static_cast<unsigned char*>(p) + size, 0, 16);
	return p;
}


void PaddingAllocator::free(void* ptr)
{
	std::free(ptr);
}
