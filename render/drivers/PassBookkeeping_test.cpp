#include "render/drivers/PassBookkeeping.h"

#include "render/integrators/MasterBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace PassBookkeeping;

namespace
{

// A timer that reads a fixed number of seconds.
void freeze(Timer& t, double seconds)
{
	t.paused = true;
	t.total = seconds;
}

} // namespace


TEST(PassBookkeepingTest, MarginScaleOverSizesMarginsAndDivisors)
{
	struct Case
	{
		uint64_t w, h, margin, s, divisor;
		bool bucketed;
		float x, y;
	};
	const Case cases[] = {
		{ 600, 450, 4, 2, 1, true, 608.f / 600, 458.f / 450 },  // full resolution
		{ 600, 450, 4, 2, 8, true, 158.f / 150, 121.f / 113 },  // 4 x 4 image pixels per buffer pixel, 450 / 4 rounded up
		{ 600, 450, 4, 2, 2, true, 608.f / 600, 458.f / 450 },  // divisor = s: one image pixel per buffer pixel
		{ 600, 450, 4, 2, 8, false, 608.f / 600, 458.f / 450 }, // whole-image passes never run coarse: the divisor is not looked at
		{ 100, 50, 0, 1, 4, true, 1, 1 },                       // no margin
		{ 7, 5, 2, 1, 16, true, 5.f / 1, 5.f / 1 },             // coarser than the image: one buffer pixel
	};
	for(const Case& c : cases)
	{
		MasterBuffer mb;
		mb.imageWidth = c.w;
		mb.imageHeight = c.h;
		mb.margin = c.margin;
		mb.superSampleFactor = c.s;
		mb.resolutionDivisor = c.divisor;
		mb.bucketed = c.bucketed;
		mb.progressive = !c.bucketed; // the preview setting alone does not make passes coarse
		const MarginScale m = computeMarginScale(mb);
		SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " divisor " + std::to_string(c.divisor));
		EXPECT_FLOAT_EQ(m.x, c.x);
		EXPECT_FLOAT_EQ(m.y, c.y);
	}
}


TEST(PassBookkeepingTest, ScheduleTable)
{
	struct Case
	{
		int64_t passes;
		uint64_t s;
		bool gpu, full;
		uint32_t bucket, spp;
	};
	const Case cases[] = {
		// GPU, s = 1: 512 until J passes 16, then 256, past 64 it is 128 and stays.
		{ 1, 1, true, true, 512, 4 }, { 16, 1, true, true, 512, 4 }, { 17, 1, true, true, 256, 16 },
		{ 65, 1, true, true, 128, 64 }, { 100000, 1, true, true, 128, 64 },
		// GPU, s = 2: only the first step fits the 128 bound.
		{ 5, 2, true, true, 256, 16 }, { 100000, 2, true, true, 256, 16 },
		// GPU, s = 4: no step fits.
		{ 100000, 4, true, true, 512, 4 },
		// CPU, s = 1: 2, 4, 8, 16, 32 as J reaches 4, 16, 64, 256.
		{ 0, 1, false, true, 32, 2 }, { 3, 1, false, true, 32, 2 }, { 4, 1, false, true, 32, 4 }, { 16, 1, false, true, 32, 8 },
		{ 64, 1, false, true, 32, 16 }, { 256, 1, false, true, 32, 32 }, { 100000, 1, false, true, 32, 32 },
		// CPU, s = 3: ceil(T / 9) rounded up to a power of two.
		{ 0, 3, false, true, 32, 1 }, { 1, 3, false, true, 32, 1 }, { 8, 3, false, true, 32, 2 }, { 100, 3, false, true, 32, 4 },
		// Preview levels: one sample per pixel.
		{ 100, 1, true, false, 1024, 1 }, { 100, 2, false, false, 32, 1 },
	};
	for(const Case& c : cases)
	{
		const PassSchedule p = nextPassSchedule(c.passes, c.s, c.gpu, c.full);
		SCOPED_TRACE("passes " + std::to_string(c.passes) + " s " + std::to_string(c.s) + (c.gpu ? " gpu" : " cpu"));
		EXPECT_EQ(p.bucketSize, c.bucket);
		EXPECT_EQ(p.samplesPerPixelPerPass, c.spp);
	}
}


