#include "render/integrators/MasterBuffer.h"
#include "core/Timer.h"

#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>

TEST(MasterBufferLockHolderTest, HoldsBothLocksUntilReleased)
{
	MasterBuffer buffer;
	{
		MasterBufferLockHolder holder(buffer);
		EXPECT_TRUE(holder.held);
		EXPECT_FALSE(TestUtils::freeForOtherThread(buffer.frontLock));
		EXPECT_FALSE(TestUtils::freeForOtherThread(buffer.layoutLock));
		holder.release();
		EXPECT_FALSE(holder.held);
		EXPECT_TRUE(TestUtils::freeForOtherThread(buffer.frontLock));
		EXPECT_TRUE(TestUtils::freeForOtherThread(buffer.layoutLock));
		holder.release(); // a second release leaves nothing twice
	}
	{
		MasterBufferLockHolder holder(buffer);
	} // released on destruction
	EXPECT_TRUE(TestUtils::freeForOtherThread(buffer.frontLock));
	EXPECT_TRUE(TestUtils::freeForOtherThread(buffer.layoutLock));
}


namespace
{
struct BufferSetup
{
	uint64_t image_w = 600, image_h = 450, margin = 4, ss = 2;
	size_t layers = 1;
	bool gpu = false, double_buffering = true, bucketed = false;
	RenderChannelInfo info = fullResolution();

	// Full resolution from the start unless a test asks for progressive levels.
	static RenderChannelInfo fullResolution()
	{
		RenderChannelInfo i;
		i.progressive = false;
		return i;
	}

	std::vector<std::string> names() const
	{
		std::vector<std::string> n;
		for(size_t i = 0; i < layers; ++i)
			n.push_back("layer " + std::to_string(i));
		return n;
	}
	void init(MasterBuffer& b) const
	{
		b.init(ss * (image_w + 2 * margin), ss * (image_h + 2 * margin), layers, image_w, image_h, margin, ss, names(), gpu,
			double_buffering, bucketed, info);
	}
};

// Hilbert index d to (x, y) on an n x n grid (n a power of two), the classic bit-twiddling
// form: starts at (0, 0), ends at (n - 1, 0).
HilbertCurve::Point hilbertPoint(int n, int d)
{
	int x = 0, y = 0;
	for(int s = 1, t = d; s < n; s *= 2, t /= 4)
	{
		const int rx = 1 & (t / 2), ry = 1 & (t ^ rx);
		if(ry == 0)
		{
			if(rx == 1) { x = s - 1 - x; y = s - 1 - y; }
			std::swap(x, y);
		}
		x += s * rx;
		y += s * ry;
	}
	return { x, y };
}

std::vector<HilbertCurve::Point> drain(MasterBuffer& b)
{
	std::vector<HilbertCurve::Point> out;
	HilbertCurve::Point p;
	while(b.bucketQueue.pop(p))
		out.push_back(p);
	return out;
}
}


TEST(MasterBufferTest, AllocatorAlignsAndKeepsDistanceWord)
{
	MasterBufferAllocator a;
	for(size_t align : { 1, 2, 4, 8, 16, 64, 4096 })
		for(size_t size : { 0, 1, 13, 1000 })
		{
			unsigned char* p = static_cast<unsigned char*>(a.alloc(size, align));
			ASSERT_NE(p, nullptr);
			EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % std::max<size_t>(4, align), 0u);
			uint32_t distance;
			std::memcpy(&distance, p - 4, 4);
			EXPECT_GE(distance, 4u);
			EXPECT_LE(distance, std::max<size_t>(4, align) + 3);
			std::memset(p, 0xab, size); // the whole block is ours (ASan checks)
			a.free(p);
		}
	a.free(nullptr);
}


