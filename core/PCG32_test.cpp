#include "core/PCG32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace
{

// The published minimal C implementation, transcribed as written there.
struct RefRng { uint64_t state; uint64_t inc; };

uint32_t refRandom(RefRng* rng)
{
	uint64_t oldstate = rng->state;
	rng->state = oldstate * 6364136223846793005ULL + rng->inc;
	uint32_t xorshifted = (uint32_t)(((oldstate >> 18u) ^ oldstate) >> 27u);
	uint32_t rot = (uint32_t)(oldstate >> 59u);
	return (xorshifted >> rot) | (xorshifted << ((-rot) & 31));
}

void refSeed(RefRng* rng, uint64_t initstate, uint64_t initseq)
{
	rng->state = 0U;
	rng->inc = (initseq << 1u) | 1u;
	refRandom(rng);
	rng->state += initstate;
	refRandom(rng);
}

} // namespace


TEST(PCG32, MatchesThePublishedDemoOutput)
{
	// pcg32-demo seeds with 42 on stream 54.
	PCG32 rng(42, 54);
	const uint32_t expected[] = { 0xa15c02b7, 0x7b47f409, 0xba1d3330, 0x83d2f293, 0xbfa4784b, 0xcbed606e };
	for(uint32_t e : expected)
		EXPECT_EQ(rng.nextUInt(), e);
}

TEST(PCG32, MatchesTheReferenceForManySeedsAndStreams)
{
	const uint64_t seeds[] = { 0, 1, 42, 0xFFFFFFFFFFFFFFFFull, 0x6147d0b53255fcb7ull, 123456789 };
	const uint64_t streams[] = { 0, 1, 54, 0x7FFFFFFFFFFFFFFFull };
	for(uint64_t seed : seeds)
		for(uint64_t seq : streams)
		{
			RefRng ref;
			refSeed(&ref, seed, seq);
			PCG32 rng(seed, seq);
			ASSERT_EQ(rng.state, ref.state);
			ASSERT_EQ(rng.inc, ref.inc);
			for(int i = 0; i < 1000; ++i)
				ASSERT_EQ(rng.nextUInt(), refRandom(&ref)) << seed << " " << seq << " " << i;
		}
}

TEST(PCG32, SequenceOneSeedingAndRawState)
{
	const uint64_t seed = 987654321;
	const PCG32 seeded(seed);
	EXPECT_EQ(seeded.inc, 3u);
	EXPECT_EQ(seeded.state, seed * PCG32::MULTIPLIER + 0x8f5dc87e5c07d8aull);

	PCG32 raw = PCG32::fromState(seeded.state, seeded.inc);
	PCG32 copy = seeded;
	for(int i = 0; i < 10; ++i)
		EXPECT_EQ(raw.nextUInt(), copy.nextUInt());

	// The default state is the reference's static initialiser.
	RefRng ref{ 0x853c49e6748fea9bULL, 0xda3e39cb94b95bdbULL };
	PCG32 def;
	EXPECT_EQ(def.nextUInt(), refRandom(&ref));
}

TEST(PCG32, UnitRandomUsesTheTop23Bits)
{
	PCG32 a(7), b(7);
	float lo = 1, hi = 0;
	for(int i = 0; i < 100000; ++i)
	{
		const uint32_t o = a.nextUInt();
		const float u = b.unitRandom();
		ASSERT_EQ(u, (float)(o >> 9) / 8388608.0f);
		lo = std::min(lo, u);
		hi = std::max(hi, u);
	}
	EXPECT_GE(lo, 0.0f);
	EXPECT_LT(hi, 1.0f);
}
