#pragma once

#include "core/Allocator.h"

#include <cstddef>

// Allocator whose blocks are followed by 16 readable zero bytes, so that the last element of
// an array can be read with a 16-byte vector load (a mesh vertex's 12-byte normal).
class PaddingAllocator : public brusk::Allocator
{
public:
	void* alloc(size_t size, size_t alignment) override;
	void free(void* ptr) override;
};
