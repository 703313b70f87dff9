#pragma once

#include "core/Allocator.h"

#include <cstddef>

// Allocator whose blocks are followed by 16 readable zero bytes, so that the last element of
// an array can be read with a 16-byte vector load (a mesh vertex's 12-byte normal).
// Blocks of HUGE_PAGE_MIN_BYTES and more (a large mesh's arrays) start on a 2 MB boundary and
// are marked for transparent huge pages before anything touches them: the hit records of a
// million-triangle mesh read a few lines at random places in tens of megabytes, and on 4 KB
// pages nearly every one of those reads also missed the TLB. Where the system gives no huge
// pages the blocks are ordinary ones.
class PaddingAllocator : public brusk::Allocator
{
public:
	static const size_t HUGE_PAGE_BYTES = (size_t)2 << 20;
	static const size_t HUGE_PAGE_MIN_BYTES = (size_t)4 << 20;

	void* alloc(size_t size, size_t alignment) override;
	void free(void* ptr) override;
};
