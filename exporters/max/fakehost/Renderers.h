#pragma once

// What the stand-in host offers and asks of a renderer plug-in: the renderer base, the view
// and default-light records, progress callbacks, the render global context, the tab-dialog and
// interactive-render interfaces, the renderer slots and the requirement query, the suspend
// guard, the file-resolution and merge managers, the scene redraw switch and the frame rate.
// Calls a test wants to see in order go to rendererEvents().

#include "exporters/max/fakehost/Node.h"
#include "exporters/max/fakehost/ParamBlock.h"
#include "exporters/max/fakehost/Render.h"
#include "exporters/max/fakehost/Window.h"

#include <map>
#include <string>
#include <vector>

namespace MaxSDK
{

class ITabbedDialog;
class ITabDialogPluginTab;
class IRendParams;
class RendParamDlg;

enum : int
{
	PROJ_PERSPECTIVE = 0,
	PROJ_PARALLEL = 1
};

// What a view shows: world to view transform, projection and its extent.
class ViewParams
{
public:
	Matrix3 affineTM; // world to camera
	int projType = PROJ_PERSPECTIVE;
	float hither = 0.1f, yon = 1000.f;
	float distance = 100.f;
	float zoom = 1.f; // parallel views
	float fov = 0.785398f; // perspective views: horizontal field of view, radians
	float nearRange = 0.f, farRange = 1000.f;
};

struct IPoint2;
class GraphicsWindow;

enum ViewType : int
{
	VIEW_LEFT = 0,
	VIEW_RIGHT,
	VIEW_TOP,
	VIEW_BOTTOM,
	VIEW_FRONT,
	VIEW_BACK,
	VIEW_ISO_USER,
	VIEW_PERSP_USER,
	VIEW_CAMERA
};

// A viewport, as the interactive renderer is told about it.
class ViewExp
{
public:
	ViewParams view;
	// Mouse creation (Creation.cpp): the world point under a mouse position on the
	// construction plane, snapped to the grid while snapping is on.
	Point3 SnapPoint(const IPoint2& in, IPoint2& out, const Matrix3* plane2d = nullptr, DWORD flags = 0);
	float unitsPerPixel = 1.f;
	bool snap = false;
	float gridSpacing = 10.f;
	// What the viewport looks through (Creation.cpp): a view type, and the camera node of a
	// camera view; its view parameters follow the camera's node and state.
	int GetViewType() const { return viewType; }
	BOOL IsPerspView() const { return view.projType == PROJ_PERSPECTIVE; }
	INode* GetViewCamera() const { return viewType == VIEW_CAMERA ? camera : nullptr; }
	void setViewCamera(INode* node, TimeValue t);
	int viewType = VIEW_PERSP_USER;
	INode* camera = nullptr;
	// The viewport's graphics window (Graphics.h): null unless a test gives one.
	GraphicsWindow* getGW() { return gw; }
	GraphicsWindow* gw = nullptr;
};

// The view of a camera node at a time: the node's inverse transform, a perspective view with
// the node's field of view.
void viewParamsFromNode(INode* node, TimeValue t, ViewParams& view);

class DefaultLight
{
public:
	Matrix3 tm;
	Color colour;
};

struct Box2
{
	int left = 0, top = 0, right = 0, bottom = 0;
	bool operator==(const Box2& o) const { return left == o.left && top == o.top && right == o.right && bottom == o.bottom; }
};

class RendProgressCallback
{
public:
	virtual ~RendProgressCallback();
	virtual void SetTitle(const MCHAR* title) {}
	// Non-zero asks the renderer to stop.
	virtual int Progress(int done, int total) { return 0; }
};

// The interactive render's progress display: a progress line along an edge of the view.
class IRenderProgressCallback : public RendProgressCallback
{
public:
	enum LineOrientation
	{
		LO_Horizontal = 0,
		LO_Vertical = 1
	};
	virtual void SetProgressLineOrientation(LineOrientation orientation) {}
	virtual void SetProgressLineColor(const Color& colour) {}
};

// A progress callback that records what it is told and answers "cancel" from its cancelAt-th
// report on (never while cancelAt is below 1). For both kinds of render.
class RecordingProgress : public IRenderProgressCallback
{
public:
	void SetTitle(const MCHAR* title) override { titles.push_back(title ? title : ""); }
	int Progress(int done, int total) override;
	void SetProgressLineOrientation(LineOrientation o) override { orientation = o; }
	void SetProgressLineColor(const Color& c) override { lineColour = c; }

