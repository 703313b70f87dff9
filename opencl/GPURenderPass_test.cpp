// The GPU path tracer's render pass on the machine's OpenCL device (PoCL here): tiles taken from
// the master buffer's queue, added into its front data, and the pass bookkeeping, also when a
// pass fails on the device.

#include "opencl/GPUTileHarness.h"

#include "render/camera/CameraTestUtils.h"
#include "render/camera/IsotropicEnvEmitter.h"
#include "render/camera/OrthographicCamera.h"
#include "render/camera/Splatter.h"
#include "render/integrators/RenderThreadMessages.h"
#include "render/spectral/SpectrumKinds.h"
#include "core/SobolDirectionNumbers.h"
#include "core/ThreadMessage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

// Keeps the messages a tracer posts.
class KeepingSink : public ThreadMessageSink
{
public:
	void handleMessage(const ThreadMessageRef& message) override { messages.push_back(message); }
	size_t count(bool pass_done) const
	{
		size_t n = 0;
		for(const ThreadMessageRef& m : messages)
			n += (dynamic_cast<const PassDoneMessage*>(m.getPointer()) != nullptr) == pass_done;
		return n;
	}
	std::vector<ThreadMessageRef> messages;
};

class GPURenderPassTest : public GPUTileTest::TileTestBase
{
protected:
	static constexpr int W = 40, H = 24;

	// An orthographic camera under a uniform environment of radiance 1: every pixel sees it.
	void newWorld()
	{
		newOrthographicWorld(W, H);
		world->background_emitter = new IsotropicEnvEmitter(new UniformSpectrum(1.0f), 0);
	}

	// Queues a pass of tiles of the harness's edge over the buffer and runs render passes until
	// the queue is empty; returns how many calls took a tile.
	static size_t runPass(GPUTileTest::TileHarness& h, uint32_t spp)
	{
		MasterBuffer& mb = *h.masterBuffer;
		mb.bucketed = true;
		mb.bucketSize = GPUTileTest::TILE_EDGE;
		mb.samplesPerPixelPerPass = spp;
		mb.fillBucketQueue();
		const uint64_t tiles = mb.numBuckets;
		for(uint64_t i = 0; i <= tiles; ++i)
			h.tracer->renderPass(h.print);
		return (size_t)tiles;
	}

};

// Every tile is added once (margins overlap their neighbours): the front data's inner pixels
// hold spp samples of the environment each; the last tile posts the one pass-done message.
TEST_F(GPURenderPassTest, TilesFillTheBufferAndTheLastPostsThePassEnd)
{
	newWorld();
	GPUTileTest::TileHarness h(*world, W, H, context, device, VELTRA_TEST_PROGRAM_CACHE_DIR);
	KeepingSink sink;
	h.tracer->messageSink = &sink;
	const size_t tiles = runPass(h, 4);
	EXPECT_GT(tiles, 1u);
	EXPECT_EQ(h.masterBuffer->numBuckets.load(), 0u);
	EXPECT_EQ(sink.count(true), 1u);
	EXPECT_EQ(sink.count(false), 0u);
	EXPECT_DOUBLE_EQ(h.masterBuffer->passProgress, 1.0);

	// The same pass through the harness, tile by tile in row order: the same sums.
	h.renderPass(0, 4);
	const RenderChannels& ch = h.masterBuffer->channels;
	ASSERT_EQ(ch.stride, h.channelCount);
	ASSERT_EQ(ch.frontData.size(), h.image.size());
	double total = 0;
	for(size_t i = 0; i < h.image.size(); ++i)
	{
		EXPECT_NEAR(ch.frontData[i], h.image[i], 1e-5f * std::max(1.0f, std::fabs(h.image[i]))) << i;
		total += h.image[i];
	}
	EXPECT_GT(total, 0);
}

// A pass that fails on the device still counts its tile: when it was the pass's last tile the
// pass ends, the error names the device, and the tracer takes no more tiles.
TEST_F(GPURenderPassTest, AFailedPassStillEndsThePass)
{
	newWorld();
	GPUTileTest::TileHarness h(*world, W, H, context, device, VELTRA_TEST_PROGRAM_CACHE_DIR);
	KeepingSink sink;
	h.tracer->messageSink = &sink;
	MasterBuffer& mb = *h.masterBuffer;
	mb.bucketed = true;
	mb.bucketSize = GPUTileTest::TILE_EDGE;
	mb.samplesPerPixelPerPass = OpenCLMicroKernelPathTracer::MAX_SAMPLES_PER_PIXEL + 1; // does not fit the sample table
	mb.fillBucketQueue();
	const uint64_t tiles = mb.numBuckets;
	ASSERT_GE(tiles, 2u);
	// Other devices took all tiles but two.
	for(uint64_t i = 0; i + 2 < tiles; ++i)
	{
		BucketQueue::Bucket b;
		ASSERT_TRUE(mb.bucketQueue.pop(b));
		--mb.numBuckets;
	}
	h.tracer->renderPass(h.print);
	EXPECT_TRUE(h.tracer->failed);
	EXPECT_EQ(mb.numBuckets.load(), 1u);
	EXPECT_EQ(sink.count(true), 0u);
	h.tracer->renderPass(h.print); // a failed tracer leaves the last tile to the others
	EXPECT_EQ(mb.bucketQueue.count, 1u);
	EXPECT_EQ(mb.numBuckets.load(), 1u);

	// The failure on the last tile of a pass ends the pass.
	h.tracer->failed = false;
	h.tracer->renderPass(h.print);
	EXPECT_EQ(mb.numBuckets.load(), 0u);
	EXPECT_EQ(sink.count(true), 1u);
	ASSERT_EQ(sink.count(false), 2u);
	const std::string prefix = "Exception while advancing OpenCL PT on device '" + device->device_name + "': ";
	bool printed = false;
	for(const std::string& line : h.print.lines)
		printed |= line.rfind(prefix, 0) == 0;
	EXPECT_TRUE(printed);
}

// With an empty queue a pass does nothing.
TEST_F(GPURenderPassTest, AnEmptyQueueEndsAtOnce)
{
	newWorld();
	GPUTileTest::TileHarness h(*world, W, H, context, device, VELTRA_TEST_PROGRAM_CACHE_DIR);
	KeepingSink sink;
	h.tracer->messageSink = &sink;
	h.masterBuffer->clearBucketQueue();
	EXPECT_EQ(h.tracer->renderPass(h.print), 0u);
	EXPECT_TRUE(sink.messages.empty());
	EXPECT_FALSE(h.tracer->failed);
}

} // namespace
