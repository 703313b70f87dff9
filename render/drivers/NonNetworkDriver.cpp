#include "render/drivers/NonNetworkDriver.h"

#include "render/drivers/BackgroundGPUTasks.h"
#include "render/drivers/CacheDirectories.h"
#include "render/drivers/DriverMessages.h"
#include "render/drivers/NonNetworkDriverMessages.h"
#include "render/drivers/PassBookkeeping.h"
#include "render/integrators/MasterBuffer.h"
#include "sdk/RenderBuffer.h"
#include "render/integrators/RenderThreadMessages.h"
#include "render/world/World.h"
#include "render/camera/Camera.h"
#include "render/spectral/SharedDataCache.h"
#include "opencl/OpenCL.h"
#include "opencl/OpenCLGPUProgramBuilder.h"
#include "opencl/OpenCLMicroKernelPathTracer.h"
#include "sdk/Material.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/SceneNodeVisitContext.h"
#include "sdk/VeltraException.h"
#include "core/CancelledException.h"
#include "core/ConPrint.h"
#include "core/FileChecksum.h"
#include "core/FileUtils.h"
#include "core/MyThread.h"
#include "core/StringUtils.h"
#include "core/TaskManager.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <new>


void NonNetworkDriverMessageSink::handleMessage(const ThreadMessageRef& msg)
{
	driverQueue->enqueue(msg);
	if(!dynamic_cast<const ErrorMessage*>(msg.getPointer()))
		outerSink->handleMessage(msg);
}


bool NonNetworkDriverShouldCancelBuildCallback::shouldCancel()
{
	ThreadSafeQueue<ThreadMessageRef>& queue = *driver->incomingQueue;
	Lock lock(queue.getMutex());
	for(size_t i = 0; i < queue.unlockedSize(); ++i)
	{
		const ThreadMessage* m = queue.unlockedElement(i).getPointer();
		if(dynamic_cast<const BuildSceneMessage*>(m))
			return false; // a newer build request: the cancel behind it is for that one
		if(dynamic_cast<const CancelBuildSceneMessage*>(m) || dynamic_cast<const KillThreadMessage*>(m))
			return true; // a kill (the program ends) stops the build too
	}
	return false;
}


namespace
{

Mutex network_factory_mutex;
Reference<MasterNetworkThreadFactory> network_factory;

Reference<MasterNetworkThreadFactory> currentNetworkThreadFactory()
{
	Lock lock(network_factory_mutex);
	if(network_factory.nonNull())
		return network_factory;
	return new NetworkMasterThreadFactory();
}

// Writes the warning line of an operation handed a lock on some other mutex.
void checkSceneLock(const Lock& lock, const Veltra::SceneNodeRoot& root, const std::string& operation)
{
	if(&const_cast<Lock&>(lock).getMutex() != &root.mutex)
		conPrint("WARNING: NonNetworkDriver::" + operation + "(): Lock is holding wrong mutex.");
}

} // namespace


NonNetworkDriver::NonNetworkDriver(const std::string& base_dir, const std::string& app_data_dir, const ArgumentParser& args_,
	ThreadSafeQueue<ThreadMessageRef>* incoming_queue, ThreadMessageSink* message_sink, bool master_mode, bool working_master,
	Veltra::RenderBuffer* render_buffer, const Reference<SharedDataCache>& shared_data_cache, DriverToneMapper* tone_mapper)
:	baseDir(base_dir),
	appDataDir(app_data_dir),
	args(args_),
	incomingQueue(incoming_queue),
	messageSink(message_sink),
	writtenSceneRevision(0),
	sceneWritten(false),
	writtenSceneChecksum(0),
	masterMode(master_mode),
	workingMaster(working_master),
	renderBuffer(render_buffer),
	sharedDataCache(shared_data_cache),
	networkRenderingActive(false),
	merging(true),
	sceneRoot(nullptr),
	port(7777),
	seed(1),
	seedGiven(false),
	currentSeed(1),
	localRendering(true),
	renderState(2),
	programBuildPending(false),
	toneMapper(tone_mapper),
	updatePending(false),
	passSinceUpdate(false),
	heldWithoutLight(false),
	restartEpoch(0),
	driverCreationExitCode(1),
	renderTimerStartPending(false),
	networkThreadFactory(currentNetworkThreadFactory())
{
	ownSink.reset(new NonNetworkDriverMessageSink(incomingQueue, messageSink));
	renderThreadManager.setPathsAndSink(baseDir, appDataDir, ownSink.get());
	// GPU programs are built from the world of the render's current shared driver.
	gpuProgramBuilder = new OpenCLGPUProgramBuilder([this]() -> World* { return veltraDriver.nonNull() ? veltraDriver->world.get() : nullptr; });
	renderThreadManager.setGPUPathTracerFactory(new OpenCLGPUPathTracerFactory());

	localRendering = !(masterMode && !workingMaster);

	if(args.isArgPresent("-p"))
		port = args.getArgIntValue("-p");

	loadSettings();
	cacheDir = settings.getCacheDirectory(appDataDir);
	scenePath = args.getUnnamedArg();

	if(masterMode && settings.do_master_search_broadcast)
		networkThreads.addThread(networkThreadFactory->makeDiscoveryPacketListener(port, settings, *this));

	if(args.isArgPresent("-seed"))
	{
		seed = args.getArgIntValue("-seed");
		seedGiven = true;
	}

	makeVeltraDriver();
}


