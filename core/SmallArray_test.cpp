/*
 * Builds arrays of 12-byte elements below, at and above the inline limit, and checks where the
 * elements live, the capacity reported, and that indexing and data() reach the same storage.
 */
#include "core/SmallArray.h"

#include <gtest/gtest.h>
#include <cstdint>

namespace
{
struct Colour { float r, g, b; };
}

TEST(SmallArray, InlineUpToThirtyTwoElementsThenExactHeapBlock)
{
	struct Case { size_t n; bool inline_storage; size_t capacity; };
	const Case cases[] = {
		{ 0, true, 32 },
		{ 1, true, 32 },
		{ 32, true, 32 },
		{ 33, false, 33 },
		{ 1000, false, 1000 },
	};
	for(const Case& c : cases)
	{
		SmallArray<Colour, 32> a(c.n, Colour{ 1.0f, 2.0f, 3.0f });
		EXPECT_EQ(a.size(), c.n);
		EXPECT_EQ(a.usesInlineStorage(), c.inline_storage) << c.n;
		EXPECT_EQ(a.capacity(), c.capacity) << c.n;
		if(!c.inline_storage)
		{
			// Heap blocks must start on a 16-byte boundary, although Colour itself needs only 4.
			EXPECT_EQ((uintptr_t)a.data() % 16, 0u);
		}
		for(size_t i = 0; i < c.n; ++i)
			ASSERT_EQ(a[i].b, 3.0f);
		if(c.n > 0)
		{
			a[c.n - 1].r = 9.0f;
			EXPECT_EQ(a.data()[c.n - 1].r, 9.0f);
		}
	}
}
