#pragma once

#include "core/ThreadSafeRefCounted.h"
#include <cstddef>

namespace brusk
{

// Source of raw storage for containers whose owner wants to control where the memory
// comes from (render buffers, meshes, memory handed across the SDK boundary).
class Allocator : public ThreadSafeRefCounted
{
public:
	virtual ~Allocator() {}

	// Returns size bytes starting on a multiple of alignment (a power of two).
	// Throws std::bad_alloc when memory runs out.
	virtual void* alloc(size_t size, size_t alignment) = 0;

	// Releases a block from alloc; null does nothing.
	virtual void free(void* ptr) = 0;
};

} // namespace brusk