	std::vector<std::string> titles;
	std::vector<std::pair<int, int>> reports;
	int cancelAt = 0;
	int orientation = -1;
	Color lineColour;
};

// The host's manager of an interactive render: it shows the bitmap the renderer fills.
class IIRenderMgr
{
public:
	virtual ~IIRenderMgr();
	// The bitmap changed: the view shows it again (counted).
	virtual void UpdateDisplay() { ++displayUpdates; }
	int displayUpdates = 0;
};

class Atmospheric;
class ToneOperator;
class RenderInstance;

// What the renderer tells other plug-ins about the render.
class RenderGlobalContext
{
public:
	virtual ~RenderGlobalContext();

	class Renderer* renderer = nullptr;
	int projType = PROJ_PERSPECTIVE;
	int devWidth = 0, devHeight = 0;
	float xscale = 0.f, yscale = 0.f;
	float xc = 0.f, yc = 0.f;
	BOOL antialias = FALSE;
	Matrix3 camToWorld, worldToCam;
	float nearRange = 0.f, farRange = 0.f;
	float devAspect = 1.f;
	Texmap* envMap = nullptr;
	Atmospheric* atmos = nullptr;
	ToneOperator* pToneOp = nullptr;
	TimeValue time = 0;
	BOOL inMtlEdit = FALSE;

	virtual const void* GetAAFilter() const { return nullptr; }
	virtual float GetAAFilterSize() const { return 0.f; }
	virtual int NumRenderInstances() { return 0; }
	virtual RenderInstance* GetRenderInstance(int i) { return nullptr; }
	virtual AColor EvalGlobalEnvironMap(const Point3& dir) { return AColor(0.f, 0.f, 0.f, 1.f); }
};

// A renderer: production, material editor or interactive.
class Renderer : public ReferenceTarget
{
public:
	~Renderer() override;
	SClass_ID SuperClassID() override { return RENDERER_CLASS_ID; }

