#pragma once

#include "core/Reference.h"
#include "core/ThreadManager.h"
#include "core/ThreadMessage.h"
#include "core/ThreadSafeQueue.h"
#include "sdk/InterfaceBase.h"
#include "sdk/VeltraString.h"
#include "sdk/VeltraVector.h"

#include <cstdint>
#include <memory>
#include <vector>

class ArgumentParser;
class DriverMessageConverter;
class DriverToneMapper;
class MasterBuffer;

namespace Veltra
{

class DataManager;
class RenderBuffer;
class SceneNodeRoot;
class ToneMapper;
class ToneMapperLink;

// Made by the factory under "VeltraInterface": a host's handle on one render. It starts the
// render main thread with a command line, hands it the host's scene graph, render buffer, data
// and tone mapper, turns every later host call into a message to that thread, answers the
// statistics from the render's master buffer, and owns the queue of messages (SDK message
// objects) that come back to the host.
//
// Host calls come from one host thread and only post messages, never waiting for the render
// (shutdown and destruction excepted). Rejected calls give a result code (SDKResult) and leave
// the reason in getLastErrorString. The virtual operations are called by position: their order
// is part of the interface.
//
// Reading the queue: lockMessageQueue; while isMessageQueueEmpty is 0, popMessage (each popped
// message belongs to the caller: wrap it in a Handle); unlockMessageQueue.
class VeltraInterfaceImpl : public InterfaceBase
{
public:
	VeltraInterfaceImpl();
	// Ends the render main threads and waits for them; then frees the queued messages and
	// releases the scene root and the tone mapper.
	~VeltraInterfaceImpl() override;

	// Once: SDKResult_PathsAlreadySet when a program directory is set already.
	virtual int32_t setPaths(const String& base_path, const String& app_data_path);
	// Tells the render main threads to end and waits for them.
	virtual void shutdown();
	// Answers 1; keeps its place so that the later operations keep theirs.
	virtual int32_t reservedQuery();
	// Starts a render main thread running the arguments (without the program name) as a command
	// line, with no render buffer, data or tone mapper. May start a further thread each time.
	// SDKResult_NotInitialised before setPaths; SDKResult_Failed when the options do not parse.
	virtual int32_t initialise(const Vector<String>& args);

	// Statistics of the render buffer's master buffer; 0 without a render buffer. A value may
	// be one pass old.
	virtual double getSamplesPerPixel();
	virtual double getRegionSamplesPerPixel();
	virtual double getRenderTimeElapsed(); // seconds
	virtual uint64_t getNumSamples();
	virtual double getSamplesPerSecond();

	// Holds the root and the tone mapper (tone_mapper may be null), starts the render main thread
	// for the arguments with the host's render buffer (kept alive by the host), data and tone
	// mapper, and asks it to build the scene; the host then waits for the scene-built status and
	// calls startRendering. Succeeds once per object (SDKResult_SceneAlreadyGiven afterwards);
	// SDKResult_SceneNotFinalised for a root not through resolvePaths; SDKResult_Failed when the
	// options do not parse or a render setting is one no render can run with (the console's words,
	// from renderSettingsError).
	virtual int32_t initialiseWithScene(const Reference<SceneNodeRoot>& root, RenderBuffer* render_buffer, const Vector<String>& args,
		const Reference<DataManager>& data_manager, const Reference<ToneMapper>& tone_mapper);

	virtual void cancelBuildScene();
	virtual void startRendering();
	virtual void pauseRendering();
	virtual void resumeRendering();
	// Cancels a scene build in progress, then stops the render.
	virtual void stopRendering();
	// The driver reads the changed nodes from the scene graph.
	virtual void updateScene();
	virtual void setRealtime(bool realtime);
	// x, y: normalised image position. Answered later by a TraceRayDoneMessage.
	virtual void traceRayThroughPixel(float x, float y);
	// World space. Answered later by a TraceRayDoneMessage.
	virtual void traceRay(const double origin[3], const double direction[3]);
	virtual void enableNetworkRendering();
	virtual void disableNetworkRendering();
	// The application settings file changed; the driver reads it again.
	virtual void settingsChanged();

	// The queue's lock; re-entrant.
	virtual void lockMessageQueue();
	// 1 when the queue is empty, else 0.
	virtual int32_t isMessageQueueEmpty();
	// The oldest message, now the caller's; null when the queue is empty.
	virtual InterfaceBase* popMessage();
	virtual void unlockMessageQueue();

	virtual const String& getLastErrorString();
	virtual const String& getVersionString();
	// 0 normal, -1 below normal, -2 lowest, -3 idle; SDKResult_InvalidPriority otherwise.
	virtual int32_t setPriority(int32_t priority);
	// Drops the texture file from the render's texture cache, so its next use reads it again.
	virtual void invalidateResource(const String& path);

	// Appends a message for the host (the converter's side of the queue). Thread-safe.
	void pushMessage(InterfaceBase* message);

	bool sceneInitialised;
	String lastError;
	String basePath;
	String appDataPath;
	String versionDescription;
	ThreadSafeQueue<InterfaceBase*> messageQueue; // messages not counted while queued
	ThreadManager threadManager;                  // the render main threads
	std::unique_ptr<DriverMessageConverter> messageConverter; // the sink of every render main thread
	RenderBuffer* renderBuffer;                   // the host's; null until initialiseWithScene
	Reference<ToneMapper> toneMapper;
	Reference<SceneNodeRoot> sceneRoot;

private:
	void post(ThreadMessage* msg);
	MasterBuffer* masterBuffer() const; // null without one
	// Parses "veltra" + args; null (with lastError set) when they do not parse.
	std::unique_ptr<ArgumentParser> parseArgs(const Vector<String>& args);

	// The driver's view of the held tone mapper; null without one.
	DriverToneMapper* currentToneMapperLink();

	std::vector<std::unique_ptr<ToneMapperLink>> toneMapperLinks;
};

} // namespace Veltra