NonNetworkDriver::~NonNetworkDriver()
{
	renderThreadManager.stop();
	probe.stop();
	backgroundTaskManager.reset(); // waits for its runners
	stopNetworkThreads();
	// The scene written for the nodes is served by nobody now: it, and the meshes written
	// beside it, would only pile up, one set per master run.
	if(!writtenScenePath.empty())
	{
		std::error_code ec;
		std::filesystem::remove(FileUtils::toOSPath(writtenScenePath), ec);
		std::filesystem::remove_all(FileUtils::toOSPath(FileUtils::removeExtension(writtenScenePath) + "_meshes"), ec);
	}
	// The render threads are gone; the sink they posted to can go before the shared driver.
	veltraDriver = nullptr;
	ownSink.reset();
}


void NonNetworkDriver::print(const std::string& s)
{
	postMessage(*messageSink, new LogMessage(s + "\n"));
}


void NonNetworkDriver::printStr(const std::string& s)
{
	postMessage(*messageSink, new LogMessage(s));
}


void NonNetworkDriver::setMasterNetworkThreadFactory(const Reference<MasterNetworkThreadFactory>& factory)
{
	Lock lock(network_factory_mutex);
	network_factory = factory;
}


void NonNetworkDriver::setGPUPathTracerFactory(const Reference<GPUPathTracerFactory>& factory)
{
	renderThreadManager.setGPUPathTracerFactory(factory);
}


MasterBuffer* NonNetworkDriver::getMasterBuffer() const
{
	return renderBuffer ? renderBuffer->masterBuffer.get() : nullptr;
}


void NonNetworkDriver::loadSettings()
{
	try
	{
		settings = Settings::load(baseDir, appDataDir);
	}
	catch(Veltra::Exception& e)
	{
		postMessage(*messageSink, new LogMessage("Error parsing settings: " + e.what() + "\n"));
	}
}


// A driver that could not be initialised has no world; it is not kept, so that no build ever
// reaches it. The failure is reported here, once.
void NonNetworkDriver::makeVeltraDriver()
{
	veltraDriver = nullptr;
	driverCreationExitCode = 1;
	try
	{
		VeltraDriverRef driver = new VeltraDriver(baseDir, appDataDir, scenePath, cacheDir, renderBuffer, sharedDataCache, messageSink);
		driver->initialise(args);
		veltraDriver = driver;
	}
	catch(DriverCommandEnded& e)
	{
		driverCreationExitCode = e.exit_code; // the tool has reported its own outcome
	}
	catch(Veltra::Exception& e)
	{
		postMessage(*messageSink, new ErrorMessage(e));
	}
	catch(std::bad_alloc&)
	{
		postMessage(*messageSink, new ErrorMessage("Memory allocation failure."));
	}
}


int NonNetworkDriver::run()
{
	if(veltraDriver.isNull())
	{
		stopNetworkThreads();
		return driverCreationExitCode;
	}

	currentSeed = 1;
	double previous_spp = 0;
	bool killed = false;
	while(!killed)
	{
		try
		{
			if(periodicStep)
				periodicStep(*this);
			if(veltraDriver.nonNull())
				veltraDriver->checkCompare();

			ThreadMessageRef msg;
			if(incomingQueue->dequeueWithTimeout(1.0, msg))
			{
				if(dynamic_cast<const KillThreadMessage*>(msg.getPointer()))
					killed = true;
				else
					processMessage(msg);
			}

			checkAutoContributionLimit(previous_spp);

			if(programBuildPending && programBuildTimer.elapsed() > 1.0)
			{
				if(sceneBuilt() && veltraDriver->settings.gpu)
					queueSpecialisedProgramBuilds();
				programBuildPending = false;
			}
		}
		catch(Veltra::Exception& e)
		{
			postMessage(*messageSink, new ErrorMessage(e));
			stopNetworkThreads();
			return 1;
		}
		catch(std::bad_alloc&)
		{
			postMessage(*messageSink, new ErrorMessage("Memory allocation failure."));
			stopNetworkThreads();
			return 1;
		}
	}

	// The render threads end with the driver.
	stopNetworkThreads();
	return 0;
}


