// Live scene edits of the local driver: pacing them between passes and applying them, in
// place or by loading and building the scene again.
#include "render/drivers/NonNetworkDriver.h"

#include "render/drivers/BackgroundGPUTasks.h"
#include "render/drivers/DriverMessages.h"
#include "render/drivers/LiveUpdateMessages.h"
#include "render/drivers/NonNetworkDriverMessages.h"
#include "render/drivers/PassBookkeeping.h"
#include "render/integrators/MasterBuffer.h"
#include "render/integrators/RenderBufferLayout.h"
#include "render/integrators/RenderThreadMessages.h"
#include "render/world/World.h"
#include "render/camera/Camera.h"
#include "sdk/SceneNode.h"
#include "sdk/VeltraException.h"
#include "core/FileUtils.h"
#include "core/TaskManager.h"


void NonNetworkDriver::handleUpdateNode()
{
	// Before the first build there is neither a graph nor a world to update.
	if(!sceneRoot || veltraDriver.isNull())
		return;

	SceneChangeSummary summary;
	{
		Lock lock(sceneRoot->mutex);
		summary = classifySceneChanges(*sceneRoot, lock);
	}
	if(!summary.needsUpdate())
		return;

	// A master that does not render has no passes to pace edits by: its nodes get them at once.
	// Nor does one whose threads are held for a scene without light.
	if(passSinceUpdate || renderState == 3 || heldWithoutLight || !localRendering)
	{
		// The probe renders the world being edited: it stops, and starts again on the edited one.
		if(!localRendering)
			probe.stop();
		resetBufferUpdateCounters();
		applySceneUpdate();
		updatePending = false;
		passSinceUpdate = false;
		startProbe();
	}
	else
		updatePending = true; // the next finished pass applies it, with whatever arrives meanwhile
}


// Restarts the preview-level statistics: pass times measured before an update say nothing of
// the updated scene.
void NonNetworkDriver::resetBufferUpdateCounters()
{
	MasterBuffer* const mb = getMasterBuffer();
	if(!mb)
		return;
	BufferLock lock(*mb);
	mb->coarsePassTimeSum = 0;
	mb->coarsePassCount = 0;
	mb->levelTimer.reset();
}


void NonNetworkDriver::applySceneUpdate()
{
	if(!sceneRoot || renderState == 2 || veltraDriver.isNull())
		return; // stopped: the edits stay marked for the next load

	std::unique_ptr<Lock> lock(new Lock(sceneRoot->mutex));
	const uint64_t counter = sceneRoot->change_counter;

	const SceneChangeSummary summary = classifySceneChanges(*sceneRoot, *lock);
	if(summary.disableMerging)
		merging = false;

	const Veltra::SceneNodeRef settings_node = sceneRoot->getRenderSettings();
	if(settings_node.nonNull())
		renderSettingsSnapshot = settings_node->clone();

	if(summary.needsFullRebuild)
		applyFullRebuild(lock, summary, counter);
	else
		applyInPlaceUpdate(summary, counter);
}


void NonNetworkDriver::applyFullRebuild(std::unique_ptr<Lock>& lock, const SceneChangeSummary& summary, uint64_t counter)
{
	Veltra::SceneNodeRoot& root = *sceneRoot;
	root.clearChangedNodes();
	resetBufferUpdateCounters();
	renderThreadManager.stop();
	stopNetworkThreads(); // buildScene starts the master's listener again

	if(MasterBuffer* const mb = getMasterBuffer())
	{
		BufferLock buffer_lock(*mb);
		if(summary.channelsChanged)
		{
			Veltra::buildRenderChannelInfo(*renderBuffer, Reference<Veltra::SceneNodeRoot>(&root), /*allocate=*/false);
			if(getMasterBuffer()->channels.stride == 0)
				throw Veltra::Exception("No render channels are enabled.");
		}
		getMasterBuffer()->sceneEpoch = counter;
	}

	if(renderState == 1)
	{
		renderState = 2; // built again when rendering is resumed
		return;
	}
	if(renderState != 0)
		return;

	if(MasterBuffer* const mb = getMasterBuffer())
	{
		BufferLock buffer_lock(*mb);
		mb->clearAll();
		if(veltraDriver->settings.renderRegionsEnabled())
			mb->startRegionBuffer();
	}
	sceneWritten = false;

	try
	{
		if(backgroundTaskManager)
			backgroundTaskManager->cancelAndWaitForTasksToComplete();

		makeVeltraDriver();
		if(veltraDriver.isNull())
			return; // reported by makeVeltraDriver

		loadScene(root, *lock);
		lock.reset(); // the build and render start take the root's mutex themselves
		buildScene();
		startRendering();
	}
	catch(Veltra::Exception& e)
	{
		postMessage(*messageSink, new ErrorMessage(e));
	}
}