TEST(PassBookkeepingTest, GPUPassesCarryTheSameWorkAndCPUBatchesNeverShrink)
{
	for(uint64_t s = 1; s <= 4; ++s)
	{
		uint32_t previous_cpu = 0;
		for(int64_t passes = 0; passes < 5000; passes += 1 + passes / 8)
		{
			const PassSchedule g = nextPassSchedule(passes, s, true, true);
			EXPECT_EQ((uint64_t)g.bucketSize * g.bucketSize * g.samplesPerPixelPerPass, 1u << 20);
			const PassSchedule c = nextPassSchedule(passes, s, false, true);
			EXPECT_GE(c.samplesPerPixelPerPass, previous_cpu);
			EXPECT_EQ(c.samplesPerPixelPerPass & (c.samplesPerPixelPerPass - 1), 0u); // a power of two
			previous_cpu = c.samplesPerPixelPerPass;
		}
		EXPECT_EQ(previous_cpu, std::max<uint32_t>(1, (uint32_t)std::pow(2, std::ceil(std::log2(std::ceil(32.0 / (s * s)))))));
	}
}


TEST(PassBookkeepingTest, LevelAdaptation)
{
	struct Case
	{
		int32_t level;
		double mean;
		int32_t expected;
	};
	const Case cases[] = {
		{ 3, 0.005, 1 }, { 1, 0.005, 0 }, { 0, 0.005, 0 }, // quick passes: two levels finer
		{ 2, 0.015, 1 }, { 0, 0.015, 0 },                   // one level
		{ 2, 0.03, 2 },                                     // in the band: unchanged
		{ 2, 0.05, 3 }, { 3, 0.05, 3 },                     // slow: coarser, at most 3
	};
	for(const Case& c : cases)
		EXPECT_EQ(adaptResolutionLevel(c.level, c.mean), c.expected) << c.level << " " << c.mean;

	for(int32_t level = 0; level <= 3; ++level)
		for(double m = 0; m < 1; m += 0.001)
		{
			const int32_t r = adaptResolutionLevel(level, m);
			EXPECT_TRUE(r >= 0 && r <= 3);
		}
}


namespace
{

// A small bucketed buffer with progressive levels, one light layer.
struct BucketedBuffer
{
	explicit BucketedBuffer(bool double_buffering, bool gpu = false, uint64_t ss = 1)
	{
		RenderChannelInfo info;
		info.progressive = true;
		mb.init(ss * (w + 2 * m), ss * (h + 2 * m), 1, w, h, m, ss, { "" }, gpu, double_buffering, /*bucketed=*/true, info);
		double_buffered = double_buffering;
	}

	// What a pass's renderers leave behind: every float of the current buffer gets 'value'
	// added, in the back data when double-buffered, else in the front data.
	void renderPass(float value)
	{
		AllocatorBackedVector<float, 16>& target = double_buffered ? mb.channels.backData : mb.channels.frontData;
		const size_t n = (size_t)(mb.getLayerWidth() * mb.getLayerHeight() * mb.channels.stride);
		for(size_t i = 0; i < n; ++i)
			target[i] += value;
	}

	// One pass through the bookkeeping the driver does, the tone map left out.
	void finishPass(double seconds)
	{
		freeze(mb.passTimer, seconds);
		const BucketedPassEnd end = bookBucketedPass(mb);
		if(!end.hadBackData && end.divisor > 1)
			mb.clearFront();
		stepBucketedResolution(mb, end.hadBackData);
		mb.fillBucketQueue();
	}

	static const uint64_t w = 40, h = 24, m = 2;
	MasterBuffer mb;
	bool double_buffered;
};

} // namespace


