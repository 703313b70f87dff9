#pragma once

// The host's render setup window as a headless model: the tabbed dialog with the tabs plug-ins
// register and those the current renderer adds and filters, each tab page a rollup window of
// panels (open or closed, a scroll position) made from parameter maps with their procedures;
// the renderer's parameter dialog; the custom controls a procedure drives by id (spinners
// linked to edit boxes, buttons with drag and drop, list views with check boxes and their
// item-change notifications, combo boxes, labels); the material browser, scripted by tests.
// A user's edits (a spinner turned, a value typed, a button pressed, a row ticked, a
// material dropped) go to the panel's procedure as the host's messages.

#include "exporters/max/fakehost/Core.h"
#include "exporters/max/fakehost/MaterialEditor.h"
#include "exporters/max/fakehost/ParamMaps.h"
#include "exporters/max/fakehost/PropertiesDialog.h"

#include <string>
#include <vector>

namespace MaxSDK
{

class Renderer;
class IRendParams;

// The render setup window's dialog id.
inline const DialogID TAB_DIALOG_RENDER_ID(0x648D0F05, 0x4ED54BCD);

// Messages of custom controls and list views.
enum : UINT
{
	WM_NOTIFY = 0x004E,
	CC_SPINNER_CHANGE = 1624,
	CC_SPINNER_BUTTONUP = 1626
};
// Notification code of an edit box left after typing (a combo's new choice: CBN_SELCHANGE).
constexpr int EN_CHANGE_DONE = 5;
constexpr int LVN_ITEMCHANGED = -101;
constexpr UINT LVIS_STATEIMAGEMASK = 0xF000;
inline UINT INDEXTOSTATEIMAGEMASK(UINT i) { return i << 12; }

struct NMHDR
{
	HWND hwndFrom = nullptr;
	uintptr_t idFrom = 0;
	UINT code = 0;
};

struct NMLISTVIEW
{
	NMHDR hdr;
	int iItem = -1;
	int iSubItem = 0;
	UINT uNewState = 0;
	UINT uOldState = 0;
	UINT uChanged = 0;
};

// A set of bits that grows on request.
class BitArray
{
public:
	int GetSize() const { return (int)bits.size(); }
	void SetSize(int n, int save = 0);
	void Set(int i) { if(i >= 0 && i < GetSize()) bits[i] = true; }
	void Clear(int i) { if(i >= 0 && i < GetSize()) bits[i] = false; }
	int operator[](int i) const { return i >= 0 && i < GetSize() && bits[i] ? 1 : 0; }

private:
	std::vector<bool> bits;
};

// One panel of a rollup window: a parameter map with its procedure.
struct RollupPanel
{
	std::string title;
	IParamMap2* map = nullptr;
	ParamMap2UserDlgProc* proc = nullptr;
	bool open = true;
};

class IRollupWindow
{
public:
	int GetNumPanels() const { return (int)panels.size(); }
	BOOL IsPanelOpen(int i) const { return i >= 0 && i < GetNumPanels() && panels[i].open; }
	void SetPanelOpen(int i, BOOL open) { if(i >= 0 && i < GetNumPanels()) panels[i].open = open != 0; }
	int GetScrollPos() const { return scrollPos; }
	void SetScrollPos(int pos) { scrollPos = pos; }

	std::vector<RollupPanel> panels;
	int scrollPos = 0;
};

// The renderer's parameter dialog, deleted by the host when the window closes.
class RendParamDlg
{
public:
	virtual ~RendParamDlg();
	virtual void AcceptParams() {}
	virtual void RejectParams() {}
	virtual void TimeChanged(TimeValue t) {}
};

// The width a tab page was added with (0 for a page without a rollup window).
int rolloutPageWidth(ITabPage* page);

// What the render setup window offers the renderer's dialog: the rollup windows of its tab
// pages by page id (null for an unknown page).
class IRendParams
{
public:
	IRollupWindow* GetTabIRollup(const Class_ID& pageId);

	ITabbedDialog* dialog = nullptr;
};

// Makes a panel of map_id's controls on the rollup window of page tabId (closed when flags
// holds APPENDROLL_CLOSED), gives it the procedure and sends WM_INITDIALOG; null without such a
// page.
constexpr DWORD APPENDROLL_CLOSED = 0x0001;
IParamMap2* CreateRWParamMap2(int map_id, IParamBlock2* pb, IRendParams* ir, HINSTANCE inst, int dialog_id, const MCHAR* title,
	DWORD flags, ParamMap2UserDlgProc* proc, const Class_ID* tabId, int category = ROLLUP_CAT_STANDARD);
// Removes the panel, hands its procedure back (DeleteThis) and deletes the map.
void DestroyRWParamMap2(IParamMap2* map);
// The rollup window and panel that hold the map; false when none does.
bool findPanel(IParamMap2* map, IRollupWindow*& window, int& index);

// The render setup window: the tabbed dialog with the renderer's own pages, the registered
// tabs the renderer's tab filter keeps (0 removes a tab), and the renderer's parameter dialog.
struct RenderSetupWindow
{
	ITabbedDialog* dialog = nullptr;
	IRendParams params;
	RendParamDlg* paramDlg = nullptr;
	std::vector<ITabDialogPluginTab*> keptTabs;