	virtual int Open(INode* scene, INode* vnode, ViewParams* viewPar, RendParams& rp, HWND hwnd,
		DefaultLight* defaultLights = nullptr, int numDefLights = 0, RendProgressCallback* prog = nullptr) = 0;
	virtual int Render(TimeValue t, Bitmap* tobm, FrameRendParams& frp, HWND hwnd, RendProgressCallback* prog = nullptr,
		ViewParams* viewPar = nullptr) = 0;
	virtual void Close(HWND hwnd, RendProgressCallback* prog = nullptr) = 0;
	virtual bool ApplyRenderEffects(TimeValue t, Bitmap* bm, bool updateDisplay = true) { return false; }
	virtual RendParamDlg* CreateParamDialog(IRendParams* ir, BOOL prog = FALSE) = 0;
	virtual void ResetParams() = 0;
	virtual bool SupportsTexureBaking() { return false; }
	virtual bool SupportsCustomRenderElements() { return false; }
	virtual int GetAAFilterSupport() { return 0; }
	virtual bool IsStopSupported() const { return false; }
	virtual void StopRendering() {}
	virtual int PauseSupport() { return 0; }
	virtual void PauseRendering() {}
	virtual void ResumeRendering() {}
	virtual bool HasRequirement(int requirement) { return false; }
	virtual bool CompatibleWithAnyRenderElement() const { return false; }
	virtual void GetVendorInformation(MSTR& info) const {}
	virtual void GetPlatformInformation(MSTR& info) const {}
};

// Host requirement: the renderer shows no image in the host's frame-buffer window.
constexpr int kRequirement_NoVFB = 1;
// Whether the host opens its frame-buffer window for the renderer.
bool hostUsesFrameBuffer(Renderer* renderer);

// The renderer slots of the render setup.
enum RenderSettingID : int
{
	RS_Production = 0,
	RS_MEdit = 1,
	RS_IReshade = 2
};
Renderer* GetRenderer(RenderSettingID slot);
void AssignRenderer(RenderSettingID slot, Renderer* renderer);

// A tab dialog object: takes part in the host's tabbed dialogs (render setup).
inline const Interface_ID TAB_DIALOG_OBJECT_INTERFACE_ID(0x313C6DB9, 0x42890BB3);

class ITabDialogObject : public BaseInterface
{
public:
	Interface_ID GetID() override { return TAB_DIALOG_OBJECT_INTERFACE_ID; }
	virtual void AddTabToDialog(ITabbedDialog* dialog, ITabDialogPluginTab* tab) = 0;
	virtual int AcceptTab(ITabDialogPluginTab* tab) = 0;
};

// The host's request for a renderer's interactive-render interface (Animatable::GetInterface).
constexpr ULONG I_RENDER_ID = 0x00050001;

class IInteractiveRender
{
public:
	virtual ~IInteractiveRender();
	virtual void BeginSession() = 0;
	virtual void EndSession() = 0;
	virtual void SetOwnerWnd(HWND hOwnerWnd) = 0;
	virtual HWND GetOwnerWnd() const = 0;
	virtual void SetIIRenderMgr(IIRenderMgr* pIIRenderMgr) = 0;
	virtual IIRenderMgr* GetIIRenderMgr(IIRenderMgr* pIIRenderMgr) const = 0;
	virtual void SetBitmap(Bitmap* pDestBitmap) = 0;
	virtual Bitmap* GetBitmap(Bitmap* pDestBitmap) const = 0;
	virtual void SetSceneINode(INode* pSceneINode) = 0;
	virtual INode* GetSceneINode() const = 0;
	virtual void SetUseViewINode(bool bUseViewINode) = 0;
	virtual bool GetUseViewINode() const = 0;
	virtual void SetViewINode(INode* pViewINode) = 0;
	virtual INode* GetViewINode() const = 0;
	virtual void SetViewExp(ViewExp* pViewExp) = 0;
	virtual ViewExp* GetViewExp() const = 0;
	virtual void SetRegion(const Box2& region) = 0;
	virtual const Box2& GetRegion() const = 0;
	virtual void SetDefaultLights(DefaultLight* pDefLights, int numDefLights) = 0;
	virtual const DefaultLight* GetDefaultLights(int& numDefLights) const = 0;
	virtual void SetProgressCallback(IRenderProgressCallback* pProgCB) = 0;
	virtual const IRenderProgressCallback* GetProgressCallback() const = 0;
	virtual void Render(Bitmap* pDestBitmap) = 0;
	virtual ULONG GetNodeHandle(int x, int y) = 0;
	virtual bool GetScreenBBox(Box2& sBBox, INode* pINode) = 0;
	virtual bool IsRendering() = 0;
	virtual void AbortRender() = 0;
};

// Suspends undo, the macro recorder, animation and the other edit states for its lifetime.
class SuspendAll
{
public:
	SuspendAll();
	~SuspendAll();
	SuspendAll(const SuspendAll&) = delete;
	SuspendAll& operator=(const SuspendAll&) = delete;
};
// How many guards are alive.
int suspendAllDepth();

// Scene redraw of the host's viewports.
void DisableSceneRedraw();
void EnableSceneRedraw();
bool sceneRedrawEnabled();

namespace AssetManagement
{
enum AssetType
{
	kOtherAsset = 0,
	kBitmapAsset = 1
};
} // namespace AssetManagement

class IFileResolutionManager
{
public:
	static IFileResolutionManager* GetInstance();
	void DoRenderBegin();
	void DoRenderEnd();
	// The full path of an asset file ('\\' read as '/'): a path that exists as given, else the
	// folder of the open scene file or the first search directory of its kind that holds the
	// relative name or the file name (bitmapSearchPaths, externalFileSearchPaths, Materials.h);
	// empty when none does (Materials.cpp).
	MSTR GetFullFilePath(const MSTR& file, AssetManagement::AssetType type);
};

// Maps the node handles of a merged scene to the handles the nodes got in this one.
// The part id is only 32 bits wide here, so the message carries the manager's number, which
// FromPartID turns back into the manager while it lives.
class IMergeManager
{
public:
	IMergeManager();
	~IMergeManager();
	IMergeManager(const IMergeManager&) = delete;
	IMergeManager& operator=(const IMergeManager&) = delete;
	PartID AsPartID() const { return number; }
	static IMergeManager* FromPartID(PartID part);

	std::map<AnimHandle, AnimHandle> handles;
	// The new handle of a merged node; the handle itself when it kept it.
	AnimHandle GetNewHandle(AnimHandle oldHandle) const;

private:
	PartID number;
};
// The message that carries a merge manager (as part id) while merged nodes get new handles.
constexpr RefMessage REFMSG_NODE_HANDLE_CHANGED = 0x233;

// The host's node-selection dialog on an exclusion list: the user's choice replaces the list's
// nodes and include sense. Tests script the choice; without one the dialog is cancelled.
struct ExclusionDialogAnswer
{
	std::vector<INode*> nodes;
	bool include = false;
};
void scriptExclusionDialog(const ExclusionDialogAnswer& answer);
// TRUE when the user confirmed.
BOOL DoExclusionListDialog(ExclList* list, BOOL doShadows = TRUE);

// Frames per second of the host's time configuration.
int GetFrameRate();

// The exclusion list's own chunks, and its remap through a merge.
IOResult saveExclList(const ExclList& list, ISave* isave);
IOResult loadExclList(ExclList& list, ILoad* iload);
void remapExclList(ExclList& list, const IMergeManager& merge);

// Calls seen, in order: "suspend", "resume", "redraw off", "redraw on", "file render begin",
// "file render end". Tests clear it.
std::vector<std::string>& rendererEvents();
// Back to empty slots and events.
void resetRenderers();

} // namespace MaxSDK
