#pragma once

#include <cstddef>

// Blocks whose start is a multiple of a power-of-two alignment (at least 4). The distance
// back to the start of the underlying malloc block is kept as a 32-bit value in the 4 bytes
// just before the returned address, so alignedFree needs only the pointer.
// Throws std::bad_alloc when memory runs out.
void* alignedMalloc(size_t size, size_t alignment);

// Frees a block from alignedMalloc; null does nothing.
void alignedFree(void* p);