bool NonNetworkDriver::sceneBuilt() const
{
	return veltraDriver.nonNull() && veltraDriver->initialised && veltraDriver->world && getMasterBuffer() != nullptr;
}


void NonNetworkDriver::postToRenderThreads(const ThreadMessageRef& msg)
{
	renderThreadManager.getThreadManager().enqueueMessage(msg);
}


void NonNetworkDriver::processMessage(const ThreadMessageRef& msg_ref)
{
	ThreadMessage* const msg = msg_ref.getPointer();

	if(const PassDoneMessage* done = dynamic_cast<PassDoneMessage*>(msg))
		handlePassDone(done->scene_epoch);
	else if(const RenderControlMessage* control = dynamic_cast<RenderControlMessage*>(msg))
		handleRenderControl(msg_ref, control->code);
	else if(dynamic_cast<UpdateNodeMessage*>(msg))
		handleUpdateNode();
	else if(const ErrorMessage* error = dynamic_cast<ErrorMessage*>(msg))
		throw Veltra::Exception(error->msg);
	else if(BuildSceneMessage* build = dynamic_cast<BuildSceneMessage*>(msg))
		handleBuildScene(build->sceneRoot);
	else if(dynamic_cast<StartRenderingMessage*>(msg))
		startRendering();
	else if(const SetPriorityMessage* priority = dynamic_cast<SetPriorityMessage*>(msg))
	{
		if(veltraDriver.nonNull())
			veltraDriver->setThreadPriority(*priority);
		postToRenderThreads(msg_ref);
	}
	else if(SetRealtimeMessage* realtime = dynamic_cast<SetRealtimeMessage*>(msg))
	{
		if(veltraDriver.nonNull())
			realtime->splat_radius = veltraDriver->settings.super_sample_factor;
		postToRenderThreads(msg_ref);
	}
	else if(const TraceRayThroughPixelMessage* pixel_query = dynamic_cast<TraceRayThroughPixelMessage*>(msg))
	{
		if(veltraDriver.nonNull())
			veltraDriver->traceRayThroughPixel(*pixel_query);
	}
	else if(const TraceRayMessage* ray_query = dynamic_cast<TraceRayMessage*>(msg))
	{
		if(veltraDriver.nonNull())
			veltraDriver->traceRay(*ray_query);
	}
	else if(dynamic_cast<EnableNetworkRenderingMessage*>(msg))
		enableNetworkRendering();
	else if(dynamic_cast<DisableNetworkRenderingMessage*>(msg))
	{
		if(networkRenderingActive)
		{
			stopNetworkThreads();
			networkRenderingActive = false;
		}
	}
	else if(dynamic_cast<SettingsFileChanged*>(msg))
		loadSettings();
	else if(const InvalidateResourceMessage* invalidate = dynamic_cast<InvalidateResourceMessage*>(msg))
	{
		if(veltraDriver.nonNull())
			veltraDriver->removeTexture(invalidate->path);
	}
	// Anything else is ignored, a CancelBuildSceneMessage included: it acts only while a build
	// asks for it.
}


// ------------------------------------------------------------------------------------------
// Scene build, render start and render control

void NonNetworkDriver::handleBuildScene(Veltra::SceneNodeRoot* root)
{
	if(!root || veltraDriver.isNull())
		return;

	// Render threads still running on the old world would read it while it is rebuilt.
	renderThreadManager.stop();
	probe.stop();

	sceneRoot = root;
	try
	{
		{
			Lock lock(root->mutex);
			const Veltra::SceneNodeRef settings_node = root->getRenderSettings();
			if(settings_node.nonNull())
			{
				renderSettingsSnapshot = settings_node->clone();
				merging = static_cast<const Veltra::SceneNodeRenderSettings&>(*settings_node).merging.value;
			}
			loadScene(*root, lock);
		}
		buildScene();
	}
	catch(Veltra::CancelledException&)
	{
		StatusMessage* status = new StatusMessage();
		status->status = 1;
		postMessage(*messageSink, status);
	}
	catch(Veltra::Exception& e)
	{
		throw Veltra::Exception(e.what());
	}
}


