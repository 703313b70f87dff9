#pragma once

// The plug-in's "Veltra Properties" page in the host's object-properties dialog: the emission
// scale of the selected objects, shown with indeterminate controls where they differ and
// written back to each object's properties attribute on apply.

#include "exporters/max/fakehost/Core.h"
#include "exporters/max/fakehost/PropertiesDialog.h"

namespace VeltraMax
{

inline const MaxSDK::Class_ID VM_PROPERTIES_TAB_CLASS_ID(0x47CE6106, 0x60A63222);

// Control ids of the page (dialog 165).
enum : int
{
	PROPS_PAGE_DIALOG = 165,
	PROPS_ENABLED = 969,
	PROPS_SCALE_EDIT = 636,
	PROPS_SCALE_SPINNER = 637,
	PROPS_UNIT = 638,
	PROPS_SCALE_LABEL = 706,
	PROPS_UNIT_LABEL = 707
};

// Registered by LibInitialize; one static object.
class VM_Properties_Tab : public MaxSDK::ITabDialogPluginTab
{
public:
	void AddTabToDialog(MaxSDK::ITabbedDialog* dialog) override;
	int AcceptDialog(MaxSDK::ITabbedDialog*) override { return 2; }
	MaxSDK::Class_ID GetClassID() const { return VM_PROPERTIES_TAB_CLASS_ID; }
};

extern VM_Properties_Tab propertiesTab;

class VM_Properties_PageProc : public MaxSDK::ITabPageProc
{
public:
	MaxSDK::LRESULT dialogProc(MaxSDK::ITabPage* page, MaxSDK::UINT message, MaxSDK::WPARAM wParam, MaxSDK::LPARAM lParam) override;

	// The selection's values: enabled 0, 1 or 2 (mixed); scale and unit -1 when mixed.
	struct Summary
	{
		bool first = true;
		int enabled = 0;
		float scale = 1.f;
		int unit = 0;
		void merge(int e, float s, int u);
	};
	Summary summary;

private:
	void start(MaxSDK::ITabPage* page);
	void readControls(MaxSDK::ITabPage* page);
	void apply();
	void enableControls(MaxSDK::ITabPage* page, bool on, bool labels);
};

} // namespace VeltraMax
