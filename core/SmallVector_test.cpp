#include "core/SmallVector.h"

#include <gtest/gtest.h>
#include <cstdint>
#include <vector>

TEST(SmallVector, KeepsOrderInlineAndOnTheHeapThroughCopiesAndMoves)
{
	for(uint32_t n : { 0u, 1u, 2u, 3u, 17u, 1000u })
	{
		SmallVector<uint32_t, 2> v;
		for(uint32_t i = 0; i < n; ++i)
			v.push_back(i * 7);
		EXPECT_EQ(n <= 2, v.usesInlineStorage()) << n;

		// Inside a growing std::vector the lists are moved; copies are independent.
		std::vector<SmallVector<uint32_t, 2>> lists;
		for(int k = 0; k < 40; ++k)
			lists.push_back(v);
		SmallVector<uint32_t, 2> copy = lists[13];
		SmallVector<uint32_t, 2> moved = std::move(lists[20]);
		EXPECT_TRUE(lists[20].empty());
		const SmallVector<uint32_t, 2>& alias = copy;
		copy = alias; // self-assignment leaves the list alone
		lists[5].push_back(99);
		for(const SmallVector<uint32_t, 2>* w : { &v, &lists[39], &copy, &moved })
		{
			ASSERT_EQ(n, w->size()) << n;
			for(uint32_t i = 0; i < n; ++i)
				EXPECT_EQ(i * 7, (*w)[i]);
		}
		// Pushing an element of the list itself while it grows reads it before the old block goes.
		SmallVector<uint32_t, 2> self;
		self.push_back(5);
		self.push_back(6);
		self.push_back(self[0]);
		ASSERT_EQ(3u, self.size());
		EXPECT_EQ(5u, self[2]);
	}
}
