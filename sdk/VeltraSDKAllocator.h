#pragma once

#include "sdk/SDKMemory.h"
#include "core/Allocator.h"

namespace Veltra
{

// Allocator of image memory handed across the SDK boundary (the pixels of UInt8Buffer): the
// host's aligned hooks when the SDK library has them, else blocks aligned to at least 4 bytes
// from malloc with the distance back to the block's start stored in the 4 bytes below.
class VeltraSDKAllocator : public brusk::Allocator
{
public:
	// Throws std::bad_alloc ("bad allocation") when the memory cannot be had.
	virtual void* alloc(size_t size, size_t alignment) override;
	// Null does nothing.
	virtual void free(void* ptr) override;
};

} // namespace Veltra
