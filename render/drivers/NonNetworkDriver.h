#pragma once

#include "render/drivers/LocalDriverServices.h"
#include "render/drivers/MasterProbeRender.h"
#include "render/drivers/SceneChangeClassification.h"
#include "render/drivers/VeltraDriver.h"
#include "render/integrators/RenderThread.h"
#include "scene_io/Settings.h"
#include "core/ArgumentParser.h"
#include "core/Mutex.h"
#include "core/PrintOutput.h"
#include "core/Reference.h"
#include "core/ShouldCancelCallback.h"
#include "core/ThreadManager.h"
#include "core/ThreadMessage.h"
#include "core/ThreadSafeQueue.h"
#include "core/Timer.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Veltra { class PhongMaterial; }

class MasterBuffer;
class SharedDataCache;
namespace Veltra
{
class RenderBuffer;
class SceneNode;
class SceneNodeRoot;
class TaskManager;
}


// Where the render threads, the background tasks and the network threads post: everything
// goes into the driver's queue; everything but errors also goes straight to the outer sink.
// Errors reach the outside once, through the driver's loop, which then ends.
class NonNetworkDriverMessageSink : public ThreadMessageSink
{
public:
	NonNetworkDriverMessageSink(ThreadSafeQueue<ThreadMessageRef>* driver_queue, ThreadMessageSink* outer_sink)
	:	driverQueue(driver_queue), outerSink(outer_sink) {}

	void handleMessage(const ThreadMessageRef& msg) override;

	ThreadSafeQueue<ThreadMessageRef>* driverQueue; // not owned
	ThreadMessageSink* outerSink;                   // not owned
};


class NonNetworkDriver;

// Cancels a scene build when a CancelBuildSceneMessage or a KillThreadMessage waits in the
// driver's queue with no newer build request before it. Leaves the queue as it is; polled from any thread.
class NonNetworkDriverShouldCancelBuildCallback : public ShouldCancelCallback
{
public:
	explicit NonNetworkDriverShouldCancelBuildCallback(NonNetworkDriver* driver_) : driver(driver_) {}

	bool shouldCancel() override;

	NonNetworkDriver* driver;
};


// Drives one local render on the render main thread: a render started from the command line,
// the GUI or an SDK host, also the master of a network render. Others reach it only through
// its queue; it answers only through the outer sink. The scene root, render buffer, queue and
// sink are not owned and must outlive the driver.
class NonNetworkDriver : public PrintOutput
{
public:
	// shared_data_cache: the host's texture and data caches, handed to the shared driver.
	// tone_mapper: the host's tone mapper, or null when it has none.
	NonNetworkDriver(const std::string& base_dir, const std::string& app_data_dir, const ArgumentParser& args,
		ThreadSafeQueue<ThreadMessageRef>* incoming_queue, ThreadMessageSink* message_sink, bool master_mode, bool working_master,
		Veltra::RenderBuffer* render_buffer, const Reference<SharedDataCache>& shared_data_cache, DriverToneMapper* tone_mapper);
	// Stops the render threads, waits for the background tasks, ends the network threads.
	~NonNetworkDriver() override;

	NonNetworkDriver(const NonNetworkDriver&) = delete;
	NonNetworkDriver& operator=(const NonNetworkDriver&) = delete;

	// Handles messages until a KillThreadMessage: 0 then. 1 when a failure ended the loop (it
	// is reported once, as an ErrorMessage to the outer sink) or when the shared driver could
	// not be made or initialised; the exit code of a tool option that ended the command.
	int run();

	// A LogMessage of s and a line end to the outer sink.
	void print(const std::string& s) override;
	// A LogMessage of s unchanged.
	void printStr(const std::string& s) override;

	// Where the render threads of GPU renders get their path tracers.
	void setGPUPathTracerFactory(const Reference<GPUPathTracerFactory>& factory);
	// The GPU side of the world's build; without one, GPU program builds fail with a message.
	void setGPUProgramBuilder(const Reference<GPUProgramBuilder>& builder) { gpuProgramBuilder = builder; }
	// The maker of the master-side network threads of drivers made from now on; null restores
	// the stand-ins that only await their end.
	static void setMasterNetworkThreadFactory(const Reference<MasterNetworkThreadFactory>& factory);
	// Called at the top of every loop iteration, after the shared driver's periodic compare (the
	// console program prints its progress summary here).
	void setPeriodicStep(std::function<void(NonNetworkDriver&)> step) { periodicStep = std::move(step); }

	// Classifies the root's changed nodes against the render (the caller holds lock on the
	// root's mutex; another mutex gives a warning line).
	SceneChangeSummary classifySceneChanges(Veltra::SceneNodeRoot& root, const Lock& lock);

	// The render's master buffer; null before the scene is built.
	MasterBuffer* getMasterBuffer() const;

	// Writes the scene for network render nodes: "scene_<pid>.vls" in the cache's
	// "server_network_cache", with its checksum and the asset files it names. The caller holds
	// the root's mutex. Throws Veltra::VeltraException.
	// Names the program's data files inside the written scene file as "data/..."; true when
	// the file changed. Throws FileUtils::FileUtilsExcep.
	static bool nameProgramDataRelatively(const std::string& scene_path, const std::string& base_dir);
	static void writeSceneToDisk(const std::string& cache_dir, Veltra::SceneNodeRoot& root, std::string& path_out,
		uint64_t& checksum_out, std::set<std::string>& files_out, PrintOutput& print_output);