TEST(PassBookkeepingTest, BucketedRenderReachesFullResolutionAndKeepsAccumulating)
{
	for(const bool double_buffering : { true, false })
	{
		SCOPED_TRACE(double_buffering ? "double-buffered" : "single-buffered");
		BucketedBuffer b(double_buffering);
		MasterBuffer& mb = b.mb;
		ASSERT_EQ(mb.resolutionDivisor, 4u); // level 2 at s = 1

		std::vector<uint64_t> divisors;
		double full_res_samples = 0;
		float full_res_value = 0;
		uint64_t passes = 0;
		for(int i = 0; i < 12; ++i)
		{
			divisors.push_back(mb.resolutionDivisor);
			const bool full = mb.resolutionDivisor == 1;
			const uint32_t p = mb.samplesPerPixelPerPass;
			const double pass_samples = (double)p * mb.getLayerWidth() * mb.getLayerHeight();
			const float value = (float)(i + 1);
			b.renderPass(value);
			if(full)
			{
				full_res_samples += (double)p * mb.layerWidth * mb.layerHeight;
				full_res_value += value;
			}
			b.finishPass(0.5);
			++passes;
			EXPECT_DOUBLE_EQ(mb.samplesPerSecond, pass_samples / 0.5);
		}

		EXPECT_EQ(divisors[0], 4u);
		EXPECT_EQ(divisors[1], 2u);
		EXPECT_EQ(divisors[2], 1u);
		EXPECT_EQ(divisors.back(), 1u);
		EXPECT_EQ(mb.passCounter.load(), passes);
		EXPECT_EQ(mb.frontDivisor, 1u);
		EXPECT_EQ(mb.channels.width, mb.layerWidth);
		EXPECT_FALSE(mb.levelRestart);

		// The sum is the full-resolution passes' samples; the coarse levels' were replaced.
		EXPECT_DOUBLE_EQ(mb.frontSamples, full_res_samples);
		// And the image holds exactly those passes.
		const size_t n = (size_t)mb.channels.numFloats();
		for(size_t i = 0; i < n; i += 97)
			EXPECT_FLOAT_EQ(mb.channels.frontData[i], full_res_value);
		EXPECT_EQ(mb.numBuckets.load(), ((mb.layerWidth + 31) / 32) * ((mb.layerHeight + 31) / 32));
	}
}


// What the view reads of the front data (the channels' size, at frontDivisor) is the layout the
// front's samples were rendered at, at every point between passes: after the buffer is made,
// after each pass and level step, and after a restart that keeps the old picture in view. Every
// float of it is the value of the pass the front holds.
TEST(PassBookkeepingTest, TheFrontKeepsTheSizeItWasRenderedAtThroughEveryLevelStep)
{
	const auto sizeAt = [](const MasterBuffer& mb, uint64_t divisor, uint64_t image_size, uint64_t layer_size) {
		if(divisor < 2)
			return layer_size;
		const uint64_t pixels_per_buffer_pixel = divisor / mb.superSampleFactor;
		return (image_size + pixels_per_buffer_pixel - 1) / pixels_per_buffer_pixel + 2 * mb.margin;
	};
	for(const bool double_buffering : { true, false })
		for(const uint64_t ss : { 1u, 2u })
		{
			SCOPED_TRACE(std::string(double_buffering ? "double-buffered" : "single-buffered") + ", s = " + std::to_string(ss));
			BucketedBuffer b(double_buffering, /*gpu=*/double_buffering, ss);
			MasterBuffer& mb = b.mb;
			ASSERT_GT(mb.resolutionDivisor, ss); // a coarse level first
			float front_value = 0; // of every float the front holds
			const auto expectFrontAsRendered = [&](const char* when) {
				SCOPED_TRACE(when);
				EXPECT_EQ(mb.channels.width, sizeAt(mb, mb.frontDivisor, mb.imageWidth, mb.layerWidth));
				EXPECT_EQ(mb.channels.height, sizeAt(mb, mb.frontDivisor, mb.imageHeight, mb.layerHeight));
				const size_t n = (size_t)mb.channels.numFloats();
				ASSERT_LE(n, mb.channels.frontData.size());
				size_t wrong = 0;
				for(size_t i = 0; i < n; ++i)
					wrong += mb.channels.frontData[i] != front_value;
				EXPECT_EQ(0u, wrong) << "of " << n;
			};
			expectFrontAsRendered("made");
			for(int i = 0; i < 6; ++i)
			{
				const uint64_t divisor = mb.resolutionDivisor;
				const bool replaces = mb.levelRestart;
				const float value = (float)(i + 1);
				b.renderPass(value);
				b.finishPass(0.5);
				// The first pass of a level replaces the front, the later ones add to it. Without
				// back data a coarse level's front is cleared for the next level.
				if(!double_buffering)
					front_value = divisor > 1 ? 0.f : front_value + value;
				else
					front_value = replaces ? value : front_value + value;
				expectFrontAsRendered(("after pass " + std::to_string(i + 1)).c_str());
			}

			// A restart that keeps the picture until the first new pass: back to a coarse level.
			if(double_buffering)
			{
				mb.resetProgressive();
				ASSERT_GT(mb.resolutionDivisor, 1u);
				expectFrontAsRendered("restarted");
				b.renderPass(10.f);
				b.finishPass(0.5);
				front_value = 10.f;
				expectFrontAsRendered("after the first pass of the restart");
			}
		}
}


