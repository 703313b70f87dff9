// GCC 12 reports loads of std::atomic members reached through a reference-counted pointer as
// overflows of a zero-sized region (a known false positive at -O2).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#endif
#include "render/integrators/RenderThread.h"

#include "render/integrators/OpenCLPerThreadRenderer.h"
#include "render/integrators/PathTraceRenderer.h"
#include "render/integrators/RenderTestScene.h"
#include "render/integrators/RenderThreadMessages.h"
#include "render/integrators/SampleSplat.h"
#include "render/integrators/SharedSampleState.h"
#include "render/spectral/SpectralTables.h"
#include "render/spectral/WavelengthInfo.h"
#include "core/SobolDirectionNumbers.h"

#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

using namespace EmitterTestUtils;
using RenderTestScene::LockedPrintOutput;
using RenderTestScene::waitUntil;

namespace
{

const int IMAGE = 24;                                // image pixels per side
const int BUF = IMAGE + 2 * RenderTestScene::MARGIN; // buffer pixels per side

// The driver's sink: keeps pass ends (with the samples per pixel counted when each was posted:
// the poster holds the layout lock) and error texts.
class TestSink : public ThreadMessageSink
{
public:
	struct PassDone
	{
		int32_t pass_index;
		uint64_t epoch;
		double counted_spp; // with the batch that completed the pass
	};

	void handleMessage(const ThreadMessageRef& msg) override
	{
		std::lock_guard<std::mutex> l(mutex);
		if(const PassDoneMessage* p = dynamic_cast<const PassDoneMessage*>(msg.getPointer()))
			pass_done.push_back({ p->pass_index, p->scene_epoch,
				master ? master->frontSamples / (double)(master->imageWidth * master->imageHeight) : 0 });
		else if(const ErrorMessage* e = dynamic_cast<const ErrorMessage*>(msg.getPointer()))
			errors.push_back(e->msg);
	}

	size_t numPassDone()
	{
		std::lock_guard<std::mutex> l(mutex);
		return pass_done.size();
	}
	size_t numErrors()
	{
		std::lock_guard<std::mutex> l(mutex);
		return errors.size();
	}

	std::mutex mutex;
	MasterBuffer* master = nullptr;
	std::vector<PassDone> pass_done;
	std::vector<std::string> errors;
};


// A GPU device for the stand-in tracer; setup_error makes its kernel set-up fail.
class StandInDevice : public ThreadSafeRefCounted
{
public:
	StandInDevice(int index_, const std::string& setup_error_) : index(index_), setup_error(setup_error_) {}
	int index;
	std::string setup_error;
};

// Records what the render thread asks of it.
class StandInGPUTracer : public GPUPathTracer
{
public:
	StandInGPUTracer(const RendererSettings& s, const StandInDevice& device_, uint32_t thread_index_, uint32_t seed_)
	:	GPUPathTracer(s), device(device_), thread_index(thread_index_), seed(seed_)
	{}

	void initKernels(const std::vector<RenderObjectRef>&, PrintOutput&, MasterBuffer&) override
	{
		if(!device.setup_error.empty())
			throw Veltra::Exception(device.setup_error);
	}
	uint32_t renderPass(PrintOutput&) override
	{
		if((_mm_getcsr() & 0x8040) != 0x8040)
			flush_to_zero_missing = true;
		{
			std::lock_guard<std::mutex> l(mutex);
			threads.insert(std::this_thread::get_id());
		}
		++passes;
		std::this_thread::sleep_for(std::chrono::microseconds(200));
		return SAMPLES_PER_PASS;
	}
	void reset(PrintOutput&) override
	{
		if(full_reset)
		{
			++full_rebuilds;
			full_reset = false;
		}
		else
			++resets;
	}

	static const uint32_t SAMPLES_PER_PASS = 10;

	const StandInDevice& device;
	uint32_t thread_index, seed;
	std::atomic<int> passes{ 0 }, resets{ 0 }, full_rebuilds{ 0 };
	std::atomic<bool> flush_to_zero_missing{ false };
	std::mutex mutex;
	std::set<std::thread::id> threads;
};

class StandInFactory : public GPUPathTracerFactory
{
public:
	GPUPathTracerRef create(const GPUDeviceEntry& device, const World&, uint32_t seed, const RendererSettings& settings, const std::string& a,
		const std::string& b, uint32_t thread_index, ThreadMessageSink*) override
	{
		const StandInDevice* d = dynamic_cast<const StandInDevice*>(device.device.getPointer());
		Reference<StandInGPUTracer> t = new StandInGPUTracer(settings, *d, thread_index, seed);
		std::lock_guard<std::mutex> l(mutex);
		tracers[d->index] = t;
		paths = a + "|" + b;
		return t;
	}

	Reference<StandInGPUTracer> get(int i)
	{
		std::lock_guard<std::mutex> l(mutex);
		auto it = tracers.find(i);
		return it == tracers.end() ? Reference<StandInGPUTracer>() : it->second;
	}

	std::mutex mutex;
	std::map<int, Reference<StandInGPUTracer>> tracers;
	std::string paths;
};


class RenderThreadTest : public ::testing::Test
{
protected:
	static void SetUpTestSuite() { SobolDirectionNumbers::loadGlobal("."); }
	static void TearDownTestSuite() { SobolDirectionNumbers::freeGlobal(); }

	RenderThreadTest() : task_manager(2) { reset(); }

	void reset()
	{
		manager.reset();
		world.reset(new World());
		RenderTestScene::initWorld(*world, IMAGE);
		master.reset(new MasterBuffer());
		sink.reset(new TestSink());
		sink->master = master.get();
		log.reset(new LockedPrintOutput());
		manager.reset(new RenderThreadManager());
		manager->setPathsAndSink("base", "data", sink.get());
	}

	void setBackground(float L) { world->setBackgroundEmitter(new IsotropicEnvEmitter(new UniformSpectrum(L), 0)); }