void NonNetworkDriver::loadScene(Veltra::SceneNodeRoot& root, const Lock& lock)
{
	checkSceneLock(lock, root, "loadScene");

	uint64_t change_counter = 0;
	NonNetworkDriverShouldCancelBuildCallback cancel(this);
	veltraDriver->loadScene(Reference<Veltra::SceneNodeRoot>(&root), change_counter, cancel);

	postMessage(*messageSink, new UpdateDoneMessage(1, change_counter));
	updatePending = false;
	passSinceUpdate = false;
}


SceneChangeSummary NonNetworkDriver::classifySceneChanges(Veltra::SceneNodeRoot& root, const Lock& lock)
{
	checkSceneLock(lock, root, "classifySceneChanges");
	const MasterBuffer* const mb = getMasterBuffer();
	SceneChangeSummary summary;
	classifyChangedNodes(root, mb ? mb->channels.layers.size() : 0,
		static_cast<const Veltra::SceneNodeRenderSettings*>(renderSettingsSnapshot.getPointer()), merging, summary);
	return summary;
}


void NonNetworkDriver::buildScene()
{
	{
		NonNetworkDriverShouldCancelBuildCallback cancel(this);
		int32_t seed_in = seed;
		veltraDriver->initRendering(seedGiven ? &seed_in : nullptr, &currentSeed, merging, cancel);
	}
	renderTimerStartPending = true;

	if(veltraDriver->settings.gpu)
	{
		try
		{
			buildOpenCLPrograms();
		}
		catch(Veltra::CancelledException&)
		{
			throw;
		}
		catch(Veltra::Exception& e)
		{
			// The scene counts as not built; the loop goes on.
			postMessage(*messageSink, new ErrorMessage(e));
			return;
		}
	}

	StatusMessage* status = new StatusMessage();
	status->status = 2;
	postMessage(*messageSink, status);
	postMessage(*messageSink, new BuildProgressMessage(1.0, "Scene built."));

	if(networkRenderingActive || masterMode)
		startMasterSide();
}


void NonNetworkDriver::buildOpenCLPrograms()
{
	postMessage(*messageSink, new BuildProgressMessage(0.9, "Building OpenCL programs."));
	NonNetworkDriverShouldCancelBuildCallback cancel(this);
	::buildOpenCLPrograms(getGlobalOpenCL(), sceneRoot ? sceneRoot->getRenderSettingsPtr() : nullptr, gpuProgramBuilder, messageSink,
		backgroundTaskManager, openCLDevices, openCLDeviceContexts, &cancel);
	openCLDeviceContexts = renderThreadDevices(openCLDeviceContexts);
}


void NonNetworkDriver::queueSpecialisedProgramBuilds()
{
	if(!backgroundTaskManager || gpuProgramBuilder.isNull())
		return;
	try
	{
		gpuProgramBuilder->prepareSpecialisation(*this);
	}
	catch(Veltra::Exception& e)
	{
		print("Preparing specialised GPU programs failed: " + e.what());
		return;
	}
	// Only devices whose foreground build succeeded have a context to build for; a device the
	// threads share is built for once.
	for(const GPUDeviceEntry& device : eachDeviceOnce(openCLDeviceContexts))
		backgroundTaskManager->addTask(new BuildOpenCLProgTask(true, gpuProgramBuilder, device, messageSink, /*high_quality_bvh=*/false));
}


void NonNetworkDriver::queueHighQualityBVHBuild()
{
	if(!backgroundTaskManager)
		return;
	backgroundTaskManager->addTask(new BuildHighQualityBVHTask(gpuProgramBuilder, messageSink, eachDeviceOnce(openCLDeviceContexts),
		backgroundTaskManager.get()));
}