void NonNetworkDriver::applyInPlaceUpdate(const SceneChangeSummary& summary, uint64_t counter)
{
	Veltra::SceneNodeRoot& root = *sceneRoot;
	const bool restart = summary.needsWorldUpdate || summary.regionsChanged;
	uint8_t applied = 1;
	try
	{
		if(restart)
			renderThreadManager.pauseAndWait();
		if(backgroundTaskManager)
			backgroundTaskManager->cancelAndWaitForTasksToComplete();

		int32_t world_update_flags = 0;
		veltraDriver->applySceneUpdates(world_update_flags, root, summary.needsWorldUpdate);

		if(summary.channelsChanged)
		{
			BufferLock buffer_lock(*getMasterBuffer());
			Veltra::buildRenderChannelInfo(*renderBuffer, Reference<Veltra::SceneNodeRoot>(&root), /*allocate=*/false);
			// A buffer without channels cannot be rendered into: fail like a rebuild would, but
			// keep the render paused for the next edit.
			if(getMasterBuffer()->channels.stride == 0)
				throw Veltra::Exception("No render channels are enabled.");
		}

		MasterBuffer& mb = *getMasterBuffer();
		const std::vector<RendererRenderRegion>& settings_regions = veltraDriver->settings.render_regions;
		std::vector<RenderChannelInfo::Region> regions;
		for(const RendererRenderRegion& r : settings_regions)
			regions.push_back({ r.x1, r.y1, r.x2, r.y2 });

		if(restart)
		{
			BufferLock buffer_lock(mb);
			const bool has_pass_buffer = mb.channels.backData.size() > 0;
			bool set_regions = false;
			if(summary.regionsChanged)
			{
				mb.compositeRegionIntoFront(); // samples rendered inside the old regions are kept
				if(!regions.empty())
				{
					mb.startRegionBuffer();
					if(mb.frontDivisor > 1) // a reduced preview: no samples to keep at full resolution
					{
						mb.clearAll();
						mb.frontDivisor = 1;
						mb.setResolutionDivisor(1);
					}
					set_regions = true;
				}
			}
			else if(regions.empty())
			{
				if(!has_pass_buffer)
					mb.clearAll();
				else if(mb.bucketed)
					mb.frontBeforeRestart = true; // on show until the first pass of the edited scene
			}
			else
			{
				mb.startRegionBuffer();
				set_regions = true;
			}

			mb.channels.regionDataPresent = set_regions;
			if(set_regions)
				mb.setRenderRegions(regions);
			// The pass the edit cut short leaves tiles in the back buffer and buckets in the
			// queue (numbered for its level and bucket size): the edited scene's first pass
			// starts from neither.
			mb.clearBack();
			mb.clearBucketQueue();
			mb.resetProgressive();
			// The rate shown is of the edited scene's passes: none has ended yet.
			mb.samplesPerSecond = 0;
			// The samples start again: a halt they had reached is ahead of them once more.
			mb.haltReached = false;
			passesHeldAtHalt = false;
			restartEpoch = counter;
			mb.coarsePassTimeSum = 0;
			mb.coarsePassCount = 0;
			mb.levelTimer.reset();
		}

		updateGPUPrograms(world_update_flags);

		{
			BufferLock buffer_lock(mb);
			mb.sceneEpoch = counter;
		}

		if(sceneWritten)
			publishUpdateDocument(counter);
		root.clearChangedNodes();

		World& world = *veltraDriver->world;
		const bool has_light = world.background_emitter.nonNull() || !world.area_lights.empty();
		if(restart)
			heldWithoutLight = !has_light;
		// Said as the build says it: a render held in silence looks like one that hangs.
		if(restart && !has_light)
			postMessage(*messageSink, new RealtimeErrorMessage(noLightSourceMessage(veltraDriver->scenePath)));
		if(restart && has_light)
		{
			// The sensor follows the restarted passes' margins before any render thread runs
			// again: the threads read the camera without a lock.
			if(world.camera)
			{
				const PassBookkeeping::MarginScale scale = PassBookkeeping::computeMarginScale(mb);
				world.camera->scaleSensor(scale.x, scale.y);
			}
			if(renderState == 1)
				renderThreadManager.resetRenderers(); // reset, and stay paused
			else
			{
				postToRenderThreads(renderThreadManager.reset_and_resume_message);
				renderState = 0; // also ends a failed update's wait
			}
			if(mb.bucketed)
				mb.fillBucketQueue();
		}

		// The samples start again: so does the render's time, which a paused render keeps
		// still until it is resumed. An update that keeps the samples keeps their time.
		if(restart)
		{
			BufferLock buffer_lock(mb);
			mb.renderTimer.reset();
			if(renderState == 1)
				mb.renderTimer.pause();
			else
				mb.renderTimer.unpause();
		}
		programBuildTimer.reset();
		programBuildPending = true;
	}
	catch(Veltra::Exception& e)
	{
		renderState = 3;
		postMessage(*messageSink, new RealtimeErrorMessage(e.what()));
		applied = 0;
	}

	postMessage(*messageSink, new UpdateDoneMessage(applied, counter));
}


