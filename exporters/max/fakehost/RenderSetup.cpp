/*
 * Models the render-setup window without a screen: its tab pages with rollup panels, the custom
 * controls and list views on them, and a scripted material browser. openRenderSetup builds the
 * dialog, and CreateRWParamMap2 hangs parameter maps on its pages. Host-side state lives in one
 * shared model, keyed by page or by map and control id, so whatever destroys a page or map must
 * also drop its entries. The user-edit functions change a control first and then message the
 * panel's procedure, which therefore reads the new state.
 */
#include "exporters/max/fakehost/RenderSetup.h"

#include "exporters/max/fakehost/Renderers.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

namespace MaxSDK
{

namespace
{

// A tab page's rollup window and width.
struct RolloutPage
{
	IRollupWindow window;
	int width = 0;
};

// What the host keeps of a custom control beyond its UIControl.
struct CustomState
{
	// Until SetLimits is called, these wide bounds let ordinary values through unchanged.
	float low = -1e30f, high = 1e30f;
	bool autoScale = false;
	float scale = 0.1f;
	int editId = -1;
	int editType = 0;
	DADMgr* dad = nullptr;
	// Made by the first GetHwnd; the window list owns the record, not this struct.
	HWND hwnd = nullptr;
};

struct RenderSetupModel
{
	// Held by pointer, so a rollup window handed out by GetTabIRollup keeps its address while
	// other pages come and go.
	std::map<ITabPage*, std::unique_ptr<RolloutPage>> pages;
	std::map<std::pair<IParamMap2*, int>, CustomState> custom;
	std::map<std::pair<IParamMap2*, int>, std::unique_ptr<ListView>> lists;
	int outstanding = 0;
	MtlBase* browserChoice = nullptr;
	// A browse that no script prepared counts as cancelled.
	bool browserCancel = true;
	std::vector<DWORD> browses;
};

RenderSetupModel& model()
{
	static RenderSetupModel m;
	return m;
}

CustomState& custom(IParamMap2* map, int id)
{
	return model().custom[{ map, id }];
}

// Forgets what was kept for the controls of a map that goes.
void forgetMap(IParamMap2* map)
{
	RenderSetupModel& m = model();
	// erase returns the next entry, so the loop steps forward by hand only when it keeps one.
	for(auto it = m.custom.begin(); it != m.custom.end();)
		it = it->first.first == map ? m.custom.erase(it) : std::next(it);
	for(auto it = m.lists.begin(); it != m.lists.end();)
		it = it->first.first == map ? m.lists.erase(it) : std::next(it);
}

float limited(const CustomState& s, float v)
{
	// The upper bound is applied last: with limits 0 and 10, 12 becomes 10, and if low exceeds
	// high the result is high.
	return std::min(std::max(v, s.low), s.high);
}

} // namespace

void BitArray::SetSize(int n, int save)
{
	// Without save every bit is cleared; with it the bits that still fit keep their values and new
	// ones are false. A negative size counts as 0.
	if(!save)
		bits.assign((size_t)std::max(n, 0), false);
	else
		bits.resize((size_t)std::max(n, 0), false);
}

RendParamDlg::~RendParamDlg() = default;
DADMgr::~DADMgr() = default;

ITabPage* ITabbedDialog::AddRollout(const MCHAR* text, HINSTANCE, const Class_ID& pageId, ITabDialogPluginTab* tab, int, int width, int,
	int, int order)
{
	// The page has no procedure, so messages sent to it return 0; its content is the rollup window
	// kept in the model.
	ITabPage* page = new ITabPage(text ? text : "", 0, nullptr, pageId, tab, order);
	pages.push_back(page);
	auto rollout = std::make_unique<RolloutPage>();
	rollout->width = width;
	model().pages[page] = std::move(rollout);
	return page;
}

int rolloutPageWidth(ITabPage* page)
{
	const auto it = model().pages.find(page);
	return it == model().pages.end() ? 0 : it->second->width;
}

IRollupWindow* IRendParams::GetTabIRollup(const Class_ID& pageId)
{
	if(!dialog)
		return nullptr;
	for(ITabPage* page : dialog->pages)
		if(page->id == pageId)
		{
			// The search ends at the first page with the id, giving null if that page was added
			// without a rollup window.
			const auto it = model().pages.find(page);
			return it == model().pages.end() ? nullptr : &it->second->window;
		}
	return nullptr;
}

IParamMap2* CreateRWParamMap2(int map_id, IParamBlock2* pb, IRendParams* ir, HINSTANCE, int dialog_id, const MCHAR* title, DWORD flags,
	ParamMap2UserDlgProc* proc, const Class_ID* tabId, int category)
{
	// Without a rollup page for tabId nothing is made, and proc is neither called nor deleted.
	IRollupWindow* window = ir && tabId ? ir->GetTabIRollup(*tabId) : nullptr;
	if(!window)
		return nullptr;
	IParamMap2* map = new IParamMap2(pb, map_id, dialog_id, title ? title : "");
	map->SetCategory(category);
	RollupPanel panel;
	panel.title = title ? title : "";
	panel.map = map;
	panel.proc = proc;
	panel.open = (flags & APPENDROLL_CLOSED) == 0;
	// The panel is listed before the start message because sendToPanel finds the procedure through
	// this list; a list view changed while starting can then notify it.
	window->panels.push_back(panel);
	if(proc)
		proc->DlgProc(GetCOREInterface()->GetTime(), map, nullptr, WM_INITDIALOG, 0, 0);
	return map;
}

bool findPanel(IParamMap2* map, IRollupWindow*& window, int& index)
{
	for(auto& entry : model().pages)
	{
		std::vector<RollupPanel>& panels = entry.second->window.panels;
		for(size_t i = 0; i < panels.size(); ++i)
			if(panels[i].map == map)
			{
				window = &entry.second->window;
				index = (int)i;
				return true;
			}
	}
	return false;
}

void DestroyRWParamMap2(IParamMap2* map)
{
	IRollupWindow* window = nullptr;
	int index = -1;
	if(findPanel(map, window, index))
	{
		// Copied out first, since erasing the panel destroys the entry that holds it.
		ParamMap2UserDlgProc* proc = window->panels[index].proc;
		window->panels.erase(window->panels.begin() + index);
		if(proc)
			proc->DeleteThis();
	}
	// Comes after DeleteThis, which may still touch the map's controls and so create state for
	// them again.
	forgetMap(map);
	delete map;
}

RenderSetupWindow::~RenderSetupWindow()
{
	// The parameter dialog goes first, while the pages it was built on still exist.
	delete paramDlg;
	if(dialog)
	{
		// Entries are keyed by page address, so they go before the pages are freed; a new page at
		// the same address would otherwise find an old window.
		for(ITabPage* page : dialog->pages)
			model().pages.erase(page);
		delete dialog;
	}
}

RenderSetupWindow* openRenderSetup(Renderer* renderer)
{
	auto* w = new RenderSetupWindow();
	w->dialog = new ITabbedDialog(TAB_DIALOG_RENDER_ID);
	w->params.dialog = w->dialog;
	auto* owner = renderer ? dynamic_cast<ITabDialogObject*>(renderer->GetInterface(TAB_DIALOG_OBJECT_INTERFACE_ID)) : nullptr;
	// The renderer adds its own tabs first, then may refuse registered ones through AcceptTab.
	// With no renderer, or one without this interface, every tab registered for the render dialog
	// is kept.
	if(owner)
		owner->AddTabToDialog(w->dialog, nullptr);
	for(const auto& entry : state().tabs)
	{
		if(entry.first != TAB_DIALOG_RENDER_ID)
			continue;
		if(owner && owner->AcceptTab(entry.second) == 0)
			continue;
		w->keptTabs.push_back(entry.second);
		entry.second->AddTabToDialog(w->dialog);
	}
	// Created last, because its rollouts look up their pages by id and the pages must be there.
	if(renderer)
		w->paramDlg = renderer->CreateParamDialog(&w->params, FALSE);
	return w;
}

// Custom controls

UIControl& GetDlgItem(IParamMap2* map, int id)
{
	// A missing control is made with type 0 and no parameter, so callers get a usable reference
	// for any id.
	if(UIControl* c = map->control(id))
		return *c;
	return map->addControl(id, 0);
}

void ISpinnerControl::LinkToEdit(int editId, int editType)
{
	CustomState& s = custom(map, id);
	s.editId = editId;
	s.editType = editType;
	// Makes the edit box exist; its text is filled by the next SetValue.
	GetDlgItem(map, editId);
}

void ISpinnerControl::SetLimits(float low, float high, BOOL limitCurrent)
{
	CustomState& s = custom(map, id);
	s.low = low;
	s.high = high;
	// Setting the current value again clamps it: 12 under new limits 0 and 10 becomes 10, in the
	// linked edit box too.
	if(limitCurrent)
		SetValue(GetFVal(), FALSE);
}

void ISpinnerControl::SetScale(float v) { custom(map, id).scale = v; }
void ISpinnerControl::SetAutoScale(BOOL on) { custom(map, id).autoScale = on != 0; }

void ISpinnerControl::SetValue(float v, int)
{
	CustomState& s = custom(map, id);
	UIControl& c = GetDlgItem(map, id);
	c.value = limited(s, v);
	c.text = std::to_string(c.value);
	// The edit box mirrors the clamped value, not the one passed in. No message is sent from here,
	// so a procedure can set spinners without calling itself.
	if(s.editId >= 0)
	{
		UIControl& edit = GetDlgItem(map, s.editId);
		edit.value = c.value;
		edit.text = c.text;
	}
}

float ISpinnerControl::GetFVal() const { return GetDlgItem(map, id).value; }
// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
int ISpinnerControl::GetIVal() const { return (int)std::lround(GetDlgItem(map, id).value); }

void ISpinnerControl::Enable(BOOL on)
{
	GetDlgItem(map, id).enabled = on != 0;
	const CustomState& s = custom(map, id);
	if(s.editId >= 0)
		GetDlgItem(map, s.editId).enabled = on != 0;
}

void ICustButton::SetText(const MCHAR* text) { GetDlgItem(map, id).text = text ? text : ""; }
std::string ICustButton::GetText() const { return GetDlgItem(map, id).text; }
void ICustButton::Enable(BOOL on) { GetDlgItem(map, id).enabled = on != 0; }
BOOL ICustButton::IsEnabled() const { return GetDlgItem(map, id).enabled; }
void ICustButton::SetDADMgr(DADMgr* mgr) { custom(map, id).dad = mgr; }

HWND ICustButton::GetHwnd() const
{
	CustomState& s = custom(map, id);
	if(!s.hwnd)
	{
		auto record = std::make_unique<WindowRecord>();
		record->className = "CustButton";
		record->visible = true;
		// Moving the unique_ptr into the list leaves the record where it is, so this pointer stays
		// good and later calls return the same window.
		s.hwnd = record.get();
		windows().windows.push_back(std::move(record));
	}
	return s.hwnd;
}

namespace
{

// A wrapper handed out over the panel's control, counted until handed back.
template <class T> T* handOut(IParamMap2* map, int id)
{
	// A null map gives a null wrapper that is not counted, and handBack likewise leaves the count
	// alone for null.
	if(!map)
		return nullptr;
	GetDlgItem(map, id);
	++model().outstanding;
	return new T(map, id);
}

template <class T> void handBack(T* control)
{
	if(control)
		--model().outstanding;
	delete control;
}

} // namespace

ISpinnerControl* GetISpinner(IParamMap2* map, int id) { return handOut<ISpinnerControl>(map, id); }
void ReleaseISpinner(ISpinnerControl* s) { handBack(s); }
ICustButton* GetICustButton(IParamMap2* map, int id) { return handOut<ICustButton>(map, id); }
void ReleaseICustButton(ICustButton* b) { handBack(b); }
int outstandingCustomControls() { return model().outstanding; }

BOOL dropOnButton(IParamMap2* map, int id, ReferenceTarget* what)
{
	CustomState& s = custom(map, id);
	if(!s.dad || !what)
		return FALSE;
	// Built directly rather than through GetICustButton, so the count of outstanding controls is
	// not touched.
	ICustButton button(map, id);
	HWND to = button.GetHwnd();
	const POINT p;
	const SClass_ID type = what->SuperClassID();
	// The manager is asked first, and Drop runs only if it agrees.
	if(!s.dad->OkToDrop(what, nullptr, to, p, type, FALSE))
		return FALSE;
	s.dad->Drop(what, to, p, type);
	return TRUE;
}

ReferenceTarget* dragFromButton(IParamMap2* map, int id)
{
	CustomState& s = custom(map, id);
	if(!s.dad)
		return nullptr;
	ICustButton button(map, id);
	HWND from = button.GetHwnd();
	const POINT p;
	return s.dad->GetInstance(from, p, s.dad->GetDragType(from, p));
}

// List views

void ListView::InsertColumn(int i, const std::string& text, int width)
{
	// Indices out of range are clamped, so a large one appends. Existing rows are not widened;
	// SetItemText grows them when needed.
	i = std::clamp(i, 0, (int)columns.size());
	columns.insert(columns.begin() + i, { text, width });
}

int ListView::InsertItem(int i, const std::string& text)
{
	i = std::clamp(i, 0, (int)rows.size());
	ListViewRow row;
	// At least one text is made, so the item's own text has a place even before any column exists.
	row.texts.assign(std::max<size_t>(columns.size(), 1), std::string());
	row.texts[0] = text;
	// State image 1 is the unchecked box, so a new row starts unchecked.
	row.state = checkBoxes ? INDEXTOSTATEIMAGEMASK(1) : 0;
	rows.insert(rows.begin() + i, row);
	return i;
}

void ListView::SetItemText(int i, int sub, const std::string& text)
{
	if(i < 0 || i >= GetItemCount() || sub < 0)
		return;
	if((size_t)sub >= rows[i].texts.size())
		rows[i].texts.resize(sub + 1);
	rows[i].texts[sub] = text;
}

void ListView::SetItemState(int i, UINT state, UINT mask)
{
	if(i < 0 || i >= GetItemCount())
		return;
	const UINT old = rows[i].state;
	// Bits outside the mask stay: state 0x1001 with mask 0xF000 and new state 0x2000 becomes
	// 0x2001.
	rows[i].state = (old & ~mask) | (state & mask);
	// An unchanged state sends nothing, so a procedure that sets the same state again while
	// handling the notice does not loop.
	if(rows[i].state == old)
		return;
	++notifications;
	NMLISTVIEW nm;
	nm.hdr.idFrom = (uintptr_t)id;
	nm.hdr.code = (UINT)LVN_ITEMCHANGED;
	nm.iItem = i;
	nm.uNewState = rows[i].state;
	nm.uOldState = old;
	nm.uChanged = 8; // LVIF_STATE
	sendToPanel(map, WM_NOTIFY, (WPARAM)id, (LPARAM)&nm);
}

ListView& GetListView(IParamMap2* map, int id)
{
	// Made on first use and kept until its map is destroyed or resetRenderSetup runs; references
	// to it end there.
	std::unique_ptr<ListView>& list = model().lists[{ map, id }];
	if(!list)
	{
		list = std::make_unique<ListView>();
		list->map = map;
		list->id = id;
		GetDlgItem(map, id);
	}
	return *list;
}

// User edits

LRESULT sendToPanel(IParamMap2* map, UINT msg, WPARAM wParam, LPARAM lParam)
{
	IRollupWindow* window = nullptr;
	int index = -1;
	// Maps that are on no rollup page, such as those of the command panel, have no procedure here
	// and answer 0.
	if(!findPanel(map, window, index) || !window->panels[index].proc)
		return 0;
	return window->panels[index].proc->DlgProc(GetCOREInterface()->GetTime(), map, nullptr, msg, wParam, lParam);
}

void turnSpinner(IParamMap2* map, int id, float value)
{
	ISpinnerControl(map, id).SetValue(value, FALSE);
	sendToPanel(map, CC_SPINNER_CHANGE, MAKEWPARAM(id, 0), 0);
}

void typeInEdit(IParamMap2* map, int editId, float value, int code)
{
	UIControl& edit = GetDlgItem(map, editId);
	edit.value = value;
	edit.text = std::to_string(value);
	// Linked spinners clamp and write back to the edit box: typing 250 with a high limit of 100
	// leaves 100 in both. The message follows, so the procedure reads the clamped value.
	for(const auto& entry : model().custom)
		if(entry.first.first == map && entry.second.editId == editId)
			ISpinnerControl(map, entry.first.second).SetValue(value, FALSE);
	sendToPanel(map, WM_COMMAND, MAKEWPARAM(editId, code), 0);
}

void pressButton(IParamMap2* map, int id)
{
	sendToPanel(map, WM_COMMAND, MAKEWPARAM(id, 0), 0);
}

void chooseComboItem(IParamMap2* map, int id, int item)
{
	UIControl& c = GetDlgItem(map, id);
	// An item out of range clears the choice and the text, and the procedure is still told.
	c.selection = item >= 0 && item < (int)c.items.size() ? item : -1;
	c.text = c.selection >= 0 ? c.items[c.selection] : std::string();
	sendToPanel(map, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), 0);
}

