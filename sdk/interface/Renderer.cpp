/*
 * Wraps the interface object that a context creates by name, once for a host that renders a scene
 * and once for a network slave. Both implementation classes request the object in their
 * constructor and keep it in a handle, which stays null if creation fails. Later calls go to the
 * object, or return a fixed fallback when there is none, with an error string that says so.
 * Whether anything can be forwarded is settled at compile time by the presence of the
 * implementation header. Hosts collect messages by calling processMessages, which empties the
 * queue.
 */
#include "sdk/interface/Renderer.h"

#include "sdk/interface/DataManager.h"
#include "sdk/interface/ToneMapper.h"
#include "sdk/interface/VeltraContext.h"
#include "sdk/SceneNode.h"
#include "render/integrators/RenderBuffer.h"

#include "core/ConPrint.h"

// The renderer interface object comes with the command dispatch; until it is in the build the
// factory does not know "VeltraInterface" and these wrappers take their refusing path.
#if __has_include("sdk/interface/VeltraInterfaceImpl.h")
#include "sdk/interface/VeltraInterfaceImpl.h"
#define VELTRA_HAS_INTERFACE_OBJECT 1
#else
#define VELTRA_HAS_INTERFACE_OBJECT 0
namespace Veltra
{
// Stand-in so the handles compile; never instantiated.
class VeltraInterfaceImpl : public InterfaceBase {};
}
#endif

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
	// A context that was never initialised has a null entry; that counts as status 1 and takes the
	// same failure path as a refusal.
	const int32_t status = context.createInstanceFunc ? context.createInstanceFunc(String("VeltraInterface"), &ob) : 1;
	if(status != 0 || !ob)
	{
		conPrint("Failed to create Instance of 'VeltraInterface'");
		return Handle<VeltraInterfaceImpl>();
	}
	// The static_cast does no checking; it relies on the name "VeltraInterface" standing for this
	// class. The object arrives with count 0, and the handle takes the first reference.
	Handle<VeltraInterfaceImpl> handle(static_cast<VeltraInterfaceImpl*>(ob));
#if VELTRA_HAS_INTERFACE_OBJECT
	// A failure here is only printed and the handle is still returned, so a non-null handle does
	// not prove that the paths were accepted.
	if(handle->setPaths(context.basePath, context.appDataPath) != 0)
		conPrint("Failed to initialise 'VeltraInterface'");
#endif
	return handle;
}

// Drains the interface's message queue under its lock.
void drainMessages(const Handle<VeltraInterfaceImpl>& interface, MessageVector& messages_out)
{
	// Clearing comes first, so a caller without an interface object gets an empty list and not the
	// messages of its previous call.
	messages_out.clear();
#if VELTRA_HAS_INTERFACE_OBJECT
	if(interface.isNull())
		return;
	// The lock is held over the whole loop, so the test for emptiness and the pop that follows it
	// see the same queue.
	interface->lockMessageQueue();
	while(interface->isMessageQueueEmpty() == 0)
		messages_out.push_back(Handle<MessageInterface>(static_cast<MessageInterface*>(interface->popMessage())));
	interface->unlockMessageQueue();
#else
	(void)interface;
#endif
}

} // namespace


// The context must not be null, since it is dereferenced here. Using the parameter and not the
// member keeps this independent of the order in which members are declared.
RendererImpl::RendererImpl(const Reference<VeltraContext>& context_)
:	context(context_),
	interface(makeInterfaceObject(*context_)),
	missingInterfaceError(missing_interface_text)
{}

RendererImpl::~RendererImpl()
{
	// The interface is released first, while the objects passed to it in initialiseWithScene are
	// still referenced here. The render buffer was handed over as a plain pointer, so this class's
	// reference to it goes last.
	interface = Handle<VeltraInterfaceImpl>();
	toneMapper = Reference<ToneMapper>();
	sceneRoot = Reference<SceneNodeRoot>();
	dataManager = Reference<DataManager>();
	renderBuffer = Reference<RenderBuffer>();
}