	// Closing deletes the parameter dialog, then the pages.
	~RenderSetupWindow();
};
RenderSetupWindow* openRenderSetup(Renderer* renderer);

// The host's custom controls of a panel, by control id. Each wrapper is handed out by its Get
// function and back by its Release function (outstandingCustomControls counts them); the
// state lives in the panel's control.
class ISpinnerControl
{
public:
	ISpinnerControl(IParamMap2* map, int id) : map(map), id(id) {}
	void LinkToEdit(int editId, int editType);
	void SetLimits(float low, float high, BOOL limitCurrent = TRUE);
	void SetLimits(int low, int high, BOOL limitCurrent = TRUE) { SetLimits((float)low, (float)high, limitCurrent); }
	void SetScale(float s);
	void SetAutoScale(BOOL on = TRUE);
	void SetValue(float v, int notify);
	void SetValue(int v, int notify) { SetValue((float)v, notify); }
	float GetFVal() const;
	int GetIVal() const;
	void Enable(BOOL on = TRUE);
	void Disable() { Enable(FALSE); }

	IParamMap2* map;
	int id;
};

class DADMgr;

class ICustButton
{
public:
	ICustButton(IParamMap2* map, int id) : map(map), id(id) {}
	void SetText(const MCHAR* text);
	std::string GetText() const;
	void Enable(BOOL on = TRUE);
	void Disable() { Enable(FALSE); }
	BOOL IsEnabled() const;
	void SetDADMgr(DADMgr* mgr);
	HWND GetHwnd() const;

	IParamMap2* map;
	int id;
};

ISpinnerControl* GetISpinner(IParamMap2* map, int id);
void ReleaseISpinner(ISpinnerControl* s);
ICustButton* GetICustButton(IParamMap2* map, int id);
void ReleaseICustButton(ICustButton* b);
int outstandingCustomControls();

struct POINT
{
	int x = 0, y = 0;
};

// Drag and drop of references between custom controls.
class DADMgr
{
public:
	virtual ~DADMgr();
	virtual SClass_ID GetDragType(HWND hwnd, POINT p) = 0;
	virtual BOOL OkToDrop(ReferenceTarget* dropThis, HWND hfrom, HWND hto, POINT p, SClass_ID type, BOOL isNew = FALSE) = 0;
	virtual ReferenceTarget* GetInstance(HWND hwnd, POINT p, SClass_ID type) = 0;
	virtual void Drop(ReferenceTarget* dropThis, HWND hwnd, POINT p, SClass_ID type, DADMgr* srcMgr = nullptr, BOOL bSrcClone = FALSE) = 0;
};
// A user's drop of something on the button: TRUE when the button's manager took it.
BOOL dropOnButton(IParamMap2* map, int id, ReferenceTarget* what);
// What dragging from the button offers (null without a manager).
ReferenceTarget* dragFromButton(IParamMap2* map, int id);

// A list view with columns and rows; with check boxes each row's state image is 1 (unchecked)
// or 2 (checked). Every change of a row's state notifies the panel's procedure (WM_NOTIFY,
// LVN_ITEMCHANGED), as the host's list view does.
struct ListViewRow
{
	std::vector<std::string> texts;
	UINT state = 0;
};

class ListView
{
public:
	void SetExtendedStyle(bool checkBoxes_) { checkBoxes = checkBoxes_; }
	void InsertColumn(int i, const std::string& text, int width);
	int InsertItem(int i, const std::string& text);
	void SetItemText(int i, int sub, const std::string& text);
	void DeleteAllItems() { rows.clear(); }
	int GetItemCount() const { return (int)rows.size(); }
	UINT GetItemState(int i, UINT mask) const { return i >= 0 && i < GetItemCount() ? rows[i].state & mask : 0; }
	void SetItemState(int i, UINT state, UINT mask);
	void SetCheckState(int i, bool on) { SetItemState(i, INDEXTOSTATEIMAGEMASK(on ? 2 : 1), LVIS_STATEIMAGEMASK); }
	bool GetCheckState(int i) const { return GetItemState(i, LVIS_STATEIMAGEMASK) >> 12 == 2; }

	IParamMap2* map = nullptr;
	int id = 0;
	bool checkBoxes = false;
	std::vector<std::pair<std::string, int>> columns;
	std::vector<ListViewRow> rows;
	int notifications = 0;
};
// The list view of the panel with that control id, made on first use.
ListView& GetListView(IParamMap2* map, int id);

// A panel's control by id: the map's own, or a control of the dialog (a label, an edit box, a
// custom control) made on first use.
UIControl& GetDlgItem(IParamMap2* map, int id);

// What a user does to a panel's controls; each sends what the host would to the procedure.
// A spinner turned to a value (limited), with CC_SPINNER_CHANGE.
void turnSpinner(IParamMap2* map, int id, float value);
// A value typed into an edit box: a linked spinner takes it (limited); WM_COMMAND with code.
void typeInEdit(IParamMap2* map, int editId, float value, int code = EN_CHANGE_DONE);
// A button pressed, or a combo's choice made: WM_COMMAND (BN_CLICKED 0, CBN_SELCHANGE 1).
void pressButton(IParamMap2* map, int id);
void chooseComboItem(IParamMap2* map, int id, int item);
LRESULT sendToPanel(IParamMap2* map, UINT msg, WPARAM wParam, LPARAM lParam);

// The material browser: what the next browse answers (a choice, or cancel without one).
constexpr DWORD BROWSE_MATSONLY = 0x0001;
constexpr DWORD BROWSE_MAPSONLY = 0x0002;
void scriptMaterialBrowser(MtlBase* choice, bool cancel = false);
MtlBase* DoMaterialBrowseDlg(HWND parent, DWORD flags, BOOL& newMat, BOOL& cancel);
// The flags of every browse, in order.
std::vector<DWORD>& materialBrowses();

// Back to no render setup state (lists, scripted answers, counts).
void resetRenderSetup();

} // namespace MaxSDK
