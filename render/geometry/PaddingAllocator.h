#pragma once

#include "core/Allocator.h"

#include <cstddef>
#include <mutex>
#include <unordered_map>

// Allocator whose blocks are followed by 16 readable zero bytes, so that the last element of
// an array can be read with a 16-byte vector load (a mesh vertex's 12-byte normal).
// Blocks of HUGE_PAGE_MIN_BYTES and more (a large mesh's arrays) are mappings of their own,
// start on a 2 MB boundary, span whole huge pages and are marked for transparent huge pages
// before anything touches them: the hit records of a million-triangle mesh read a few lines at
// random places in tens of megabytes, and on 4 KB pages nearly every one of those reads also
// missed the TLB. (A block from the heap may reuse pages that are already there as small
// pages, which the advice does not change.) Where the system gives no huge pages the blocks
// keep small pages.
class PaddingAllocator : public brusk::Allocator
{
public:
	static const size_t HUGE_PAGE_BYTES = (size_t)2 << 20;
	static const size_t HUGE_PAGE_MIN_BYTES = (size_t)4 << 20;

	~PaddingAllocator();

	void* alloc(size_t size, size_t alignment) override;
	void free(void* ptr) override;

private:
	std::mutex mapped_mutex;
	std::unordered_map<void*, size_t> mapped; // the large blocks and their mapped lengths
};
