// The plug-in environment's operations on its render sessions.

#include "exporters/max/source/plugin/VM_Plugin_Instance.h"

#include "exporters/max/fakehost/Renderers.h"
#include "exporters/max/source/sessions/VM_Main_Session_Interface.h"
#include "exporters/max/source/plugin/VM_Render_Sessions.h"
#include "exporters/max/source/renderer/VM_Renderer.h"

namespace VeltraMax
{

using namespace MaxSDK;

namespace
{
// Not owned: nothing here deletes it, so whoever registers the sessions must keep them alive until
// another pointer or null is set.
VM_Render_Sessions* registered_sessions = nullptr;
} // namespace

VM_Render_Sessions::~VM_Render_Sessions() = default;

void setRenderSessions(VM_Render_Sessions* sessions)
{
	// Stored before selectSession, which reads it to find the new main session; the other order
	// would leave currentSession on the old one.
	registered_sessions = sessions;
	if(VM_Plugin_Instance* p = VM_Plugin_Instance::instance())
		p->selectSession(false);
}

VM_Render_Sessions* renderSessions()
{
	return registered_sessions;
}

VM_Main_Session_Interface* VM_Plugin_Instance::getMainSession()
{
	return registered_sessions ? &registered_sessions->mainSession() : nullptr;
}

void VM_Plugin_Instance::selectSession(bool material_editor)
{
	if(!registered_sessions)
		currentSession = nullptr;
	else
		currentSession = material_editor ? &registered_sessions->materialSession() : &registered_sessions->mainSession().getSession();
}

bool VM_Plugin_Instance::startSession(VM_Renderer* renderer)
{
	// The first render may initialise the SDK here. A refusal leaves currentRenderer and the file
	// resolution manager untouched.
	if(getContext().isNull() || !currentSession || !renderer)
		return false;
	currentRenderer = renderer;
	// Paired with DoRenderEnd in endSession, which is therefore needed even when prepare returns
	// false.
	IFileResolutionManager::GetInstance()->DoRenderBegin();
	currentSession->applySettings(renderer->getParamBlock());
	return currentSession->prepare();
}

bool VM_Plugin_Instance::renderCurrentSession(MaxSDK::Bitmap* bitmap)
{
	if(!currentSession || !currentRenderer)
		return false;
	// Applied again for each frame, before the bitmap is set and rendering starts.
	currentSession->applySettings(currentRenderer->getParamBlock());
	currentSession->setOutputBitmap(bitmap);
	return currentSession->renderFrame();
}

void VM_Plugin_Instance::endSession()
{
	IFileResolutionManager::GetInstance()->DoRenderEnd();
	// Ends the session that rendered before selectSession switches back to the main one.
	if(currentSession)
		currentSession->end();
	currentRenderer = nullptr;
	selectSession(false);
}

} // namespace VeltraMax
