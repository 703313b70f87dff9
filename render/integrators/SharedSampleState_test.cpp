#include "render/integrators/SharedSampleState.h"

#include "render/integrators/BucketPass.h"

#include "core/SobolDirectionNumbers.h"
#include "core/PCG32.h"
#include "core/SobolSequence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <thread>
#include <vector>

namespace
{

class SharedSampleStateTest : public ::testing::Test
{
protected:
	static void SetUpTestSuite() { SobolDirectionNumbers::loadGlobal("."); }
	static void TearDownTestSuite() { SobolDirectionNumbers::freeGlobal(); }
};

} // namespace


// The shifts are the generator's first 32 outputs for (seed, sequence 1), and the permutation
// is one cycle through all 16384 entries whatever the seed.
TEST_F(SharedSampleStateTest, ShiftsAndSingleCyclePermutation)
{
	for(uint64_t seed : { 0ull, 1ull, 2ull, 17ull, 12345ull, 0xdeadbeefull, 0xffffffffffffffffull })
	{
		SharedSampleState s(seed);
		PCG32 ref(seed, 1);
		EXPECT_EQ(ref.state, seed * 0x5851f42d4c957f2dull + 0x08f5dc87e5c07d8aull);
		EXPECT_EQ(ref.inc, 3u);
		ASSERT_EQ(s.shifts.size(), 32u);
		for(size_t i = 0; i < 32; ++i)
			ASSERT_EQ(s.shifts[i], ref.nextUInt()) << seed << " " << i;
		EXPECT_EQ(s.nextIndex, 0u);

		ASSERT_EQ(s.permutation.size(), 16384u);
		std::vector<bool> seen(16384, false);
		uint32_t i = 0;
		size_t length = 0;
		do
		{
			ASSERT_LT(s.permutation[i], 16384u);
			ASSERT_FALSE(seen[i]) << "seed " << seed << ": a shorter cycle closes at length " << length;
			seen[i] = true;
			i = s.permutation[i];
			++length;
		} while(i != 0);
		EXPECT_EQ(length, 16384u) << "seed " << seed;
	}
}


// Points are the Sobol words plus the shared shifts modulo 2^32; point 0 is the shifts.
TEST_F(SharedSampleStateTest, StreamRotatesSobolPointsByTheShifts)
{
	SharedSampleState state(7);
	SharedSobolStream stream(state);
	SobolSequence ref(32);
	std::vector<uint32_t> words(32);
	float p[32];
	for(int n = 0; n < 100; ++n)
	{
		stream.next(p);
		ref.evalPointsInt(words.data());
		for(int d = 0; d < 32; ++d)
			ASSERT_EQ(p[d], SobolSequence::wordToFloat(words[(size_t)d] + state.shifts[(size_t)d])) << n << " " << d;
	}
	EXPECT_EQ(state.nextIndex, (uint64_t)SharedSobolStream::BLOCK_SIZE);
}


// A sample may make only the groups of four dimensions it uses: advancing and making some
// groups gives the same values as whole points, whatever groups were skipped before.
TEST_F(SharedSampleStateTest, StreamInStepsGivesTheWholePointsValues)
{
	SharedSampleState state_a(9), state_b(9);
	SharedSobolStream whole(state_a), steps(state_b);
	PCG32 pick(4);
	alignas(16) float p[32], q[4];
	for(int n = 0; n < 300; ++n)
	{
		whole.next(p);
		steps.advance();
		const uint32_t groups = pick.nextUInt();
		for(uint32_t d = 0; d < 32; d += 4)
			if(groups & (1u << (d / 4)))
			{
				_mm_store_ps(q, steps.group(d));
				for(uint32_t k = 0; k < 4; ++k)
					ASSERT_EQ(q[k], p[d + k]) << n << " " << d + k;
			}
	}
}