void NonNetworkDriver::startRendering()
{
	if(veltraDriver.isNull() || !veltraDriver->initialised || !sceneBuilt())
		return;
	// A stop that ended the build waits in the queue: nothing to start (its programs are missing).
	if(NonNetworkDriverShouldCancelBuildCallback(this).shouldCancel())
		return;
	// Devices were selected but their programs failed to build (the build has reported why):
	// there is nothing to render on, and no device is missing.
	if(veltraDriver->settings.gpu && openCLDeviceContexts.empty() && !openCLDevices.empty())
		return;
	heldWithoutLight = false; // a built scene has a light: the build refuses one without

	if(!localRendering)
	{
		// A master that does not render: the nodes do, every pass at full resolution, so its
		// buffer must be at full resolution to take their frames.
		if(MasterBuffer* mb = getMasterBuffer())
		{
			BufferLock lock(*mb);
			if(mb->progressive)
			{
				mb->progressive = false;
				mb->resetProgressive();
			}
			// The render runs on the nodes from now: its time counts towards "-halt" and is what
			// the pictures record.
			startPendingRenderTimer(*mb);
		}
		startProbe();
		renderState = 0;
		return;
	}

	MasterBuffer& mb = *getMasterBuffer();
	const RendererSettings& rs = veltraDriver->settings;
	World& world = *veltraDriver->world;

	const PassBookkeeping::MarginScale scale = PassBookkeeping::computeMarginScale(mb);
	if(world.camera)
		world.camera->scaleSensor(scale.x, scale.y);

	{
		// What the saved images record: the scene's setting may differ (-t, automatic choice), and
		// an OpenCL render runs a render thread per listed device whatever the setting.
		BufferLock lock(mb);
		mb.numRenderThreads = rs.gpu ? (int)openCLDeviceContexts.size() : rs.num_threads;
	}
	restartEpoch = 0; // new threads: every pass end is theirs
	passesHeldAtHalt = false; // the threads start with a pass
	{
		BufferLock lock(mb);
		mb.haltReached = false; // the samples start again
	}
	try
	{
		renderThreadManager.start(world, rs.num_threads, openCLDeviceContexts, (uint32_t)currentSeed, rs, mb, *this);
	}
	catch(MyThreadExcep& e)
	{
		throw Veltra::Exception(e.what());
	}

	{
		BufferLock lock(mb);
		startPendingRenderTimer(mb);
		// The first pass's rate counts from the threads' start: the buffer was made (and a
		// resumed image read into it) before the build, which took no samples.
		mb.passTimer.reset();
		mb.passTimer.unpause();
		mb.samplesAtLastPass = mb.channels.regionDataPresent ? mb.regionSamples : mb.frontSamples;
	}

	StatusMessage* status = new StatusMessage();
	status->status = 3;
	postMessage(*messageSink, status);

	if(rs.gpu && renderState != 0)
	{
		queueSpecialisedProgramBuilds();
		if(rs.allow_high_quality_bvh)
			queueHighQualityBVHBuild();
	}

	renderState = 0;
}


void NonNetworkDriver::startProbe()
{
	MasterBuffer* const mb = getMasterBuffer();
	if(localRendering || !mb || !sceneRoot || veltraDriver.isNull() || !veltraDriver->world)
		return;
	try
	{
		Lock lock(sceneRoot->mutex);
		BufferLock buffer_lock(*mb);
		probe.start(Reference<Veltra::SceneNodeRoot>(sceneRoot), *veltraDriver->world, veltraDriver->settings, *mb, currentSeed + 7, *this);
	}
	catch(Veltra::VeltraException& e)
	{
		print("WARNING: could not render a probe of the scene to judge the nodes' frames by: " + std::string(e.what()));
	}
	catch(MyThreadExcep& e)
	{
		print("WARNING: could not render a probe of the scene to judge the nodes' frames by: " + std::string(e.what()));
	}
}


void NonNetworkDriver::startPendingRenderTimer(MasterBuffer& mb)
{
	if(!renderTimerStartPending)
		return;
	renderTimerStartPending = false;
	mb.renderTimer.reset();
	mb.renderTimer.unpause();
}


void NonNetworkDriver::handleRenderControl(const ThreadMessageRef& msg, int32_t code)
{
	MasterBuffer* const mb = getMasterBuffer();
	switch(code)
	{
	case RenderControlMessage::Pause:
		if(mb)
		{
			BufferLock lock(*mb);
			mb->renderTimer.pause();
		}
		renderState = 1;
		if(veltraDriver.nonNull())
			veltraDriver->renderTimer.pause();
		break;
	case RenderControlMessage::Resume:
		if(renderState == 2)
		{
			if(!sceneRoot)
				return; // nothing has been built: there is no scene to start again
			restart();
		}
		if(MasterBuffer* const current = getMasterBuffer())
		{
			BufferLock lock(*current);
			current->renderTimer.unpause();
		}
		// Going on from a halt the passes were held at: the next pass starts (its end holds
		// again while the host keeps the halt where it is).
		if(passesHeldAtHalt)
		{
			passesHeldAtHalt = false;
			if(MasterBuffer* const current = getMasterBuffer())
			{
				{
					BufferLock lock(*current);
					current->haltReached = false;
				}
				current->fillBucketQueue();
			}
		}
		renderState = 0;
		if(veltraDriver.nonNull())
			veltraDriver->renderTimer.unpause();
		break;
	case RenderControlMessage::Stop:
		if(veltraDriver.nonNull())
			veltraDriver->renderTimer.pause();
		break;
	default:
		break;
	}

	// Threads held for a scene without light stay held until an edit brings a light back.
	if(code == RenderControlMessage::Resume && heldWithoutLight)
		return;
	postToRenderThreads(msg);

	if(code == RenderControlMessage::Stop && networkRenderingActive)
	{
		stopNetworkThreads();
		networkRenderingActive = false;
	}
}