	// A closed diffuse cube of albedo rho, buffer pixels 8 to 23, under a uniform environment.
	void furnaceScene(float rho, float L)
	{
		setBackground(L);
		RenderTestScene::addObject(*world, boxTris(Vec4f(-1, -1, -1, 1), Vec4f(1, 1, 1, 1)), RenderTestScene::diffuse(rho), task_manager);
	}

	// A floor with a box, a small area light beside it and a dim environment; light_scale scales
	// the environment and the light, albedo_scale the floor's and the box's albedo.
	void fixtureScene(float light_scale = 1, float albedo_scale = 1)
	{
		setBackground(0.3f * light_scale);
		std::vector<Tri> floor, light;
		addQuad(floor, -4, -4, 4, 4, 0);
		addQuad(light, 1.f, -1.8f, 1.8f, -1.f, 1.5f, 0, true);
		RenderTestScene::addObject(*world, floor, RenderTestScene::diffuse(0.7f * albedo_scale), task_manager);
		RenderTestScene::addObject(*world, boxTris(Vec4f(-1.2f, -0.8f, 0, 1), Vec4f(0.6f, 0.6f, 1.2f, 1)),
			RenderTestScene::diffuse(0.5f * albedo_scale), task_manager);
		RenderTestScene::addObject(*world, light, new EmitTestMaterial(8.f * light_scale), task_manager);
	}

	// A floor that fills the view, with alpha: every sample splats alpha 1.
	void coveredScene()
	{
		setBackground(0.5f);
		std::vector<Tri> floor;
		addQuad(floor, -4, -4, 4, 4, 0);
		RenderTestScene::addObject(*world, floor, RenderTestScene::diffuse(0.5f), task_manager);
		world->settings.render_foreground_alpha = true;
	}

	void build(bool double_buffering = false)
	{
		RenderTestScene::build(*world, task_manager);
		RenderTestScene::initMasterBuffer(*master, *world, double_buffering);
		master->sceneEpoch = 5;
		master->renderTimer.unpause();
	}

	void start(int num_threads, uint32_t seed = 1, const std::vector<GPUDeviceEntry>& devices = {})
	{
		manager->start(*world, num_threads, devices, seed, world->settings, *master, *log);
	}

	// Progressive: renders until the counted samples reach n, then stops.
	void renderProgressive(int num_threads, double n, uint32_t seed = 1)
	{
		start(num_threads, seed);
		ASSERT_TRUE(waitUntil([&] {
			Lock l(master->layoutLock);
			return master->frontSamples + master->regionSamples >= n;
		}));
		manager->stop();
	}

	// Bucketed: plays the driver between passes (merges the back data, counts the pass's
	// samples, moves to the next sample index, refills the queue), then stops.
	void renderBucketed(int num_threads, int passes, uint32_t spp, uint32_t seed = 1)
	{
		master->samplesPerPixelPerPass = spp;
		start(num_threads, seed);
		MasterBuffer& mb = *master;
		RenderChannels& ch = mb.channels;
		for(int p = 0; p < passes; ++p)
		{
			ASSERT_TRUE(waitUntil([&] { return sink->numPassDone() > (size_t)p; })) << "pass " << p;
			{
				Lock front(mb.frontLock);
				Lock layout(mb.layoutLock);
				const bool region = ch.regionDataPresent;
				if(!ch.backData.empty())
				{
					float* target = region ? ch.regionData.data() : ch.frontData.data();
					for(size_t i = 0; i < (size_t)ch.numFloats(); ++i)
					{
						target[i] += ch.backData[i];
						ch.backData[i] = 0;
					}
				}
				(region ? mb.regionSamples : mb.frontSamples) += (double)(ch.width * ch.height) * spp;
				mb.sampleIndexBase += (int32_t)spp;
				mb.passCounter += 1;
			}
			if(p + 1 < passes)
				mb.fillBucketQueue();
		}
		manager->stop();
	}

	// Progressive up to the halt sample count of the buffer, then stops. next_index: where the
	// shared index space stood once every thread had paused (each sample in the buffer).
	void renderToHalt(int num_threads, double halt_spp, uint32_t seed, uint64_t* next_index = nullptr)
	{
		{
			Lock l(master->layoutLock);
			master->haltSamplesPerPixel = halt_spp;
		}
		start(num_threads, seed);
		ASSERT_TRUE(waitUntil([&] { return master->waitForHalt(1); }));
		if(next_index)
		{
			manager->pauseAndWait();
			Lock l(manager->shared_state->lock);
			*next_index = manager->shared_state->nextIndex;
		}
		manager->stop();
	}

	// What one render thread of the seed renders up to the given count (batches of the thread's
	// size, the held-back splats put in at the end), taken on this thread with denormals kept
	// (flush-to-zero and denormals-are-zero off). Returns whether a denormal operand or an
	// underflow was met (the status flags).
	bool renderOnThisThread(double samples, uint32_t seed)
	{
		const unsigned int csr = _mm_getcsr();
		_mm_setcsr(csr & ~(0x8040u | 0x3fu));
		{
			SharedSampleState state(seed);
			PathTraceRenderer renderer(*world, seed, world->settings, *master, &state, nullptr);
			BufferedPrintOutput out;
			// As a render thread counts: what the renderer returns, then what its flush returns.
			while(master->frontSamples + renderer.heldSamples() < samples)
				master->frontSamples += renderer.renderPass(*world->settings.splatter, RenderThread::BATCH_SIZE, false, out);
			master->frontSamples += renderer.renderPass(*world->settings.splatter, 0, true, out);
		}
		const bool denormals = (_mm_getcsr() & 0x12u) != 0; // DE, UE
		_mm_setcsr(csr);
		return denormals;
	}

	// Sum of the alpha channel over the buffer.
	double alphaSum()
	{
		double alpha = 0;
		for(int y = 0; y < BUF; ++y)
			for(int x = 0; x < BUF; ++x)
				alpha += alphaAt(x, y);
		return alpha;
	}

