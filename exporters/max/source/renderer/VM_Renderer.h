#pragma once

// The renderer the host creates when "Veltra Renderer" is its production, material-editor or
// interactive renderer. It owns the parameter block, the exclusion list and the render global
// context, and turns the host's render calls into calls on the plug-in's render sessions.

#include "exporters/max/fakehost/Renderers.h"

namespace MaxSDK
{
class ISave;
class ILoad;
class ITargetedIO;
} // namespace MaxSDK

namespace VeltraMax
{

using namespace MaxSDK;

class VM_Renderer;
class VM_Renderer_Dialog;
class VM_Main_Session_Interface;

// Filled for other host plug-ins (render effects, notification handlers); the plug-in's own
// rendering does not read it.
class VM_Global_Context : public RenderGlobalContext
{
public:
	// Open: size, centre and the render's first frame from the host's render parameters.
	void open(VM_Renderer* r, const RendParams& params, INode* view_node, const ViewParams* view);
	// Render: the frame time and the view, from the view node when set, else from view.
	void frame(TimeValue t, const ViewParams* view);
	void close();

	ViewParams viewParams;
	INode* viewNode = nullptr;
};

// The interactive (ActiveShade) part of the renderer; it holds the exclusion list.
class VM_Interactive_Render : public IInteractiveRender
{
public:
	explicit VM_Interactive_Render(VM_Renderer& renderer);

	void BeginSession() override;
	void EndSession() override;
	void SetOwnerWnd(HWND) override {}
	HWND GetOwnerWnd() const override { return nullptr; }
	void SetIIRenderMgr(IIRenderMgr* manager) override;
	IIRenderMgr* GetIIRenderMgr(IIRenderMgr*) const override { return nullptr; }
	void SetBitmap(MaxSDK::Bitmap* bitmap) override;
	MaxSDK::Bitmap* GetBitmap(MaxSDK::Bitmap*) const override { return nullptr; }
	void SetSceneINode(INode* node) override;
	INode* GetSceneINode() const override;
	void SetUseViewINode(bool use) override;
	bool GetUseViewINode() const override;
	void SetViewINode(INode* node) override;
	INode* GetViewINode() const override;
	void SetViewExp(ViewExp* view) override;
	ViewExp* GetViewExp() const override { return nullptr; }
	void SetRegion(const Box2& region) override;
	const Box2& GetRegion() const override;
	void SetDefaultLights(DefaultLight* lights, int count) override;
	const DefaultLight* GetDefaultLights(int& count) const override { count = 0; return nullptr; }
	void SetProgressCallback(IRenderProgressCallback* callback) override;
	const IRenderProgressCallback* GetProgressCallback() const override;
	void Render(MaxSDK::Bitmap*) override {}
	ULONG GetNodeHandle(int, int) override { return 0; }
	bool GetScreenBBox(Box2&, INode*) override { return false; }
	bool IsRendering() override;
	void AbortRender() override { EndSession(); }

	ExclList exclusionList;

private:
	VM_Renderer& renderer;
};

class VM_Renderer : public Renderer, public ITabDialogObject
{
public:
	// Empty exclusion list; the automatic parameter block unless the renderer is being loaded.
	explicit VM_Renderer(bool loading = false);
	~VM_Renderer() override;

	Class_ID ClassID() override;
	void GetClassName(MSTR& s, bool localized = true) const override;
	BaseInterface* GetInterface(Interface_ID id) override;
	void* GetInterface(ULONG id) override;

	int NumSubs() override { return 1; }
	Animatable* SubAnim(int i) override { return i == 0 ? pblock : nullptr; }
	MSTR SubAnimName(int i) override { return i == 0 ? MSTR("Settings") : MSTR(); }

	int NumRefs() override { return 1; }
	RefTargetHandle GetReference(int i) override { return i == 0 ? pblock : nullptr; }
	void SetReference(int i, RefTargetHandle target) override;
	RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle target, PartID& part, RefMessage message,
		BOOL propagate) override;
	IOResult Save(ISave* isave) override;
	IOResult Load(ILoad* iload) override;
	RefTargetHandle Clone(RemapDir& remap) override;

	int Open(INode* scene, INode* vnode, ViewParams* viewPar, RendParams& rp, HWND hwnd, DefaultLight* defaultLights = nullptr,
		int numDefLights = 0, RendProgressCallback* prog = nullptr) override;
	int Render(TimeValue t, MaxSDK::Bitmap* tobm, FrameRendParams& frp, HWND hwnd, RendProgressCallback* prog = nullptr,
		ViewParams* viewPar = nullptr) override;
	void Close(HWND hwnd, RendProgressCallback* prog = nullptr) override;
	RendParamDlg* CreateParamDialog(IRendParams* ir, BOOL prog = FALSE) override;
	void ResetParams() override;
	bool HasRequirement(int requirement) override;
	void GetVendorInformation(MSTR& info) const override { info = "Veltra MAX"; }
	void GetPlatformInformation(MSTR& info) const override { info = "Veltra MAX"; }

	// Render presets are not supported.
	int RenderPresetsFileVersion() { return -1; }
	BOOL RenderPresetsIsCompatible(DWORD) { return FALSE; }
	int RenderPresetsPreSave(ITargetedIO*, void*, int) { return -1; }
	int RenderPresetsPostSave(ITargetedIO*, void*, int) { return -1; }
	int RenderPresetsPreLoad(ITargetedIO*, void*, int) { return -1; }
	int RenderPresetsPostLoad(ITargetedIO*, void*, int) { return -1; }

	// Tabs of the render setup window: the "Settings" and "Advanced" pages; the host's
	// advanced-lighting tabs and the tab class are removed (0), every other tab kept (2).
	void AddTabToDialog(ITabbedDialog* dialog, ITabDialogPluginTab* tab) override;
	int AcceptTab(ITabDialogPluginTab* tab) override;

	// The render setup dialog's list edits: a node already listed moves to the end.
	void addExcludedNode(INode* node);
	// The host's node-selection dialog on the exclusion list; true when confirmed.
	bool editExclusionList();

	IParamBlock2* getParamBlock() const { return pblock; }
	ExclList& getExclusionList() { return interactive.exclusionList; }
	const VM_Global_Context& getGlobalContext() const { return globalContext; }
	bool isMaterialEditorRender() const { return materialEditor; }

	VM_Interactive_Render interactive;
	VM_Global_Context globalContext;
	IParamBlock2* pblock;
	VM_Renderer_Dialog* dialog; // the open render setup dialog, or null
	int samplingMethodBeforeGpu;
	bool materialEditor;
};

} // namespace VeltraMax
