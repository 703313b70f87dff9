#pragma once

// The plug-in's viewer map, an inspection aid: it takes another map as its input, passes the
// input's colour through in the host, and shows in its rollup the VSL program and the output
// type the input generates. It exports nothing of its own: it does not answer the plug-in's map
// interface, so the export scene treats it as any host map.

#include "exporters/max/fakehost/MaterialEditor.h"
#include "exporters/max/fakehost/ParamMaps.h"
#include "exporters/max/source/maps/VM_Texmap_Base.h"

namespace VeltraMax
{

constexpr int VIEWER_CLASS_INDEX = 14;

enum VM_Viewer_Param : MaxSDK::ParamID
{
	viewer_input = 0
};

// The dialog: the input's map button, its output type's static text and its code's read-only
// edit.
constexpr int VIEWER_DIALOG = 180;
constexpr int IDC_VIEWER_INPUT = 1103;
constexpr int IDC_VIEWER_TYPE = 1109;
constexpr int IDC_VIEWER_CODE = 1100;

// The name of an output-type code (getShaderOutputType), or null for a code without one.
const char* shaderOutputTypeName(int code);

MaxSDK::ParamBlockDesc2* viewerParamBlockDesc();

class VM_Viewer : public VM_Texmap_Base
{
public:
	explicit VM_Viewer(bool loading);

	// The automatic rollup, then a fresh dialog procedure for this viewer on its rollup.
	MaxSDK::ParamDlg* CreateParamDlg(MaxSDK::HWND editor, MaxSDK::IMtlParams* params) override;
	// The cached input's colour, or black with alpha 1 without one.
	MaxSDK::AColor EvalColor(MaxSDK::ShadeContext& sc) override;
	// Caches "input" at time 0; the caller's interval is left alone and the viewer is valid
	// forever.
	void Update(MaxSDK::TimeValue t, MaxSDK::Interval& valid) override;
	MaxSDK::Interval Validity(MaxSDK::TimeValue t) override { return MaxSDK::FOREVER; }
	// Of no interest to the viewer; a change of the block only keeps the cache on the input the
	// block holds, so that it never points at a map the block let go.
	MaxSDK::RefResult NotifyRefChanged(const MaxSDK::Interval& changeInt, MaxSDK::RefTargetHandle target, MaxSDK::PartID& part,
		MaxSDK::RefMessage message, MaxSDK::BOOL propagate) override;

	// Sub-map 0, "Input", always on: "input" at time 0 whatever the slot number.
	int NumSubTexmaps() override { return 1; }
	MaxSDK::Texmap* GetSubTexmap(int i) override;
	void SetSubTexmap(int i, MaxSDK::Texmap* m) override;
	int SubTexmapOn(int i) override { return 1; }
	MaxSDK::MSTR GetSubTexmapSlotName(int i) override { return MaxSDK::MSTR("Input"); }

	// The input as read at the last update (null until then).
	MaxSDK::Texmap* cachedInput = nullptr;
};

// The rollup's procedure: when the rollup opens it shows the input's real-valued program and
// the name of its output type ("none" for an input that is not a plug-in map); the texts are
// not refreshed while the rollup stays open.
class VM_Viewer_DialogProc : public MaxSDK::ParamMap2UserDlgProc
{
public:
	explicit VM_Viewer_DialogProc(VM_Viewer* viewer) : viewer(viewer) {}
	MaxSDK::LRESULT DlgProc(MaxSDK::TimeValue t, MaxSDK::IParamMap2* pmap, MaxSDK::HWND hWnd, MaxSDK::UINT msg, MaxSDK::WPARAM wParam,
		MaxSDK::LPARAM lParam) override;
	void DeleteThis() override { delete this; }

	VM_Viewer* viewer;
	MaxSDK::HWND window = nullptr;
};

} // namespace VeltraMax