// A resume while stopped: the scene is loaded and built again by a new shared driver and
// rendered from zero samples.
void NonNetworkDriver::restart()
{
	if(MasterBuffer* const mb = getMasterBuffer())
	{
		{
			BufferLock lock(*mb);
			mb->clearAll();
		}
		mb->renderTimer.reset();
	}
	sceneWritten = false;
	if(backgroundTaskManager)
		backgroundTaskManager->waitForTasksToComplete();

	// The old threads render the old driver's world.
	renderThreadManager.stop();
	probe.stop();

	try
	{
		makeVeltraDriver();
		if(veltraDriver.isNull())
			return; // reported by makeVeltraDriver
		{
			Lock lock(sceneRoot->mutex);
			loadScene(*sceneRoot, lock);
		}
		buildScene();
		startRendering();
	}
	catch(Veltra::Exception& e)
	{
		postMessage(*messageSink, new ErrorMessage(e));
	}
}


// ------------------------------------------------------------------------------------------
// Pass bookkeeping and the automatic contribution limit

void NonNetworkDriver::handlePassDone(uint64_t scene_epoch)
{
	if(!sceneBuilt())
		return; // a stray report from before any build
	// Posted before an edit restarted the passes, handled after: its pass was abandoned, and
	// booking it would fold the new pass's partial tiles into the picture as a whole pass.
	if(scene_epoch < restartEpoch)
		return;

	MasterBuffer& mb = *getMasterBuffer();
	const RendererSettings& rs = veltraDriver->settings;
	const bool tone_map = rs.auto_tonemap_on_render_pass_done && toneMapper;

	if(mb.bucketed)
	{
		passSinceUpdate = true;
		const PassBookkeeping::BucketedPassEnd end = PassBookkeeping::bookBucketedPass(mb);

		if(tone_map && end.hadBackData)
			toneMapper->updateAsync();
		else
		{
			// Single-buffered: the picture must be taken before the next preview level clears it.
			if(tone_map)
				toneMapper->updateAndWait();
			if(end.divisor > 1)
			{
				BufferLock lock(mb);
				mb.clearFront();
			}
		}

		if(updatePending)
		{
			applySceneUpdate();
			updatePending = false;
			passSinceUpdate = false;
			return;
		}

		PassBookkeeping::stepBucketedResolution(mb, end.hadBackData);

		World& world = *veltraDriver->world;
		if(world.camera)
		{
			const PassBookkeeping::MarginScale scale = PassBookkeeping::computeMarginScale(mb);
			world.camera->scaleSensor(scale.x, scale.y);
		}
		// The tiles of a pass begun after the halt would go into a single-buffered picture
		// uncounted by the time the host stops the render.
		if(bucketedPassReachesHalt(mb))
			passesHeldAtHalt = true;
		else
			mb.fillBucketQueue();
	}
	else
	{
		PassBookkeeping::bookProgressivePass(mb);
		if(tone_map)
			toneMapper->updateAsync();
		passSinceUpdate = true;
		if(updatePending)
		{
			applySceneUpdate();
			updatePending = false;
			passSinceUpdate = false;
		}
	}
}


bool NonNetworkDriver::bucketedPassReachesHalt(MasterBuffer& mb)
{
	BufferLock lock(mb);
	const double pixels = (double)mb.imageWidth * (double)mb.imageHeight;
	if(mb.haltSamplesPerPixel <= 0 || pixels <= 0 || mb.channels.regionDataPresent || mb.frontDivisor != 1 ||
		mb.frontSamples / pixels < mb.haltSamplesPerPixel)
		return false;
	mb.haltReached = true;
	mb.haltCondition.notifyAll();
	return true;
}


