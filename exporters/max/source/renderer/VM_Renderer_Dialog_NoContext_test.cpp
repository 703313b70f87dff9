// The render setup dialog of a plug-in without an SDK context (its folder is missing): the
// device list stays empty and the SDK settings are neither read nor written; the rest works.

#include "exporters/max/source/renderer/VM_Renderer_Dialog.h"

#include "exporters/max/source/plugin/VM_Plugin_Instance.h"
#include "exporters/max/source/renderer/VM_Renderer.h"
#include "exporters/max/source/renderer/VM_Renderer_Params.h"

#include "exporters/max/fakehost/Core.h"

#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace VeltraMax;
using namespace MaxSDK;

TEST(RendererDialogWithoutContext, DeviceListStaysEmptyAndNothingIsWritten)
{
	TestUtils::TempDir tmp("veltramax_dialog_no_context");
	state().reset();
	state().programPath = tmp.file("3dsmax");
	::setenv("XDG_CONFIG_HOME", tmp.file("config").c_str(), 1);
	ASSERT_TRUE(VM_Plugin_Instance::instance()->getContext().isNull());
	{
		VM_Renderer renderer;
		std::unique_ptr<RenderSetupWindow> window(openRenderSetup(&renderer));
		VM_Renderer_Dialog* dialog = renderer.dialog;
		ASSERT_NE(dialog, nullptr);
		ASSERT_TRUE(dialog->isReady());
		ListView& list = GetListView(dialog->getMap(MAP_MAIN), 1022);
		EXPECT_EQ(list.GetItemCount(), 0);
		EXPECT_EQ(list.columns.size(), 2u);
		// A notification for a row that is not there changes nothing.
		NMLISTVIEW change;
		change.hdr.idFrom = 1022;
		change.hdr.code = (UINT)LVN_ITEMCHANGED;
		change.iItem = 0;
		change.uNewState = INDEXTOSTATEIMAGEMASK(2);
		sendToPanel(dialog->getMap(MAP_MAIN), WM_NOTIFY, 1022, (LPARAM)&change);
		turnSpinner(dialog->getMap(MAP_MAIN), 694, 5);
		EXPECT_EQ(renderer.getParamBlock()->GetInt(halt_time), 5 * 60);
	}
	EXPECT_FALSE(std::filesystem::exists(tmp.file("config")));
}
