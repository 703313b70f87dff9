#pragma once

// The renderer's page in the host's render setup window: two tabs, "Settings" and "Advanced",
// with eight rollups over the renderer's parameter block, and the controls a parameter map does
// not drive by itself (halt-time hours and minutes, the reciprocal exposure, the OpenCL device
// list, the camera-response list, the tone-mapping labels, the override material with its drag
// and drop and object list, the export file name).

#include "exporters/max/fakehost/RenderSetup.h"

#include "sdk/OpenCLDeviceInfo.h"

#include <string>
#include <vector>

namespace VeltraMax
{

using namespace MaxSDK;

class VM_Renderer;
class VM_Renderer_Dialog;

// The plug-in's identifiers of its two tab pages.
inline const Class_ID VM_SETTINGS_PAGE_ID(0x5A1B0C01, 0x7D3E4F01);
inline const Class_ID VM_ADVANCED_PAGE_ID(0x5A1B0C01, 0x7D3E4F02);

// A tab page of the plug-in and its remembered rollup state (open panels, scroll position);
// plug-in-wide, kept across dialogs. 0: "Settings", 1: "Advanced".
struct VM_Renderer_Tab
{
	ITabPage* page = nullptr;
	BitArray openPanels;
	int scrollPos = 0;
};
VM_Renderer_Tab& rendererTab(int i);

// The OpenCL device list's texts for a device: the name without leading blanks, after "[CPU] "
// or "[GPU] "; the vendor by its lower-cased prefix ("advanced" AMD, "nvidia" NVIDIA, "intel"
// Intel), any other as it is.
std::string deviceRowName(const Veltra::OpenCLDeviceInfo& device);
std::string deviceRowVendor(const Veltra::OpenCLDeviceInfo& device);
// A row is ticked when a selected record names the same device, vendor and id as stored.
bool deviceIsSelected(const Veltra::OpenCLDeviceInfo& device, const std::vector<Veltra::OpenCLDeviceInfo>& selected);

// The override-material button's drag and drop: materials only.
class VM_Renderer_Material_DADMgr : public DADMgr
{
public:
	SClass_ID GetDragType(HWND hwnd, POINT p) override { return MATERIAL_CLASS_ID; }
	BOOL OkToDrop(ReferenceTarget* dropThis, HWND hfrom, HWND hto, POINT p, SClass_ID type, BOOL isNew = FALSE) override;
	ReferenceTarget* GetInstance(HWND hwnd, POINT p, SClass_ID type) override;
	void Drop(ReferenceTarget* dropThis, HWND hwnd, POINT p, SClass_ID type, DADMgr* srcMgr = nullptr, BOOL bSrcClone = FALSE) override;

	IParamBlock2* pblock = nullptr;
	HWND button = nullptr;
	VM_Renderer_Dialog* dialog = nullptr;
};

class VM_Renderer_Dialog : public RendParamDlg
{
public:
	VM_Renderer_Dialog(VM_Renderer* renderer, IRendParams* ir);
	~VM_Renderer_Dialog() override;

	// Refreshes what depends on the parameter (the renderer calls it on every change).
	void updateParameter(ParamID id);
	// The rollups' commands (control id, notification code) and list-view notifications.
	void command(int control, int code);
	void notify(const NMHDR* header);
	// Shows the export file name (the "export_filename" accessor's half).
	void setExportFileName(const MCHAR* text);

	IParamMap2* getMap(int i) const { return i >= 0 && i < 8 ? maps[i] : nullptr; }
	bool isReady() const { return ready; }
	const std::vector<Veltra::OpenCLDeviceInfo>& getDevices() const { return devices; }

private:
	void setupCustomControls();
	void fillDeviceList();
	void writeDeviceSelection();
	void fillCameraResponses();
	void refreshOverrideButtons();
	void enableLabel(int map, int id, bool on);
	void showParam(int map, ParamID id, bool on);
	IParamBlock2* pb() const;

	VM_Renderer* renderer;
	IRendParams* ir;
	IParamMap2* maps[8] = {};
	ISpinnerControl* hours = nullptr;
	ISpinnerControl* minutes = nullptr;
	ISpinnerControl* reciprocalExposure = nullptr;
	ICustButton* overrideButton = nullptr;
	ICustButton* addButton = nullptr;
	ICustButton* includeButton = nullptr;
	bool ready = false;
	VM_Renderer_Material_DADMgr dadMgr;
	std::vector<Veltra::OpenCLDeviceInfo> devices;
};

// The rollups' procedure: commands, spinner changes and notifications go to the dialog.
class VM_Renderer_Dialog_Proc : public ParamMap2UserDlgProc
{
public:
	explicit VM_Renderer_Dialog_Proc(VM_Renderer_Dialog* dialog) : dialog(dialog) {}
	LRESULT DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
	void DeleteThis() override { delete this; }

	VM_Renderer_Dialog* dialog;
};

} // namespace VeltraMax