	// The beauty Y of every buffer pixel per sample density: sum x (buffer pixels) / samples.
	std::vector<double> image(bool region = false)
	{
		const RenderChannels& ch = master->channels;
		const AllocatorBackedVector<float, 16>& data = region ? ch.regionData : ch.frontData;
		const double samples = region ? master->regionSamples : master->frontSamples;
		std::vector<double> im((size_t)(BUF * BUF));
		for(size_t p = 0; p < im.size(); ++p)
			im[p] = data[p * ch.stride + (size_t)ch.layers[0].offset + 1] * (double)(BUF * BUF) / samples;
		return im;
	}

	float alphaAt(int x, int y, bool region = false)
	{
		const RenderChannels& ch = master->channels;
		const AllocatorBackedVector<float, 16>& data = region ? ch.regionData : ch.frontData;
		return data[(size_t)(y * BUF + x) * ch.stride + (size_t)ch.alpha.offset];
	}

	Veltra::TaskManager task_manager;
	std::unique_ptr<World> world;
	std::unique_ptr<MasterBuffer> master;
	std::unique_ptr<TestSink> sink;
	std::unique_ptr<LockedPrintOutput> log;
	std::unique_ptr<RenderThreadManager> manager; // last: stopped first
};

using RenderTestScene::seenY;

// Means over 7 x 7 blocks of the interior (the two outermost rings left out).
std::vector<double> blockMeans(const std::vector<double>& im, int lo = 2, int hi = BUF - 2)
{
	std::vector<double> r;
	for(int by = lo; by + 7 <= hi; by += 7)
		for(int bx = lo; bx + 7 <= hi; bx += 7)
		{
			double s = 0;
			for(int y = by; y < by + 7; ++y)
				for(int x = bx; x < bx + 7; ++x)
					s += im[(size_t)(y * BUF + x)];
			r.push_back(s / 49);
		}
	return r;
}

void expectSameImage(const std::vector<double>& a, const std::vector<double>& b, double rel, const std::string& what)
{
	ASSERT_EQ(a.size(), b.size());
	for(size_t i = 0; i < a.size(); ++i)
		EXPECT_NEAR(a[i], b[i], rel * std::max(std::fabs(a[i]), std::fabs(b[i])) + 1e-4) << what << " block " << i;
}

} // namespace


TEST(RenderThreadSchedule, ProgressivePassTargets)
{
	// From Q = 0 the targets double up to 64 samples per pixel, then step by 64.
	double Q = 0;
	std::vector<double> targets;
	for(int i = 0; i < 10; ++i)
	{
		Q = nextProgressivePassTarget(Q, Q, false);
		targets.push_back(Q);
	}
	EXPECT_EQ(targets, (std::vector<double>{ 0.5, 1, 2, 4, 8, 16, 32, 64, 128, 192 }));
	EXPECT_EQ(nextProgressivePassTarget(100, 100, false), 128);

	struct Case
	{
		double Q, old_spp, target;
	};
	// Realtime: 0.2 above the last pass while at most 1 sample per pixel is taken, then 1 above,
	// and twice it from 10 samples per pixel on.
	for(const Case& c : { Case{ 0, 0, 0.2 }, Case{ 0.6, 1, 0.8 }, Case{ 1, 1.01, 2 }, Case{ 6, 9.9, 7 }, Case{ 12, 10, 24 } })
		EXPECT_NEAR(nextProgressivePassTarget(c.Q, c.old_spp, true), c.target, 1e-12) << c.Q << " " << c.old_spp;
}


TEST(RenderThreadSchedule, ProcessorGroupsFillInOrderAndWrap)
{
	const std::vector<size_t> one = assignProcessorGroups({ 64 }, 65);
	EXPECT_EQ(one[63], 0u);
	EXPECT_EQ(one[64], 0u); // the 65th thread wraps back to group 0
	const std::vector<size_t> two = assignProcessorGroups({ 64, 8 }, 74);
	EXPECT_EQ(two[63], 0u);
	EXPECT_EQ(two[64], 1u);
	EXPECT_EQ(two[71], 1u);
	EXPECT_EQ(two[72], 0u);
	EXPECT_EQ(two[73], 0u);
	for(const std::vector<int>& g : getProcessorGroups())
	{
		EXPECT_GE(g.size(), 1u);
		EXPECT_LE(g.size(), 64u);
	}
}


// White furnace through the thread machinery: a diffuse cube of albedo rho under a uniform
// environment of radiance L shows rho times what the environment alone gives, progressive and
// bucketed.
TEST_F(RenderThreadTest, WhiteFurnaceThroughTheThreads)
{
	const float L = 1.5f, rho = 0.5f;
	const double E = seenY(L);
	for(bool bucketed : { false, true })
	{
		reset();
		furnaceScene(rho, L);
		world->settings.cpu_bucketed_rendering = bucketed;
		build();
		if(bucketed)
			renderBucketed(4, 4, 16);
		else
			renderProgressive(4, 64.0 * BUF * BUF);
		const std::vector<double> im = image();
		const RenderTestScene::FurnaceMeans m = RenderTestScene::furnaceMeans(im, BUF);
		EXPECT_NEAR(m.outside, E, 0.02 * E) << "bucketed " << bucketed;
		EXPECT_NEAR(m.inside, rho * E, 0.02 * rho * E) << "bucketed " << bucketed;
	}
}


// Progressive, bucketed with and without double buffering, and bucketed inside a render region
// converge to one image.
TEST_F(RenderThreadTest, ProgressiveAndBucketedConvergeToOneImage)
{
	fixtureScene();
	build();
	renderProgressive(4, 256.0 * BUF * BUF);
	const std::vector<double> progressive = image();
	const std::vector<double> reference = blockMeans(progressive);

	for(bool double_buffering : { false, true })
	{
		reset();
		fixtureScene();
		world->settings.cpu_bucketed_rendering = true;
		build(double_buffering);
		ASSERT_EQ(master->channels.backData.empty(), !double_buffering);
		renderBucketed(4, 8, 32);
		expectSameImage(reference, blockMeans(image()), 0.04, double_buffering ? "double buffered" : "single buffered");
	}

	// A region over image pixels 3 to 17 (buffer pixels 7 to 21): its interior matches.
	reset();
	fixtureScene();
	world->settings.cpu_bucketed_rendering = true;
	world->settings.render_regions.push_back({ 3, 3, 18, 18 });
	build();
	ASSERT_TRUE(master->channels.regionDataPresent);
	renderBucketed(4, 8, 32);
	const std::vector<double> got_region = blockMeans(image(true), 8, 22);
	const std::vector<double> ref_region = blockMeans(progressive, 8, 22);
	expectSameImage(ref_region, got_region, 0.05, "region");
}


