#include "render/geometry/Sort.h"

#include "core/PCG32.h"
#include "core/TaskManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{

// Independent statement of the order: sign-set NaNs, then numbers ascending with -0 before
// +0, then other NaNs.
int orderClass(float f)
{
	if(std::isnan(f))
		return std::signbit(f) ? 0 : 2;
	return 1;
}

bool keyLess(float a, float b)
{
	const int ca = orderClass(a), cb = orderClass(b);
	if(ca != cb)
		return ca < cb;
	if(ca != 1)
		return false; // NaNs of one sign: equal (the tests use one payload per sign)
	if(a == b)
		return std::signbit(a) && !std::signbit(b); // -0 before +0
	return a < b;
}

std::vector<CenterItem> makeKeys(size_t n, uint64_t seed)
{
	const float specials[] = {0.0f, -0.0f, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
		std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::denorm_min(),
		-std::numeric_limits<float>::denorm_min(), 1.0e-40f, -3.0e-39f, 1.0f, -1.0f, std::numeric_limits<float>::max(),
		-std::numeric_limits<float>::max()};
	const size_t num_specials = sizeof(specials) / sizeof(specials[0]);

	PCG32 rng(seed);
	std::vector<CenterItem> items(n);
	for(size_t i = 0; i < n; ++i)
	{
		items[i].index = (uint32_t)i;
		const uint32_t r = rng.nextUInt() % 4;
		if(r == 0)
			items[i].key = specials[rng.nextUInt() % num_specials];
		else if(r == 1)
			items[i].key = (float)(int)(rng.nextUInt() % 16) - 8.0f; // many duplicates
		else
		{
			// Any bit pattern: every exponent, both signs, NaNs with other payloads excluded.
			float f;
			do
			{
				const uint32_t bits = rng.nextUInt();
				std::memcpy(&f, &bits, 4);
			} while(std::isnan(f));
			items[i].key = f;
		}
	}
	return items;
}

} // namespace


// The three passes against a stable comparison sort, on a pool and on the waiting thread.
TEST(SortTest, RadixSortMatchesStableSortIncludingSpecialKeys)
{
	Veltra::TaskManager pool(3);
	Veltra::TaskManager inline_manager(0);
	for(Veltra::TaskManager* tm : {&pool, &inline_manager})
		for(size_t n : {size_t(0), size_t(1), size_t(7), size_t(31), size_t(32), size_t(33), size_t(100), size_t(50001)})
		{
			SCOPED_TRACE(n);
			std::vector<CenterItem> items = makeKeys(n, 1234 + n);
			std::vector<CenterItem> expected = items;
			std::stable_sort(expected.begin(), expected.end(), [](const CenterItem& a, const CenterItem& b) { return keyLess(a.key, b.key); });

			std::vector<CenterItem> scratch(n);
			Sort::radixSortCenterItems(*tm, items.data(), scratch.data(), n);

			for(size_t i = 0; i < n; ++i)
			{
				ASSERT_EQ(items[i].index, expected[i].index) << "position " << i;
				uint32_t a, b;
				std::memcpy(&a, &items[i].key, 4);
				std::memcpy(&b, &expected[i].key, 4);
				ASSERT_EQ(a, b);
			}
		}
}


// One pass orders by its digit only, keeps input order within a digit, and leaves the output
// untouched for n = 0.
TEST(SortTest, OnePassIsStableByDigit)
{
	Veltra::TaskManager tm(2);
	std::vector<CenterItem> items = makeKeys(5000, 99);
	std::vector<CenterItem> out(items.size());
	Sort::nWayPartition(tm, items.data(), out.data(), items.size(), Sort::Bits1());
	for(size_t i = 1; i < out.size(); ++i)
	{
		const uint32_t d0 = (Sort::sortableKey(out[i - 1].key) >> 11) & 0x7FF, d1 = (Sort::sortableKey(out[i].key) >> 11) & 0x7FF;
		ASSERT_LE(d0, d1);
		if(d0 == d1)
		{
			ASSERT_LT(out[i - 1].index, out[i].index);
		}
	}

	CenterItem sentinel{77, 1.5f};
	Sort::nWayPartition(tm, items.data(), &sentinel, 0, Sort::Bits2());
	EXPECT_EQ(sentinel.index, 77u);
	EXPECT_EQ(sentinel.key, 1.5f);
}