TEST(MasterBufferTest, BufferGeometryAtEachDivisor)
{
	BufferSetup setup;
	setup.info.progressive = true;
	setup.info.alpha = true;
	setup.bucketed = true; // only bucketed passes step through the preview levels
	MasterBuffer b;
	setup.init(b);
	EXPECT_EQ(b.layerWidth, 1216u);
	EXPECT_EQ(b.layerHeight, 916u);
	EXPECT_EQ(b.channels.stride, 4u); // one XYZ layer + alpha
	EXPECT_EQ(b.channels.frontData.size(), 1216u * 916u * 4u);
	EXPECT_EQ(b.channels.backData.size(), 1216u * 916u * 4u);
	EXPECT_EQ(b.bucketSize, 32u);

	// Progressive start at level 2: s << 2 = 8, one buffer pixel per 4 x 4 image pixels.
	EXPECT_EQ(b.resolutionDivisor, 8u);
	EXPECT_EQ(b.getLayerWidth(), 158u);
	EXPECT_EQ(b.getLayerHeight(), 121u);
	EXPECT_EQ(b.channels.width, 158u);
	EXPECT_EQ(b.channels.height, 121u);
	EXPECT_TRUE(b.levelRestart);

	// Geometry rule, by hand for every divisor s 2^k: ceil(image / 2^k) + 2 margin.
	for(uint64_t k = 0; k <= 3; ++k)
	{
		b.setResolutionDivisor(2 << k);
		const uint64_t block = 1u << k;
		EXPECT_EQ(b.getLayerWidth(), (600 + block - 1) / block + 8) << k;
		EXPECT_EQ(b.getLayerHeight(), (450 + block - 1) / block + 8) << k;
		EXPECT_EQ(b.channels.width * b.channels.height, b.getLayerWidth() * b.getLayerHeight());
	}
	b.setResolutionDivisor(2);
	EXPECT_EQ(b.getLayerWidth(), 608u);
	EXPECT_EQ(b.getLayerHeight(), 458u);
	b.setResolutionDivisor(1);
	EXPECT_EQ(b.getLayerWidth(), 1216u);
	EXPECT_EQ(b.getLayerHeight(), 916u);

	// Back data at a coarser divisor is zeroed over the coarse buffer's floats only.
	std::fill(b.channels.backData.data(), b.channels.backData.data() + b.channels.backData.size(), 1.f);
	b.setResolutionDivisor(8);
	const size_t coarse = 158u * 121u * 4u;
	EXPECT_EQ(b.channels.backData[coarse - 1], 0.f);
	EXPECT_EQ(b.channels.backData[coarse], 1.f);

	// Progressive off, whole-image passes, or regions: full resolution, also after a restart
	// of the pass schedule (as a live edit makes).
	BufferSetup off = setup;
	off.info.progressive = false;
	off.init(b);
	EXPECT_EQ(b.resolutionDivisor, 1u);
	BufferSetup whole_image = setup;
	whole_image.bucketed = false;
	whole_image.init(b);
	EXPECT_EQ(b.resolutionDivisor, 1u);
	b.resetProgressive();
	EXPECT_EQ(b.resolutionDivisor, 1u);
	EXPECT_EQ(b.channels.width, 1216u);
	EXPECT_EQ(b.channels.height, 916u);
	BufferSetup regions = setup;
	regions.info.renderRegions.push_back({ 10, 10, 20, 20 });
	regions.init(b);
	EXPECT_EQ(b.resolutionDivisor, 1u);
	EXPECT_TRUE(b.channels.regionDataPresent);
	EXPECT_EQ(b.channels.regionData.size(), b.channels.frontData.size());

	// GPU: four-component layers (alpha in the first layer's fourth float), large buckets.
	BufferSetup gpu = setup;
	gpu.gpu = true;
	gpu.init(b);
	EXPECT_EQ(b.channels.stride, 4u);
	EXPECT_EQ(b.channels.alpha.offset, 3);
	EXPECT_EQ(b.bucketSize, 1024u);

	// Without double buffering there is no back data to size.
	MasterBuffer single(1216, 916, 1, 600, 450, 4, 2, setup.names(), false, false, false, RenderChannelInfo());
	EXPECT_EQ(single.channels.backData.size(), 0u);
	EXPECT_EQ(single.channels.frontData.size(), 1216u * 916u * 3u);
}