// Bucketed passes: every interior pixel gets exactly its samples per pass, the outermost ring
// none of its own; each pass ends with one pass-done carrying the pass index and the epoch.
TEST_F(RenderThreadTest, BucketedPassesCoverEveryBucketOnce)
{
	coveredScene();
	world->settings.cpu_bucketed_rendering = true;
	world->settings.splatter = new NaiveSplatter(); // each sample lands in its own pixel
	build();
	const int passes = 3;
	const uint32_t spp = 2;
	renderBucketed(4, passes, spp);

	ASSERT_EQ(sink->pass_done.size(), (size_t)passes);
	for(int p = 0; p < passes; ++p)
	{
		EXPECT_EQ(sink->pass_done[(size_t)p].pass_index, p - 1); // the pass counter before the driver counts the pass
		EXPECT_EQ(sink->pass_done[(size_t)p].epoch, 5u);
	}
	for(int y = 0; y < BUF; ++y)
		for(int x = 0; x < BUF; ++x)
		{
			const bool ring = x == 0 || y == 0 || x == BUF - 1 || y == BUF - 1;
			ASSERT_EQ(alphaAt(x, y), ring ? 0.f : (float)(passes * spp)) << x << "," << y;
		}
}


// A bucket outside every render region is skipped but still counts towards the pass end.
TEST_F(RenderThreadTest, BucketOutsideTheRegionsStillCounts)
{
	reset();
	RenderTestScene::initWorld(*world, 56); // a 64 x 64 buffer: 2 x 2 buckets
	coveredScene();
	world->settings.cpu_bucketed_rendering = true;
	world->settings.splatter = new NaiveSplatter();
	world->settings.render_regions.push_back({ 2, 2, 12, 12 }); // only bucket (0, 0)
	RenderTestScene::build(*world, task_manager);
	RenderTestScene::initMasterBuffer(*master, *world, false);
	master->samplesPerPixelPerPass = 1;
	start(2);
	for(int p = 0; p < 3; ++p)
	{
		ASSERT_TRUE(waitUntil([&] { return sink->numPassDone() > (size_t)p; }));
		{
			Lock layout(master->layoutLock);
			master->passCounter += 1;
			master->sampleIndexBase += 1;
		}
		if(p < 2)
			master->fillBucketQueue();
	}
	manager->stop();
	EXPECT_EQ(sink->numPassDone(), 3u);
	const RenderChannels& ch = master->channels;
	double inside = 0, outside = 0;
	for(int y = 0; y < 64; ++y)
		for(int x = 0; x < 64; ++x)
			((x < 32 && y < 32) ? inside : outside) += ch.regionData[(size_t)(y * 64 + x) * ch.stride + (size_t)ch.alpha.offset];
	EXPECT_GT(inside, 0);
	EXPECT_EQ(outside, 0);
}


// Progressive passes end at increasing sample targets, each with the scene epoch, and the
// counted samples are the samples taken: every sample splats alpha 1, also those of each
// thread's last batch.
TEST_F(RenderThreadTest, ProgressivePassEndsAndSampleAccounting)
{
	coveredScene();
	world->settings.splatter = new NaiveSplatter();
	build();
	const int threads = 3;
	renderProgressive(threads, 10.0 * IMAGE * IMAGE);

	ASSERT_GE(sink->pass_done.size(), 4u);
	const double batch = 1024.0 / (IMAGE * IMAGE);
	double prev_target = 0;
	for(const TestSink::PassDone& p : sink->pass_done)
	{
		EXPECT_EQ(p.pass_index, 0);
		EXPECT_EQ(p.epoch, 5u);
		// The pass-done came with the batch that crossed the next target after the previous one,
		// and that batch was counted when it was posted.
		const double target = nextProgressivePassTarget(prev_target, p.counted_spp - batch, false);
		EXPECT_LT(p.counted_spp - batch, target);
		EXPECT_GE(p.counted_spp, target);
		EXPECT_GT(target, prev_target);
		prev_target = p.counted_spp;
	}

	double alpha = 0;
	for(int y = 0; y < BUF; ++y)
		for(int x = 0; x < BUF; ++x)
			alpha += alphaAt(x, y);
	EXPECT_EQ(master->frontSamples, alpha);
	EXPECT_EQ(std::fmod(master->frontSamples, 1024.0), 0.0);
}


// One, four and sixteen threads render one mean image; progressive seeds are consecutive,
// bucketed seeds shared; the log lines are exact.
TEST_F(RenderThreadTest, ThreadCountsSeedsAndLogLines)
{
	std::vector<std::vector<double>> images;
	for(int threads : { 1, 4, 16 })
	{
		reset();
		fixtureScene();
		build();
		renderProgressive(threads, 128.0 * BUF * BUF, 100);
		images.push_back(blockMeans(image()));

		EXPECT_EQ(log->count("Starting render threads... (num threads: " + std::to_string(threads) + ")"), 1u);
		std::multiset<std::string> seeds;
		for(const std::string& s : log->linesStartingWith("Starting render thread. "))
			seeds.insert(s);
		std::multiset<std::string> expected;
		for(int j = 0; j < threads; ++j)
			expected.insert("Starting render thread. (RNG seed: " + std::to_string(100 + j) + ")");
		EXPECT_EQ(seeds, expected);
		EXPECT_EQ(log->count("Render thread terminating."), (size_t)threads);
	}
	expectSameImage(images[0], images[1], 0.04, "1 vs 4 threads");
	expectSameImage(images[0], images[2], 0.04, "1 vs 16 threads");

	reset();
	fixtureScene();
	world->settings.cpu_bucketed_rendering = true;
	build();
	renderBucketed(4, 1, 1, 100);
	EXPECT_EQ(log->count("Starting render thread. (RNG seed: 100)"), 4u);
}


