#pragma once

#include "core/Mutex.h"
#include "core/PrintOutput.h"
#include "core/Task.h"
#include "core/ThreadSafeQueue.h"
#include "scene_io/Settings.h"
#include "sdk/VeltraString.h"

#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <string>

class MasterBuffer;

namespace Veltra
{

class FloatBuffer;
class RenderBuffer;
class SceneNodeRenderSettings;
class TaskManager;
class UInt8Buffer;

// What the save tasks of one image saver share: the render's buffers to save from, the queue
// their lines go to, and the last failure. Printed lines (print and printStr alike) become one
// entry each of messageQueue; nothing is printed before the saver has set the queue.
class SaveImageInfo : public PrintOutput
{
public:
	// Empty inputs, subtask manager started (one runner per usable processor), error storing on.
	SaveImageInfo();
	// Joins the subtask manager; the input buffers are not the saver's and are left alone.
	~SaveImageInfo() override;

	void print(const std::string& s) override;
	void printStr(const std::string& s) override;

	// With error storing on (the default) the message replaces errorString; with it off the
	// message is printed, in order with the success lines.
	void reportError(const std::string& message);

	RenderBuffer* renderBuffer;
	UInt8Buffer* uint8Buffer;
	std::atomic<FloatBuffer*> floatBuffer; // may be null; replaced by the host at any time
	SceneNodeRenderSettings* renderSettingsNode;
	String sceneFilePath;
	std::unique_ptr<TaskManager> subtaskManager; // "SaveImageInfo subtask manager", for parallel image work
	PrintOutput* printOutput;
	String errorString;
	Mutex errorStringMutex;
	ThreadSafeQueue<String>* messageQueue;
	bool errorMessagesEnabled; // touched only on the saver's worker for files

	// Devices and FIFOs with a save requested and not finished (a FIFO may wait long for a
	// reader); a new request for one of them is dropped meanwhile.
	Mutex pendingSpecialOutputsMutex;
	std::set<std::string> pendingSpecialOutputs;
};


// Sample count and render time of a master buffer, the figures saved with an image.
struct RenderStatistics
{
	double numSamples = 0;
	double renderTime = 0; // seconds, including those of a resumed image
	int32_t numRenderThreads = 0; // the threads that rendered; 0: not known
};

// Reads the figures; the caller holds both of the buffer's locks.
RenderStatistics getRenderStatistics(const MasterBuffer& buffer);

// The master buffer of the image saver's render. Throws Veltra::Exception when the saver has
// none (initialise not called, or called without a render buffer).
MasterBuffer& getMasterBuffer(const SaveImageInfo& info);

// Whether the front is laid out at a coarse progressive-preview level, of fewer pixels than the
// render, rather than at the buffer's full size (the caller holds both of the buffer's locks).
bool isSubsampled(const MasterBuffer& buffer);

// Takes both locks of the render's master buffer just long enough to read its figures.
RenderStatistics readRenderStatistics(const SaveImageInfo& info);


// Writes a file so that an existing one at path is only ever replaced by a complete file:
// write(path + "_temp"), then the temporary file is moved onto path (FileUtils::writeOutputFile:
// a link's file is the one replaced, a device or FIFO is written into). When write throws, a
// partly written temporary file is removed; when only the move fails, the complete temporary
// file is kept beside the target. Every failure is thrown as Veltra::Exception with the
// cause's message.
void writeThroughTempFile(const std::string& path, const std::function<void(const std::string& temp_path)>& write);

// The message followed by " (" + the system's text for error_code + ")", unless the code is 0
// or the message already holds that text.
std::string withSystemReason(const std::string& message, int error_code);


// One save request of an image saver. run() saves under the source's lock and never throws:
// a failure reaches the host through reportError as failurePrefix() + message, a success as
// one printed line.
class SaveTask : public Task
{
public:
	SaveTask(SaveImageInfo* info, const std::string& outputPath, const Settings& settings);

	void run(size_t thread_index) override;

	SaveImageInfo* info;
	std::string outputPath; // exactly as the host gave it (UTF-8)
	Settings settings; // the saver's settings when the request was made
	// Set for a save into a device or FIFO, which runs on a worker of its own at a time no
	// request order says: its failure is printed as a line, whatever error storing is set to.
	bool failureAsLine = false;

protected:
	// The work of run(); throws Veltra::Exception on failure.
	virtual void save() = 0;
	// "Failed to save PNG: " and the like.
	virtual std::string failurePrefix() const = 0;

	PrintOutput& printOutput() const;

private:
	PrintOutput* heldLines = nullptr; // the lines of a save whose bytes are not sent yet
};


// Switches error storing; queued like a save so that it is ordered with them.
class ToggleErrorMessagesTask : public Task
{
public:
	ToggleErrorMessagesTask(SaveImageInfo* info_, bool value_) : info(info_), value(value_) {}

	void run(size_t thread_index) override;

	SaveImageInfo* info;
	bool value;
};

} // namespace Veltra
