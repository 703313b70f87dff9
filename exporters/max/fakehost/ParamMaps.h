#pragma once

// Parameter maps without windows: a rollout of a parameter block's controls, by map id, kept as
// a model a test reads. Each control has its dialog id and the states a panel shows (enabled,
// visible, text, value, checked, indeterminate, the selected item of a combo or radio group);
// the map shows the block's values when made and whenever a parameter is invalidated, a switch
// with p_enable_ctrls enabling the controls of its parameters as it shows.

#include "exporters/max/fakehost/ParamBlock.h"
#include "exporters/max/fakehost/Window.h"

#include <map>
#include <string>
#include <vector>

namespace MaxSDK
{

class Interface;

// The rollout category of the host's standard rollouts.
constexpr int ROLLUP_CAT_STANDARD = 4000;

struct UIControl
{
	int id = 0;
	// The parameter's label: its local name in its class's string resources ("" for none).
	std::string label;
	int type = 0; // a ControlType2
	ParamID param = -1;
	bool enabled = true;
	bool visible = true;
	std::string text;
	float value = 0.f; // spinners
	bool checked = false; // check boxes, radio buttons
	bool indeterminate = false;
	int selection = -1; // combos
	std::vector<std::string> items; // combos
};

class IParamMap2
{
public:
	IParamMap2(IParamBlock2* pb, int map_id, int dialog_id, const std::string& title);

	IParamBlock2* GetParamBlock() const { return pblock; }
	int GetMapID() const { return mapID; }
	int GetDialogID() const { return dialogID; }
	const std::string& GetTitle() const { return title; }
	// The rollup category the rollout was made in (where the host orders it).
	int GetCategory() const { return category; }
	void SetCategory(int c) { category = c; }
	// Shows the block's value of the parameter again (of every parameter for -1).
	void Invalidate(ParamID id = -1);
	// Enables or disables the parameter's controls.
	void Enable(ParamID id, BOOL on);
	// Shows or hides the parameter's controls (DialogControls.cpp).
	void Show(ParamID id, BOOL on);
	void SetItems(ParamID id, const std::vector<std::string>& items);
	// The control with that dialog id, or null.
	UIControl* control(int id);
	// A control of the dialog that no parameter drives (labels, edit boxes a procedure fills);
	// the existing one when the id is taken.
	UIControl& addControl(int id, int type);
	const std::map<int, UIControl>& controls() const { return byId; }

private:
	void show(UIControl& c);

	IParamBlock2* pblock;
	int mapID;
	int dialogID;
	std::string title;
	int category = 0;
	std::map<int, UIControl> byId;
};

// The static texts of a dialog resource: its label controls by id, with the texts they show as
// the dialog starts. A host reads them from the plug-in module's resources; the stand-in's modules
// hand theirs over as they load, and every rollout made from that dialog shows them.
void RegisterDialogTexts(int dialog_id, const std::vector<std::pair<int, std::string>>& texts);

// Messages a rollout's procedure receives: its dialog's start, a control's command (a combo
// box's new choice), and the enter key in an edit box.
enum : UINT
{
	WM_INITDIALOG = 0x0110,
	WM_COMMAND = 0x0111,
	WM_CUSTEDIT_ENTER = 0x0401
};

// A rollout's own procedure, for what the map does not do by itself; the host deletes it with
// its rollout (DeleteThis).
class ParamMap2UserDlgProc
{
public:
	virtual ~ParamMap2UserDlgProc() {}
	// TRUE when the message was handled.
	virtual LRESULT DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) = 0;
	virtual void DeleteThis() {}
};

// A rollout of the block's controls of map_id in the command panel; it stays in the panel's
// list until destroyed.
IParamMap2* CreateCPParamMap2(int map_id, IParamBlock2* pb, Interface* ip, HINSTANCE inst, int dialog_id, const MCHAR* title, DWORD flags,
	int category = ROLLUP_CAT_STANDARD);
void DestroyCPParamMap2(IParamMap2* map);
// The command panel's open rollouts, in the order they were made.
const std::vector<IParamMap2*>& commandPanelRollouts();

} // namespace MaxSDK