// The GPU path: one thread per device drives that device's tracer with flush-to-zero set and
// counts its samples; a device whose set-up fails reports the failure and its thread ends,
// the others go on; pauseAndWait does not wait for the ended thread; stop joins the rest.
TEST_F(RenderThreadTest, GPUThreadsPerDeviceWithASetupFailure)
{
	world->settings.gpu = true;
	build();
	Reference<StandInFactory> factory = new StandInFactory();
	manager->setGPUPathTracerFactory(factory);
	std::vector<GPUDeviceEntry> devices(3);
	for(int i = 0; i < 3; ++i)
		devices[(size_t)i].device = new StandInDevice(i, i == 1 ? "out of device memory" : "");
	start(7, 42, devices);

	ASSERT_TRUE(waitUntil([&] { return sink->numErrors() == 1; }));
	EXPECT_EQ(sink->errors[0], "GPU path tracing initialisation failed: out of device memory");
	EXPECT_EQ(log->count("GPU path tracing initialisation failed: out of device memory"), 1u);
	EXPECT_EQ(log->count("Starting render threads... (num threads: 3)"), 1u);
	ASSERT_TRUE(waitUntil([&] { return factory->get(0) && factory->get(0)->passes > 2 && factory->get(2) && factory->get(2)->passes > 2; }));
	EXPECT_EQ(log->count("Starting render thread. (RNG seed: 42)"), 3u); // GPU rendering is bucketed: one seed
	EXPECT_EQ(factory->paths, "base|data");

	manager->pauseAndWait();
	{
		std::lock_guard<std::recursive_mutex> l(manager->getPauseCounter().mutex);
		EXPECT_EQ(manager->getPauseCounter().thread_count, 2);
		EXPECT_EQ(manager->getPauseCounter().paused_count, 2);
	}
	const int passes0 = factory->get(0)->passes;
	manager->getThreadManager().enqueueMessage(manager->reset_and_resume_message);
	ASSERT_TRUE(waitUntil([&] { return factory->get(0)->passes > passes0 + 2; }));
	manager->stop();
	EXPECT_EQ(manager->getThreadManager().getNumThreads(), 0u);
	EXPECT_EQ(log->count("Render thread terminating."), 2u);

	double passes = 0;
	for(int i : { 0, 2 })
	{
		Reference<StandInGPUTracer> t = factory->get(i);
		EXPECT_EQ(t->thread_index, (uint32_t)i);
		EXPECT_EQ(t->seed, 42u);
		EXPECT_FALSE(t->flush_to_zero_missing);
		EXPECT_EQ(t->threads.size(), 1u);
		EXPECT_EQ(t->resets, 1);
		passes += t->passes;
	}
	EXPECT_NE(*factory->get(0)->threads.begin(), *factory->get(2)->threads.begin());
	EXPECT_EQ(master->frontSamples, passes * StandInGPUTracer::SAMPLES_PER_PASS);
}


// A pause right after a resume: the threads are still paused when it is posted, but the resume
// ahead of it in their queues lets them render again first. The wait ends only when every
// thread has handled the new pause, so nothing is rendered after it returns (an edit applied
// then would race the tracers, and a pass they finish would be booked for the edited scene).
TEST_F(RenderThreadTest, PauseAndWaitAfterAQueuedResumeWaitsForThePause)
{
	world->settings.gpu = true;
	build();
	Reference<StandInFactory> factory = new StandInFactory();
	manager->setGPUPathTracerFactory(factory);
	std::vector<GPUDeviceEntry> devices(2);
	for(int i = 0; i < 2; ++i)
		devices[(size_t)i].device = new StandInDevice(i, "");
	start(2, 1, devices);
	ASSERT_TRUE(waitUntil([&] { return factory->get(0) && factory->get(0)->passes > 0 && factory->get(1) && factory->get(1)->passes > 0; }));
	const auto passes = [&] { return factory->get(0)->passes + factory->get(1)->passes; };

	manager->pauseAndWait();
	for(int round = 0; round < 20; ++round)
	{
		manager->getThreadManager().enqueueMessage(manager->reset_and_resume_message);
		manager->pauseAndWait();
		const int at_pause = passes();
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
		ASSERT_EQ(passes(), at_pause) << "round " << round;
		std::lock_guard<std::recursive_mutex> l(manager->getPauseCounter().mutex);
		EXPECT_EQ(manager->getPauseCounter().paused_count, 2);
	}
	manager->stop();
}


TEST_F(RenderThreadTest, GPUWithoutDevicesStartsNoThreads)
{
	world->settings.gpu = true;
	build();
	start(4, 1, {});
	EXPECT_EQ(sink->errors, (std::vector<std::string>{ "OpenCL rendering enabled, but no devices selected." }));
	EXPECT_EQ(log->count("Starting render threads... (num threads: 0)"), 1u);
	EXPECT_EQ(manager->getThreadManager().getNumThreads(), 0u);
	manager->pauseAndWait(); // no live thread: returns at once
	manager->stop();
}