int32_t RendererImpl::initialiseWithScene(const Reference<SceneNodeRoot>& root, const Reference<RenderBuffer>& render_buffer,
	const Vector<String>& args, const Reference<DataManager>& data_manager, const Reference<ToneMapper>& tone_mapper)
{
	// The references are kept whatever the outcome, and stay until the next call or the
	// destructor.
	sceneRoot = root;
	renderBuffer = render_buffer;
	dataManager = data_manager;
	toneMapper = tone_mapper;
#if VELTRA_HAS_INTERFACE_OBJECT
	if(interface.nonNull())
		return interface->initialiseWithScene(root, renderBuffer.getPointer(), args, data_manager, toneMapper);
#else
	(void)args;
#endif
	// 1 equals SDKResult_Failed; getErrorString then gives the missing-object text.
	return 1;
}

#if VELTRA_HAS_INTERFACE_OBJECT
// The macro contains the return itself. Both arms of the conditional need matching types, hence
// void() as the fallback for functions without a result. In the other variant the call text is
// discarded and need not compile.
#define FORWARD(call, otherwise) return interface.nonNull() ? interface->call : otherwise
#else
#define FORWARD(call, otherwise) return otherwise
#endif

void RendererImpl::shutdown() { if(interface.nonNull()) { FORWARD(shutdown(), void()); } }
void RendererImpl::cancelBuildScene() { if(interface.nonNull()) { FORWARD(cancelBuildScene(), void()); } }
void RendererImpl::startRendering() { if(interface.nonNull()) { FORWARD(startRendering(), void()); } }
void RendererImpl::pauseRendering() { if(interface.nonNull()) { FORWARD(pauseRendering(), void()); } }
void RendererImpl::resumeRendering() { if(interface.nonNull()) { FORWARD(resumeRendering(), void()); } }
void RendererImpl::stopRendering() { if(interface.nonNull()) { FORWARD(stopRendering(), void()); } }
// The statistics read 0.0 when there is no object, which a caller cannot tell apart from a render
// that has not begun.
double RendererImpl::getSamplesPerPixel() { FORWARD(getSamplesPerPixel(), 0.0); }
double RendererImpl::getRegionSamplesPerPixel() { FORWARD(getRegionSamplesPerPixel(), 0.0); }
double RendererImpl::getRenderTimeElapsed() { FORWARD(getRenderTimeElapsed(), 0.0); }
double RendererImpl::getSamplesPerSecond() { FORWARD(getSamplesPerSecond(), 0.0); }

const String& RendererImpl::getErrorString() const
{
#if VELTRA_HAS_INTERFACE_OBJECT
	if(interface.nonNull())
		return interface->getLastErrorString();
#endif
	// The text is a member because the function returns a reference, which must outlive the call.
	return missingInterfaceError;
}

void RendererImpl::processMessages(MessageVector& messages_out)
{
	drainMessages(interface, messages_out);
}


Renderer::Renderer(const Reference<VeltraContext>& context)
:	impl(new RendererImpl(context))
{}

Renderer::~Renderer() {}


NetworkSlaveImpl::NetworkSlaveImpl(const Reference<VeltraContext>& context_)
:	context(context_),
	interface(makeInterfaceObject(*context_)),
	missingInterfaceError(missing_interface_text)
{}

NetworkSlaveImpl::~NetworkSlaveImpl()
{
	interface = Handle<VeltraInterfaceImpl>();
}

// Builds the command-line style arguments for slave mode. A host "render1" gives -n s -h render1,
// and an empty host gives just -n s.
int32_t NetworkSlaveImpl::start(const String& master_host)
{
	Vector<String> args;
	args.push_back(String("-n"));
	args.push_back(String("s"));
	if(!master_host.empty())
	{
		args.push_back(String("-h"));
		args.push_back(master_host);
	}
#if VELTRA_HAS_INTERFACE_OBJECT
	if(interface.nonNull())
		return interface->initialise(args);
#endif
	return 1;
}

// The slave counts as stopped when its thread manager has no threads left. Without an interface
// object the answer is true, so a loop that waits for the end does not hang.
bool NetworkSlaveImpl::hasStopped()
{
#if VELTRA_HAS_INTERFACE_OBJECT
	if(interface.nonNull())
		return interface->threadManager.getNumThreads() == 0;
#endif
	return true;
}

const String& NetworkSlaveImpl::getErrorString() const
{
#if VELTRA_HAS_INTERFACE_OBJECT
	if(interface.nonNull())
		return interface->getLastErrorString();
#endif
	return missingInterfaceError;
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