// Near the end of the 32-bit index space: the last block is handed out, then the next claim
// starts at 0 again with newly drawn shifts (the old local copy keeps serving its block).
TEST_F(SharedSampleStateTest, StreamWrapsAt2To32WithNewShifts)
{
	SharedSampleState state(3);
	state.nextIndex = (1ull << 32) - SharedSobolStream::BLOCK_SIZE;
	SharedSobolStream a(state), b(state);
	float p[32];
	a.next(p);
	EXPECT_EQ(a.blockIndex, (1ull << 32) - SharedSobolStream::BLOCK_SIZE + 1);
	EXPECT_EQ(state.nextIndex, 1ull << 32);
	const std::vector<uint32_t> old_shifts(state.shifts.begin(), state.shifts.end());

	b.next(p);
	EXPECT_EQ(b.blockEnd, (uint64_t)SharedSobolStream::BLOCK_SIZE);
	EXPECT_EQ(b.blockIndex, 1u);
	EXPECT_EQ(state.nextIndex, (uint64_t)SharedSobolStream::BLOCK_SIZE);
	const std::vector<uint32_t> new_shifts(state.shifts.begin(), state.shifts.end());
	EXPECT_NE(new_shifts, old_shifts);
	for(int d = 0; d < 32; ++d)
		EXPECT_EQ(p[d], SobolSequence::wordToFloat(new_shifts[(size_t)d])) << d; // point 0
	for(int d = 0; d < 32; ++d)
		EXPECT_EQ(a.shifts[(size_t)d], old_shifts[(size_t)d]);
}


// Streams on several threads claim disjoint blocks which together cover the handed-out range.
TEST_F(SharedSampleStateTest, StreamsOnSeveralThreadsNeverShareAnIndex)
{
	SharedSampleState state(11);
	const int num_threads = 4;
	const int points_per_thread = 5 * (int)SharedSobolStream::BLOCK_SIZE + 17;
	std::vector<std::vector<uint64_t>> blocks(num_threads);
	std::vector<std::thread> threads;
	for(int t = 0; t < num_threads; ++t)
		threads.emplace_back([&, t] {
			SharedSobolStream s(state);
			float p[32];
			for(int i = 0; i < points_per_thread; ++i)
			{
				const bool claims = s.blockIndex == s.blockEnd;
				s.next(p);
				if(claims)
					blocks[(size_t)t].push_back(s.blockIndex - 1);
			}
		});
	for(std::thread& t : threads)
		t.join();

	std::set<uint64_t> all;
	size_t total = 0;
	for(const std::vector<uint64_t>& b : blocks)
	{
		EXPECT_EQ(b.size(), 6u);
		total += b.size();
		all.insert(b.begin(), b.end());
	}
	EXPECT_EQ(all.size(), total);
	uint64_t expected = 0;
	for(uint64_t start : all)
	{
		EXPECT_EQ(start, expected);
		expected += SharedSobolStream::BLOCK_SIZE;
	}
	EXPECT_EQ(state.nextIndex, expected);
}


// Progressive points go anywhere on the buffer by their values 2 and 3. Per pixel, the share of
// samples whose value d falls below a threshold is a picture of how the pixel's stream looks in
// that dimension: without per-pixel scrambling neighbouring pixels see strongly related values
// (a regular pattern in renders at low counts); scrambled, those pictures are as uncorrelated
// between pixels at every offset as independent noise, while the positions stay the stream's.
TEST_F(SharedSampleStateTest, ScrambledProgressivePointsDecorrelateNeighbouringPixels)
{
	const int W = 64, H = 64;
	const auto worstCorrelation = [&](bool scrambled, int spp) {
		SharedSampleState state(5);
		SharedSobolStream stream(state);
		double worst = 0;
		std::vector<std::vector<double>> share((size_t)8, std::vector<double>((size_t)(W * H), 0.0));
		std::vector<double> count((size_t)(W * H), 0.0);
		float p[32];
		for(int i = 0; i < spp * W * H; ++i)
		{
			stream.next(p);
			const float u = p[2], v = p[3];
			if(scrambled)
				BucketPass::scrambleAtImagePosition(p, W, H);
			EXPECT_EQ(p[2], u);
			EXPECT_EQ(p[3], v);
			const size_t pixel = (size_t)std::min(W - 1, (int)(u * W)) + (size_t)W * (size_t)std::min(H - 1, (int)(v * H));
			count[pixel] += 1;
			for(int k = 0; k < 8; ++k)
			{
				const int d = k < 2 ? k : k + 2; // 0, 1, 4, 5, ... 9
				EXPECT_GE(p[d], 0.f);
				EXPECT_LT(p[d], 1.f);
				share[(size_t)k][pixel] += p[d] < 0.3f ? 1.0 : 0.0;
			}
		}
		for(std::vector<double>& s : share)
		{
			double mean = 0;
			for(size_t i = 0; i < s.size(); ++i)
				mean += (s[i] = count[i] > 0 ? s[i] / count[i] : 0.3);
			mean /= (double)s.size();
			double var = 0;
			for(double& x : s)
				var += (x - mean) * (x - mean);
			var /= (double)s.size();
			if(!(var > 0))
				return 1.0; // every pixel alike: as structured as it gets
			for(int dy = 0; dy <= 3; ++dy)
				for(int dx = -3; dx <= 3; ++dx)
				{
					if(dy == 0 && dx <= 0)
						continue;
					double sum = 0;
					int n = 0;
					for(int y = 0; y + dy < H; ++y)
						for(int x = std::max(0, -dx); x < W && x + dx < W; ++x, ++n)
							sum += (s[(size_t)(y * W + x)] - mean) * (s[(size_t)((y + dy) * W + x + dx)] - mean);
					worst = std::max(worst, std::fabs(sum / n / var));
				}
		}
		return worst;
	};
	for(int spp : { 4, 16, 64 })
	{
		// 4096 pixels: independent pictures give correlations of about 1/64 each.
		EXPECT_LT(worstCorrelation(true, spp), 0.08) << spp;
		EXPECT_GT(worstCorrelation(false, spp), 0.2) << spp; // what the scrambling removes
	}
}


