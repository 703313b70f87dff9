#pragma once

#include "core/ThreadSafeQueue.h"
#include "scene_io/Settings.h"
#include "sdk/InterfaceBase.h"
#include "sdk/VeltraString.h"
#include "sdk/VeltraVector.h"

#include <memory>

namespace Veltra
{

class FloatBuffer;
class RenderBuffer;
class SaveImageInfo;
class SceneNodeRenderSettings;
class Task;
class TaskManager;
class UInt8Buffer;

// Made by the factory under "ImageSaverDLLAPI": saves a render's output. Each save request
// queues a task on the object's worker thread and returns at once, so saves run one after
// another in request order. Saves into a device or FIFO run in their order on a second worker,
// so that one waiting for a reader holds up no other output; while one of them is unfinished,
// a new request for the same output is dropped with a line saying so, and its failure is
// always a line. Outcomes reach the host as lines from getMessages (successes, and
// failures while error storing is off) or through getErrorString (the last failure, while it
// is on, the default). Every request clears the error string.
//
// The operations are called by position: their order is part of the interface.
class ImageSaverDLLAPI : public InterfaceBase
{
public:
	ImageSaverDLLAPI();
	// Carries out every save already requested, then frees the object; the buffers it was
	// given are not released.
	~ImageSaverDLLAPI() override;

	// Connects the saver to a render; call before the first request. Settings are loaded from
	// program_dir's default_settings.xml and settings.xml, then app_data_dir's settings.xml;
	// a settings error is thrown as Veltra::Exception. float_buffer may be null.
	virtual void initialise(const String& program_dir, const String& app_data_dir, const String& scene_file_path,
		RenderBuffer* render_buffer, UInt8Buffer* uint8_buffer, FloatBuffer* float_buffer,
		SceneNodeRenderSettings* render_settings);
	// Takes effect for tone-mapped EXR saves that start after the call, queued ones included.
	virtual void setFloatBuffer(FloatBuffer* float_buffer);

	virtual void saveVli(const String& path, const String& metadata_text);
	virtual void saveToneMappedEXR(const String& path);
	virtual void saveUnToneMappedEXR(const String& path);
	virtual void saveLayersAndChannelsEXR(const String& path);
	virtual void savePNG(const String& path);
	virtual void saveJPEG(const String& path);
	virtual void saveTIFF(const String& path);

	// True when every requested save (and error-storing switch) has finished, those into
	// devices and FIFOs included.
	virtual bool allTasksDone();

	// Loads the settings files again; saves already requested keep the settings they had.
	virtual void reloadSettings();

	// The last stored failure, empty when none; the reference stays valid until the next call.
	virtual const String& getErrorString();
	virtual void clearErrorString();

	// Failures become message lines (disable) or are stored (enable) from this point in the
	// request order on.
	virtual void disableErrorMessages();
	virtual void enableErrorMessages();

	// Replaces the vector's contents with the lines printed since the last call, oldest first.
	virtual void getMessages(Vector<String>& messages_out);

	String programDir;
	String appDataDir;
	Settings settings;
	std::unique_ptr<TaskManager> taskManager; // "ImageSaverDLLAPI", one runner
	std::unique_ptr<TaskManager> specialOutputTaskManager; // "ImageSaverDLLAPI devices and FIFOs", one runner
	std::unique_ptr<SaveImageInfo> info;
	String errorStringCopy;
	ThreadSafeQueue<String> messageQueue;

private:
	void addTask(Task* task);
};

} // namespace Veltra
