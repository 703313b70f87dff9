/*
 * Connects the host's renderer calls to the plug-in's sessions. A render goes through Open, then
 * Render for a frame, then Close: Open selects the session, fills it with scene, view, lights and
 * parameters and starts it; Render updates time, view and frame parameters and has the session
 * draw into the bitmap; Close ends it. The interactive part feeds the sessions through separate
 * setters between its own begin and end. Sessions are reached through the plug-in instance and may
 * be absent, so callers test for null. The global context carries the view's numbers to receivers
 * of the host's frame notifications.
 */
#include "exporters/max/source/renderer/VM_Renderer.h"

#include "exporters/max/fakehost/Core.h"
#include "exporters/max/fakehost/SceneFile.h"
#include "exporters/max/source/plugin/ClassRegistry.h"
#include "exporters/max/source/sessions/VM_Main_Session_Interface.h"
#include "exporters/max/source/plugin/VM_Plugin_Instance.h"
#include "exporters/max/source/renderer/VM_Renderer_Conversion.h"
#include "exporters/max/source/renderer/VM_Renderer_Dialog.h"
#include "exporters/max/source/renderer/VM_Renderer_Params.h"

#include <cmath>

namespace VeltraMax
{

using namespace MaxSDK;

namespace
{

// Host notifications around a render.
enum : int
{
	NOTIFY_PRE_RENDER = 20,
	NOTIFY_POST_RENDER = 21,
	NOTIFY_PRE_RENDERFRAME = 22,
	NOTIFY_POST_RENDERFRAME = 23,
	NOTIFY_PRE_RENDERER_FRAME_CHANGE = 0x5E
};

constexpr USHORT EXCLUSION_LIST_CHUNK = 0;

// The environment the renderer reaches its sessions through: the one the library's start
// stored, else the singleton.
VM_Plugin_Instance* environment()
{
	return rendererPluginInstance ? rendererPluginInstance : VM_Plugin_Instance::instance();
}

VM_Session* currentSession()
{
	VM_Plugin_Instance* p = environment();
	return p ? p->getCurrentSession() : nullptr;
}

VM_Main_Session_Interface* mainSession()
{
	VM_Plugin_Instance* p = environment();
	return p ? p->getMainSession() : nullptr;
}

} // namespace

void* VM_Renderer_ClassDesc::Create(BOOL loading)
{
	// With several base classes their addresses can differ, so the void pointer is made from the
	// ReferenceTarget part and has to be cast back to that same type.
	return static_cast<ReferenceTarget*>(new VM_Renderer(loading != FALSE));
}

// Global context

void VM_Global_Context::open(VM_Renderer* r, const RendParams& params, INode* view_node, const ViewParams* view)
{
	renderer = r;
	devWidth = params.GetWidth();
	devHeight = params.GetHeight();
	// Height over width, so 640 by 480 gives 0.75; a zero width gives 1 instead of a division by
	// zero.
	devAspect = devWidth != 0 ? (float)devHeight / (float)devWidth : 1.f;
	xc = (float)devWidth * 0.5f;
	yc = (float)devHeight * 0.5f;
	antialias = FALSE;
	envMap = nullptr;
	atmos = nullptr;
	pToneOp = nullptr;
	time = params.firstFrame;
	inMtlEdit = params.inMtlEdit;
	viewNode = view_node;
	if(view)
		viewParams = *view;
}

void VM_Global_Context::frame(TimeValue t, const ViewParams* view)
{
	time = t;
	// The view node wins over the passed view and is read again at the frame's time, so a moving
	// camera is followed. With neither, the view stored by open stays in use.
	if(viewNode)
		viewParamsFromNode(viewNode, t, viewParams);
	else if(view)
		viewParams = *view;
	worldToCam = viewParams.affineTM;
	camToWorld = Inverse(viewParams.affineTM);
	projType = viewParams.projType;
	// For a width of 800 and a height of 600, a parallel view at zoom 1 gives xscale 0.0025 * 800
	// = 2 and yscale -1.5. A perspective view of 90 degrees (the angle is in radians) has a
	// half-angle tangent of 1 and gives about -400 and 300.
	if(projType == PROJ_PARALLEL)
		xscale = 0.0025f / viewParams.zoom * (float)devWidth;
	else
		xscale = -(1.f / std::tan(viewParams.fov * 0.5f)) * xc;
	yscale = -(xscale * devAspect);
}

void VM_Global_Context::close()
{
	renderer = nullptr;
	viewNode = nullptr;
}

// Interactive part

VM_Interactive_Render::VM_Interactive_Render(VM_Renderer& r) : renderer(r)
{
	exclusionList.SetFlag(ExclList::NT_AFFECT_ILLUM | ExclList::NT_AFFECT_SHADOWCAST);
}

void VM_Interactive_Render::BeginSession()
{
	VM_Plugin_Instance* p = environment();
	VM_Main_Session_Interface* main = mainSession();
	if(!p || !main)
		return;
	main->getSession().scene.setOverrideMaterial(renderer.pblock ? renderer.pblock->GetMtl(override_material) : nullptr, &exclusionList);
	// The cast gives null when the host's interactive renderer is missing or of another class, and
	// then this renderer starts the session. The override material above comes from this
	// renderer's own block in either case.
	VM_Renderer* interactive = dynamic_cast<VM_Renderer*>(GetRenderer(RS_IReshade));
	p->startSession(interactive ? interactive : &renderer);
}

void VM_Interactive_Render::EndSession()
{
	if(VM_Plugin_Instance* p = environment())
		p->endSession();
}

void VM_Interactive_Render::SetIIRenderMgr(IIRenderMgr* manager)
{
	if(VM_Main_Session_Interface* main = mainSession())
		main->setInteractiveManager(manager);
}

void VM_Interactive_Render::SetBitmap(MaxSDK::Bitmap* bitmap)
{
	if(VM_Session* s = currentSession())
		s->setOutputBitmap(bitmap);
}

void VM_Interactive_Render::SetSceneINode(INode* node)
{
	if(VM_Session* s = currentSession())
		s->setSceneRoot(node);
}

INode* VM_Interactive_Render::GetSceneINode() const
{
	VM_Main_Session_Interface* main = mainSession();
	return main ? main->getSession().sceneRoot : nullptr;
}

void VM_Interactive_Render::SetUseViewINode(bool use)
{
	if(VM_Session* s = currentSession())
		s->viewNode = use;
}

bool VM_Interactive_Render::GetUseViewINode() const
{
	VM_Main_Session_Interface* main = mainSession();
	return main && main->getSession().viewNode;
}

void VM_Interactive_Render::SetViewINode(INode* node)
{
	// Works only after SetUseViewINode(true) on the same session; otherwise the node is ignored.
	// The camera is kept as a handle, which GetViewINode has to look up again, giving null for
	// anything that is not a node.
	VM_Session* s = currentSession();
	if(s && s->viewNode)
		s->scene.camera.cameraNode = Animatable::GetHandleByAnim(node);
}

INode* VM_Interactive_Render::GetViewINode() const
{
	VM_Main_Session_Interface* main = mainSession();
	return main ? dynamic_cast<INode*>(Animatable::GetAnimByHandle(main->getSession().scene.camera.cameraNode)) : nullptr;
}

void VM_Interactive_Render::SetViewExp(ViewExp* view)
{
	VM_Main_Session_Interface* main = mainSession();
	if(main && view)
		main->getSession().updateView(&view->view);
}

void VM_Interactive_Render::SetRegion(const Box2& region)
{
	if(VM_Main_Session_Interface* main = mainSession())
		main->setRegion(region);
}

const Box2& VM_Interactive_Render::GetRegion() const
{
	// The method returns a reference, so the empty region must outlive the call.
	static const Box2 none;
	VM_Main_Session_Interface* main = mainSession();
	return main ? main->getRegion() : none;
}

void VM_Interactive_Render::SetDefaultLights(DefaultLight* lights, int count)
{
	if(VM_Session* s = currentSession())
		s->setDefaultLights(lights, count);
}

void VM_Interactive_Render::SetProgressCallback(IRenderProgressCallback* callback)
{
	if(VM_Main_Session_Interface* main = mainSession())
		main->setInteractiveProgressCallback(callback);
}

const IRenderProgressCallback* VM_Interactive_Render::GetProgressCallback() const
{
	VM_Main_Session_Interface* main = mainSession();
	return main ? main->getInteractiveProgressCallback() : nullptr;
}

bool VM_Interactive_Render::IsRendering()
{
	VM_Main_Session_Interface* main = mainSession();
	return main && main->isRendering();
}

// Renderer

VM_Renderer::VM_Renderer(bool loading)
:	interactive(*this),
	pblock(nullptr),
	dialog(nullptr),
	samplingMethodBeforeGpu(0),
	materialEditor(false)
{
	rendererParamBlockDesc();
	// While a scene is loaded no block is made, so pblock stays null until SetReference stores
	// one. Code that uses pblock has to allow for that.
	if(!loading)
		classDescriptor(0)->MakeAutoParamBlocks(this);
}

VM_Renderer::~VM_Renderer()
{
	// Has to happen here, while the object is still a VM_Renderer: from a base class destructor a
	// virtual call such as SetReference would no longer reach this class.
	DeleteAllRefs();
}

Class_ID VM_Renderer::ClassID()
{
	return VM_RENDERER_CLASS_ID;
}

void VM_Renderer::GetClassName(MSTR& s, bool) const
{
	VM_Plugin_Instance* p = environment();
	s = p ? p->getVersionText() : MSTR();
}

BaseInterface* VM_Renderer::GetInterface(Interface_ID id)
{
	if(id == TAB_DIALOG_OBJECT_INTERFACE_ID)
		return static_cast<ITabDialogObject*>(this);
	return Renderer::GetInterface(id);
}

void* VM_Renderer::GetInterface(ULONG id)
{
	// The interactive part is a member and not a base, so the pointer handed out is valid only as
	// long as this renderer lives.
	if(id == I_RENDER_ID)
		return static_cast<IInteractiveRender*>(&interactive);
	return Renderer::GetInterface(id);
}

void VM_Renderer::SetReference(int i, RefTargetHandle target)
{
	// A null target or one of another type leaves pblock null.
	if(i == 0)
		pblock = dynamic_cast<IParamBlock2*>(target);
}

RefResult VM_Renderer::NotifyRefChanged(const Interval&, RefTargetHandle target, PartID& part, RefMessage message, BOOL)
{
	if(message == REFMSG_CHANGE)
	{
		if(!pblock || target != pblock)
			return REF_DONTCARE;
		// Read once before the reaction, so that the dialog gets the same id even if the reaction
		// sets further parameters.
		const ParamID id = pblock->LastNotifyParamID();
		reactToParameterChange(*this, mainSession(), id);
		// The render setup dialog, when open, follows the change with its own controls.
		if(dialog)
			dialog->updateParameter(id);
		return REF_SUCCEED;
	}
	if(message == REFMSG_NODE_HANDLE_CHANGED)
	{
		// Nodes have new handles after a merge, and the exclusion list is mapped to them. When
		// part holds no merge manager, the list stays as it is.
		if(IMergeManager* merge = IMergeManager::FromPartID(part))
			remapExclList(interactive.exclusionList, *merge);
		return REF_STOP;
	}
	return REF_DONTCARE;
}

IOResult VM_Renderer::Save(ISave* isave)
{
	isave->BeginChunk(EXCLUSION_LIST_CHUNK);
	const IOResult r = saveExclList(interactive.exclusionList, isave);
	isave->EndChunk();
	return r;
}

IOResult VM_Renderer::Load(ILoad* iload)
{
	IOResult result = IO_OK;
	// A chunk with another id is skipped by closing it. An error in the list does not stop the
	// loop, but the first one is kept as the result.
	while(iload->OpenChunk() == IO_OK)
	{
		if(iload->CurChunkID() == EXCLUSION_LIST_CHUNK)
		{
			const IOResult r = loadExclList(interactive.exclusionList, iload);
			if(r != IO_OK && result == IO_OK)
				result = r;
		}
		iload->CloseChunk();
	}
	return result;
}

RefTargetHandle VM_Renderer::Clone(RemapDir& remap)
{
	// The copy starts with a default block of its own, which the next line replaces with the clone
	// of this one. The exclusion list is a plain member and no reference, so it is copied by hand.
	VM_Renderer* copy = new VM_Renderer(false);
	copy->ReplaceReference(0, remap.CloneRef(pblock));
	copy->interactive.exclusionList = interactive.exclusionList;
	BaseClone(this, copy, remap);
	return copy;
}

int VM_Renderer::Open(INode* scene, INode* vnode, ViewParams* viewPar, RendParams& rp, HWND, DefaultLight* defaultLights,
	int numDefLights, RendProgressCallback* prog)
{
	SuspendAll suspended;
	// Kept for Render and Close, which read it to decide whether notifications are sent and
	// whether scene redraw is enabled again.
	materialEditor = rp.inMtlEdit;
	if(!materialEditor)
	{
		BroadcastNotification(NOTIFY_PRE_RENDER, &rp);
		DisableSceneRedraw();
	}
	VM_Plugin_Instance* p = environment();
	// Must come before currentSession below, which returns the session selected here.
	if(p)
		p->selectSession(materialEditor);
	VM_Session* session = currentSession();
	VM_Main_Session_Interface* main = mainSession();
	bool started = false;
	if(session && main)
	{
		session->scene.setTime(rp.firstFrame);
		session->setSceneRoot(scene);
		session->setRenderParams(rp);
		// With a view node the session takes its camera by handle and viewPar is not applied to
		// it; viewPar counts only without a node.
		session->viewNode = vnode != nullptr;
		if(vnode)
			session->scene.camera.cameraNode = vnode->GetHandle();
		else if(viewPar)
			session->updateView(viewPar);
		session->setDefaultLights(defaultLights, numDefLights);
		// A material editor render reports no progress and leaves the main session's production
		// mode and override material alone.
		if(materialEditor)
			main->setProgressCallback(nullptr);
		else
		{
			main->setProgressCallback(prog);
			main->setProductionMode();
			main->getSession().scene.setOverrideMaterial(pblock ? pblock->GetMtl(override_material) : nullptr, &interactive.exclusionList);
		}
		globalContext.open(this, rp, vnode, viewPar);
		// The start comes after all the settings, so the session begins with this render's scene,
		// view and lights. Here p cannot be null, since the session was reached through the
		// plug-in instance.
		started = p->startSession(this);
	}
	if(started)
		return 1;
	if(!materialEditor)
		GetCOREInterface()->Log()->LogEntry(SYSLOG_ERROR, true, "VeltraMax Error", "Failed to initialize rendering session.");
	return 0;
}

int VM_Renderer::Render(TimeValue t, MaxSDK::Bitmap* tobm, FrameRendParams& frp, HWND, RendProgressCallback* prog, ViewParams* viewPar)
{
	if(!tobm)
		return 0;
	SuspendAll suspended;
	VM_Plugin_Instance* p = environment();
	VM_Session* session = currentSession();
	VM_Main_Session_Interface* main = mainSession();
	if(!p || !session || !main)
		return 0;
	main->setProgressCallback(prog);
	session->scene.setTime(t);
	session->setFrameParams(frp);
	// Updated before the notifications below, whose receivers are handed this context.
	globalContext.frame(t, viewPar);
	if(!materialEditor)
	{
		BroadcastNotification(NOTIFY_PRE_RENDERFRAME, &globalContext);
		BroadcastNotification(NOTIFY_PRE_RENDERER_FRAME_CHANGE, nullptr);
	}
	const bool rendered = p->renderCurrentSession(tobm);
	// Sent after a failed frame as well, so the notification before the frame has its counterpart.
	if(!materialEditor)
		BroadcastNotification(NOTIFY_POST_RENDERFRAME, &globalContext);
	return rendered ? 1 : 0;
}

void VM_Renderer::Close(HWND, RendProgressCallback*)
{
	SuspendAll suspended;
	if(VM_Plugin_Instance* p = environment())
		p->endSession();
	globalContext.close();
	// Undoes what Open did under the same flag, so materialEditor must not change between the two
	// calls.
	if(!materialEditor)
	{
		BroadcastNotification(NOTIFY_POST_RENDER, nullptr);
		EnableSceneRedraw();
	}
}

RendParamDlg* VM_Renderer::CreateParamDialog(IRendParams* ir, BOOL prog)
{
	// A progress window shows no settings.
	if(prog)
		return nullptr;
	// Kept as well as returned, because NotifyRefChanged passes parameter changes on to it.
	dialog = new VM_Renderer_Dialog(this, ir);
	return dialog;
}

void VM_Renderer::AddTabToDialog(ITabbedDialog* tabs, ITabDialogPluginTab* tab)
{
	if(!tabs)
		return;
	rendererTab(0).page = tabs->AddRollout("Settings", hInstance, VM_SETTINGS_PAGE_ID, tab, -1, 222, 0, 0, 20);
	rendererTab(1).page = tabs->AddRollout("Advanced", hInstance, VM_ADVANCED_PAGE_ID, tab, -1, 222, 0, 0, 20);
}

int VM_Renderer::AcceptTab(ITabDialogPluginTab* tab)
{
	constexpr SClass_ID ADVANCED_LIGHTING_TAB_SUPERCLASS = 0x1170;
	static const Class_ID TAB_CLASS(0x4FA95E9B, 0x09A26E66);
	// A null tab passes over both tests and gets the same answer as a tab that matches neither.
	if(tab && (tab->GetSuperClassID() == ADVANCED_LIGHTING_TAB_SUPERCLASS || tab->GetClassID() == TAB_CLASS))
		return 0;
	return 2;
}

void VM_Renderer::ResetParams()
{
	if(!pblock)
		return;
	pblock->ResetAll();
	// The set handlers see the defaults.
	pblock->SetValue(export_filename, 0, pblock->GetStr(export_filename));
}

bool VM_Renderer::HasRequirement(int requirement)
{
	// Any other requirement is answered with false, and so is this one while there is no block.
	return requirement == kRequirement_NoVFB && pblock && pblock->GetInt(export_on) == 1;
}

void VM_Renderer::addExcludedNode(INode* node)
{
	ExclList& list = interactive.exclusionList;
	// A node already in the list is removed first, so adding it twice still leaves one entry.
	const int at = list.FindNode(node);
	if(at >= 0)
		list.RemoveNode(at);
	list.AddNode(node);
}

bool VM_Renderer::editExclusionList()
{
	return DoExclusionListDialog(&interactive.exclusionList) != FALSE;
}

} // namespace VeltraMax