	// --- state, read by tests and the console summary ---
	std::string baseDir;
	std::string appDataDir;
	std::string cacheDir;
	ArgumentParser args;
	std::vector<GPUDeviceEntry> openCLDeviceContexts; // the devices rendered on, a render thread each (a CPU device listed twice)
	ThreadSafeQueue<ThreadMessageRef>* incomingQueue; // not owned
	ThreadMessageSink* messageSink;                   // not owned
	ThreadManager networkThreads;
	std::vector<ThreadMessageRef> networkUpdateHistory;
	uint64_t writtenSceneRevision;
	VeltraDriverRef veltraDriver;
	bool sceneWritten;
	uint64_t writtenSceneChecksum;
	std::string writtenScenePath;
	std::set<std::string> writtenSceneFiles;
	bool masterMode;
	bool workingMaster;
	Veltra::RenderBuffer* renderBuffer; // not owned
	Reference<SharedDataCache> sharedDataCache;
	std::unique_ptr<Veltra::TaskManager> backgroundTaskManager; // made by the first GPU build
	bool networkRenderingActive;
	bool merging;
	Veltra::SceneNodeRoot* sceneRoot; // of the last BuildSceneMessage; not owned
	int32_t port;
	RenderThreadManager renderThreadManager;
	// A master that leaves the render to its nodes judges their frames by this render of its own.
	MasterProbeRender probe;
	std::string scenePath;
	int32_t seed;
	bool seedGiven;
	int32_t currentSeed;
	bool localRendering;
	int32_t renderState; // 0 rendering, 1 paused, 2 stopped or not started, 3 after a failed in-place update
	std::vector<GPUDeviceEntry> openCLDevices; // each selected device once, as its programs are built
	Timer programBuildTimer;
	bool programBuildPending;
	Settings settings;
	DriverToneMapper* toneMapper; // not owned; may be null
	bool updatePending;
	bool passSinceUpdate;
	// An edit left the scene without any light: the render threads stay paused (nothing would
	// light a sample, and no light could be sampled), so no pass ends to pace the next edit by.
	bool heldWithoutLight;
	uint64_t restartEpoch; // pass ends of scene states before this one belong to passes a restart abandoned
	// A bucketed pass brought the picture to the host's halt: no further pass is queued until a
	// resume or a restart.
	bool passesHeldAtHalt = false;
	std::unique_ptr<NonNetworkDriverMessageSink> ownSink;
	Reference<Veltra::SceneNode> renderSettingsSnapshot;
	int driverCreationExitCode;      // exit status run returns then
	bool renderTimerStartPending;    // the buffer's render timer starts with the first start after a build

private:
	friend class NonNetworkDriverShouldCancelBuildCallback;

	void makeVeltraDriver();
	void loadSettings();
	void processMessage(const ThreadMessageRef& msg);
	void handleBuildScene(Veltra::SceneNodeRoot* root);
	void loadScene(Veltra::SceneNodeRoot& root, const Lock& lock);
	void buildScene();
	void buildOpenCLPrograms();
	void startMasterSide();
	void startRendering();
	void handleRenderControl(const ThreadMessageRef& msg, int32_t code);
	void restart();
	void handlePassDone(uint64_t scene_epoch);
	// After a bucketed pass at full resolution: whether it brought the front samples to the
	// host's halt, which it then marks reached.
	bool bucketedPassReachesHalt(MasterBuffer& mb);
	// Live scene edits (NonNetworkDriverUpdates.cpp).
	void handleUpdateNode();
	void applySceneUpdate();
	void applyFullRebuild(std::unique_ptr<Lock>& lock, const SceneChangeSummary& summary, uint64_t counter);
	void applyInPlaceUpdate(const SceneChangeSummary& summary, uint64_t counter);
	void updateGPUPrograms(int32_t world_update_flags);
	void publishUpdateDocument(uint64_t counter);
	void resetBufferUpdateCounters();
	void checkAutoContributionLimit(double& previous_spp);
	void queueSpecialisedProgramBuilds();
	void queueHighQualityBVHBuild();
	void writeSceneForSlaves();
	void startListenerThread();
	// In a master that leaves the render to its nodes: starts its probe of the current scene.
	void startProbe();
	// Starts the buffer's render timer after a build, once; the caller holds the buffer's locks.
	void startPendingRenderTimer(MasterBuffer& mb);
	void enableNetworkRendering();
	void stopNetworkThreads();
	void postToRenderThreads(const ThreadMessageRef& msg);
	bool sceneBuilt() const;

	Reference<GPUProgramBuilder> gpuProgramBuilder;
	Reference<MasterNetworkThreadFactory> networkThreadFactory;
	std::function<void(NonNetworkDriver&)> periodicStep;
};


// The Phong materials of the nodes (a root stands for all its nodes) that name a complex-IOR table.
std::vector<Veltra::PhongMaterial*> complexIORMaterials(const std::vector<Veltra::SceneNode*>& nodes);

// The files a scene (or one node of it) names (textures, meshes, shader includes, complex-IOR
// tables), as the scene file at scene_path would reach them. Replaces the contents of files_out. With written_meshes, a mesh that
// holds its data names the file the scene writer exports it to beside scene_path (or into mesh_dir
// when given), as a scene file written there does.
void collectSceneFiles(const std::string& scene_path, Veltra::SceneNode& root, std::set<std::string>& files_out,
	bool written_meshes = false, const std::string& mesh_dir = std::string());
