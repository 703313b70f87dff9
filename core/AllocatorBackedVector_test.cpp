/*
 * Checks how AllocatorBackedVector grows, aligns, copies and releases its storage, by comparing
 * capacities and block addresses and by recording the requests that reach an allocator.
 */
#include "core/AllocatorBackedVector.h"

#include <gtest/gtest.h>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{
// Notes each request and counts the blocks not yet freed, so a leak leaves live above 0.
class RecordingAllocator : public brusk::Allocator
{
public:
	void* alloc(size_t size, size_t alignment) override
	{
		// std::aligned_alloc expects a multiple of the alignment, so the size is rounded up, and
		// one more unit keeps it above 0: 10 bytes at 32 become 64.
		void* p = std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment + alignment);
		if(!p)
			throw std::bad_alloc();
		sizes.push_back(size);
		alignments.push_back(alignment);
		++live;
		return p;
	}
	void free(void* p) override
	{
		if(p)
			--live;
		std::free(p);
	}
	std::vector<size_t> sizes, alignments;
	int live = 0;
};
}

TEST(AllocatorBackedVector, HeapStorageIsAlignedAndGrowsGeometrically)
{
	AllocatorBackedVector<float, 16> v;
	EXPECT_EQ(v.data(), nullptr);
	v.resize(3);
	EXPECT_EQ(v.capacity(), 3u);
	EXPECT_EQ((uintptr_t)v.data() % 16, 0u);
	for(size_t i = 0; i < 3; ++i)
		v[i] = (float)i;
	v.resize(4); // max(2 * 3, 4)
	EXPECT_EQ(v.capacity(), 6u);
	EXPECT_EQ(v[2], 2.0f) << "resize keeps the old elements";
	v.resize(1);
	EXPECT_EQ(v.capacity(), 6u) << "shrinking never reallocates";
	// 100 exceeds twice the old capacity of 6, so it is taken as it is.
	v.resizeNoCopy(100);
	EXPECT_EQ(v.capacity(), 100u);

	AllocatorBackedVector<double, 64> w(5);
	EXPECT_EQ((uintptr_t)w.data() % 64, 0u);

	// push_back on an empty vector reserves 1, 2, 4, 8.
	AllocatorBackedVector<int> p;
	std::vector<size_t> capacities;
	for(int i = 0; i < 8; ++i)
	{
		p.push_back(i);
		capacities.push_back(p.capacity());
	}
	EXPECT_EQ(capacities, (std::vector<size_t>{ 1, 2, 4, 4, 8, 8, 8, 8 }));
	EXPECT_EQ(p[7], 7);
}

TEST(AllocatorBackedVector, UsesTheOwnersAllocatorWithItsAlignment)
{
	Reference<RecordingAllocator> a = new RecordingAllocator();
	{
		AllocatorBackedVector<uint8_t, 32> v;
		v.setAllocator(a);
		v.resize(10);
		v.resize(30);
		// 30 is more than 2 x 10, so exactly 30 bytes are requested; the first block is then
		// freed, which leaves one live.
		EXPECT_EQ(a->sizes, (std::vector<size_t>{ 10, 30 }));
		EXPECT_EQ(a->alignments, (std::vector<size_t>{ 32, 32 }));
		EXPECT_EQ(a->live, 1);

		AllocatorBackedVector<uint8_t, 32> copy(v);
		EXPECT_TRUE(copy.getAllocator().isNull()) << "a copy takes its storage from the heap";
	}
	EXPECT_EQ(a->live, 0);
	// The vector has dropped its reference, so only a still holds the allocator.
	EXPECT_EQ(a->getRefCount(), 1);
}

TEST(AllocatorBackedVector, CopyAssignmentReusesLargeEnoughStorage)
{
	AllocatorBackedVector<int> big(50), small(3);
	for(int i = 0; i < 3; ++i)
		small[i] = 10 + i;
	// A capacity of 50 holds 3 elements, so the assignment must keep this address.
	int* block = big.data();
	big = small;
	EXPECT_EQ(big.data(), block);
	EXPECT_EQ(big.size(), 3u);
	EXPECT_EQ(big[2], 12);

	small = big;
	EXPECT_EQ(small[1], 11);
}