// Each control message has its effect; a paused thread handles every message.
TEST_F(RenderThreadTest, ControlMessages)
{
	world->settings.gpu = true;
	build();
	Reference<StandInFactory> factory = new StandInFactory();
	manager->setGPUPathTracerFactory(factory);
	std::vector<GPUDeviceEntry> devices(1);
	devices[0].device = new StandInDevice(0, "");
	start(1, 1, devices);
	ASSERT_TRUE(waitUntil([&] { return factory->get(0) && factory->get(0)->passes > 0; }));
	Reference<StandInGPUTracer> t = factory->get(0);
	RenderPauseCounter& pc = manager->getPauseCounter();
	const auto post = [&](ThreadMessage* m) { manager->getThreadManager().enqueueMessage(ThreadMessageRef(m)); };
	const auto pausedCount = [&] {
		std::lock_guard<std::recursive_mutex> l(pc.mutex);
		return pc.paused_count;
	};

	post(new RenderControlMessage(RenderControlMessage::Pause));
	ASSERT_TRUE(waitUntil([&] { return pausedCount() == 1; }));
	const int passes = t->passes;

	// Handled while paused, one per wake-up.
	post(new RenderControlMessage(RenderControlMessage::Reset));
	ASSERT_TRUE(waitUntil([&] { return t->resets == 1; }));
	post(new FullResetNeeded());
	post(new RenderControlMessage(RenderControlMessage::Reset));
	ASSERT_TRUE(waitUntil([&] { return t->full_rebuilds == 1; }));
	EXPECT_FALSE(t->full_reset);
	post(new SetMaxContributionMessage(3.f));
	post(new SetPriorityMessage(2));
	post(new SetPriorityMessage(7));
	post(new RenderControlMessage(99)); // ignored
	post(new LogMessage("ignored"));
	post(new SetRealtimeMessage(true, 3));
	ASSERT_TRUE(waitUntil([&] { return log->count("Setting render thread priority to unknown") == 1; }));
	EXPECT_EQ(log->count("Setting render thread priority to lowest"), 1u);
	EXPECT_FLOAT_EQ(t->white_value, 3.f);
	EXPECT_FLOAT_EQ(t->clamp_limit, 2 * 3.f * t->settings.max_contribution);
	post(new SetMaxContributionMessage(0.f));
	ASSERT_TRUE(waitUntil([&] { return t->white_value == 0; }));
	EXPECT_EQ(t->clamp_limit, 0.f);
	EXPECT_EQ(t->passes, passes); // still paused
	EXPECT_EQ(pausedCount(), 1);

	post(new RenderControlMessage(RenderControlMessage::Resume));
	ASSERT_TRUE(waitUntil([&] { return t->passes > passes + 2; }));
	EXPECT_EQ(pausedCount(), 0);

	post(new PauseThreadMessage());
	ASSERT_TRUE(waitUntil([&] { return pausedCount() == 1; }));
	post(new RenderControlMessage(RenderControlMessage::ResetAndResume));
	ASSERT_TRUE(waitUntil([&] { return pausedCount() == 0 && t->resets == 2; }));

	post(new RenderControlMessage(RenderControlMessage::Stop));
	ASSERT_TRUE(waitUntil([&] { return manager->getThreadManager().getNumThreads() == 0; }));
	EXPECT_EQ(log->count("Render thread terminating."), 1u);
	manager->pauseAndWait(); // the thread ended: nothing to wait for
	manager->stop();
}


// Kill ends a thread; a second start while started does nothing; stop when stopped does nothing.
TEST_F(RenderThreadTest, StartStopAndKill)
{
	coveredScene();
	build();
	start(2);
	start(3);
	EXPECT_EQ(log->linesStartingWith("Starting render threads").size(), 1u);
	manager->pauseAndWait();
	manager->getThreadManager().enqueueMessage(ThreadMessageRef(new KillThreadMessage()));
	ASSERT_TRUE(waitUntil([&] { return manager->getThreadManager().getNumThreads() == 0; }));
	manager->stop();
	manager->stop();
	EXPECT_FALSE(manager->isStarted());
	EXPECT_EQ(log->count("Render thread terminating."), 2u);
}


// A Metropolis render runs on the threads, also where no light reaches the camera (the image
// stays black and the threads keep answering pause and stop).
TEST_F(RenderThreadTest, MetropolisRendersAndStops)
{
	for(bool dark : { false, true })
	{
		reset();
		if(dark)
		{
			std::vector<Tri> floor;
			addQuad(floor, -4, -4, 4, 4, 0);
			RenderTestScene::addObject(*world, floor, RenderTestScene::diffuse(0.5f), task_manager);
		}
		else
			coveredScene();
		world->settings.metropolis = true;
		build();
		start(2);
		ASSERT_TRUE(waitUntil([&] {
			Lock l(master->layoutLock);
			return master->frontSamples >= 4 * 1024;
		})) << "dark " << dark;
		manager->pauseAndWait();
		manager->stop();
		EXPECT_EQ(sink->numErrors(), 0u) << "dark " << dark;
		double sum = 0;
		for(double v : image())
			sum += v;
		if(dark)
			EXPECT_EQ(sum, 0.0);
		else
			EXPECT_GT(sum, 0.0);
	}
}


// SetRealtimeMessage switches the thread's realtime flag and sizes its own splatter (only when
// switching on).
TEST_F(RenderThreadTest, RealtimeMessageSetsTheThreadsSplatter)
{
	world->settings.gpu = true;
	build();
	Reference<StandInFactory> factory = new StandInFactory();
	GPUDeviceEntry device;
	device.device = new StandInDevice(0, "");
	RenderPauseCounter pc;
	pc.thread_count = 1;
	ThreadManager threads;
	RenderThreadRef t = new RenderThread(0, 1, &device, *world, world->settings, *master, *log, nullptr, sink.get(), "a", "b", &pc,
		factory, {});
	EXPECT_EQ(t->own_splatter->getSupportRadius(), std::sqrt(2.0));
	threads.addThread(t);
	EXPECT_EQ(t->waitForAffinity(), "");
	const auto post = [&](ThreadMessage* m) { threads.enqueueMessage(ThreadMessageRef(m)); };

	post(new SetRealtimeMessage(true, 3));
	post(new PauseThreadMessage());
	ASSERT_TRUE(waitUntil([&] {
		std::lock_guard<std::recursive_mutex> l(pc.mutex);
		return pc.paused_count == 1;
	}));
	EXPECT_TRUE(t->realtime);
	EXPECT_EQ(t->own_splatter->getSupportRadius(), 3.0);

	post(new SetRealtimeMessage(false, 5));
	post(new RenderControlMessage(RenderControlMessage::Reset));
	ASSERT_TRUE(waitUntil([&] {
		const Reference<StandInGPUTracer> tracer = factory->get(0);
		return tracer.nonNull() && tracer->resets.load() == 1;
	}));
	EXPECT_FALSE(t->realtime);
	EXPECT_EQ(t->own_splatter->getSupportRadius(), 3.0);
	threads.killThreadsBlocking();
}