TEST(PassBookkeepingTest, LargeTilesAtFullResolutionKeepTheWorkPerUpdate)
{
	BucketedBuffer b(/*double_buffering=*/true, /*gpu=*/true);
	MasterBuffer& mb = b.mb;
	for(int i = 0; i < 40; ++i)
	{
		b.renderPass(1);
		b.finishPass(0.1);
		if(mb.resolutionDivisor == 1)
		{
			EXPECT_EQ((uint64_t)mb.bucketSize * mb.bucketSize * mb.samplesPerPixelPerPass, 1u << 20);
		}
	}
	EXPECT_EQ(mb.resolutionDivisor, 1u);
	EXPECT_EQ(mb.bucketSize, 128u); // J past 64
}


TEST(PassBookkeepingTest, QuickCoarsePassesLowerTheLevelOnceASecond)
{
	BucketedBuffer b(true);
	MasterBuffer& mb = b.mb;
	mb.resolutionLevel = 3;
	mb.resetProgressive(); // divisor 8
	ASSERT_EQ(mb.resolutionDivisor, 8u);

	freeze(mb.levelTimer, 0.5); // the window is not over: the time is only summed
	freeze(mb.passTimer, 0.005);
	bookBucketedPass(mb);
	EXPECT_EQ(mb.resolutionLevel, 3);
	EXPECT_EQ(mb.coarsePassCount, 1u);

	freeze(mb.levelTimer, 1.5);
	freeze(mb.passTimer, 0.005);
	bookBucketedPass(mb);
	EXPECT_EQ(mb.resolutionLevel, 1);
	EXPECT_EQ(mb.coarsePassCount, 0u);
	EXPECT_DOUBLE_EQ(mb.coarsePassTimeSum, 0);

	// Passes at another divisor do not count; the next window's coarse ones do.
	mb.resolutionDivisor = 2; // the coarse divisor at level 1
	freeze(mb.passTimer, 0.005);
	freeze(mb.levelTimer, 1.5);
	bookBucketedPass(mb);
	EXPECT_EQ(mb.resolutionLevel, 0);
}


TEST(PassBookkeepingTest, ProgressivePassSetsTheRateFromTheThreadsCount)
{
	MasterBuffer mb;
	mb.frontSamples = 3000;
	freeze(mb.passTimer, 2);
	bookProgressivePass(mb);
	EXPECT_DOUBLE_EQ(mb.samplesPerSecond, 1500);
	EXPECT_DOUBLE_EQ(mb.samplesAtLastPass, 3000);
	EXPECT_DOUBLE_EQ(mb.frontSamples, 3000); // counted by the threads, never here

	mb.channels.regionDataPresent = true; // region rendering counts the region's samples
	mb.regionSamples = 3500;
	freeze(mb.passTimer, 0.25);
	bookProgressivePass(mb);
	EXPECT_DOUBLE_EQ(mb.samplesPerSecond, 2000);
}