TEST(MasterBufferTest, BucketsQueuedOnceInHilbertOrder)
{
	// A 100 x 40 buffer with 32-pixel buckets: 4 x 2 buckets along the 4 x 4 curve.
	BufferSetup setup;
	setup.image_w = 100; setup.image_h = 40; setup.margin = 0; setup.ss = 1;
	setup.bucketed = true;
	MasterBuffer b;
	setup.init(b);
	ASSERT_EQ(b.getLayerWidth(), 100u);
	ASSERT_EQ(b.getLayerHeight(), 40u);

	std::vector<HilbertCurve::Point> expected;
	for(int d = 0; d < 16; ++d)
	{
		const HilbertCurve::Point p = hilbertPoint(4, d);
		if(p.x < 4 && p.y < 2)
			expected.push_back(p);
	}
	ASSERT_EQ(expected.size(), 8u);

	b.fillBucketQueue();
	EXPECT_EQ(b.numBuckets.load(), 8u);
	// Take three, queue another pass (the ring wraps and grows), then take the rest.
	std::vector<HilbertCurve::Point> got;
	for(int i = 0; i < 3; ++i)
	{
		HilbertCurve::Point p;
		ASSERT_TRUE(b.bucketQueue.pop(p));
		got.push_back(p);
	}
	b.fillBucketQueue();
	for(const HilbertCurve::Point& p : drain(b))
		got.push_back(p);
	ASSERT_EQ(got.size(), 16u);
	for(size_t i = 0; i < got.size(); ++i)
	{
		EXPECT_EQ(got[i].x, expected[i % 8].x) << i;
		EXPECT_EQ(got[i].y, expected[i % 8].y) << i;
	}

	// A 9 x 5 bucket grid on a 16 x 16 curve: each bucket once, in curve order.
	BufferSetup big = setup;
	big.image_w = 9 * 32 - 5; big.image_h = 4 * 32 + 1;
	big.init(b);
	b.fillBucketQueue();
	EXPECT_EQ(b.numBuckets.load(), 45u);
	const std::vector<HilbertCurve::Point> all = drain(b);
	std::vector<HilbertCurve::Point> curve;
	for(int d = 0; d < 256; ++d)
	{
		const HilbertCurve::Point p = hilbertPoint(16, d);
		if(p.x < 9 && p.y < 5)
			curve.push_back(p);
	}
	ASSERT_EQ(all.size(), curve.size());
	for(size_t i = 0; i < all.size(); ++i)
		EXPECT_TRUE(all[i].x == curve[i].x && all[i].y == curve[i].y) << i;

	// A single bucket, and the clear.
	BufferSetup one = setup;
	one.image_w = 5; one.image_h = 7;
	one.init(b);
	b.fillBucketQueue();
	EXPECT_EQ(b.numBuckets.load(), 1u);
	b.clearBucketQueue();
	EXPECT_EQ(b.numBuckets.load(), 0u);
	EXPECT_TRUE(drain(b).empty());

	// Not bucketed: nothing queued.
	BufferSetup plain = setup;
	plain.bucketed = false;
	plain.init(b);
	b.fillBucketQueue();
	EXPECT_TRUE(drain(b).empty());
}


TEST(MasterBufferTest, CompositeRegionIntoFront)
{
	// 4 x 4 image, margin 1, no super-sampling: 6 x 6 buffer, one XYZ layer.
	BufferSetup setup;
	setup.image_w = 4; setup.image_h = 4; setup.margin = 1; setup.ss = 1;
	setup.info.renderRegions.push_back({ 0, 0, 4, 4 }); // interior: buffer rows/columns 2..3
	setup.info.renderRegions.push_back({ 3, -9, 9, 1 }); // reaches past the image: clipped to the buffer
	MasterBuffer b;
	setup.init(b);
	ASSERT_EQ(b.channels.width, 6u);
	ASSERT_EQ(b.channels.stride, 3u);
	const size_t n = b.channels.frontData.size();
	for(size_t i = 0; i < n; ++i)
	{
		b.channels.frontData[i] = 1.f;
		b.channels.regionData[i] = (float)i;
	}
	b.regionSamples = 0;
	b.compositeRegionIntoFront();
	for(size_t i = 0; i < n; ++i)
		ASSERT_EQ(b.channels.frontData[i], 1.f); // no region samples: no change

	b.frontSamples = 10;
	b.regionSamples = 5;
	b.compositeRegionIntoFront();
	for(size_t y = 0; y < 6; ++y)
		for(size_t x = 0; x < 6; ++x)
		{
			// First region: rows/columns 2, 3. Second: columns 5..(1+9-1) clipped to 5, rows 0..1.
			const bool inside = (y >= 2 && y < 4 && x >= 2 && x < 4) || (x == 5 && y < 1);
			for(size_t c = 0; c < 3; ++c)
			{
				const size_t i = (y * 6 + x) * 3 + c;
				EXPECT_EQ(b.channels.frontData[i], inside ? 2.f * (float)i : 1.f) << x << "," << y;
			}
		}
}


TEST(MasterBufferTest, ClampAndLuminanceStatistics)
{
	// 2 x 1 image, no margin: two pixels of two XYZ layers + alpha.
	BufferSetup setup;
	setup.image_w = 2; setup.image_h = 1; setup.margin = 0; setup.ss = 1; setup.layers = 2;
	setup.info.alpha = true;
	MasterBuffer b;
	setup.init(b);
	ASSERT_EQ(b.channels.stride, 7u);
	const float pixels[2][7] = {
		{ 1, 2, 3,   1, 1, 1,   9 },   // sums (2, 3, 4): h = 4
		{ 1, -5, 0,  0, 1, 0,   9 },   // sums (1, -4, 0): h = 1, Y sum negative
	};
	for(int p = 0; p < 2; ++p)
		for(int c = 0; c < 7; ++c)
			b.channels.frontData[p * 7 + c] = pixels[p][c];

	b.frontSamples = 4;
	float mean, max;
	b.getMeanAndMaxLuminance(mean, max);
	EXPECT_FLOAT_EQ(mean, (3.f + 0.f) / 4.f); // second pixel's Y sum clamped to 0
	EXPECT_FLOAT_EQ(max, 3.f * 2.f / 4.f);

	b.clampToMaxContribution(4.f); // equal to h: unchanged
	for(int c = 0; c < 7; ++c)
		EXPECT_EQ(b.channels.frontData[c], pixels[0][c]);

	b.clampToMaxContribution(2.f); // first pixel scaled by 2/4, the second (h = 1) kept
	const float expected0[7] = { 0.5f, 1, 1.5f, 0.5f, 0.5f, 0.5f, 9 };
	for(int c = 0; c < 7; ++c)
	{
		EXPECT_EQ(b.channels.frontData[c], expected0[c]) << c;
		EXPECT_EQ(b.channels.frontData[7 + c], pixels[1][c]) << c;
	}

	// No layers: nothing to clamp, statistics 0.
	BufferSetup none = setup;
	none.info.beauty = false;
	none.init(b);
	ASSERT_EQ(b.channels.stride, 1u);
	b.channels.frontData[0] = 50.f;
	b.frontSamples = 1;
	b.clampToMaxContribution(1.f);
	EXPECT_EQ(b.channels.frontData[0], 50.f);
	b.getMeanAndMaxLuminance(mean, max);
	EXPECT_EQ(mean, 0.f);
	EXPECT_EQ(max, 0.f);
}


