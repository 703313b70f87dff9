#include "render/integrators/RenderThread.h"

#include "render/integrators/LightMapRenderer.h"
#include "render/integrators/MetropolisRenderer.h"
#include "render/integrators/MasterBuffer.h"
#include "render/integrators/OpenCLPerThreadRenderer.h"
#include "render/integrators/PathTraceRenderer.h"
#include "render/integrators/PerThreadRenderer.h"
#include "render/integrators/RenderThreadMessages.h"
#include "render/integrators/SharedSampleState.h"
#include "render/integrators/SplatBuffer.h"
#include "render/camera/RendererSettings.h"
#include "render/camera/Splatter.h"
#include "render/world/World.h"
#include "core/ConPrint.h"
#include "core/Exception.h"
#include "core/PlatformUtils.h"
#include "core/PrintOutput.h"
#include "core/StringUtils.h"

#include <pthread.h>
#include <sched.h>
#include <xmmintrin.h>

#include <algorithm>
#include <new>


std::vector<std::vector<int>> getProcessorGroups()
{
	std::vector<std::vector<int>> groups;
	cpu_set_t set;
	CPU_ZERO(&set);
	if(sched_getaffinity(0, sizeof(set), &set) == 0)
		for(int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
			if(CPU_ISSET(cpu, &set))
			{
				if(groups.empty() || groups.back().size() == 64)
					groups.emplace_back();
				groups.back().push_back(cpu);
			}
	return groups;
}


std::vector<size_t> assignProcessorGroups(const std::vector<size_t>& group_sizes, size_t num_threads)
{
	std::vector<size_t> result(num_threads, 0);
	if(group_sizes.empty())
		return result;
	size_t group = 0, placed = 0;
	for(size_t j = 0; j < num_threads; ++j)
	{
		result[j] = group;
		if(++placed >= group_sizes[group])
		{
			group = (group + 1) % group_sizes.size();
			placed = 0;
		}
	}
	return result;
}


double nextProgressivePassTarget(double Q, double old_spp, bool realtime)
{
	if(realtime)
	{
		if(old_spp > 1)
			return old_spp >= 10 ? 2 * Q : Q + 1;
		return Q + 0.2;
	}
	for(double g : { 0.5, 1.0, 2.0, 4.0, 8.0, 16.0, 32.0, 64.0 })
		if(g > Q)
			return g;
	return (std::floor(Q / 64) + 1) * 64;
}


// ------------------------------------------------------------------------------------------
// RenderThread

RenderThread::RenderThread(uint32_t thread_index_, uint32_t rng_seed_, const GPUDeviceEntry* device_, const World& world_,
	const RendererSettings& settings_, MasterBuffer& master_buffer_, PrintOutput& print_output_, SharedSampleState* shared_state_,
	ThreadMessageSink* sink_, const std::string& path_a_, const std::string& path_b_, RenderPauseCounter* pause_counter_,
	const Reference<GPUPathTracerFactory>& gpu_factory_, const std::vector<int>& cpus_)
:	thread_index(thread_index_), rng_seed(rng_seed_), has_device(device_ != nullptr), world(world_), settings(settings_),
	master_buffer(master_buffer_), paused(false), acknowledged_generation(0), realtime(false), print_output(print_output_), shared_state(shared_state_),
	sink(sink_), own_splatter(new RadialSplatter()), path_a(path_a_), path_b(path_b_), pause_counter(pause_counter_), stop(false),
	gpu_factory(gpu_factory_), cpus(cpus_), affinity_done(false)
{
	if(device_)
		device = *device_;
	own_splatter->setRadius(1.4142135623730951);
}


RenderThread::~RenderThread() {}


void RenderThread::pinToProcessors()
{
	std::string error;
	if(!cpus.empty())
	{
		cpu_set_t set;
		CPU_ZERO(&set);
		for(int cpu : cpus)
			CPU_SET(cpu, &set);
		const int res = pthread_setaffinity_np(pthread_self(), sizeof(set), &set);
		if(res != 0)
			error = "SetThreadGroupAffinity failed: " + PlatformUtils::getErrorStringForCode(res);
	}
	std::lock_guard<std::mutex> lock(affinity_mutex);
	affinity_error = error;
	affinity_done = true;
	affinity_cond.notify_all();
}


std::string RenderThread::waitForAffinity()
{
	std::unique_lock<std::mutex> lock(affinity_mutex);
	affinity_cond.wait(lock, [this] { return affinity_done; });
	return affinity_error;
}


void RenderThread::reportError(const std::string& text)
{
	conPrint(text);
	print_output.print(text);
	if(sink)
	{
		const ThreadMessageRef msg(new ErrorMessage(text));
		sink->handleMessage(msg);
	}
}


void RenderThread::leavePauseCounter()
{
	std::lock_guard<std::recursive_mutex> lock(pause_counter->mutex);
	if(paused)
		pause_counter->paused_count -= 1;
	paused = false;
	if(acknowledged_generation != 0 && acknowledged_generation == pause_counter->pause_generation)
		pause_counter->acknowledged_count -= 1;
	pause_counter->thread_count -= 1;
	pause_counter->cond.notify_all();
}


void RenderThread::createRenderer()
{
	// A light map is baked on the CPU; a GPU render of a world with a bake target stays a GPU render.
	const bool baking = world.bake_target.nonNull() && !settings.gpu;
	if(settings.gpu)
	{
		try
		{
			// The drivers lend every render-thread manager the OpenCL tracer factory; a manager
			// without one (a tool or test of its own) cannot render on a device.
			if(gpu_factory.isNull())
				throw Veltra::Exception("the render threads were given no GPU path tracer factory.");
			if(!has_device)
				throw Veltra::Exception("the render thread was given no GPU device.");
			renderer = new OpenCLPerThreadRenderer(world, rng_seed, settings, master_buffer, print_output, sink, *gpu_factory, device,
				path_a, path_b, thread_index);
		}
		catch(Veltra::Exception& e)
		{
			throw Veltra::Exception("GPU path tracing initialisation failed: " + e.what());
		}
	}
	else
	{
		try
		{
			if(baking)
				renderer = new LightMapRenderer(world, rng_seed, settings, master_buffer, shared_state, world.bake_target, sink);
			else if(settings.metropolis)
			{
				if(!shared_state)
					throw Veltra::Exception("Metropolis rendering needs the render's shared sample state.");
				renderer = new MetropolisRenderer(world, rng_seed, settings, master_buffer, *shared_state);
			}
			else
				renderer = new PathTraceRenderer(world, rng_seed, settings, master_buffer, shared_state, sink);
		}
		catch(Veltra::Exception& e)
		{
			throw Veltra::Exception("Render thread initialisation failed: " + e.what());
		}
		catch(std::bad_alloc&)
		{
			throw Veltra::Exception("Render thread initialisation failed: memory allocation failure.");
		}
	}
}


void RenderThread::doRun()
{
	pinToProcessors();

	// Denormal results flush to zero and denormal inputs read as zero (FTZ bit 15, DAZ bit 6).
	_mm_setcsr(_mm_getcsr() | 0x8040);

	try
	{
		setPriority(1); // below normal
	}
	catch(MyThreadExcep&)
	{}

	print_output.print("Starting render thread. (RNG seed: " + StringUtils::toString(rng_seed) + ")");

	try
	{
		createRenderer();
	}
	catch(Veltra::Exception& e)
	{
		reportError(e.what());
		leavePauseCounter();
		return;
	}

	const bool bucketed = settings.usesBucketedRendering();
	ThreadSafeQueue<ThreadMessageRef>& queue = getMessageQueue();
	bool held = false; // stopped at the host's halt sample count
	while(!stop)
	{
		if(!held && master_buffer.haltReached.load(std::memory_order_relaxed))
		{
			held = true;
			flushSplats();
		}
		// A host that lifts its halt (a render node, once its frame is taken) wakes the thread
		// with a message.
		else if(held && !master_buffer.haltReached.load(std::memory_order_relaxed))
			held = false;
		if(paused || held)
		{
			ThreadMessageRef msg;
			queue.dequeue(msg);
			handleMessage(msg);
		}
		else
		{
			const Splatter& splatter = (realtime && !bucketed) ? *own_splatter : *settings.splatter;
			const uint32_t n = renderer->renderPass(splatter, BATCH_SIZE, realtime, print_output);
			// Counted before any message is handled, so that a thread that pauses has counted
			// every sample it took. Samples whose splats are still held are flushed now when
			// they would reach the pass end or the halt.
			const uint32_t held = renderer->heldSamples();
			if((n > 0 || held > 0) && accountSamples(n, held))
				flushSplats();
			{
				Lock lock(queue.getMutex());
				while(!queue.unlockedEmpty())
				{
					ThreadMessageRef msg;
					queue.unlockedDequeue(msg);
					handleMessage(msg);
				}
			}
		}
	}

	// The samples still held go into the buffer with their count.
	flushSplats();

	renderer = nullptr;
	leavePauseCounter();
	print_output.print("Render thread terminating.");
}


void RenderThread::flushSplats()
{
	// A pass of no samples with the flush flag, then the count of the samples flushed. Bucketed
	// renderers keep nothing between passes.
	if(renderer.isNull() || settings.usesBucketedRendering())
		return;
	const uint32_t n = renderer->renderPass(realtime ? *own_splatter : *settings.splatter, 0, true, print_output);
	if(n > 0)
		accountSamples(n);
}


bool RenderThread::accountSamples(uint32_t n, uint32_t held)
{
	// Near a pass end or the halt every thread flushes each batch.
	int64_t threads = 1;
	if(held > 0)
	{
		std::lock_guard<std::recursive_mutex> lock(pause_counter->mutex);
		threads = std::max<int64_t>(1, pause_counter->thread_count);
	}

	MasterBuffer& mb = master_buffer;
	Lock lock(mb.layoutLock);
	const bool region = mb.channels.regionDataPresent;
	double& counter = region ? mb.regionSamples : mb.frontSamples;
	double& Q = region ? mb.lastPassSamplesPerPixelRegion : mb.lastPassSamplesPerPixel;

	if(settings.usesBucketedRendering())
	{
		counter += n; // the bucketed renderers and the GPU tracer report their own pass ends
		return false;
	}

	const double pixels = (double)mb.imageWidth * (double)mb.imageHeight;
	const double old_spp = counter / pixels, new_spp = (counter + n) / pixels;
	const double elapsed = mb.renderTimer.elapsed();
	const double g = nextProgressivePassTarget(Q, old_spp, realtime);
	mb.secondsToPassEnd = std::max(0.0, (g - new_spp) / (new_spp / elapsed));
	mb.passProgress = (new_spp - Q) / (g - Q);
	counter += n; // before the pass end is posted: its receiver reads the count with the batch
	if(new_spp >= g)
	{
		if(sink)
		{
			const ThreadMessageRef msg(new PassDoneMessage(0, mb.sceneEpoch));
			sink->handleMessage(msg);
		}
		Q = new_spp;
	}

	if(mb.haltSamplesPerPixel > 0 && !mb.haltReached.load() && mb.frontSamples / pixels >= mb.haltSamplesPerPixel)
	{
		mb.haltReached = true;
		mb.haltCondition.notifyAll();
	}

	if(held == 0)
		return false;
	// Within reach of what every thread may hold (a splat buffer's worth of samples) and have on
	// the way (a batch), each flushes every batch: at the target the others hold one batch at most.
	const double held_spp = (counter + (double)(SplatBuffer::CAPACITY + BATCH_SIZE) * (double)threads) / pixels;
	if(held_spp >= nextProgressivePassTarget(Q, counter / pixels, realtime))
		return true;
	return !region && mb.haltSamplesPerPixel > 0 && !mb.haltReached.load() && held_spp >= mb.haltSamplesPerPixel;
}


void RenderThread::resetRenderer()
{
	if(renderer.nonNull())
		renderer->reset();
}


void RenderThread::pause()
{
	if(paused)
		return;
	flushSplats(); // a paused render's buffer holds every sample it counted
	{
		std::lock_guard<std::recursive_mutex> lock(pause_counter->mutex);
		pause_counter->paused_count += 1;
		if(pause_counter->paused_count >= pause_counter->thread_count)
			pause_counter->cond.notify_all();
		paused = true;
	}
}


void RenderThread::resume()
{
	if(!paused)
		return;
	std::lock_guard<std::recursive_mutex> lock(pause_counter->mutex);
	pause_counter->paused_count -= 1;
	paused = false;
}


void RenderThread::handleMessage(const ThreadMessageRef& msg)
{
	ThreadMessage* m = msg.getPointer();
	if(dynamic_cast<KillThreadMessage*>(m))
		stop = true;
	else if(const RenderControlMessage* c = dynamic_cast<RenderControlMessage*>(m))
	{
		switch(c->code)
		{
		case RenderControlMessage::Pause: pause(); break;
		case RenderControlMessage::Stop: stop = true; break;
		case RenderControlMessage::Reset: resetRenderer(); break;
		case RenderControlMessage::ResetAndResume:
			resetRenderer();
			resume();
			break;
		case RenderControlMessage::Resume: resume(); break;
		default: break;
		}
	}
	else if(const SetPriorityMessage* p = dynamic_cast<SetPriorityMessage*>(m))
	{
		static const char* const names[] = { "normal", "below normal", "lowest", "idle" };
		const std::string name = (p->priority >= 0 && p->priority <= 3) ? names[p->priority] : "unknown";
		print_output.print("Setting render thread priority to " + name);
		try
		{
			setPriority(p->priority);
		}
		catch(MyThreadExcep& e)
		{
			print_output.print("Warning: Setting thread priority failed: " + e.what());
		}
	}
	else if(const PauseThreadMessage* p = dynamic_cast<PauseThreadMessage*>(m))
	{
		pause();
		std::lock_guard<std::recursive_mutex> lock(pause_counter->mutex);
		if(p->generation != 0 && p->generation == pause_counter->pause_generation && acknowledged_generation != p->generation)
		{
			acknowledged_generation = p->generation;
			pause_counter->acknowledged_count += 1;
			pause_counter->cond.notify_all();
		}
	}
	else if(const SetRealtimeMessage* r = dynamic_cast<SetRealtimeMessage*>(m))
	{
		realtime = r->realtime;
		if(realtime)
			own_splatter->setRadius((double)r->splat_radius);
		if(renderer.nonNull())
			renderer->setRealtime(realtime);
	}
	else if(const SetMaxContributionMessage* s = dynamic_cast<SetMaxContributionMessage*>(m))
	{
		if(renderer.nonNull())
			renderer->setMaxContributionScale(s->scale);
	}
	else if(dynamic_cast<FullResetNeeded*>(m))
	{
		if(renderer.nonNull())
			renderer->fullReset();
	}
}


// ------------------------------------------------------------------------------------------
// RenderThreadManager

RenderThreadManager::RenderThreadManager()
:	sink(nullptr), started(false),
	reset_and_resume_message(new RenderControlMessage(RenderControlMessage::ResetAndResume))
{}


RenderThreadManager::~RenderThreadManager()
{
	stop();
}


void RenderThreadManager::setPathsAndSink(const std::string& a, const std::string& b, ThreadMessageSink* sink_)
{
	path_a = a;
	path_b = b;
	sink = sink_;
}


void RenderThreadManager::setGPUPathTracerFactory(const Reference<GPUPathTracerFactory>& factory)
{
	gpu_factory = factory;
}


// Each batch uses up whole blocks of the shared index space (see SharedSobolStream).
static_assert(RenderThread::BATCH_SIZE % SharedSobolStream::BLOCK_SIZE == 0, "a batch takes whole Sobol blocks");


void RenderThreadManager::start(const World& world, int num_threads, const std::vector<GPUDeviceEntry>& devices, uint32_t rng_seed,
	const RendererSettings& settings, MasterBuffer& master_buffer, PrintOutput& print_output)
{
	if(started)
		return;
	try
	{
		shared_state.reset(new SharedSampleState(rng_seed));
		// A resumed image goes on with the points after those it holds, not the same ones again.
		double samples_done;
		{
			BufferLock lock(master_buffer);
			samples_done = master_buffer.frontSamples;
		}
		shared_state->nextIndex = SharedSampleState::continuationIndex(samples_done);
	}
	catch(Veltra::Exception& e)
	{
		conPrint("ERROR initialising: " + e.what());
		print_output.print("ERROR initialising: " + e.what());
		return;
	}
	started = true; // before the threads: a pinning failure leaves started threads to stop()
	startRenderThreads(world, num_threads, devices, rng_seed, settings, master_buffer, print_output);
}


void RenderThreadManager::startRenderThreads(const World& world, int num_threads, const std::vector<GPUDeviceEntry>& devices,
	uint32_t rng_seed, const RendererSettings& settings, MasterBuffer& master_buffer, PrintOutput& print_output)
{
	size_t count = (size_t)std::max(0, num_threads);
	if(settings.gpu)
	{
		count = devices.size();
		if(count == 0)
		{
			const std::string text = "OpenCL rendering enabled, but no devices selected.";
			conPrint(text);
			print_output.print(text);
			if(sink)
			{
				const ThreadMessageRef msg(new ErrorMessage(text));
				sink->handleMessage(msg);
			}
		}
	}

	print_output.print("Starting render threads... (num threads: " + StringUtils::toString((uint64_t)count) + ")");

	const std::vector<std::vector<int>> groups = getProcessorGroups();
	std::vector<size_t> group_sizes;
	for(const std::vector<int>& g : groups)
		group_sizes.push_back(g.size());
	const std::vector<size_t> group_of = assignProcessorGroups(group_sizes, count);
	const bool bucketed = settings.usesBucketedRendering();

	for(size_t j = 0; j < count; ++j)
	{
		const uint32_t seed = bucketed ? rng_seed : rng_seed + (uint32_t)j;
		RenderThreadRef thread = new RenderThread((uint32_t)j, seed, settings.gpu ? &devices[j] : nullptr, world, settings, master_buffer,
			print_output, shared_state.get(), sink, path_a, path_b, &pause_counter, gpu_factory,
			groups.empty() ? std::vector<int>() : groups[group_of[j]]);

		// Counted before launch, so that a thread that ends at once leaves a correct count.
		{
			std::lock_guard<std::recursive_mutex> lock(pause_counter.mutex);
			pause_counter.thread_count += 1;
		}
		try
		{
			thread_manager.addThread(thread);
		}
		catch(MyThreadExcep&)
		{
			std::lock_guard<std::recursive_mutex> lock(pause_counter.mutex);
			pause_counter.thread_count -= 1;
			throw;
		}
		const std::string affinity_error = thread->waitForAffinity();
		if(!affinity_error.empty())
			throw MyThreadExcep(affinity_error);
	}

	// Buckets left of a pass the threads before these cut short are not this pass's.
	if(bucketed)
	{
		master_buffer.clearBucketQueue();
		master_buffer.fillBucketQueue();
	}
}


void RenderThreadManager::pauseAndWait()
{
	// Each thread answers this pause when it handles it, after every message queued before it
	// (a resume still queued would otherwise let a thread that is paused now render on).
	uint64_t generation;
	{
		std::lock_guard<std::recursive_mutex> lock(pause_counter.mutex);
		generation = ++pause_counter.pause_generation;
		pause_counter.acknowledged_count = 0;
	}
	// Not under the counter's lock: a thread handles its messages under its queue's lock and
	// takes the counter's inside it.
	thread_manager.enqueueMessage(ThreadMessageRef(new PauseThreadMessage(generation)));
	std::unique_lock<std::recursive_mutex> lock(pause_counter.mutex);
	// Live threads only: one that ended early has left the count.
	pause_counter.cond.wait(lock, [this] { return pause_counter.acknowledged_count >= pause_counter.thread_count; });
}


void RenderThreadManager::resetRenderers()
{
	const ThreadMessageRef msg(new RenderControlMessage(RenderControlMessage::Reset));
	thread_manager.enqueueMessage(msg);
}


void RenderThreadManager::stop()
{
	if(!started)
		return;
	thread_manager.killThreadsBlocking();
	{
		std::lock_guard<std::recursive_mutex> lock(pause_counter.mutex);
		pause_counter.paused_count = 0;
		pause_counter.thread_count = 0;
		pause_counter.acknowledged_count = 0;
	}
	shared_state.reset();
	started = false;
}
