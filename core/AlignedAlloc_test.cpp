/*
 * Checks the address alignedMalloc() returns, the distance stored in front of it, and sizes too
 * large to serve.
 */
#include "core/AlignedAlloc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>

TEST(AlignedAlloc, AddressIsAlignedAndStoredDistanceIsInRange)
{
	struct Case { size_t asked; size_t effective; };
	// Requests below 5 are raised to an alignment of 4.
	const Case cases[] = {
		{ 0, 4 }, { 1, 4 }, { 2, 4 }, { 3, 4 }, { 4, 4 },
		{ 8, 8 }, { 16, 16 }, { 64, 64 }, { 4096, 4096 },
	};
	for(const Case& c : cases)
		for(size_t size : { (size_t)0, (size_t)1, (size_t)13, (size_t)1000 })
		{
			unsigned char* p = (unsigned char*)alignedMalloc(size, c.asked);
			ASSERT_NE(p, nullptr);
			EXPECT_EQ((uintptr_t)p % c.effective, 0u) << "alignment " << c.asked << ", size " << size;

			uint32_t distance;
			std::memcpy(&distance, p - 4, 4);
			// The result is the first multiple strictly above malloc's address, so the distance is
			// never 0 and leaves room for its own 4 bytes.
			EXPECT_GE(distance, 4u);
			EXPECT_LE(distance, std::max<size_t>(c.effective, 4));

			if(size > 0)
				std::memset(p, 0xAB, size); // the whole block is writable (checked by sanitizers)
			alignedFree(p);
		}
}

TEST(AlignedAlloc, FreeOfNullDoesNothing)
{
	alignedFree(nullptr);
}

TEST(AlignedAlloc, ImpossibleSizesThrowInsteadOfWrapping)
{
	// Adding 16 would wrap these two sizes to 15 and 7.
	EXPECT_THROW(alignedMalloc(SIZE_MAX, 16), std::bad_alloc);
	EXPECT_THROW(alignedMalloc(SIZE_MAX - 8, 16), std::bad_alloc);
}