// Whole-image threads count their samples as they take them: before the first pass ends (a
// resumed render's first pass may take long) the rate is that of the pass so far, not nothing;
// a booked pass's rate replaces it.
TEST(MasterBufferTest, TheRateBeforeTheFirstPassEndIsThePassSoFar)
{
	BufferSetup setup;
	MasterBuffer b;
	setup.init(b);
	b.bucketed = false;
	b.frontSamples = 5000;
	b.samplesAtLastPass = 1000; // a resumed image's
	Timer outer; // started before the pass: the pass so far is no longer
	b.passTimer.reset();
	b.passTimer.unpause();
	double least = 0;
	while((least = b.passTimer.elapsed()) == 0) {}
	const double rate = b.getSamplesPerSecond();
	EXPECT_GE(rate, 4000 / outer.elapsed());
	EXPECT_LE(rate, 4000 / least);

	b.samplesPerSecond = 1234; // a pass ended
	EXPECT_EQ(b.getSamplesPerSecond(), 1234.0);
	b.samplesPerSecond = 0;
	b.bucketed = true; // bucketed passes report only their own ends
	EXPECT_EQ(b.getSamplesPerSecond(), 0.0);
}


TEST(MasterBufferTest, RegionsCountsAndRates)
{
	BufferSetup setup;
	setup.image_w = 100; setup.image_h = 50; setup.margin = 4; setup.ss = 2;
	MasterBuffer b;
	setup.init(b);
	EXPECT_EQ(b.countRegionPixels(), 0u);
	EXPECT_FALSE(b.isPixelInRenderRegion(20, 20));

	b.setRenderRegions({ { 10, 5, 20, 15 }, { -10, 40, 5, 70 }, { 200, 200, 300, 300 }, { 90, -3, 150, -1 } });
	// 10 x 10, then clamped 5 x 10, then two regions wholly outside: 0 each.
	EXPECT_EQ(b.countRegionPixels(), 100u + 50u);

	// Interior of the first region: x from 2 (4 + 10 + 1) = 30 to 2 (4 + 20 - 1) = 46 exclusive.
	EXPECT_TRUE(b.isPixelInRenderRegion(30, 20));
	EXPECT_TRUE(b.isPixelInRenderRegion(45, 35));
	EXPECT_FALSE(b.isPixelInRenderRegion(29, 20));
	EXPECT_FALSE(b.isPixelInRenderRegion(46, 20));
	EXPECT_FALSE(b.isPixelInRenderRegion(30, 19));
	EXPECT_FALSE(b.isPixelInRenderRegion(30, 36));

	b.samplesPerSecond = 1000;
	EXPECT_EQ(b.getSamplesPerSecond(), 1000.0);
	b.bucketed = true;
	b.channels.regionDataPresent = true;
	EXPECT_DOUBLE_EQ(b.getSamplesPerSecond(), 1000.0 * 150.0 / 5000.0);
	b.setRenderRegions({});
	EXPECT_EQ(b.getSamplesPerSecond(), 0.0);

	// Clears and the region buffer.
	b.channels.frontData[3] = b.channels.backData[3] = 1.f;
	b.frontSamples = 5;
	b.startRegionBuffer();
	EXPECT_EQ(b.channels.regionData.size(), b.channels.frontData.size());
	EXPECT_EQ(b.channels.backData[3], 0.f);
	EXPECT_EQ(b.channels.frontData[3], 1.f);
	b.clearFront();
	EXPECT_EQ(b.channels.frontData[3], 0.f);
	EXPECT_EQ(b.frontSamples, 0.0);
}