// The host's halt sample count stops the threads: one thread exactly at it, several within a
// batch each; once they hold, the buffer has every counted sample (each splats alpha 1) and the
// waiting host was woken.
TEST_F(RenderThreadTest, HaltSampleCountHoldsTheThreads)
{
	const double halt_spp = 16; // 9 batches of the 24 x 24 image
	for(int threads : { 1, 4 })
	{
		reset();
		coveredScene();
		world->settings.splatter = new NaiveSplatter();
		build();
		{
			Lock l(master->layoutLock);
			master->haltSamplesPerPixel = halt_spp;
		}
		start(threads);
		ASSERT_TRUE(waitUntil([&] { return master->waitForHalt(1); })) << threads;
		manager->pauseAndWait(); // a held thread still answers: every batch in flight is done
		const double target = halt_spp * IMAGE * IMAGE;
		if(threads == 1)
			EXPECT_EQ(master->frontSamples, target);
		else
		{
			EXPECT_GE(master->frontSamples, target);
			EXPECT_LE(master->frontSamples, target + (threads - 1) * 1024.0);
		}
		EXPECT_EQ(alphaSum(), master->frontSamples) << threads;
		// Resumed, held threads stay held.
		const double held = master->frontSamples;
		manager->getThreadManager().enqueueMessage(ThreadMessageRef(new RenderControlMessage(RenderControlMessage::Resume)));
		manager->stop();
		EXPECT_EQ(master->frontSamples, held);
		EXPECT_EQ(alphaSum(), held);
	}
}


// Paused threads have counted every sample they took and put it into the buffer: the count
// the driver reads after pauseAndWait stays, and matches the data (every sample splats alpha 1).
TEST_F(RenderThreadTest, PausedThreadsHaveCountedAndSplattedEverySample)
{
	coveredScene();
	world->settings.splatter = new NaiveSplatter();
	build();
	start(3);
	double last = 0;
	for(int round = 0; round < 5; ++round)
	{
		ASSERT_TRUE(waitUntil([&] {
			Lock l(master->layoutLock);
			return master->frontSamples > last + 4 * 1024;
		}));
		manager->pauseAndWait();
		{
			Lock front(master->frontLock);
			Lock layout(master->layoutLock);
			last = master->frontSamples;
			EXPECT_EQ(alphaSum(), last) << "round " << round;
		}
		manager->getThreadManager().enqueueMessage(ThreadMessageRef(new RenderControlMessage(RenderControlMessage::Resume)));
	}
	manager->stop();
	EXPECT_EQ(alphaSum(), master->frontSamples);
}


// An edit applied as the driver applies one in place: the threads paused, the scene changed and
// the buffer cleared, then the threads reset and resumed. No splat the threads took before the
// edit reaches the cleared buffer, and no sample taken before it is counted for it: with the
// light turned off, the buffer holds alpha 1 for each counted sample and no light at all, also
// after the light came on and went off again.
TEST_F(RenderThreadTest, NothingRenderedBeforeAnEditReachesTheClearedBuffer)
{
	coveredScene();
	world->settings.splatter = new NaiveSplatter();
	build();
	start(3);
	const auto light = [&] {
		const RenderChannels& ch = master->channels;
		double sum = 0;
		for(size_t p = 0; p < (size_t)(BUF * BUF); ++p)
			for(int32_t k = 0; k < ch.layers[0].numComponents; ++k)
				sum += ch.frontData[p * ch.stride + (size_t)ch.layers[0].offset + k];
		return sum;
	};
	for(const float L : { 0.f, 0.5f, 0.f })
	{
		// Enough samples since the last pause that every thread holds splats when the edit comes.
		double before;
		{
			Lock l(master->layoutLock);
			before = master->frontSamples;
		}
		ASSERT_TRUE(waitUntil([&] {
			Lock l(master->layoutLock);
			return master->frontSamples > before + 8 * 1024;
		}));
		manager->pauseAndWait();
		setBackground(L);
		{
			Lock front(master->frontLock);
			Lock layout(master->layoutLock);
			master->clearAll();
		}
		manager->getThreadManager().enqueueMessage(manager->reset_and_resume_message);
		ASSERT_TRUE(waitUntil([&] {
			Lock l(master->layoutLock);
			return master->frontSamples > 8 * 1024;
		}));
		manager->pauseAndWait();
		{
			Lock front(master->frontLock);
			Lock layout(master->layoutLock);
			EXPECT_EQ(alphaSum(), master->frontSamples) << "background " << L;
			if(L == 0.f)
				EXPECT_EQ(light(), 0.0);
			else
				EXPECT_GT(light(), 0.0);
		}
		manager->getThreadManager().enqueueMessage(ThreadMessageRef(new RenderControlMessage(RenderControlMessage::Resume)));
	}
	manager->stop();
}


// A render to a fixed sample count at a fixed seed on one thread is the same bit for bit each
// time, and the same as its batches taken on this thread without the thread machinery, so that
// a change meant to be exact can be checked with it (mean and block means follow).
TEST_F(RenderThreadTest, FixedSampleCountRenderIsBitExact)
{
	const double spp = 16, samples = spp * IMAGE * IMAGE;
	std::vector<std::vector<float>> data;
	std::vector<std::vector<double>> blocks;
	for(int run = 0; run < 3; ++run)
	{
		reset();
		fixtureScene();
		build();
		if(run < 2)
			renderToHalt(1, spp, 7);
		else
			renderOnThisThread(samples, 7);
		ASSERT_EQ(master->frontSamples, samples) << "run " << run;
		const AllocatorBackedVector<float, 16>& d = master->channels.frontData;
		data.emplace_back(d.data(), d.data() + d.size());
		blocks.push_back(blockMeans(image()));
	}
	for(int run = 1; run < 3; ++run)
	{
		ASSERT_EQ(data[(size_t)run].size(), data[0].size());
		EXPECT_EQ(std::memcmp(data[(size_t)run].data(), data[0].data(), data[0].size() * sizeof(float)), 0) << "run " << run;
		EXPECT_EQ(blocks[(size_t)run], blocks[0]) << "run " << run;
	}
}