// A render node's schedule after each pass, from a restart (1 sample per pixel per pass, none
// taken), worked out by hand: T is the samples per pixel taken times s^2.
TEST(PassBookkeepingTest, NodeScheduleTables)
{
	struct Step
	{
		uint32_t bucket, spp;
	};
	struct Table
	{
		const char* name;
		bool bucketed;
		uint64_t s;
		std::vector<Step> steps; // after passes 1, 2, ...
	};
	const Table tables[] = {
		// Bucketed, s = 1: totals 1, 5, 9, 13 (T <= 16: 512), 17 (256), 33, 49, 65 (128), 129,
		// 193, 257 (64), 513.
		{ "bucketed, s = 1", true, 1, { { 512, 4 }, { 512, 4 }, { 512, 4 }, { 512, 4 }, { 256, 16 }, { 256, 16 }, { 256, 16 },
			{ 128, 64 }, { 128, 64 }, { 128, 64 }, { 64, 256 }, { 64, 256 } } },
		// Bucketed, s = 2: totals 1 (T 4: 512), 5 (T 20: 256), 21 (T 84: 128), 85 (T 340, but
		// 256 x 4 > 256: stays 128), 149.
		{ "bucketed, s = 2", true, 2, { { 512, 4 }, { 256, 16 }, { 128, 64 }, { 128, 64 }, { 128, 64 } } },
		// Whole image, s = 1: k = 2 below T 4, 4 below 16, 8 below 64, 16 below 256.
		// Totals 1, 3 (2), 5, 9, 13 (4), 17, 25, ..., 57 (8), 65, 81, ..., 241 (16), 257 (32): passes 12 to 23 take 16.
		{ "whole image, s = 1", false, 1, { { 32, 2 }, { 32, 2 }, { 32, 4 }, { 32, 4 }, { 32, 4 }, { 32, 8 }, { 32, 8 }, { 32, 8 },
			{ 32, 8 }, { 32, 8 }, { 32, 8 }, { 32, 16 }, { 32, 16 }, { 32, 16 }, { 32, 16 }, { 32, 16 }, { 32, 16 }, { 32, 16 },
			{ 32, 16 }, { 32, 16 }, { 32, 16 }, { 32, 16 }, { 32, 16 }, { 32, 32 } } },
		// Whole image, s = 2: spp = ceil(k / 4) as a power of two. Totals 1, 2, 3 (T < 16: 1),
		// 4 (T 16: 2), 6, ..., 14 (2), 16 (T 64: 4), 20, ..., 60 (4: passes 10 to 21), 64 (T 256: 8), 72.
		{ "whole image, s = 2", false, 2, { { 32, 1 }, { 32, 1 }, { 32, 1 }, { 32, 2 }, { 32, 2 }, { 32, 2 }, { 32, 2 }, { 32, 2 },
			{ 32, 2 }, { 32, 4 }, { 32, 4 }, { 32, 4 }, { 32, 4 }, { 32, 4 }, { 32, 4 }, { 32, 4 }, { 32, 4 }, { 32, 4 },
			{ 32, 4 }, { 32, 4 }, { 32, 4 }, { 32, 8 }, { 32, 8 } } },
	};
	for(const Table& t : tables)
	{
		SCOPED_TRACE(t.name);
		MasterBuffer mb;
		RenderChannelInfo info;
		info.progressive = false;
		mb.init(t.s * 12, t.s * 10, 1, 8, 6, 2, t.s, { "" }, false, /*double_buffering=*/t.bucketed, t.bucketed, info);
		ASSERT_EQ(mb.samplesPerPixelPerPass, 1u);
		int64_t total = 0;
		for(size_t i = 0; i < t.steps.size(); ++i)
		{
			total += mb.samplesPerPixelPerPass;
			freeze(mb.passTimer, 1);
			bookNodePass(mb);
			EXPECT_EQ(mb.sampleIndexBase, total) << "pass " << i + 1;
			EXPECT_EQ(mb.bucketSize, t.steps[i].bucket) << "pass " << i + 1;
			EXPECT_EQ(mb.samplesPerPixelPerPass, t.steps[i].spp) << "pass " << i + 1;
			const PassSchedule direct = nodePassSchedule(total, t.s, t.bucketed);
			EXPECT_EQ(direct.bucketSize, t.steps[i].bucket);
			EXPECT_EQ(direct.samplesPerPixelPerPass, t.steps[i].spp);
		}
		EXPECT_EQ(mb.passCounter.load(), t.steps.size());
	}
}


