// The GPU path tracer's render pass on the machine's OpenCL device (PoCL here): tiles taken from
// the master buffer's queue, added into its front data, and the pass bookkeeping, also when a
// pass fails on the device.

#include "opencl/GPUTileHarness.h"

#include "render/camera/CameraTestUtils.h"
#include "render/camera/IsotropicEnvEmitter.h"
#include "render/camera/OrthographicCamera.h"
#include "render/camera/Splatter.h"
#include "render/integrators/RenderThread.h"
#include "render/integrators/RenderThreadMessages.h"
#include "render/spectral/SpectrumKinds.h"
#include "core/SobolDirectionNumbers.h"
#include "core/SobolTable.h"
#include "core/ThreadMessage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <tuple>
#include <vector>

namespace
{

// PoCL's CPU device twice, unless the caller chose PoCL's devices: two devices render together
// below. Set before anything loads the OpenCL library; the other tests use the first device.
[[maybe_unused]] const int two_pocl_devices = setenv("POCL_DEVICES", "pthread pthread", /*overwrite=*/0);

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

	void renderOnTwoThreads(const Reference<OpenCLDevice>& second);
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

// Passes of growing size, as the render schedules them at full resolution (1, then 4, then 16
// samples per pixel), continue one Sobol sequence: each pass's table rows are the points from
// its sample base on, never a point an earlier pass took, nor rows an earlier, smaller pass left.
TEST_F(GPURenderPassTest, EachPassTakesTheSobolPointsFromItsSampleBase)
{
	newWorld();
	GPUTileTest::TileHarness h(*world, W, H, context, device, VELTRA_TEST_PROGRAM_CACHE_DIR);
	MasterBuffer& mb = *h.masterBuffer;
	const SobolTable sobol;
	std::vector<uint32_t> scrambles(OpenCLMicroKernelPathTracer::QMC_DIMENSIONS);
	OpenCLMicroKernelPathTracer::makeDimensionScrambles(h.tracer->rngSeed, scrambles.data());
	mb.sampleIndexBase = 0;
	for(const uint32_t spp : { 1u, 4u, 16u })
	{
		SCOPED_TRACE(spp);
		const int32_t first = mb.sampleIndexBase;
		runPass(h, spp);
		const size_t dims = 64;
		std::vector<uint32_t> table((size_t)spp * OpenCLMicroKernelPathTracer::QMC_DIMENSIONS);
		h.tracer->qmcSamplesBuffer.copyFromDevice(*h.tracer->commandQueue, table.data(), table.size() * 4);
		for(uint32_t j = 0; j < spp; ++j)
		{
			const uint32_t index = (uint32_t)first + j, gray = index ^ (index >> 1);
			for(size_t d = 0; d < dims; ++d)
			{
				uint32_t x = 0;
				for(int bit = 0; bit < 32; ++bit)
					if(gray >> bit & 1)
						x ^= sobol.direction((int)d, bit);
				ASSERT_EQ(x ^ scrambles[d], table[(size_t)j * OpenCLMicroKernelPathTracer::QMC_DIMENSIONS + d]) << "row " << j << " dimension " << d;
			}
		}
		mb.sampleIndexBase += (int32_t)spp;
	}
}

// A tile's paths run in launches of at most the tracer's paths per launch, over the tile's
// pixels inside the layer: however many launches a tile takes (one, several with a short last
// one, one per few rows), the pass gives the same sums, edge tiles and render regions included.
TEST_F(GPURenderPassTest, PathsPerLaunchDoNotChangeThePicture)
{
	std::vector<float> reference;
	for(const uint32_t paths : { 1u << 20, 1000u, 128u })
	{
		SCOPED_TRACE(paths);
		newWorld();
		world->settings.render_regions = { { 4, 2, 38, 20 } };
		GPUTileTest::TileOptions options;
		options.channels.renderRegions = { { 4, 2, 38, 20 } };
		options.pathsPerLaunch = paths;
		GPUTileTest::TileHarness h(*world, W, H, context, device, VELTRA_TEST_PROGRAM_CACHE_DIR, options);
		ASSERT_EQ(h.tracer->launchSizes.pathsPerLaunch, paths);
		runPass(h, 4);
		const auto& data = h.masterBuffer->channels.regionData;
		if(reference.empty())
		{
			reference.assign(data.begin(), data.end());
			double total = 0;
			for(float v : reference)
				total += v;
			EXPECT_GT(total, 0);
			continue;
		}
		ASSERT_EQ(data.size(), reference.size());
		for(size_t i = 0; i < data.size(); ++i)
			ASSERT_NEAR(data[i], reference[i], 1e-5f * std::max(1.0f, std::fabs(reference[i]))) << i;
	}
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


// Long enough for a loaded machine; the waits end as soon as what they wait for happens.
const auto WAIT_BOUND = std::chrono::seconds(300);

// What the tracers of one render did: the tiles each took (pass index, x, y), and the failure
// to inject. Each tracer's first tile waits until the other tracer has taken one, so that both
// take tiles of the first pass however the threads are scheduled.
struct TileRecord
{
	std::mutex mutex;
	std::condition_variable changed;
	std::vector<std::tuple<int32_t, int32_t, int32_t>> tiles[2];
	int failingTracer = -1; // its first tile fails
};

class RecordingTracer : public OpenCLMicroKernelPathTracer
{
public:
	RecordingTracer(const OpenCLDeviceContext& dc, const World& w, uint32_t seed, const RendererSettings& s, ThreadMessageSink* sink,
		uint32_t index_, TileRecord& record_)
	:	OpenCLMicroKernelPathTracer(dc, w, seed, s, GPUSceneTest::storedCodeBaseDir(), sink), index(index_ % 2), record(record_)
	{}

	void runTileKernels(int32_t x, int32_t y, uint32_t spp, uint32_t tile_edge, uint32_t bounces) override
	{
		{
			std::unique_lock<std::mutex> lock(record.mutex);
			const bool first = record.tiles[index].empty();
			record.tiles[index].emplace_back(masterBuffer->sampleIndexBase / (int32_t)spp, x, y);
			record.changed.notify_all();
			if(first && (int)index == record.failingTracer)
				throw Veltra::Exception("injected failure");
			if(first)
				record.changed.wait_for(lock, WAIT_BOUND, [&] { return !record.tiles[1 - index].empty(); });
		}
		OpenCLMicroKernelPathTracer::runTileKernels(x, y, spp, tile_edge, bounces);
	}

	uint32_t index;
	TileRecord& record;
};

class RecordingFactory : public GPUPathTracerFactory
{
public:
	explicit RecordingFactory(TileRecord& record_) : record(record_) {}
	GPUPathTracerRef create(const GPUDeviceEntry& device, const World& world, uint32_t seed, const RendererSettings& settings,
		const std::string&, const std::string&, uint32_t thread_index, ThreadMessageSink* sink) override
	{
		OpenCLDeviceContext dc;
		dc.device = Reference<OpenCLDevice>(dynamic_cast<OpenCLDevice*>(device.device.getPointer()));
		dc.context = Reference<OpenCLContext>(dynamic_cast<OpenCLContext*>(device.context.getPointer()));
		return new RecordingTracer(dc, world, seed, settings, sink, thread_index, record);
	}
	TileRecord& record;
};

// The render threads' sink: at each pass end the next pass is queued, as the driver does, until
// `passes` passes have ended. Keeps the errors.
class PassQueueingSink : public ThreadMessageSink
{
public:
	PassQueueingSink(MasterBuffer& mb_, int passes_) : mb(mb_), passes(passes_) {}
	void handleMessage(const ThreadMessageRef& message) override
	{
		std::lock_guard<std::mutex> lock(mutex);
		if(dynamic_cast<const PassDoneMessage*>(message.getPointer()))
		{
			if(++ended < passes)
			{
				mb.sampleIndexBase += (int32_t)mb.samplesPerPixelPerPass;
				mb.fillBucketQueue();
			}
			changed.notify_all();
		}
		else if(const ErrorMessage* e = dynamic_cast<const ErrorMessage*>(message.getPointer()))
			errors.push_back(e->msg);
	}
	bool waitForThePasses()
	{
		std::unique_lock<std::mutex> lock(mutex);
		return changed.wait_for(lock, WAIT_BOUND, [&] { return ended >= passes; });
	}

	MasterBuffer& mb;
	const int passes;
	std::mutex mutex;
	std::condition_variable changed;
	int ended = 0;
	std::vector<std::string> errors;
};

// Print output the render threads share.
class LockedPrint : public PrintOutput
{
public:
	void print(const std::string& s) override { std::lock_guard<std::mutex> lock(mutex); lines.push_back(s); }
	void printStr(const std::string& s) override { print(s); }
	std::mutex mutex;
	std::vector<std::string> lines;
};


// Two render threads, each with its own tracer on its device (the fixture's device and `second`,
// the same device listed twice or another device of the context), take each pass's tiles from
// the one queue: every tile of every pass is rendered once, by one of them, and the buffer holds
// what the passes' tiles rendered by the fixture's device alone sum to. When the first tile of
// one of them fails, the error names the device, its tile still counts (the pass ends) and the
// other renders every later pass on its own.
void GPURenderPassTest::renderOnTwoThreads(const Reference<OpenCLDevice>& second)
{
	const int passes = 3;
	const uint32_t spp = 2;
	for(const bool inject_failure : { false, true })
	{
		SCOPED_TRACE(inject_failure ? "a failing tracer" : "both tracers rendering");
		newWorld();
		world->settings.gpu = true;
		GPUTileTest::TileHarness::Options options;
		if(second != device)
			options.moreDevices.push_back(second);
		GPUTileTest::TileHarness h(*world, W, H, context, device, VELTRA_TEST_PROGRAM_CACHE_DIR, options);
		MasterBuffer& mb = *h.masterBuffer;
		mb.bucketed = true;
		mb.bucketSize = GPUTileTest::TILE_EDGE;
		mb.samplesPerPixelPerPass = spp;
		const uint64_t tiles_per_pass = ((h.layerWidth + GPUTileTest::TILE_EDGE - 1) / GPUTileTest::TILE_EDGE) *
			((h.layerHeight + GPUTileTest::TILE_EDGE - 1) / GPUTileTest::TILE_EDGE);
		ASSERT_GE(tiles_per_pass, 2u);

		TileRecord record;
		record.failingTracer = inject_failure ? 0 : -1;
		PassQueueingSink sink(mb, passes);
		LockedPrint print;
		std::vector<GPUDeviceEntry> entries(2);
		for(int t = 0; t < 2; ++t)
		{
			const Reference<OpenCLDevice>& d = t == 0 ? device : second;
			entries[t].platform = Reference<ThreadSafeRefCounted>(d->platform);
			entries[t].device = Reference<ThreadSafeRefCounted>(d.getPointer());
			entries[t].context = Reference<ThreadSafeRefCounted>(context.getPointer());
		}
		{
			RenderThreadManager threads;
			threads.setPathsAndSink(GPUSceneTest::storedCodeBaseDir(), "", &sink);
			threads.setGPUPathTracerFactory(new RecordingFactory(record));
			threads.start(*world, 1, entries, /*the harness tracer's seed*/ 7, world->settings, mb, print);
			EXPECT_TRUE(sink.waitForThePasses());
			threads.stop();
		}

		// Every tile of every pass once, the failed one included.
		std::map<int32_t, std::set<std::pair<int32_t, int32_t>>> rendered;
		size_t taken = 0;
		for(int t = 0; t < 2; ++t)
			for(const auto& [pass, x, y] : record.tiles[t])
			{
				if(pass < passes)
				{
					EXPECT_TRUE(rendered[pass].insert({ x, y }).second) << "pass " << pass << " tile " << x << "," << y;
				}
				taken += pass < passes;
			}
		EXPECT_EQ(taken, passes * tiles_per_pass);
		for(int32_t pass = 0; pass < passes; ++pass)
			EXPECT_EQ(rendered[pass].size(), tiles_per_pass) << pass;
		EXPECT_FALSE(record.tiles[0].empty());
		EXPECT_FALSE(record.tiles[1].empty());

		const std::string device_line = "Exception while advancing OpenCL PT on device '" + device->device_name + "': injected failure";
		if(inject_failure)
		{
			EXPECT_EQ(record.tiles[0].size(), 1u); // a failed tracer takes no more tiles
			ASSERT_EQ(sink.errors.size(), 1u);
			EXPECT_EQ(sink.errors[0], device_line);
			EXPECT_EQ(std::count(print.lines.begin(), print.lines.end(), device_line), 1);
			continue;
		}
		EXPECT_TRUE(sink.errors.empty()) << sink.errors[0];

		// The same passes through the harness: the same sums.
		for(int32_t pass = 0; pass < passes; ++pass)
			h.renderPass(pass, spp);
		const RenderChannels& ch = mb.channels;
		ASSERT_EQ(ch.frontData.size(), h.image.size());
		for(size_t i = 0; i < h.image.size(); ++i)
			ASSERT_NEAR(ch.frontData[i], h.image[i], 1e-4f * std::max(1.0f, std::fabs(h.image[i]))) << i;
	}
}

TEST_F(GPURenderPassTest, TwoTracersOnOneDeviceShareEachPassesTiles)
{
	renderOnTwoThreads(device);
}

// PoCL offers its CPU device twice when POCL_DEVICES asks for it (set for this program above).
TEST_F(GPURenderPassTest, TwoDevicesRenderOnePictureTogether)
{
	if(opencl->devices.size() < 2)
		GTEST_SKIP() << "one OpenCL device on this machine";
	ASSERT_NE(opencl->devices[1].getPointer(), device.getPointer());
	renderOnTwoThreads(opencl->devices[1]);
}

// A region render writes only the pixels within the filter's one-pixel reach of its region (in
// layer pixels at the buffer's level), at full resolution and at coarse levels; a pass whose
// tiles all miss the region (here one outside the image) renders nothing and still ends.
TEST_F(GPURenderPassTest, ARegionRenderWritesOnlyAroundItsRegion)
{
	struct Case
	{
		const char* what;
		RendererRenderRegion region; // image pixels
		uint64_t divisor;
		int64_t x0, y0, x1, y1; // what the region covers in layer pixels at that level (empty: nothing)
	};
	// The image is W x H with a margin of 4 pixels. Near the image's corner a region placed by its
	// full-resolution position would be off by pixels at the coarse levels.
	const Case cases[] = {
		{ "full resolution", { 10, 6, 18, 12 }, 1, 14, 10, 22, 16 },
		{ "full resolution, near the corner", { 30, 16, 38, 22 }, 1, 34, 20, 42, 26 },
		{ "half resolution", { 30, 16, 38, 22 }, 2, 19, 12, 23, 15 },
		{ "quarter resolution", { 30, 16, 38, 22 }, 4, 11, 8, 14, 10 },
		{ "outside the image", { 50, 30, 60, 40 }, 1, 0, 0, 0, 0 },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		newWorld();
		world->settings.render_regions = { c.region };
		GPUTileTest::TileOptions options;
		options.channels.renderRegions = { { c.region.x1, c.region.y1, c.region.x2, c.region.y2 } };
		GPUTileTest::TileHarness h(*world, W, H, context, device, VELTRA_TEST_PROGRAM_CACHE_DIR, options);
		KeepingSink sink;
		h.tracer->messageSink = &sink;
		MasterBuffer& mb = *h.masterBuffer;
		ASSERT_TRUE(mb.channels.regionDataPresent);
		mb.setResolutionDivisor(c.divisor);
		runPass(h, 4);
		EXPECT_EQ(mb.numBuckets.load(), 0u);
		EXPECT_EQ(sink.count(true), 1u);
		EXPECT_EQ(sink.count(false), 0u);

		const uint64_t L_w = mb.getLayerWidth(), L_h = mb.getLayerHeight();
		const size_t C = h.channelCount;
		const float* data = mb.channels.regionData.data();
		size_t written = 0, outside = 0, interior_written = 0;
		for(uint64_t y = 0; y < L_h; ++y)
			for(uint64_t x = 0; x < L_w; ++x)
			{
				bool any = false;
				for(size_t k = 0; k < C; ++k)
					any = any || data[(y * L_w + x) * C + k] != 0.0f;
				if(!any)
					continue;
				++written;
				interior_written += (int64_t)x > c.x0 && (int64_t)x + 1 < c.x1 && (int64_t)y > c.y0 && (int64_t)y + 1 < c.y1;
				const bool near = (int64_t)x >= c.x0 - 1 && (int64_t)x < c.x1 + 1 && (int64_t)y >= c.y0 - 1 && (int64_t)y < c.y1 + 1;
				outside += !near;
				if(!near && outside == 1)
					ADD_FAILURE() << "pixel " << x << "," << y << " written, outside the region's reach";
			}
		EXPECT_EQ(outside, 0u);
		if(c.x1 > c.x0)
		{
			// The region is rendered: every pixel away from its edges gets samples (a sample may
			// stray across the pixel's edge and be dropped outside the region).
			EXPECT_GT(written, 0u);
			EXPECT_EQ(interior_written, (size_t)(std::max<int64_t>(0, c.x1 - c.x0 - 2) * std::max<int64_t>(0, c.y1 - c.y0 - 2)));
		}
		else
			EXPECT_EQ(written, 0u);
		// Nothing beyond the level's layer.
		for(size_t i = (size_t)(L_w * L_h * C); i < mb.channels.regionData.size(); ++i)
			ASSERT_EQ(data[i], 0.0f) << i;
	}
}

} // namespace