void NonNetworkDriver::checkAutoContributionLimit(double& previous_spp)
{
	if(!sceneBuilt())
		return;
	const RendererSettings& rs = veltraDriver->settings;
	if(!rs.clamp_contributions || rs.tone_mapper.isNull() || !rs.tone_mapper->needsLuminanceStatistics())
		return;

	MasterBuffer& mb = *getMasterBuffer();
	double spp;
	{
		BufferLock lock(mb);
		const double pixels = (double)mb.imageWidth * (double)mb.imageHeight;
		spp = pixels > 0 ? mb.frontSamples / pixels : 0;
	}

	if(previous_spp < 1.0 && spp >= 1.0)
	{
		renderThreadManager.pauseAndWait();

		float mean = 0, max = 0;
		float x;
		{
			BufferLock lock(mb);
			mb.getMeanAndMaxLuminance(mean, max);
			x = rs.tone_mapper->getHalfWhiteLevel(mean, max);
			mb.clampToMaxContribution(x * rs.max_contribution * 2);
		}

		postToRenderThreads(new SetMaxContributionMessage(x));

		if(renderState == 1)
			renderThreadManager.resetRenderers(); // reset, and stay paused
		else if(renderState == 0)
			postToRenderThreads(renderThreadManager.reset_and_resume_message);
		// Stopped, or after a failed update: the threads wait for the next resume.
	}
	previous_spp = spp;
}


// ------------------------------------------------------------------------------------------
// The master side of network rendering

void collectSceneFiles(const std::string& scene_path, Veltra::SceneNode& root, std::set<std::string>& files_out, bool written_meshes,
	const std::string& mesh_dir)
{
	SceneNodeVisitContext context(SceneNodeVisitContext::Kind_CollectPaths);
	context.use_stored_paths = !written_meshes;
	context.mesh_dir = Veltra::String(mesh_dir);
	context.scene_path = Veltra::String(scene_path);
	context.scene_dir = Veltra::String(FileUtils::getDirectory(scene_path));
	root.traverse(context);

	files_out.clear();
	for(size_t i = 0; i < context.dependency_paths.size(); ++i)
		files_out.insert(context.dependency_paths[i].str());
	// Tables found where the renderer looks for them are named absolutely; the nodes fetch those
	// they do not have.
	for(const Veltra::PhongMaterial* phong : complexIORMaterials({ &root }))
		if(phong->nk_data.str()[0] == '/')
			files_out.insert(phong->nk_data.str());
}


std::vector<Veltra::PhongMaterial*> complexIORMaterials(const std::vector<Veltra::SceneNode*>& nodes)
{
	std::vector<Veltra::PhongMaterial*> out;
	const auto add = [&](Veltra::SceneNode* node) {
		if(auto* m = dynamic_cast<Veltra::SceneNodeMaterial*>(node))
			if(auto* phong = dynamic_cast<Veltra::PhongMaterial*>(m->material.getPointer()); phong && !phong->nk_data.empty())
				out.push_back(phong);
	};
	for(Veltra::SceneNode* node : nodes)
	{
		if(auto* root = dynamic_cast<Veltra::SceneNodeRoot*>(node))
		{
			for(auto& entry : root->getUIDTable())
				add(entry.second.getPointer());
		}
		else
			add(node);
	}
	return out;
}


void NonNetworkDriver::writeSceneToDisk(const std::string& cache_dir, Veltra::SceneNodeRoot& root, std::string& path_out,
	uint64_t& checksum_out, std::set<std::string>& files_out, PrintOutput& print_output)
{
	try
	{
		createCacheDirectories(cache_dir, &print_output);
		const std::string dir = FileUtils::join(cache_dir, "server_network_cache");
		const std::string path = FileUtils::join(dir, "scene_" + StringUtils::toString((int64_t)getpid()) + ".vls");
		root.writeToXMLFile(Veltra::String(path), /*absolute_paths=*/true, nullptr);
		const uint64_t checksum = FileChecksum::fileChecksum(path);
		// The nodes must be able to fetch the meshes the writer put beside the file.
		collectSceneFiles(path, root, files_out, /*written_meshes=*/true);
		path_out = path;
		checksum_out = checksum;
	}
	catch(Veltra::Exception& e)
	{
		throw Veltra::VeltraException(Veltra::String(e.what()));
	}
}