// Material browser

void scriptMaterialBrowser(MtlBase* choice, bool cancel)
{
	model().browserChoice = choice;
	// A null choice counts as a cancel.
	model().browserCancel = cancel || !choice;
}

MtlBase* DoMaterialBrowseDlg(HWND, DWORD flags, BOOL& newMat, BOOL& cancel)
{
	RenderSetupModel& m = model();
	m.browses.push_back(flags);
	newMat = FALSE;
	cancel = m.browserCancel ? TRUE : FALSE;
	MtlBase* choice = m.browserCancel ? nullptr : m.browserChoice;
	// Materials only: a map is not offered.
	if(choice && (flags & BROWSE_MATSONLY) && choice->SuperClassID() != MATERIAL_CLASS_ID)
	{
		cancel = TRUE;
		choice = nullptr;
	}
	// A script serves one browse; the next one is cancelled unless scripted again.
	m.browserChoice = nullptr;
	m.browserCancel = true;
	return choice;
}

std::vector<DWORD>& materialBrowses() { return model().browses; }

void resetRenderSetup()
{
	// Pages are left alone, as they belong to windows that may still be open. Wrappers should be
	// handed back before this, since a later release would take the count to -1.
	RenderSetupModel& m = model();
	m.custom.clear();
	m.lists.clear();
	m.outstanding = 0;
	m.browserChoice = nullptr;
	m.browserCancel = true;
	m.browses.clear();
}

} // namespace MaxSDK