// The scramble of a progressive point is a rotation of each dimension's 32-bit word by the
// pixel's hash, done four dimensions at a time. Its conversions must give the words of the plain
// form exactly (a value x 2^32 truncated, the rotated word rounded once back to float), for
// values at the conversions' edges (0, the smallest floats, either side of 1/2, the largest
// float below 1 and 1 itself, which wraps to word 0) and for random ones, in pixels all over a
// large buffer: any other rounding would move the samples of a pixel off their rotated lattice.
TEST_F(SharedSampleStateTest, ScrambleAtImagePositionRotatesEveryWordExactly)
{
	const auto pixelHash = [](uint32_t pixel_index, uint32_t d) {
		uint32_t u = (32u * pixel_index + d) ^ 0xbc602fu;
		u *= 0x9e3779b9u;
		u = (u ^ (u >> 26) ^ (u << 6)) * 0x9e3779b9u;
		return u + ((u >> 12) ^ (u << 5));
	};
	const float edges[] = { 0.f, 1e-30f, 2.3283064e-10f, 1e-7f, std::nextafter(0.5f, 0.f), 0.5f, std::nextafter(0.5f, 1.f), 0.75f,
		std::nextafter(1.f, 0.f), 1.f };
	const uint64_t W = 3001, H = 1999;
	PCG32 rng(7, 3);
	for(int trial = 0; trial < 4000; ++trial)
	{
		float p[32];
		for(uint32_t d = 0; d < 32; ++d)
			p[d] = (trial < 10 && d != 2 && d != 3) ? edges[(size_t)(trial + d) % 10] : rng.unitRandom();
		float expected[32];
		const uint64_t x = std::min<uint64_t>(W - 1, (uint64_t)((double)p[2] * (double)W));
		const uint64_t y = std::min<uint64_t>(H - 1, (uint64_t)((double)p[3] * (double)H));
		const uint32_t pixel_index = (uint32_t)(x + W * y);
		for(uint32_t d = 0; d < 32; ++d)
		{
			const uint32_t word = (uint32_t)(uint64_t)((double)p[d] * 4294967296.0);
			expected[d] = (d == 2 || d == 3) ? p[d] : (float)(uint32_t)(word + pixelHash(pixel_index, d)) * 2.3283062977608182e-10f;
		}
		ASSERT_EQ(BucketPass::imagePixelIndex(p, W, H), pixel_index);
		BucketPass::scrambleAtImagePosition(p, W, H);
		for(uint32_t d = 0; d < 32; ++d)
			ASSERT_EQ(p[d], expected[d]) << "trial " << trial << ", dimension " << d;
	}
}