// The GPU scene asks for new programs: the standard ones of every device are awaited before the
// threads restart; the high-quality hierarchy's follow in the background.
void NonNetworkDriver::updateGPUPrograms(int32_t world_update_flags)
{
	if(!veltraDriver->settings.gpu || gpuProgramBuilder.isNull())
		return;
	try
	{
		if(!gpuProgramBuilder->updateScene(*sceneRoot, world_update_flags, *this))
			return;
		if(!backgroundTaskManager)
			backgroundTaskManager.reset(new Veltra::TaskManager("GPU background tasks", std::max<size_t>(1, openCLDevices.size())));

		std::vector<Reference<BuildOpenCLProgTask>> tasks;
		for(const GPUDeviceEntry& device : openCLDevices)
		{
			tasks.push_back(new BuildOpenCLProgTask(false, gpuProgramBuilder, device, messageSink, /*high_quality_bvh=*/false));
			backgroundTaskManager->addTask(tasks.back());
		}
		backgroundTaskManager->waitForTasksToComplete();
		for(const Reference<BuildOpenCLProgTask>& task : tasks)
			if(!task->errorText.empty())
				throw Veltra::Exception(task->errorText);

		postToRenderThreads(new FullResetNeeded());

		// The high-quality hierarchy and then its programs, as at the start: the hierarchy may
		// never have been built (not allowed, or cancelled by an edit), and a program built for
		// it without it would have the tracers swap in empty or partial arrays.
		if(veltraDriver->settings.allow_high_quality_bvh)
			queueHighQualityBVHBuild();
	}
	catch(Veltra::Exception& e)
	{
		throw Veltra::Exception("Error while updating OpenCL PT: " + e.what());
	}
}


void NonNetworkDriver::publishUpdateDocument(uint64_t counter)
{
	Veltra::SceneNodeRoot& root = *sceneRoot;
	// Edited meshes go to the network cache, and the files served for the update name them there.
	const std::string mesh_dir = FileUtils::join(FileUtils::join(cacheDir, "server_network_cache"), "edited_meshes");
	try
	{
		FileUtils::createDirsForPath(FileUtils::join(mesh_dir, "mesh.vlmesh"));
	}
	catch(FileUtils::FileUtilsExcep& e)
	{
		throw Veltra::Exception(e.what());
	}
	std::set<std::string> files;
	for(auto it = root.changed_nodes.begin(); it != root.changed_nodes.end(); ++it)
	{
		if(it->first.isNull())
			continue;
		std::set<std::string> node_files;
		collectSceneFiles(scenePath, *it->first, node_files, /*written_meshes=*/true, mesh_dir);
		files.insert(node_files.begin(), node_files.end());
	}

	ThreadMessageRef msg = new UpdateNodeXMLMsg(buildUpdateDocument(root, mesh_dir), counter, files);
	networkThreads.enqueueMessage(msg); // the listener keeps it for nodes that connect later
	networkUpdateHistory.push_back(msg);
}
