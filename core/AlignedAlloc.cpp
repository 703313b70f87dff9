#include "core/AlignedAlloc.h"

#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

void* alignedMalloc(size_t size, size_t alignment)
{
	const size_t A = alignment >= 5 ? alignment : 4;
	assert((A & (A - 1)) == 0);

	// size + A must not wrap round to a small block.
	if(size > SIZE_MAX - A)
		throw std::bad_alloc();

	void* original = std::malloc(size + A);
	if(!original)
		throw std::bad_alloc();

	const uintptr_t start = (uintptr_t)original;
	const uintptr_t result = start + A - (start % A); // first multiple of A strictly above start
	const uint32_t distance = (uint32_t)(result - start);
	std::memcpy((void*)(result - sizeof(uint32_t)), &distance, sizeof(uint32_t));
	return (void*)result;
}

void alignedFree(void* p)
{
	if(!p)
		return;
	uint32_t distance;
	std::memcpy(&distance, (const unsigned char*)p - sizeof(uint32_t), sizeof(uint32_t));
	std::free((unsigned char*)p - distance);
}
