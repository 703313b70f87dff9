#pragma once

#include <cstdint>
#include <cstring>

// The PCG32 generator (XSH RR output, 64-bit state, 32-bit results), bit for bit the
// published reference pcg32_random_r / pcg32_srandom_r. Cheap to copy; one per thread.
class PCG32
{
public:
	static constexpr uint64_t MULTIPLIER = 6364136223846793005ULL; // 0x5851f42d4c957f2d

	// The reference implementation's static initialiser.
	PCG32() : state(0x853c49e6748fea9bULL), inc(0xda3e39cb94b95bdbULL) {}

	// Raw state and stream increment; inc must be odd.
	static PCG32 fromState(uint64_t state, uint64_t inc)
	{
		PCG32 g;
		g.state = state;
		g.inc = inc;
		return g;
	}

	// The published seeding routine: stream increment (sequence << 1) | 1, then two steps
	// around adding the seed. With sequence 1 this leaves state = seed * MULTIPLIER +
	// 0x8f5dc87e5c07d8a and inc = 3.
	explicit PCG32(uint64_t seed, uint64_t sequence = 1)
	{
		state = 0;
		inc = (sequence << 1) | 1;
		nextUInt();
		state += seed;
		nextUInt();
	}

	// Output of the current state, then one step.
	uint32_t nextUInt()
	{
		const uint64_t old = state;
		state = old * MULTIPLIER + inc;
		const uint32_t xorshifted = (uint32_t)(((old >> 18) ^ old) >> 27);
		const uint32_t rot = (uint32_t)(old >> 59);
		return (xorshifted >> rot) | (xorshifted << ((32 - rot) & 31));
	}

	// Uniform in [0, 1) with 23 random bits: the float 1.m with the top 23 output bits as
	// mantissa, minus 1.
	float unitRandom()
	{
		const uint32_t bits = (nextUInt() >> 9) | 0x3F800000u;
		float f;
		std::memcpy(&f, &bits, sizeof(f));
		return f - 1.0f;
	}

	uint64_t state;
	uint64_t inc; // odd
};
