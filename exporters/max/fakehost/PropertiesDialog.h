#pragma once

// The host's object-properties dialog as a headless model: tabbed dialogs with the pages
// plug-ins add, each page a window of controls (check boxes with a third state, spinners that
// can show no value, drop-down lists, labels) that tests set and read; the selection of nodes;
// and undo steps with their names.

#include "exporters/max/fakehost/Core.h"
#include "exporters/max/fakehost/Window.h"

#include <map>
#include <string>
#include <vector>

namespace MaxSDK
{

class INode;
class ITabPage;

// Messages a page receives.
enum : UINT
{
	TABPAGE_INITDIALOG = 0x0110,
	TABPAGE_COMMAND = 0x0111,
	TABPAGE_DESTROY = 0x0002,
	TABPAGE_MOUSEMOVE = 0x0200,
	TABPAGE_LBUTTONDOWN = 0x0201,
	TABPAGE_LBUTTONUP = 0x0202,
	// The dialog's accept message to each page.
	TABPAGE_ACCEPT = 1027
};

// What a plug-in's page answers to its messages (nonzero: handled).
class ITabPageProc
{
public:
	virtual ~ITabPageProc();
	virtual LRESULT dialogProc(ITabPage* page, UINT message, WPARAM wParam, LPARAM lParam) = 0;
	virtual void DeleteThis() { delete this; }
};

// One control of a page.
struct PageControl
{
	bool enabled = true;
	// Check boxes: 0, 1, or 2 (indeterminate) while threeState.
	int checked = 0;
	bool threeState = false;
	// Spinners: the value, or no value shown.
	float value = 0.f;
	bool indeterminate = false;
	float low = 0.f, high = 0.f, scale = 0.f;
	// Lists: the items and the selection (-1: none).
	std::vector<std::string> items;
	int selection = -1;
};

class ITabPage
{
public:
	ITabPage(const std::string& text, int dialogId, ITabPageProc* proc, const Class_ID& id, ITabDialogPluginTab* tab, int order)
	:	text(text), dialogId(dialogId), proc(proc), id(id), tab(tab), order(order)
	{}
	~ITabPage();
	// The control with that id, made on first use.
	PageControl& control(int controlId) { return controls[controlId]; }
	bool hasControl(int controlId) const { return controls.count(controlId) != 0; }
	LRESULT send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) { return proc ? proc->dialogProc(this, message, wParam, lParam) : 0; }

	std::string text;
	int dialogId;
	ITabPageProc* proc;
	Class_ID id;
	ITabDialogPluginTab* tab;
	int order;
	std::map<int, PageControl> controls;
};

class ITabbedDialog
{
public:
	explicit ITabbedDialog(const DialogID& id) : id(id) {}
	~ITabbedDialog();
	DialogID GetDialogID() const { return id; }
	ITabPage* AddPage(const MCHAR* text, HINSTANCE module, int dialogId, ITabPageProc* proc, const Class_ID& pageId,
		ITabDialogPluginTab* tab, int helpId, int order, int image);
	// A page holding a rollup window (RenderSetup.h), width in dialog units.
	ITabPage* AddRollout(const MCHAR* text, HINSTANCE module, const Class_ID& pageId, ITabDialogPluginTab* tab, int controlId = -1,
		int width = 0, int bottomMargin = 0, int helpId = -1, int order = 0);
	// The dialog with the registered tabs' pages, initialised; accept sends each page the accept
	// message; closing destroys the pages.
	static ITabbedDialog* open(const DialogID& id);
	void accept();

	DialogID id;
	std::vector<ITabPage*> pages;
};

// The current selection, in the host's selection order.
int GetSelNodeCount();
INode* GetSelNode(int i);
std::vector<INode*>& selectedNodes();

// Undo steps: a step opened and accepted under a name.
class Hold
{
public:
	void Begin() { ++open; }
	void Accept(const MCHAR* name);
	int open = 0;
	std::vector<std::string> accepted;
};
extern Hold theHold;

} // namespace MaxSDK
