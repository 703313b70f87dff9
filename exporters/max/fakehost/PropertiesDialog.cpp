/*
 * Runs a tabbed dialog's life without windows: open lets the registered tabs that accept the
 * dialog add their pages and then initialises those, accept messages each page, and the
 * destructors tear them down. The node selection and the undo names are shared by the whole
 * process.
 */
#include "exporters/max/fakehost/PropertiesDialog.h"

namespace MaxSDK
{

Hold theHold;

ITabPageProc::~ITabPageProc() {}

ITabPage::~ITabPage()
{
	// Sent before DeleteThis, since the procedure has to be there to answer it.
	send(TABPAGE_DESTROY);
	if(proc)
		proc->DeleteThis();
}

ITabbedDialog::~ITabbedDialog()
{
	for(ITabPage* page : pages)
		delete page;
}

ITabPage* ITabbedDialog::AddPage(const MCHAR* text, HINSTANCE, int dialogId, ITabPageProc* proc, const Class_ID& pageId,
	ITabDialogPluginTab* tab, int, int order, int)
{
	pages.push_back(new ITabPage(text ? text : "", dialogId, proc, pageId, tab, order));
	return pages.back();
}

ITabbedDialog* ITabbedDialog::open(const DialogID& id)
{
	ITabbedDialog* dialog = new ITabbedDialog(id);
	for(const auto& entry : state().tabs)
		if(entry.first == id && entry.second->AcceptDialog(dialog))
			entry.second->AddTabToDialog(dialog);
	// Initialised after the tabs have added their pages, so a page can already find the others.
	for(ITabPage* page : dialog->pages)
		page->send(TABPAGE_INITDIALOG);
	return dialog;
}

void ITabbedDialog::accept()
{
	for(ITabPage* page : pages)
		page->send(TABPAGE_ACCEPT);
}

std::vector<INode*>& selectedNodes()
{
	static std::vector<INode*> nodes;
	return nodes;
}

int GetSelNodeCount() { return (int)selectedNodes().size(); }

INode* GetSelNode(int i) { return i >= 0 && i < GetSelNodeCount() ? selectedNodes()[i] : nullptr; }

void Hold::Accept(const MCHAR* name)
{
	// The count stops at zero, and the name is recorded even when no step was open.
	if(open > 0)
		--open;
	accepted.push_back(name ? name : "");
}

} // namespace MaxSDK