// The program's own data files (a camera response curve, a complex-IOR table, say) are named in
// the scene written for the nodes as "data/..." or "nkdata/...": each node reads its own copy,
// found below its program directory, whatever the master's is called. True when the file changed.
bool NonNetworkDriver::nameProgramDataRelatively(const std::string& scene_path, const std::string& base_dir)
{
	// Paths are element text, plain or in CDATA sections.
	std::set<std::string> dirs;
	for(const std::string& dir : { base_dir, FileUtils::fileExists(base_dir) ? FileUtils::getCanonicalName(base_dir) : base_dir })
		if(!dir.empty())
			for(const char* sub : { "data", "nkdata" })
				dirs.insert(FileUtils::join(dir, sub) + "/");
	std::string text = FileUtils::readEntireFile(scene_path);
	bool changed = false;
	for(const std::string& dir : dirs)
		for(const std::string opening : { ">", "<![CDATA[" })
		{
			const std::string prefix = opening + dir;
			const std::string relative = opening + FileUtils::getFilename(dir.substr(0, dir.size() - 1)) + "/";
			for(size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at))
			{
				text.replace(at, prefix.size(), relative);
				changed = true;
			}
		}
	if(changed)
		FileUtils::writeEntireFileAtomically(scene_path, text.data(), text.size());
	return changed;
}


// Writes the scene file for the nodes unless this build's is written already; failures are
// reported and the caller goes on with what it holds.
void NonNetworkDriver::writeSceneForSlaves()
{
	if(sceneWritten || !sceneRoot)
		return;
	try
	{
		Lock lock(sceneRoot->mutex);
		writeSceneToDisk(cacheDir, *sceneRoot, writtenScenePath, writtenSceneChecksum, writtenSceneFiles, *this);
		try
		{
			if(nameProgramDataRelatively(writtenScenePath, baseDir))
				writtenSceneChecksum = FileChecksum::fileChecksum(writtenScenePath);
		}
		catch(Veltra::Exception& e)
		{
			throw Veltra::VeltraException(Veltra::String(e.what()));
		}
		if(MasterBuffer* const mb = getMasterBuffer())
		{
			BufferLock buffer_lock(*mb);
			writtenSceneRevision = mb->sceneEpoch;
		}
		sceneWritten = true;
	}
	catch(Veltra::VeltraException& e)
	{
		postMessage(*messageSink, new ErrorMessage(e.what()));
	}
}


void NonNetworkDriver::startListenerThread()
{
	MasterListenerArgs a;
	a.port = port;
	a.scenePath = writtenScenePath;
	a.sceneChecksum = writtenSceneChecksum;
	a.sceneRevision = writtenSceneRevision;
	a.masterBuffer = getMasterBuffer();
	a.seed = currentSeed;
	a.listenAddress = settings.network_listen_address;
	a.networkSecret = settings.network_secret;
	a.maxConnections = settings.max_network_connections;
	a.sceneFiles = writtenSceneFiles;
	a.masterRenders = localRendering;
	a.reference = localRendering ? nullptr : &probe;
	a.printOutput = this;
	a.messageSink = messageSink;
	if(veltraDriver.nonNull())
	{
		a.superSampleFactor = veltraDriver->settings.super_sample_factor;
		a.waitForSlaveFramesOnStop = veltraDriver->settings.wait_for_slave_frames_on_stop;
		// The network threads are joined before the driver ends; a restart replaces the shared driver.
		a.renderTimeElapsed = [this]() { return veltraDriver.nonNull() ? veltraDriver->getRenderTimeElapsed() : 0.0; };
	}
	networkThreads.addThread(networkThreadFactory->makeListenerThread(a));
}


void NonNetworkDriver::startMasterSide()
{
	writeSceneForSlaves();
	startListenerThread();
	networkRenderingActive = true;
}


void NonNetworkDriver::enableNetworkRendering()
{
	if(networkRenderingActive)
		return;
	if(!masterMode)
	{
		print("Network rendering needs the master mode ('-n m' or '-n wm'); the request is ignored.");
		return;
	}

	writeSceneForSlaves();
	stopNetworkThreads();
	if(sceneRoot)
		startListenerThread();
	if(settings.do_master_search_broadcast)
		networkThreads.addThread(networkThreadFactory->makeDiscoveryPacketListener(port, settings, *this));
	for(const ThreadMessageRef& update : networkUpdateHistory)
		networkThreads.enqueueMessage(update);
	networkRenderingActive = true;
}


void NonNetworkDriver::stopNetworkThreads()
{
	networkThreads.killThreadsBlocking();
}
