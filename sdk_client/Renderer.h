#pragma once

#include "core/Reference.h"
#include "core/ThreadSafeRefCounted.h"
#include "sdk/InterfaceBase.h"
#include "sdk/VeltraString.h"
#include "sdk/VeltraVector.h"

#include <cstdint>
#include <memory>

namespace Veltra
{

class DataManager;
class MessageInterface;
class RenderBuffer;
class SceneNodeRoot;
class ToneMapper;
class VeltraContext;
class VeltraInterfaceImpl;

typedef Vector<Handle<MessageInterface>> MessageVector;

// One render through a "VeltraInterface" object. When the context cannot make that object the
// constructor says so on the console and every later call is refused: operations with a status
// return 1 with "No 'VeltraInterface' object." as the error, the others do nothing or return 0.
class RendererImpl
{
public:
	// Creates "VeltraInterface" and gives it the context's two directories.
	explicit RendererImpl(const Reference<VeltraContext>& context);
	// Releases the interface first (its destruction ends the render threads that use the other
	// objects), then the tone mapper, the root, the data manager, the render buffer, the context.
	virtual ~RendererImpl();

	// Keeps the four objects and starts the render main thread on the scene with the command
	// line (console syntax, no program name). 0 success; 1 rejected options; 21 a second call;
	// 23 an unfinalised scene graph. The reason is in getErrorString().
	virtual int32_t initialiseWithScene(const Reference<SceneNodeRoot>& root, const Reference<RenderBuffer>& render_buffer,
		const Vector<String>& args, const Reference<DataManager>& data_manager, const Reference<ToneMapper>& tone_mapper);
	// Ends the render main thread and waits for it.
	virtual void shutdown();
	virtual void cancelBuildScene();
	virtual void startRendering();
	virtual void pauseRendering();
	virtual void resumeRendering();
	virtual void stopRendering();
	virtual double getSamplesPerPixel();
	virtual double getRegionSamplesPerPixel();
	virtual double getRenderTimeElapsed();
	virtual double getSamplesPerSecond();
	// The render's realtime (interactive) mode.
	virtual void setRealtime(bool realtime);
	// 0 normal, -1 below normal, -2 lowest, -3 idle for the render threads; 19 (nothing
	// changed) for any other value or without the interface.
	virtual int32_t setPriority(int32_t priority);
	// The render's clock starts again at 0 with the next start, and a scene build in progress
	// is cancelled: what an edit that rebuilds the scene does first.
	virtual void resetTimingAndCancelBuild();

	const String& getErrorString() const;
	// Replaces messages_out by the messages queued since the last call, oldest first.
	void processMessages(MessageVector& messages_out);

	Reference<VeltraContext> context;
	Handle<VeltraInterfaceImpl> interface; // null when the context could not make it
	Reference<RenderBuffer> renderBuffer;
	Reference<DataManager> dataManager;
	Reference<SceneNodeRoot> sceneRoot;
	Reference<ToneMapper> toneMapper;
	String missingInterfaceError;
};

// Counted handle of one render.
class Renderer : public ThreadSafeRefCounted
{
public:
	explicit Renderer(const Reference<VeltraContext>& context);
	~Renderer() override;

	const String& getErrorString() const { return impl->getErrorString(); }
	void processMessages(MessageVector& messages_out) { impl->processMessages(messages_out); }
	// Tells the render that scene nodes changed: it posts their update to the running render.
	void updateScene();

	std::unique_ptr<RendererImpl> impl;
};

// An in-process network render node through a "VeltraInterface" object; the same refusal rule
// as RendererImpl.
class NetworkSlaveImpl
{
public:
	explicit NetworkSlaveImpl(const Reference<VeltraContext>& context);
	virtual ~NetworkSlaveImpl();

	// Starts the node ("-n s", "-h" master_host when it is not empty, "-t" num_threads when it is
	// above 0) on its own render main thread. 0 started, else the reason in getErrorString().
	int32_t start(const String& master_host, int32_t num_threads = 0);
	// Whether the node's render main thread has ended (always true when none was started).
	bool hasStopped();

	const String& getErrorString() const;
	void processMessages(MessageVector& messages_out);

	Reference<VeltraContext> context;
	Handle<VeltraInterfaceImpl> interface;
	String missingInterfaceError;
};

class NetworkSlave : public ThreadSafeRefCounted
{
public:
	explicit NetworkSlave(const Reference<VeltraContext>& context);
	~NetworkSlave() override;

	void processMessages(MessageVector& messages_out) { impl->processMessages(messages_out); }

	std::unique_ptr<NetworkSlaveImpl> impl;
};

} // namespace Veltra
