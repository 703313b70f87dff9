#pragma once

#include "render/integrators/GPUPathTracer.h"
#include "core/MessageableThread.h"
#include "core/Reference.h"
#include "core/ThreadManager.h"
#include "core/ThreadMessage.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class MasterBuffer;
class PerThreadRenderer;
class PrintOutput;
class RadialSplatter;
class RendererSettings;
class SharedSampleState;
class World;


// How many render threads are paused, of how many live ones. A thread that ends leaves the
// count, so that waiting for a pause never waits for a thread that is gone. A pause-and-wait
// has its own generation, and each thread acknowledges it when it handles that pause message:
// a thread still paused from before, with a resume queued ahead of the new pause, has not
// answered it yet.
struct RenderPauseCounter
{
	int64_t paused_count = 0;
	int64_t thread_count = 0;
	uint64_t pause_generation = 0; // of the latest pause-and-wait
	int64_t acknowledged_count = 0; // live threads paused by that one
	std::condition_variable_any cond;
	std::recursive_mutex mutex;
};


// The processors a render thread may run on: the CPUs of the process's affinity mask in groups
// of at most 64, in CPU order.
std::vector<std::vector<int>> getProcessorGroups();

// The group of each of num_threads threads: groups are filled in order, each up to its size,
// wrapping to group 0 after the last.
std::vector<size_t> assignProcessorGroups(const std::vector<size_t>& group_sizes, size_t num_threads);

// The next sample-per-pixel target of progressive rendering, after the last pass done at Q
// samples per pixel, with old_spp samples per pixel taken so far.
double nextProgressivePassTarget(double Q, double old_spp, bool realtime);


// One render worker: owns a per-thread renderer, calls its renderPass with batches of 1024
// samples, handles its control messages between batches, keeps the master buffer's sample
// counts and decides when a progressive pass is done.
class RenderThread : public MessageableThread
{
public:
	static const uint32_t BATCH_SIZE = 1024;

	// device: null on CPU threads. cpus: the processors to run on (empty: no pinning).
	RenderThread(uint32_t thread_index, uint32_t rng_seed, const GPUDeviceEntry* device, const World& world,
		const RendererSettings& settings, MasterBuffer& master_buffer, PrintOutput& print_output, SharedSampleState* shared_state,
		ThreadMessageSink* sink, const std::string& path_a, const std::string& path_b, RenderPauseCounter* pause_counter,
		const Reference<GPUPathTracerFactory>& gpu_factory, const std::vector<int>& cpus);
	~RenderThread() override;

	void doRun() override;

	// Resets the renderer (after a scene change).
	virtual void resetRenderer();

	void handleMessage(const ThreadMessageRef& msg);
	void pause();
	void resume();

	// Waits until the thread has pinned itself to its processors; returns the failure text,
	// empty on success.
	std::string waitForAffinity();

	uint32_t thread_index;
	uint32_t rng_seed;
	GPUDeviceEntry device; // empty on CPU threads
	bool has_device;
	Reference<PerThreadRenderer> renderer;
	const World& world;
	const RendererSettings& settings;
	MasterBuffer& master_buffer;
	bool paused;
	uint64_t acknowledged_generation; // the last pause-and-wait this thread answered
	bool realtime;
	PrintOutput& print_output;
	SharedSampleState* shared_state;
	ThreadMessageSink* sink;
	Reference<RadialSplatter> own_splatter; // used in realtime, non-bucketed rendering
	std::string path_a, path_b;
	RenderPauseCounter* pause_counter;
	bool stop;

private:
	void createRenderer(); // throws Veltra::Exception
	// Adds samples to the master buffer's count and posts the pass end and the halt they reach.
	// True when this thread holds samples (taken, splats not yet in the buffer) and what every
	// thread may hold and have on the way would reach the next pass end or the halt: the caller
	// flushes them then, so that both come with every sample in and the halt is passed by at
	// most a batch a thread, as when every batch was counted at once.
	bool accountSamples(uint32_t num_samples, uint32_t held = 0);
	// Puts the splats the renderer holds back into the master buffer.
	void flushSplats();
	void reportError(const std::string& text);
	void pinToProcessors();
	void leavePauseCounter();

	Reference<GPUPathTracerFactory> gpu_factory;
	std::vector<int> cpus;
	std::mutex affinity_mutex;
	std::condition_variable affinity_cond;
	bool affinity_done;
	std::string affinity_error;
};

typedef Reference<RenderThread> RenderThreadRef;


// Starts and controls the render threads of one render driver.
class RenderThreadManager
{
public:
	RenderThreadManager();
	// Stops the threads.
	~RenderThreadManager();

	RenderThreadManager(const RenderThreadManager&) = delete;
	RenderThreadManager& operator=(const RenderThreadManager&) = delete;

	// The two directories handed to the GPU path tracer, and the sink of pass ends and errors.
	void setPathsAndSink(const std::string& path_a, const std::string& path_b, ThreadMessageSink* sink);
	// Where GPU threads get their path tracers; without one a GPU render reports an error.
	void setGPUPathTracerFactory(const Reference<GPUPathTracerFactory>& factory);

	// Builds the shared sample state and starts the threads (num_threads CPU threads, or one per
	// device when the settings ask for the GPU). Does nothing when started. Throws MyThreadExcep
	// when a thread cannot be pinned to its processors (threads started so far keep running).
	void start(const World& world, int num_threads, const std::vector<GPUDeviceEntry>& devices, uint32_t rng_seed,
		const RendererSettings& settings, MasterBuffer& master_buffer, PrintOutput& print_output);

	// Returns once every live thread is paused. Not to be called from a render thread.
	void pauseAndWait();
	// Posts "reset the renderer" to every thread; returns at once.
	void resetRenderers();
	// Ends and joins every thread. Does nothing when not started.
	void stop();

	bool isStarted() const { return started; }
	ThreadManager& getThreadManager() { return thread_manager; }
	RenderPauseCounter& getPauseCounter() { return pause_counter; }

	std::string path_a, path_b;
	ThreadManager thread_manager;
	std::unique_ptr<SharedSampleState> shared_state;
	ThreadMessageSink* sink;
	bool started;
	RenderPauseCounter pause_counter;
	ThreadMessageRef reset_and_resume_message; // control code 3, for the owner to post

private:
	void startRenderThreads(const World& world, int num_threads, const std::vector<GPUDeviceEntry>& devices, uint32_t rng_seed,
		const RendererSettings& settings, MasterBuffer& master_buffer, PrintOutput& print_output);

	Reference<GPUPathTracerFactory> gpu_factory;
};
