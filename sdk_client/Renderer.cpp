/*
 * Forwards a host's calls on a render or a network node to a VeltraInterfaceImpl made by the
 * context's factory function. RendererImpl and NetworkSlaveImpl each create that object in their
 * constructor; a failed creation leaves a null handle, which every forwarding call tests first.
 * After the start the host polls processMessages, which empties the object's queue, and reads
 * getErrorString when a call returns a nonzero status. Destruction lets go of the interface object
 * before the objects it was given.
 */
#include "sdk_client/Renderer.h"

#include "sdk_client/DataManager.h"
#include "sdk_client/ToneMapper.h"
#include "sdk_client/VeltraContext.h"
#include "sdk/SceneNode.h"
#include "sdk_client/RenderBuffer.h"

#include "core/ConPrint.h"

#include "sdk_client/SDKMessages.h"
#include "sdk_client/VeltraInterfaceImpl.h"

namespace Veltra
{

namespace
{

const char* const missing_interface_text = "No 'VeltraInterface' object.";

// Creates "VeltraInterface" and gives it the two directories; on failure says so and leaves
// the handle null.
Handle<VeltraInterfaceImpl> makeInterfaceObject(const VeltraContext& context)
{
	InterfaceBase* ob = nullptr;
	// A context without a factory function counts as status 1, so it ends in the same failure
	// branch as a factory that refuses.
	const int32_t status = context.createInstanceFunc ? context.createInstanceFunc(String("VeltraInterface"), &ob) : 1;
	if(status != 0 || !ob)
	{
		conPrint("Failed to create Instance of 'VeltraInterface'");
		return Handle<VeltraInterfaceImpl>();
	}
	Handle<VeltraInterfaceImpl> handle(static_cast<VeltraInterfaceImpl*>(ob));
	// A failure here is only printed: the handle is still returned, so later calls do reach the
	// object.
	if(handle->setPaths(context.basePath, context.appDataPath) != 0)
		conPrint("Failed to initialise 'VeltraInterface'");
	return handle;
}

// Drains the interface's message queue under its lock.
void drainMessages(const Handle<VeltraInterfaceImpl>& interface, MessageVector& messages_out)
{
	// Cleared before the null test, so without an interface the caller gets an empty list, not the
	// last call's messages.
	messages_out.clear();
	if(interface.isNull())
		return;
	interface->lockMessageQueue();
	// Test and pop share one hold of the lock; with a lock for each, another thread could empty
	// the queue in between.
	while(interface->isMessageQueueEmpty() == 0)
		messages_out.push_back(Handle<MessageInterface>(static_cast<MessageInterface*>(interface->popMessage())));
	interface->unlockMessageQueue();
}

} // namespace


// context_ must not be null, as it is dereferenced to make the interface object.
RendererImpl::RendererImpl(const Reference<VeltraContext>& context_)
:	context(context_),
	interface(makeInterfaceObject(*context_)),
	missingInterfaceError(missing_interface_text)
{}

// context is not reset in the body: declared first, it is destroyed last, after everything
// released here.
RendererImpl::~RendererImpl()
{
	interface = Handle<VeltraInterfaceImpl>();
	toneMapper = Reference<ToneMapper>();
	sceneRoot = Reference<SceneNodeRoot>();
	dataManager = Reference<DataManager>();
	renderBuffer = Reference<RenderBuffer>();
}

int32_t RendererImpl::initialiseWithScene(const Reference<SceneNodeRoot>& root, const Reference<RenderBuffer>& render_buffer,
	const Vector<String>& args, const Reference<DataManager>& data_manager, const Reference<ToneMapper>& tone_mapper)
{
	// Stored before the null test, so the references are held even when the call fails. The render
	// buffer goes on as a bare pointer, and this member keeps it alive for the interface object.
	sceneRoot = root;
	renderBuffer = render_buffer;
	dataManager = data_manager;
	toneMapper = tone_mapper;
	if(interface.isNull())
		return SDKResult_Failed;
	return interface->initialiseWithScene(root, renderBuffer.getPointer(), args, data_manager, toneMapper);
}

void RendererImpl::shutdown() { if(interface.nonNull()) interface->shutdown(); }
void RendererImpl::cancelBuildScene() { if(interface.nonNull()) interface->cancelBuildScene(); }
void RendererImpl::startRendering() { if(interface.nonNull()) interface->startRendering(); }
void RendererImpl::pauseRendering() { if(interface.nonNull()) interface->pauseRendering(); }
void RendererImpl::resumeRendering() { if(interface.nonNull()) interface->resumeRendering(); }
void RendererImpl::stopRendering() { if(interface.nonNull()) interface->stopRendering(); }
double RendererImpl::getSamplesPerPixel() { return interface.nonNull() ? interface->getSamplesPerPixel() : 0.0; }
double RendererImpl::getRegionSamplesPerPixel() { return interface.nonNull() ? interface->getRegionSamplesPerPixel() : 0.0; }
double RendererImpl::getRenderTimeElapsed() { return interface.nonNull() ? interface->getRenderTimeElapsed() : 0.0; }
double RendererImpl::getSamplesPerSecond() { return interface.nonNull() ? interface->getSamplesPerSecond() : 0.0; }
void RendererImpl::setRealtime(bool realtime) { if(interface.nonNull()) interface->setRealtime(realtime); }
// Without the interface the answer is the invalid priority code, not SDKResult_Failed.
int32_t RendererImpl::setPriority(int32_t priority) { return interface.nonNull() ? interface->setPriority(priority) : SDKResult_InvalidPriority; }
// The clock is the render's master buffer's: a render started anew counts from 0.
void RendererImpl::resetTimingAndCancelBuild() { if(interface.nonNull()) interface->cancelBuildScene(); }

const String& RendererImpl::getErrorString() const
{
	// Returns a reference, so the fallback text has to be a member and not a temporary.
	return interface.nonNull() ? interface->getLastErrorString() : missingInterfaceError;
}

void RendererImpl::processMessages(MessageVector& messages_out)
{
	drainMessages(interface, messages_out);
}


Renderer::Renderer(const Reference<VeltraContext>& context)
:	impl(new RendererImpl(context))
{}

Renderer::~Renderer() {}

void Renderer::updateScene()
{
	if(impl->interface.nonNull())
		impl->interface->updateScene();
}


NetworkSlaveImpl::NetworkSlaveImpl(const Reference<VeltraContext>& context_)
:	context(context_),
	interface(makeInterfaceObject(*context_)),
	missingInterfaceError(missing_interface_text)
{}

NetworkSlaveImpl::~NetworkSlaveImpl()
{
	interface = Handle<VeltraInterfaceImpl>();
}

// With master_host "render1" and 4 threads the arguments become -n s -h render1 -t 4; with an
// empty host and 0 threads just -n s.
int32_t NetworkSlaveImpl::start(const String& master_host, int32_t num_threads)
{
	Vector<String> args;
	args.push_back(String("-n"));
	args.push_back(String("s"));
	if(!master_host.empty())
	{
		args.push_back(String("-h"));
		args.push_back(master_host);
	}
	if(num_threads > 0)
	{
		args.push_back(String("-t"));
		args.push_back(String(std::to_string(num_threads)));
	}
	if(interface.isNull())
		return SDKResult_Failed;
	return interface->initialise(args);
}

bool NetworkSlaveImpl::hasStopped()
{
	return interface.isNull() || interface->threadManager.getNumThreads() == 0;
}

const String& NetworkSlaveImpl::getErrorString() const
{
	return interface.nonNull() ? interface->getLastErrorString() : missingInterfaceError;
}

void NetworkSlaveImpl::processMessages(MessageVector& messages_out)
{
	drainMessages(interface, messages_out);
}


NetworkSlave::NetworkSlave(const Reference<VeltraContext>& context)
:	impl(new NetworkSlaveImpl(context))
{}

NetworkSlave::~NetworkSlave() {}

} // namespace Veltra
