#include "render/geometry/PaddingAllocator.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

void* PaddingAllocator::alloc(size_t size, size_t alignment)
{
	const size_t a = alignment <= 4 ? 4 : alignment;
	if(size > (size_t)-1 - a - 16)
		throw std::bad_alloc();
	unsigned char* raw = static_cast<unsigned char*>(std::malloc(size + a + 16));
	if(!raw)
		throw std::bad_alloc();
	// The first a-aligned address above the raw block, which leaves room for the offset.
	const uintptr_t aligned = ((uintptr_t)raw + a) & ~(uintptr_t)(a - 1);
	unsigned char* p = reinterpret_cast<unsigned char*>(aligned);
	const uint32_t offset = (uint32_t)(p - raw);
	std::memcpy(p - 4, &offset, 4);
	std::memset(p + size, 0, 16);
	return p;
}


void PaddingAllocator::free(void* ptr)
{
	if(!ptr)
		return;
	unsigned char* p = static_cast<unsigned char*>(ptr);
	uint32_t offset;
	std::memcpy(&offset, p - 4, 4);
	std::free(p - offset);
}
