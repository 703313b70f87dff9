#pragma once

#include "core/Mutex.h"
#include "core/Reference.h"
#include "sdk/InterfaceBase.h"
#include "sdk/VeltraString.h"

#include <cstdint>
#include <memory>

class StandardPrintOutput;

namespace Veltra
{

class FloatBuffer;
class RenderBuffer;
class SceneNodeCamera;
class SceneNodeRenderSettings;
class SceneNodeTonemapping;
class Task;
class TaskManager;
class ToneMapperState;
class UInt8Buffer;

// Made by the factory under "ToneMapperDLLAPI": turns a render buffer's master buffer into the
// 8-bit picture a host displays and, when given a float buffer, the float picture.
//
// Every operation that changes something only queues a task on the object's own one-runner
// task manager, so settings changes and tone-mapping runs happen one after another in the
// order asked, on that runner, and the state needs no lock. A newer update supersedes the
// updates and runs still waiting. The virtual operations are called by position: their order
// is part of the interface.
class ToneMapperDLLAPI : public InterfaceBase
{
public:
	ToneMapperDLLAPI();
	// Cancels the queued and running tasks and waits for them before anything is released.
	~ToneMapperDLLAPI() override;

	// Call once, first. Stores the buffers (8-bit and float may be null), loads the overlay font
	// from base_dir and finds the cache directory from the application settings. error_out is
	// empty on success, else the font's error.
	virtual void initialise(const String& base_dir, const String& app_data_dir, const Reference<RenderBuffer>& render_buffer,
		const Reference<UInt8Buffer>& uint8_buffer, const Reference<FloatBuffer>& float_buffer, String& error_out);

	// Takes new settings from the three nodes and queues them, superseding waiting updates and
	// runs. Never throws: a rejected call leaves its reason in error_out (else empty) and queues
	// nothing.
	virtual void update(const Reference<SceneNodeTonemapping>& tonemapping, const Reference<SceneNodeRenderSettings>& render_settings,
		const Reference<SceneNodeCamera>& camera, String& error_out);

	// Replaces the float output at once. The caller keeps the buffer alive and calls this only
	// while no run is queued or running.
	virtual void setFloatBuffer(FloatBuffer* float_buffer);

	// These take effect when their task runs, after everything queued before them.
	virtual void setSourceRenderChannel(int32_t code); // 0: the light layers
	virtual void setSoloLayer(int32_t layer_index);    // -1: all layers
	virtual void setUpsampleSubres(bool upsample);
	virtual void setRealtime(bool realtime);

	// Queues a tone-mapping run (only once an update has succeeded) and returns.
	virtual void updateAsync();
	// No task queued or running.
	virtual bool isIdle();
	// Queues a run (only once an update has succeeded) and waits for every task.
	virtual void updateAndWait();
	// Drops the queued tasks, asks the running one to stop and waits for it.
	virtual void cancel();
	// Whether a run has completed since the last call.
	virtual bool getAndClearImageUpdated();

	// Queues a task on taskManager.
	void queueTask(const Reference<Task>& task);

	String baseDir;
	String appDataDir;
	String cacheDir;
	std::unique_ptr<TaskManager> taskManager; // "ToneMapperDLLAPI", one runner
	std::unique_ptr<ToneMapperState> state;
	std::unique_ptr<StandardPrintOutput> printOutput;
	Mutex mutex; // guards imageUpdated
	bool imageUpdated;
	Reference<RenderBuffer> renderBuffer;
	Reference<UInt8Buffer> uint8Buffer;
	Reference<FloatBuffer> floatBuffer;
	bool updateRequested; // set by the first successful update; runs are queued only after it
};

} // namespace Veltra