// A node's bucketed pass: the first after a restart replaces the target, later ones add; the
// pass's samples are counted, the back data emptied and the next pass queued. Whole-image
// threads count their own samples.
TEST(PassBookkeepingTest, NodePassFoldsCountsAndQueues)
{
	for(const bool region : { false, true })
	{
		SCOPED_TRACE(region ? "region" : "front");
		MasterBuffer mb;
		RenderChannelInfo info;
		info.progressive = false;
		if(region)
			info.renderRegions.push_back({ 1, 1, 5, 4 });
		mb.init(12, 10, 1, 8, 6, 2, 1, { "" }, false, /*double_buffering=*/true, /*bucketed=*/true, info);
		AllocatorBackedVector<float, 16>& target = region ? mb.channels.regionData : mb.channels.frontData;
		AllocatorBackedVector<float, 16>& other = region ? mb.channels.frontData : mb.channels.regionData;
		double& count = region ? mb.regionSamples : mb.frontSamples;
		const size_t n = (size_t)mb.channels.numFloats();
		for(size_t i = 0; i < n; ++i)
			target[i] = 100; // older samples, replaced by the first pass after the restart
		ASSERT_TRUE(mb.levelRestart);

		const float passes[3] = { 1, 2, 4 };
		double expected_count = 0;
		for(float value : passes)
		{
			const uint32_t p = mb.samplesPerPixelPerPass;
			for(size_t i = 0; i < n; ++i)
				mb.channels.backData[i] = value;
			freeze(mb.passTimer, value == 4 ? 0 : 0.5);
			bookNodePass(mb);
			expected_count += (double)p * 12 * 10;
			EXPECT_DOUBLE_EQ(count, expected_count);
			EXPECT_DOUBLE_EQ(mb.samplesPerSecond, value == 4 ? 0 : (double)p * 12 * 10 / 0.5); // a pass of no time gives rate 0
			EXPECT_FALSE(mb.levelRestart);
			EXPECT_EQ(mb.channels.backData[n / 2], 0.f);
			EXPECT_EQ(mb.numBuckets.load(), 1u); // one bucket of 512 covers the buffer
		}
		for(size_t i = 0; i < n; i += 7)
			EXPECT_EQ(target[i], 7.f);
		if(region)
		{
			for(size_t i = 0; i < n; i += 7)
				EXPECT_EQ(other[i], 0.f);
			EXPECT_EQ(mb.frontSamples, 0);
		}
	}

	// Whole-image threads write and count by themselves: no fold, only the rate.
	MasterBuffer mb;
	RenderChannelInfo info;
	info.progressive = false;
	mb.init(12, 10, 1, 8, 6, 2, 1, { "" }, false, /*double_buffering=*/false, /*bucketed=*/false, info);
	mb.frontSamples = 3000;
	freeze(mb.passTimer, 2);
	bookNodePass(mb);
	EXPECT_DOUBLE_EQ(mb.frontSamples, 3000);
	EXPECT_DOUBLE_EQ(mb.samplesPerSecond, 1500);
	EXPECT_EQ(mb.samplesPerPixelPerPass, 2u);
}