// A render resumed from the samples of an earlier one (the buffer kept, the same seed) goes on
// with the points after them, on any number of threads: it hands out the indices from where the
// first render's counted samples end, each once, and 16 + 16 samples per pixel have the error of
// a straight render of as many samples against a reference, where starting the sequence over
// would leave a clearly larger one. The halt is passed by up to a batch a thread, and the error
// does not follow the count smoothly (whole blocks of the sequence cover the image unevenly),
// so the straight and the started-over pictures are taken at the counts the threads reached.
TEST_F(RenderThreadTest, ResumedRenderContinuesTheSampleSequence)
{
	fixtureScene();
	build();
	renderProgressive(4, 512.0 * IMAGE * IMAGE, 99);
	const std::vector<double> reference = image();

	const auto rmsError = [&](const std::vector<double>& im) {
		double sum = 0;
		int n = 0;
		for(int y = 2; y < BUF - 2; ++y)
			for(int x = 2; x < BUF - 2; ++x, ++n)
			{
				const double d = im[(size_t)(y * BUF + x)] - reference[(size_t)(y * BUF + x)];
				sum += d * d;
			}
		return std::sqrt(sum / n);
	};
	const auto fresh = [&] {
		reset();
		fixtureScene();
		build();
	};

	fresh();
	uint64_t next_index = 0;
	renderToHalt(3, 16, 7, &next_index);
	const double first = master->frontSamples;
	EXPECT_EQ((double)next_index, first); // every index handed out is a sample in the buffer
	EXPECT_EQ(SharedSampleState::continuationIndex(first), next_index);
	// Resumed: new threads over the kept buffer.
	manager.reset(new RenderThreadManager());
	manager->setPathsAndSink("base", "data", sink.get());
	master->haltReached = false;
	renderToHalt(3, 32, 7, &next_index);
	const double samples = master->frontSamples;
	ASSERT_GE(samples, 32.0 * IMAGE * IMAGE);
	// Begun at the first render's count, as every index it handed out is counted.
	EXPECT_EQ((double)next_index, samples);
	const double resumed = rmsError(image());

	// Straight: the same indices, 0 up to the count, on this thread.
	fresh();
	renderOnThisThread(samples, 7);
	ASSERT_EQ(master->frontSamples, samples);
	const double straight = rmsError(image());
	// Started over: the first render's indices, then again from 0 up to the count.
	fresh();
	renderOnThisThread(first, 7);
	renderOnThisThread(samples, 7);
	ASSERT_EQ(master->frontSamples, samples);
	const double started_over = rmsError(image());

	EXPECT_GT(started_over, 1.25 * straight); // the scene's noise shows at these counts
	EXPECT_NEAR(resumed, straight, 0.1 * straight) << "samples " << first << " + " << samples - first << ", started over " << started_over;

	EXPECT_EQ(SharedSampleState::continuationIndex(0), 0u);
	EXPECT_EQ(SharedSampleState::continuationIndex(4.0 * SharedSobolStream::BLOCK_SIZE), 4 * SharedSobolStream::BLOCK_SIZE);
	EXPECT_EQ(SharedSampleState::continuationIndex(4.0 * SharedSobolStream::BLOCK_SIZE + 1), 5 * SharedSobolStream::BLOCK_SIZE);
	EXPECT_EQ(SharedSampleState::continuationIndex(1e12), (uint64_t)SharedSobolStream::INDEX_SPACE);
}


// Flush-to-zero and denormals-are-zero on the render threads. A scene whose floor and box
// reflect 1e-20 of the light sends path throughputs into the denormal range from the second
// bounce on (the status flags show it): flushed on the threads, it renders bit for bit as with
// denormals kept, since what they would add is far below a float's precision of the rest. A
// scene whose light is 2^-120 of the fixture's has pixel sums near the smallest normal float:
// kept, it is the fixture's picture scaled down; on the threads it is darker, as they flush.
TEST_F(RenderThreadTest, DenormalHeavySceneRendersTheSame)
{
	const double spp = 16, samples = spp * IMAGE * IMAGE;
	const auto render = [&](float light_scale, float albedo_scale, bool threads) {
		reset();
		fixtureScene(light_scale, albedo_scale);
		build();
		bool denormals = false;
		if(threads)
			renderToHalt(1, spp, 3);
		else
			denormals = renderOnThisThread(samples, 3);
		const AllocatorBackedVector<float, 16>& d = master->channels.frontData;
		return std::make_pair(std::vector<float>(d.data(), d.data() + d.size()), denormals);
	};
	const auto mean = [](const std::vector<double>& v) {
		double m = 0;
		for(double x : v)
			m += x / (double)v.size();
		return m;
	};

	const auto flushed = render(1, 1e-20f, true), kept = render(1, 1e-20f, false);
	EXPECT_TRUE(kept.second);
	ASSERT_EQ(flushed.first.size(), kept.first.size());
	EXPECT_EQ(std::memcmp(flushed.first.data(), kept.first.data(), kept.first.size() * sizeof(float)), 0);

	const float scale = std::ldexp(1.f, -120);
	render(1, 1, true);
	std::vector<double> reference = blockMeans(image());
	for(double& v : reference)
		v *= scale;
	render(scale, 1, false);
	const std::vector<double> tiny_kept = blockMeans(image());
	ASSERT_EQ(tiny_kept.size(), reference.size());
	for(size_t i = 0; i < reference.size(); ++i)
		EXPECT_NEAR(tiny_kept[i], reference[i], 1e-4 * reference[i]) << "block " << i;
	render(scale, 1, true);
	EXPECT_LT(mean(blockMeans(image())), 0.9 * mean(reference));
}
