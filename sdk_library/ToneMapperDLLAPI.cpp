/*
 * Front end of the tone mapper: each call packs what it needs into a task and queues it, so that
 * the imaging work happens on the task manager's runner instead of in the caller. An update
 * snapshots the scene nodes into an UpdateTask, small setters queue a change to the shared
 * ToneMapperState, and a ToneMapTask makes the picture from that state. The order of calls is
 * initialise, then a successful update, then runs; a run asked for before that is ignored.
 * Finished pictures are reported through a flag guarded by the mutex, which the client polls and
 * clears.
 */
#include "sdk_client/ToneMapperDLLAPI.h"

#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/PrintOutput.h"
#include "core/TaskManager.h"
#include "graphics/TextDrawer.h"
#include "render/camera/RenderSettingsBuilder.h"
#include "render/integrators/MasterBuffer.h"
#include "sdk_client/RenderBuffer.h"
#include "scene_io/Settings.h"
#include "sdk/ApertureShape.h"
#include "sdk/FloatBuffer.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/SceneNodeTonemapping.h"
#include "sdk/UInt8Buffer.h"
#include "sdk/VeltraException.h"
#include "sdk_library/ToneMapperState.h"

#include <new>

namespace Veltra
{

ToneMapperDLLAPI::ToneMapperDLLAPI()
:	imageUpdated(false),
	updateRequested(false)
{
	state.reset(new ToneMapperState());
	printOutput.reset(new StandardPrintOutput());
	// One runner, so tasks take effect in the order they were queued: a setter queued between two
	// runs affects only the second.
	taskManager.reset(new TaskManager("ToneMapperDLLAPI", 1));
}


ToneMapperDLLAPI::~ToneMapperDLLAPI()
{
	// The tasks use the state, the print output and the buffers: they go first.
	taskManager->cancelAndWaitForTasksToComplete();
	taskManager.reset();
	printOutput.reset();
	state.reset();
	floatBuffer = nullptr;
	uint8Buffer = nullptr;
	renderBuffer = nullptr;
}


void ToneMapperDLLAPI::initialise(const String& base_dir, const String& app_data_dir, const Reference<RenderBuffer>& render_buffer,
	const Reference<UInt8Buffer>& uint8_buffer, const Reference<FloatBuffer>& float_buffer, String& error_out)
{
	error_out = String();
	{
		Lock lock(mutex);
		imageUpdated = false;
	}

	renderBuffer = render_buffer;
	uint8Buffer = uint8_buffer;
	floatBuffer = float_buffer;
	baseDir = base_dir;
	appDataDir = app_data_dir;
	// The state holds bare pointers; the references taken just above keep these buffers alive
	// while tasks use them.
	state->api = this;
	state->renderBuffer = renderBuffer.getPointer();
	state->uint8Buffer = uint8Buffer.getPointer();
	state->floatBuffer = floatBuffer.getPointer();

	try
	{
		state->textDrawer = new TextDrawer(FileUtils::join(baseDir.str(), "font.png"), FileUtils::join(baseDir.str(), "font.ini"));
	}
	catch(Veltra::Exception& e) // TextDrawerExcep, or a picture the drawer cannot take
	{
		error_out = String(e.what());
		// The buffers and directories are already set at this point, but cacheDir is not.
		return;
	}

	cacheDir = String(FileUtils::join(appDataDir.str(), "cache"));
	try
	{
		const Settings settings = Settings::load(baseDir.str(), appDataDir.str());
		if(settings.use_custom_cache_directory_path)
			cacheDir = String(settings.cache_directory_path);
	}
	catch(Veltra::Exception&)
	{} // unreadable settings: the default cache directory
}


void ToneMapperDLLAPI::update(const Reference<SceneNodeTonemapping>& tonemapping, const Reference<SceneNodeRenderSettings>& render_settings,
	const Reference<SceneNodeCamera>& camera, String& error_out)
{
	// A rejected update leaves the queue and updateRequested as they were, so tasks from an
	// earlier good update still take effect.
	if(camera.isNull())
	{
		error_out = String("ToneMapperDLLAPI: Camera node is invalid.");
		return;
	}
	if(render_settings.isNull())
	{
		error_out = String("ToneMapperDLLAPI: Rendersettings node is invalid.");
		return;
	}
	if(tonemapping.isNull())
	{
		error_out = String("ToneMapperDLLAPI: the scene has no tone mapping: a <tonemapping> element is needed.");
		return;
	}
	error_out = String();

	try
	{
		Reference<UpdateTask> task(new UpdateTask());
		task->state = state.get();
		task->settings = makeRendererSettings(render_settings.getPointer(), *printOutput);
		task->settings.tone_mapper = createToneMapper(*tonemapping, camera.getPointer(), baseDir.str());
		// Both settings are needed: post-processing asked for with aperture diffraction off gives
		// false.
		task->postProcessDiffraction = task->settings.aperture_diffraction && task->settings.post_process_diffraction;
		task->writeAperturePreview = task->settings.write_aperture_preview;
		task->obstacleMapPath = camera->obstacle_map.str();
		// The task runs later, so it gets its own copy of the shape; a camera without one leaves
		// the task's aperture unset.
		if(camera->aperture_shape.nonNull())
			task->aperture = camera->aperture_shape->clone();
		task->apertureRadius = camera->aperture_radius;
		task->sensorWidth = camera->sensor_width;
		task->lensSensorDistance = camera->lens_sensor_dist;
		task->baseDir = baseDir;
		task->appDataDir = appDataDir;
		task->cacheDir = cacheDir;
		// Thrown inside the try, so the caller receives it as error_out.
		if(renderBuffer.isNull() || !renderBuffer->masterBuffer)
			throw Veltra::Exception("ToneMapperDLLAPI: no render buffer.");
		const MasterBuffer& mb = *renderBuffer->masterBuffer;
		task->imageWidth = mb.imageWidth;
		task->imageHeight = mb.imageHeight;
		task->superSampleFactor = mb.superSampleFactor;
		task->margin = mb.margin;
		task->printOutput = printOutput.get();

		// Waiting updates and runs would only redo work with the old settings: they run as no-ops.
		taskManager->forEachQueuedTask([](Task& queued) {
			// Reached only once the new task is complete, so a failure above supersedes nothing.
			// With update A, a run and a setter waiting, A and the run become inactive while the
			// setter still applies. A task already running is not in the queue and carries on.
			if(UpdateTask* u = dynamic_cast<UpdateTask*>(&queued))
				u->active = false;
			else if(ToneMapTask* t = dynamic_cast<ToneMapTask*>(&queued))
				t->active = false;
		});
		queueTask(task);
		updateRequested = true;
	}
	catch(Veltra::Exception& e)
	{
		error_out = String(e.what());
	}
	catch(std::bad_alloc&)
	{
		error_out = String("ToneMapperDLLAPI: memory allocation failure.");
	}
	catch(std::exception& e)
	{
		error_out = String(e.what());
	}
	catch(...)
	{
		error_out = String("ToneMapperDLLAPI: unknown exception.");
	}
}


void ToneMapperDLLAPI::setFloatBuffer(FloatBuffer* float_buffer)
{
	state->floatBuffer = float_buffer;
}


void ToneMapperDLLAPI::setSourceRenderChannel(int32_t code)
{
	queueTask(new UpdateSourceRenderChannelTask(state.get(), code));
}


// With -1 every enabled layer contributes. Otherwise only the given layer does, even if disabled;
// index 5 of 2 layers gives all weights zero. No run is queued here, so the picture changes with
// the next one.
void ToneMapperDLLAPI::setSoloLayer(int32_t layer_index)
{
	queueTask(new UpdateSoloLayerTask(state.get(), layer_index));
}


void ToneMapperDLLAPI::setUpsampleSubres(bool upsample)
{
	queueTask(new UpdateUpsampleSubresTask(state.get(), upsample));
}


void ToneMapperDLLAPI::setRealtime(bool realtime)
{
	queueTask(new SetRealtimeTask(state.get(), realtime));
}


void ToneMapperDLLAPI::updateAsync()
{
	if(updateRequested)
		queueTask(new ToneMapTask(state.get()));
}


// A task still running counts as unfinished, so an empty queue alone is not idle.
bool ToneMapperDLLAPI::isIdle()
{
	return taskManager->getNumUnfinishedTasks() == 0;
}


void ToneMapperDLLAPI::updateAndWait()
{
	if(updateRequested)
	{
		queueTask(new ToneMapTask(state.get()));
		// Waits for everything queued, including earlier updates and setters, not just this run.
		taskManager->waitForTasksToComplete();
	}
}


void ToneMapperDLLAPI::cancel()
{
	taskManager->cancelAndWaitForTasksToComplete();
}


// Reading and clearing happen under one lock, so a picture finished in between cannot be lost. Two
// runs completed before a call are reported as one.
bool ToneMapperDLLAPI::getAndClearImageUpdated()
{
	Lock lock(mutex);
	const bool updated = imageUpdated;
	imageUpdated = false;
	return updated;
}


void ToneMapperDLLAPI::queueTask(const Reference<Task>& task)
{
	taskManager->addTask(task);
}

} // namespace Veltra
