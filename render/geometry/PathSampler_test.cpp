#include "render/geometry/PathSampler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

// Counts heap allocations (operator new and the aligned vectors both end in malloc) so that
// the draws can be shown to make none. glibc's own entry point does the work.
static std::atomic<long> num_allocations(0);

extern "C" void* __libc_malloc(size_t size);

extern "C" void* malloc(size_t size)
{
	++num_allocations;
	return __libc_malloc(size);
}


TEST(LazySampleVector, GrowsOnDemandAndRemembersTheLargestIndex)
{
	PCG32 rng(11), ref(11);
	LazySampleVector lazy;
	const float v5 = lazy.get(5, rng);
	ASSERT_EQ(lazy.values.size(), 6u);
	for(int i = 0; i < 6; ++i)
		EXPECT_EQ(lazy.values[i], ref.unitRandom());
	EXPECT_EQ(v5, lazy.values[5]);
	EXPECT_EQ(lazy.maxIndexUsed, 5u);

	// An index already there draws nothing and leaves the largest index alone.
	const uint64_t state = rng.state;
	EXPECT_EQ(lazy.get(2, rng), lazy.values[2]);
	EXPECT_EQ(rng.state, state);
	EXPECT_EQ(lazy.maxIndexUsed, 5u);

	EXPECT_EQ(lazy.get(7, rng), lazy.values[7]);
	EXPECT_EQ(lazy.values[6], ref.unitRandom());
	EXPECT_EQ(lazy.values[7], ref.unitRandom());
	EXPECT_EQ(lazy.maxIndexUsed, 7u);
}

TEST(PathSampler, PrecomputedValuesThenGeneratorValuesWhereThePointEnds)
{
	std::vector<float> pre(32);
	for(int i = 0; i < 32; ++i)
		pre[i] = (float)i / 32;
	PCG32 rng(3), ref(3);

	PathSampler s(pre.data(), 32, &rng, 31, 1);
	const Vec2f a = s.next2D();
	EXPECT_EQ(a.x, pre[31]);
	EXPECT_EQ(a.y, ref.unitRandom());
	EXPECT_EQ(rng.state, ref.state); // one step only
	EXPECT_EQ(s.index, 33u);

	s.index = 32;
	const Vec2f b = s.next2D();
	EXPECT_EQ(b.x, ref.unitRandom());
	EXPECT_EQ(b.y, ref.unitRandom());
	EXPECT_EQ(rng.state, ref.state);
}

TEST(PathSampler, EveryDimensionServedOnceInOrder)
{
	// Any mix of one- and two-number draws: dimension d (start + k * stride) gets pre[d]
	// while d < pre_count, and each later dimension the next generator value, none skipped
	// and none used twice.
	const uint32_t pattern[] = { 1, 2, 2, 1, 1, 2, 1, 2, 2, 2, 1, 1 };
	for(uint32_t pre_count : { 0u, 1u, 4u, 5u, 9u, 64u })
		for(uint32_t stride : { 1u, 2u, 3u })
			for(uint32_t start : { 0u, 1u })
			{
				std::vector<float> pre(pre_count + 1); // never null: a null point means lazy mode
				for(uint32_t i = 0; i < pre_count; ++i)
					pre[i] = 0.5f + (float)i / 1024; // not a generator value
				PCG32 rng(pre_count * 100 + stride * 10 + start), ref = rng;
				PathSampler s(pre.data(), pre_count, &rng, start, stride);

				std::vector<float> got;
				for(uint32_t n : pattern)
				{
					if(n == 1)
						got.push_back(s.next1D());
					else
					{
						const Vec2f v = s.next2D();
						got.push_back(v.x);
						got.push_back(v.y);
					}
				}
				for(size_t k = 0; k < got.size(); ++k)
				{
					const uint32_t d = start + (uint32_t)k * stride;
					const float expected = d < pre_count ? pre[d] : ref.unitRandom();
					ASSERT_EQ(got[k], expected) << "pre " << pre_count << " stride " << stride << " start " << start << " k " << k;
				}
				EXPECT_EQ(s.index, start + (uint32_t)got.size() * stride);
				EXPECT_EQ(rng.state, ref.state); // no generator value drawn and dropped
			}
}

TEST(PathSampler, LazyVectorServesAndReplaysEveryDimension)
{
	PCG32 rng(5), ref(5);
	LazySampleVector lazy;
	for(uint32_t stride : { 1u, 2u })
	{
		PathSampler s(&lazy, &rng, 0, stride);
		const float a = s.next1D();
		const Vec2f b = s.next2D();
		EXPECT_EQ(a, lazy.values[0]);
		EXPECT_EQ(b.x, lazy.values[stride]);
		EXPECT_EQ(b.y, lazy.values[2 * stride]);
		EXPECT_EQ(lazy.maxIndexUsed, 2 * stride);
	}
	// The vector was filled in dimension order from the generator.
	ASSERT_EQ(lazy.values.size(), 5u);
	for(size_t i = 0; i < lazy.values.size(); ++i)
		EXPECT_EQ(lazy.values[i], ref.unitRandom());

	// A mutated value is what a replay sees.
	lazy.values[1] = 0.25f;
	PathSampler replay(&lazy, &rng, 0, 1);
	replay.next1D();
	EXPECT_EQ(replay.next1D(), 0.25f);
}

TEST(PathSampler, DrawsAllocateNothing)
{
	std::vector<float> pre(32, 0.5f);
	PCG32 rng(1);
	LazySampleVector lazy;
	lazy.get(63, rng); // grown once, up front

	const long before = num_allocations.load();
	float sum = 0;
	for(int path = 0; path < 1000; ++path)
	{
		PathSampler s(pre.data(), 32, &rng);
		PathSampler l(&lazy, &rng);
		for(int i = 0; i < 20; ++i)
		{
			const Vec2f v = s.next2D();
			const Vec2f w = l.next2D();
			sum += s.next1D() + v.x + v.y + w.x + w.y + l.next1D();
		}
	}
	const long after = num_allocations.load();
	EXPECT_EQ(after, before);
	EXPECT_GT(sum, 0.0f);

	// The counter does see the lazy vector grow.
	lazy.get(1000, rng);
	EXPECT_GT(num_allocations.load(), after);
}
