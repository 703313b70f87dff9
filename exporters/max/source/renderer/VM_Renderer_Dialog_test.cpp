// The renderer's page of the render setup window in the stand-in host: its tabs and tab
// filter, the eight rollups, what each parameter change enables, shows and labels, the custom
// controls' round trips through the block, the OpenCL device list against the SDK settings,
// the camera-response list, the override material with its drag and drop and object list, and
// the remembered rollup states.

#include "exporters/max/source/renderer/VM_Renderer_Dialog.h"

#include "exporters/max/source/plugin/VM_Plugin_Instance.h"
#include "exporters/max/source/renderer/VM_Renderer.h"
#include "exporters/max/source/renderer/VM_Renderer_Params.h"
#include "exporters/max/source/testsupport/PluginTestSetup.h"

#include "exporters/max/fakehost/Core.h"
#include "exporters/max/fakehost/Node.h"
#include "exporters/max/fakehost/Renderers.h"

#include "sdk_client/DeviceSettings.h"
#include "sdk_client/testsupport/RunCommand.h"
#include "sdk_client/VeltraContext.h"

#include "core/FileUtils.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

using namespace VeltraMax;
using namespace MaxSDK;

namespace
{

// A material with no behaviour of its own. MaybeAutoDelete is emptied because the instances are
// fixture members or locals: when the last reference goes, the host must not delete an object it
// did not allocate.
class TestMtl : public Mtl
{
public:
	RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override { return REF_SUCCEED; }
	void MaybeAutoDelete() override {}
};

// The texture map that the override button has to refuse. As with the material, MaybeAutoDelete
// does nothing because the fixture owns the instance.
class TestMap : public Texmap
{
public:
	RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override { return REF_SUCCEED; }
	void MaybeAutoDelete() override {}
};

// A registered tab of the render setup window, of a class.
class TestTab : public ITabDialogPluginTab
{
public:
	// Takes both identifiers so that a test can vary one and keep the other, which is how the tab
	// filter's near misses are built.
	TestTab(SClass_ID s, const Class_ID& c) : sclass(s), cls(c) {}
	Class_ID GetClassID() override { return cls; }
	SClass_ID GetSuperClassID() override { return sclass; }
	SClass_ID sclass;
	Class_ID cls;
};

// Member order matters. pb is read from renderer, so it must be declared after it. Destruction
// runs backwards, so the window goes first, then the renderer, and the material and map that its
// block may refer to go last.
class RendererDialogTest : public testing::Test
{
protected:
	void SetUp() override
	{
		// The host's state, its renderer slots and the render setup are shared by the tests of
		// this process, so each test starts by clearing what an earlier one left.
		state().reset();
		resetRenderers();
		resetRenderSetup();
		state().programPath = std::string(VELTRA_BIN_DIR) + "/maxsim";
		::setenv("XDG_CONFIG_HOME", tmp.file("config").c_str(), 1);
		// settingsFile() and the device tests dereference this context. A fatal failure here makes
		// the test framework skip the test body, while TearDown still runs.
		ASSERT_FALSE(VM_Plugin_Instance::instance()->getContext().isNull());
		// The remembered rollup states outlive a dialog by design. Without this reset, panels
		// closed by one test would open closed in the next.
		rendererTab(0) = VM_Renderer_Tab();
		rendererTab(1) = VM_Renderer_Tab();
		// Removing a file that is not there is no error. Without the file no device selection is
		// stored, so a list starts unticked; the folder is created so that a test can write its
		// own settings first.
		std::filesystem::remove(settingsFile());
		std::filesystem::create_directories(std::filesystem::path(settingsFile()).parent_path());
	}
	void TearDown() override { closeDialog(); }

	void openDialog()
	{
		// The old window has to go before the new one is made. In the next line openRenderSetup
		// runs before reset destroys the old window, and the renderer makes no second dialog while
		// it has one.
		closeDialog();
		window.reset(openRenderSetup(&renderer));
		dialog = renderer.dialog;
		ASSERT_NE(dialog, nullptr);
		ASSERT_TRUE(dialog->isReady());
	}
	// May be called with nothing open. Destroying the window ends the dialog too, so the plain
	// pointer is cleared with it; tests also call this to have the rollup states saved and the
	// custom controls released.
	void closeDialog()
	{
		window.reset();
		dialog = nullptr;
	}
	// Needs an open dialog. The result is null for a rollup that was not made, such as the
	// active-shade one in the ordinary case.
	IParamMap2* map(int i) const { return dialog->getMap(i); }
	// A control is named by rollup and id together, because ids repeat: 706 and 707 are used in
	// both the advanced and the export rollup.
	UIControl& item(int m, int id) { return GetDlgItem(map(m), id); }
	IRollupWindow* rollups(int tab) { return window->params.GetTabIRollup(tab == 0 ? VM_SETTINGS_PAGE_ID : VM_ADVANCED_PAGE_ID); }
	// The path comes from the plug-in's own context, so the tests read and write the same file as
	// the dialog.
	static std::string settingsFile()
	{
		return FileUtils::join(VM_Plugin_Instance::instance()->getContext()->appDataPath.str(), "settings.xml");
	}
	static std::vector<std::string> log() { return hostLogLines(); }

	TestUtils::TempDir tmp{ "veltramax_renderer_dialog" };
	TestMtl material;
	TestMap texture;
	VM_Renderer renderer;
	// Borrowed from the renderer. Tests change parameters through it, with or without an open
	// dialog.
	IParamBlock2* pb = renderer.getParamBlock();
	std::unique_ptr<RenderSetupWindow> window;
	VM_Renderer_Dialog* dialog = nullptr;
};

// Gives one text per panel in window order, such as "Main open", so that a single comparison
// checks the order, the titles and the open states.
std::vector<std::string> titles(IRollupWindow* w)
{
	std::vector<std::string> out;
	for(const RollupPanel& p : w->panels)
		out.push_back(p.title + (p.open ? " open" : " closed"));
	return out;
}

// Builds a record from the four fields that the row texts and the tick comparison are tested with;
// other fields keep their defaults.
Veltra::OpenCLDeviceInfo device(const char* name, const char* vendor, uint64_t id, bool cpu)
{
	Veltra::OpenCLDeviceInfo d;
	d.deviceName = Veltra::String(name);
	d.vendorName = Veltra::String(vendor);
	d.id = id;
	d.isCPU = cpu;
	return d;
}

} // namespace

// Two pages of 222 units with order 20; the host's advanced-lighting tabs and the tab class
// are removed, other tabs kept.
TEST_F(RendererDialogTest, TabsAndTabFilter)
{
	// The first part calls AddTabToDialog on a bare tabbed dialog, without a render setup window,
	// to look at the pages alone.
	ITabbedDialog tabs(TAB_DIALOG_RENDER_ID);
	renderer.AddTabToDialog(&tabs, nullptr);
	ASSERT_EQ(tabs.pages.size(), 2u);
	EXPECT_EQ(tabs.pages[0]->text, "Settings");
	EXPECT_EQ(tabs.pages[1]->text, "Advanced");
	EXPECT_EQ(tabs.pages[0]->id, VM_SETTINGS_PAGE_ID);
	EXPECT_EQ(tabs.pages[1]->id, VM_ADVANCED_PAGE_ID);
	EXPECT_NE(VM_SETTINGS_PAGE_ID, VM_ADVANCED_PAGE_ID);
	for(ITabPage* page : tabs.pages)
	{
		EXPECT_EQ(page->order, 20);
		EXPECT_EQ(rolloutPageWidth(page), 222);
	}
	// AddTabToDialog also stores its pages in the plug-in-wide tab records, in the order settings,
	// then advanced.
	EXPECT_EQ(rendererTab(0).page, tabs.pages[0]);
	EXPECT_EQ(rendererTab(1).page, tabs.pages[1]);

	// Each refused tab has a near miss that must stay. 0x1171 differs from 0x1170 only in the
	// superclass's last digit, and Class_ID(3, 4) shares superclass 0x20 with the refused class,
	// so that superclass alone must not be enough to refuse a tab. AcceptTab answers 0 to remove
	// and 2 to keep.
	TestTab lighting(0x1170, Class_ID(1, 2)), tab_class(0x20, Class_ID(0x4FA95E9B, 0x09A26E66)), common(0x20, Class_ID(3, 4)),
		other_lighting(0x1171, Class_ID(5, 6));
	EXPECT_EQ(renderer.AcceptTab(&lighting), 0);
	EXPECT_EQ(renderer.AcceptTab(&tab_class), 0);
	EXPECT_EQ(renderer.AcceptTab(&common), 2);
	EXPECT_EQ(renderer.AcceptTab(&other_lighting), 2);

	// The same four tabs are now registered with the host, so the window applies the filter itself
	// and keeps the two accepted ones in their order of registration.
	for(TestTab* t : { &lighting, &tab_class, &common, &other_lighting })
		state().tabs.push_back({ TAB_DIALOG_RENDER_ID, t });
	openDialog();
	EXPECT_EQ(window->keptTabs, (std::vector<ITabDialogPluginTab*>{ &common, &other_lighting }));
	// While a dialog is open, a second request returns null and leaves the renderer's pointer on
	// the first dialog.
	EXPECT_EQ(renderer.CreateParamDialog(&window->params, TRUE), nullptr);
	EXPECT_EQ(renderer.dialog, dialog);
}

// The rollups by tab with their templates and first states; the active-shade rollup only for
// the active-shade renderer. The custom controls are released with the dialog.
TEST_F(RendererDialogTest, RollupsOfBothTabs)
{
	openDialog();
	EXPECT_EQ(titles(rollups(0)), (std::vector<std::string>{ "Main open", "Camera open" }));
	EXPECT_EQ(titles(rollups(1)),
		(std::vector<std::string>{ "Tonemapping open", "Filtering closed", "Advanced closed", "Export closed", "Render Channels closed" }));
	// Indexed by map number, which is not the order of the rollups in the window. The entry at
	// MAP_ACTIVE_SHADE is skipped by the loop because that map is not made here.
	const int templates[8] = { 171, 168, 172, 170, 167, 169, 166, 4460 };
	for(int i = 0; i < 8; ++i)
		if(i != MAP_ACTIVE_SHADE)
		{
			ASSERT_NE(map(i), nullptr) << i;
			EXPECT_EQ(map(i)->GetDialogID(), templates[i]);
			EXPECT_EQ(map(i)->GetMapID(), i);
		}
	EXPECT_EQ(map(MAP_ACTIVE_SHADE), nullptr);
	// Three spinners (hours, minutes, reciprocal exposure) and three buttons (override, add,
	// include) make six. Each one obtained by the dialog must be given back, which the count of 0
	// after closing proves.
	EXPECT_EQ(outstandingCustomControls(), 6);
	closeDialog();
	EXPECT_EQ(outstandingCustomControls(), 0);
	EXPECT_EQ(renderer.dialog, nullptr);

	// The assignment comes before opening because the set of rollups is chosen when the dialog is
	// made.
	AssignRenderer(RS_IReshade, &renderer);
	openDialog();
	EXPECT_EQ(titles(rollups(1)), (std::vector<std::string>{ "Tonemapping open", "Filtering closed", "Advanced closed", "Export closed",
									  "Active Shade open", "Render Channels closed" }));
	ASSERT_NE(map(MAP_ACTIVE_SHADE), nullptr);
	EXPECT_NE(map(MAP_ACTIVE_SHADE)->control(978), nullptr);
	EXPECT_NE(map(MAP_ACTIVE_SHADE)->control(981), nullptr);
	closeDialog();
	// The slot is emptied before the fixture destroys the renderer whose address it was given.
	AssignRenderer(RS_IReshade, nullptr);
}

// Each parameter of the update table, set directly or by a reaction, leaves the controls as the
// table says.
TEST_F(RendererDialogTest, UpdateTable)
{
	openDialog();
	struct Expect
	{
		// One control's expected state. The defaults leave a property unchecked, so a row states
		// just what its parameter is meant to affect.
		int map;
		int id;
		int enabled = -1; // -1: not checked
		int visible = -1;
		const char* text = nullptr;
	};
	// Expects each listed control to be enabled or disabled and leaves visibility and text
	// unchecked.
	const auto on = [](int m, std::vector<int> ids, bool yes) {
		std::vector<Expect> out;
		for(int id : ids)
			out.push_back({ m, id, yes ? 1 : 0 });
		return out;
	};
	// The counterpart for visibility: -1 in the enabled field keeps that property out of the
	// check.
	const auto shown = [](int m, std::vector<int> ids, bool yes) {
		std::vector<Expect> out;
		for(int id : ids)
			out.push_back({ m, id, -1, yes ? 1 : 0 });
		return out;
	};
	// Appends the lists without merging them. A control named in two lists is checked by both
	// entries, which is how 826 gets its enabled state from one and its text from another.
	const auto join = [](std::initializer_list<std::vector<Expect>> parts) {
		std::vector<Expect> out;
		for(const auto& p : parts)
			out.insert(out.end(), p.begin(), p.end());
		return out;
	};
	// The first label is always expected to be visible. A null second or third text means that the
	// label must be hidden, and its text is then not compared. The trailing blank in the texts is
	// part of the label.
	const auto labels = [](const char* a, const char* b, const char* c) {
		return std::vector<Expect>{ { MAP_TONEMAPPING, 941, -1, 1, a }, { MAP_TONEMAPPING, 942, -1, b ? 1 : 0, b }, { MAP_TONEMAPPING, 943, -1, c ? 1 : 0, c } };
	};
	material.SetName("Chrome");
	struct Case
	{
		const char* what;
		std::function<void()> set;
		std::vector<Expect> expect;
	};
	// The entries run in this order on one open dialog, and each starts from the state the
	// previous one left. "OpenCL off" expects "Shadows" because the entry before it chose shadows
	// and then switched OpenCL on, which showed "Path tracing" only meanwhile. Likewise "duration
	// on" enables 756 although "motion blur off" has just disabled it. Moving or inserting an
	// entry can change what later ones should expect.
	const std::vector<Case> cases = {
		{ "shadows mode", [&] { pb->SetValue(sampling_method, 0, 4); }, on(MAP_MAIN, { 962, 971 }, false) },
		{ "bidirectional", [&] { pb->SetValue(sampling_method, 0, 2); }, on(MAP_MAIN, { 962, 971 }, true) },
		{ "samples limit on", [&] { pb->SetValue(use_halt_samples, 0, 1); }, on(MAP_MAIN, { 687 }, true) },
		{ "samples limit off", [&] { pb->SetValue(use_halt_samples, 0, 0); }, on(MAP_MAIN, { 687 }, false) },
		{ "time limit off", [&] { pb->SetValue(use_halt_time, 0, 0); }, on(MAP_MAIN, { 691, 692, 689, 690, 693, 694 }, false) },
		{ "time limit on", [&] { pb->SetValue(use_halt_time, 0, 1); }, on(MAP_MAIN, { 691, 692, 689, 690, 693, 694 }, true) },
		// The reaction sets path tracing, which enables the alpha switch again.
		{ "OpenCL on, from shadows", [&] { pb->SetValue(sampling_method, 0, 4); pb->SetValue(hybrid_gpu, 0, 1); },
			join({ on(MAP_MAIN, { 826 }, false), on(MAP_MAIN, { 962, 971 }, true), { { MAP_MAIN, 826, 0, -1, "Path tracing" } } }) },
		{ "OpenCL off", [&] { pb->SetValue(hybrid_gpu, 0, 0); },
			join({ on(MAP_MAIN, { 962, 971 }, false), { { MAP_MAIN, 826, 1, -1, "Shadows" } } }) },
		{ "radius on", [&] { pb->SetValue(use_radius, 0, 1); }, join({ on(MAP_CAMERA, { 779, 682, 683 }, false), on(MAP_CAMERA, { 780 }, true) }) },
		{ "radius off", [&] { pb->SetValue(use_radius, 0, 0); }, join({ on(MAP_CAMERA, { 779, 682, 683 }, true), on(MAP_CAMERA, { 780 }, false) }) },
		{ "blades", [&] { pb->SetValue(aperture_shape, 0, 1); },
			join({ on(MAP_CAMERA, { 541, 542, 543, 544, 530, 531, 532, 533, 534, 535, 538, 539 }, true), on(MAP_CAMERA, { 545, 840 }, false) }) },
		{ "image", [&] { pb->SetValue(aperture_shape, 0, 2); },
			join({ on(MAP_CAMERA, { 541, 542, 543, 544, 530, 532, 534, 538 }, false), on(MAP_CAMERA, { 545, 840 }, true) }) },
		{ "circular", [&] { pb->SetValue(aperture_shape, 0, 0); }, on(MAP_CAMERA, { 541, 544, 530, 538, 545, 840 }, false) },
		{ "diffraction on", [&] { pb->SetValue(aperture_diffraction, 0, 1); }, on(MAP_CAMERA, { 596, 597 }, true) },
		{ "diffraction off", [&] { pb->SetValue(aperture_diffraction, 0, 0); }, on(MAP_CAMERA, { 596, 597 }, false) },
		{ "motion blur on", [&] { pb->SetValue(use_motion_blur, 0, 1); }, on(MAP_CAMERA, { 755, 756, 757 }, true) },
		{ "motion blur off", [&] { pb->SetValue(use_motion_blur, 0, 0); }, on(MAP_CAMERA, { 755, 756, 757 }, false) },
		{ "duration on", [&] { pb->SetValue(use_motion_blur_duration, 0, 1); },
			join({ on(MAP_CAMERA, { 702, 703, 645, 648, 646, 647 }, false), on(MAP_CAMERA, { 756 }, true) }) },
		{ "duration off", [&] { pb->SetValue(use_motion_blur_duration, 0, 0); },
			join({ on(MAP_CAMERA, { 702, 703, 645, 648, 646, 647 }, true), on(MAP_CAMERA, { 756 }, false) }) },
		{ "linear", [&] { pb->SetValue(tonemapping, 0, 0); },
			join({ labels("Scale ", nullptr, nullptr), shown(MAP_TONEMAPPING, { 950, 948, 949, 946, 947, 931, 932, 937, 938, 934, 935 }, false),
				shown(MAP_TONEMAPPING, { 951, 952 }, true) }) },
		{ "Reinhard", [&] { pb->SetValue(tonemapping, 0, 1); },
			join({ labels("Pre scale ", "Post scale ", "Burn "), shown(MAP_TONEMAPPING, { 950, 951, 952, 937, 938, 934, 935 }, false),
				shown(MAP_TONEMAPPING, { 948, 949, 946, 947, 931, 932 }, true) }) },
		{ "camera", [&] { pb->SetValue(tonemapping, 0, 2); },
			join({ labels("Film ISO ", "EV adjust ", "Response "), shown(MAP_TONEMAPPING, { 951, 952, 948, 949, 946, 947, 931, 932 }, false),
				shown(MAP_TONEMAPPING, { 950, 937, 938, 934, 935 }, true) }) },
		{ "cubic splat", [&] { pb->SetValue(splat_filter, 0, 2); }, on(MAP_FILTERING, { 880, 873, 877, 876, 878, 879, 881, 872, 874 }, true) },
		{ "radial splat", [&] { pb->SetValue(splat_filter, 0, 1); }, on(MAP_FILTERING, { 880, 873, 877, 876, 879, 872 }, false) },
		{ "cubic downsize", [&] { pb->SetValue(downsize_filter, 0, 0); },
			join({ on(MAP_FILTERING, { 619, 612, 618, 620, 611, 613 }, true), on(MAP_FILTERING, { 616, 615, 617 }, false) }) },
		{ "sharp downsize", [&] { pb->SetValue(downsize_filter, 0, 1); }, on(MAP_FILTERING, { 619, 612, 618, 611, 616, 615 }, false) },
		{ "override on", [&] { pb->SetValue(use_override_material, 0, 1); },
			join({ on(MAP_ADVANCED, { 706, 707, 769, 738, 739 }, true), { { MAP_ADVANCED, 739, 1, -1, "Exclude" } } }) },
		{ "override off, include mode", [&] { renderer.getExclusionList().SetFlag(ExclList::NT_INCLUDE); pb->SetValue(use_override_material, 0, 0); },
			join({ on(MAP_ADVANCED, { 706, 707, 769, 738, 739 }, false), { { MAP_ADVANCED, 739, 0, -1, "Include" } } }) },
		{ "override material", [&] { pb->SetValue(override_material, 0, static_cast<ReferenceTarget*>(&material)); },
			{ { MAP_ADVANCED, 769, -1, -1, "Chrome" } } },
		{ "no override material", [&] { pb->SetValue(override_material, 0, static_cast<ReferenceTarget*>(nullptr)); },
			{ { MAP_ADVANCED, 769, -1, -1, "None" } } },
		{ "export on", [&] { pb->SetValue(export_on, 0, 1); }, on(MAP_EXPORT, { 642, 706, 707 }, true) },
		{ "export off", [&] { pb->SetValue(export_on, 0, 0); }, on(MAP_EXPORT, { 642, 706, 707 }, false) },
		{ "export file", [&] { pb->SetValue(export_filename, 0, "/tmp/scenes/a.vls"); }, { { MAP_EXPORT, 642, -1, -1, "/tmp/scenes/a.vls" } } },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		// The setters run here, not when the table is built. The checks follow at once, so the
		// dialog must have refreshed within SetValue.
		c.set();
		for(const Expect& e : c.expect)
		{
			const UIControl& ctl = item(e.map, e.id);
			if(e.enabled >= 0)
			{
				EXPECT_EQ(ctl.enabled, e.enabled == 1) << "control " << e.id;
			}
			if(e.visible >= 0)
			{
				EXPECT_EQ(ctl.visible, e.visible == 1) << "control " << e.id;
			}
			if(e.text)
			{
				EXPECT_EQ(ctl.text, e.text) << "control " << e.id;
			}
		}
	}
	pb->SetValue(override_material, 0, static_cast<ReferenceTarget*>(nullptr));
}

// Construction's updates show the block as it is when the dialog opens.
TEST_F(RendererDialogTest, OpeningShowsTheBlocksState)
{
	// All three values are set while no dialog exists, so no change call can deliver them; the
	// constructor has to read them from the block.
	pb->SetValue(tonemapping, 0, 2);
	pb->SetValue(use_halt_time, 0, 0);
	pb->SetValue(export_filename, 0, "/tmp/b.vls");
	openDialog();
	EXPECT_EQ(item(MAP_TONEMAPPING, 943).text, "Response ");
	EXPECT_TRUE(item(MAP_TONEMAPPING, 950).visible);
	EXPECT_FALSE(item(MAP_MAIN, 690).enabled);
	EXPECT_EQ(item(MAP_EXPORT, 642).text, "/tmp/b.vls");
	EXPECT_EQ(item(MAP_ADVANCED, 769).text, "None");
	// The name is shown although its box is disabled: export_on was left at its default, and the
	// text does not depend on the switch.
	EXPECT_FALSE(item(MAP_EXPORT, 642).enabled);
	EXPECT_EQ(item(MAP_MAIN, 826).text, "Bidirectional path tracing");
}

// Hours and minutes and the reciprocal exposure show the block's values and write them back,
// edit boxes only on leaving them.
TEST_F(RendererDialogTest, HoursMinutesAndReciprocalExposure)
{
	struct Time
	{
		int seconds, hours, minutes;
	};
	// The values cover whole hours, zero and a remainder. 7380 is 2 * 3600 + 3 * 60, so 2 and 3
	// are shown; 3599 shows 0 hours and 59 minutes, dropping 59 seconds; 432000 is 120 hours, the
	// upper limit of the hours spinner.
	for(const Time& t : { Time{ 7380, 2, 3 }, Time{ 0, 0, 0 }, Time{ 3599, 0, 59 }, Time{ 36000, 10, 0 }, Time{ 432000, 120, 0 } })
	{
		SCOPED_TRACE(t.seconds);
		pb->SetValue(halt_time, 0, t.seconds);
		openDialog();
		EXPECT_EQ(item(MAP_MAIN, 690).value, (float)t.hours);
		EXPECT_EQ(item(MAP_MAIN, 694).value, (float)t.minutes);
		EXPECT_EQ(item(MAP_MAIN, 689).text, item(MAP_MAIN, 690).text);
		// A spinner turned applies at once; typing applies on leaving the box (code 5) only.
		turnSpinner(map(MAP_MAIN), 690, 1);
		// Either control rewrites the whole time from both. After 3599 the result is 3600 + 59 *
		// 60 = 7140, so the seconds that the minutes could not show are gone from the block.
		EXPECT_EQ(pb->GetInt(halt_time), 3600 + t.minutes * 60);
		typeInEdit(map(MAP_MAIN), 693, 30, 4);
		EXPECT_EQ(pb->GetInt(halt_time), 3600 + t.minutes * 60);
		typeInEdit(map(MAP_MAIN), 693, 30, 5);
		EXPECT_EQ(pb->GetInt(halt_time), 3600 + 30 * 60);
		// Zeroing the hours alone leaves 30 * 60 = 1800 seconds; the minutes box then brings the
		// time to 0.
		typeInEdit(map(MAP_MAIN), 689, 0, 5);
		typeInEdit(map(MAP_MAIN), 693, 0, 5);
		EXPECT_EQ(pb->GetInt(halt_time), 0);
	}
	// Both spinners hold their values to their ranges: 500 becomes 120 hours and 90 becomes 60
	// minutes. Sixty minutes are not carried into an hour, and the block receives 432000 + 3600 =
	// 435600 seconds.
	turnSpinner(map(MAP_MAIN), 690, 500);
	turnSpinner(map(MAP_MAIN), 694, 90);
	EXPECT_EQ(pb->GetInt(halt_time), 120 * 3600 + 60 * 60);

	struct Exposure
	{
		float seconds, reciprocal;
	};
	for(const Exposure& e : { Exposure{ 0.02f, 50.f }, Exposure{ 0.5f, 2.f }, Exposure{ 4.f, 0.25f }, Exposure{ 0.001f, 1000.f } })
	{
		SCOPED_TRACE(e.seconds);
		pb->SetValue(exposure_time, 0, e.seconds);
		openDialog();
		// The tolerance is relative, 0.05 at 50 and 1 at 1000, because the reciprocal of a rounded
		// float is not exact.
		EXPECT_NEAR(item(MAP_CAMERA, 703).value, e.reciprocal, 1e-3f * e.reciprocal);
		// Typing 200 means 1/200 s. With code 4 the block keeps the old time; with code 5 it takes
		// 0.005. The spinner turned to 125 needs no such step and stores 0.008 at once.
		typeInEdit(map(MAP_CAMERA), 702, 200, 4);
		EXPECT_FLOAT_EQ(pb->GetFloat(exposure_time), e.seconds);
		typeInEdit(map(MAP_CAMERA), 702, 200, 5);
		EXPECT_FLOAT_EQ(pb->GetFloat(exposure_time), 0.005f);
		turnSpinner(map(MAP_CAMERA), 703, 125);
		EXPECT_FLOAT_EQ(pb->GetFloat(exposure_time), 0.008f);
	}
	// A change of the block (or of the duration that sets it) shows in the spinner.
	pb->SetValue(exposure_time, 0, 0.25f);
	EXPECT_FLOAT_EQ(item(MAP_CAMERA, 703).value, 4.f);
	pb->SetValue(use_motion_blur_duration, 0, 1);
	pb->SetValue(motion_blur_duration, 0, 3.f);
	// The exposure time now follows from the duration. The expected value is read back from the
	// block, so the test checks that the spinner agrees with it and fixes no figure for the
	// conversion.
	EXPECT_NEAR(item(MAP_CAMERA, 703).value, 1.f / pb->GetFloat(exposure_time), 1e-3f);
	// With the duration in charge, the spinner only displays the exposure.
	EXPECT_FALSE(item(MAP_CAMERA, 703).enabled);
}

TEST(DeviceRows, NamesVendorsAndTicks)
{
	struct Row
	{
		Veltra::OpenCLDeviceInfo device;
		const char* name;
		const char* vendor;
	};
	// Leading blanks and tabs are dropped but trailing ones stay, as in "Apple M1 ", and a name of
	// blanks alone leaves just the prefix. Vendors are matched by their beginning in any letter
	// case, so "nVidia corp" becomes "NVIDIA", while an unknown vendor passes through unchanged.
	const Row rows[] = {
		{ device("  GeForce RTX 3080", "NVIDIA Corporation", 0, false), "[GPU] GeForce RTX 3080", "NVIDIA" },
		{ device("Tesla", "nvidia", 1, false), "[GPU] Tesla", "NVIDIA" },
		{ device("Quadro", "nVidia corp", 2, false), "[GPU] Quadro", "NVIDIA" },
		{ device(" \tgfx90a", "Advanced Micro Devices, Inc.", 3, false), "[GPU] gfx90a", "AMD" },
		{ device("Intel(R) Core(TM) i7", "Intel(R) Corporation", 4, true), "[CPU] Intel(R) Core(TM) i7", "Intel" },
		{ device("UHD 630", "INTEL", 5, false), "[GPU] UHD 630", "Intel" },
		{ device("pthread-haswell", "The pocl project", 6, true), "[CPU] pthread-haswell", "The pocl project" },
		{ device("Apple M1 ", "Apple", 7, false), "[GPU] Apple M1 ", "Apple" },
		{ device("   ", "", 8, true), "[CPU] ", "" },
	};
	for(const Row& r : rows)
	{
		EXPECT_EQ(deviceRowName(r.device), r.name);
		EXPECT_EQ(deviceRowVendor(r.device), r.vendor);
	}
	// Ticks compare the stored texts and the id, before the display changes.
	const Veltra::OpenCLDeviceInfo gpu = rows[0].device;
	// The match may stand anywhere in the selection; here it is the second record.
	EXPECT_TRUE(deviceIsSelected(gpu, { rows[1].device, gpu }));
	// The texts agree but the id is 9 instead of 0, so two equal cards in one machine stay
	// distinct.
	EXPECT_FALSE(deviceIsSelected(gpu, { device("  GeForce RTX 3080", "NVIDIA Corporation", 9, false) }));
	// The trimmed name and, in the next check, the shortened vendor are display forms. Records
	// must hold the stored texts, otherwise no row would be ticked.
	EXPECT_FALSE(deviceIsSelected(gpu, { device("GeForce RTX 3080", "NVIDIA Corporation", 0, false) }));
	EXPECT_FALSE(deviceIsSelected(gpu, { device("  GeForce RTX 3080", "NVIDIA", 0, false) }));
	// The CPU flag takes no part in the comparison.
	EXPECT_TRUE(deviceIsSelected(gpu, { device("  GeForce RTX 3080", "NVIDIA Corporation", 0, true) }));
	EXPECT_FALSE(deviceIsSelected(gpu, {}));
}

// The SDK's devices (PoCL's among them) are listed; ticking a row writes the selection to the
// user's settings file, other settings kept, and a new dialog ticks the same rows; a record
// differing only in its id ticks nothing.
TEST_F(RendererDialogTest, DeviceListAndSettings)
{
	// An unrelated setting is planted first, to show that saving a selection changes the file and
	// does not replace it.
	FileUtils::writeEntireFile(settingsFile(), std::string("<settings><discovery_port>9123</discovery_port></settings>"));
	openDialog();
	const std::vector<Veltra::OpenCLDeviceInfo> devices = VM_Plugin_Instance::instance()->getOpenCLDevices();
	ASSERT_FALSE(devices.empty());
	// Needs an OpenCL installation with PoCL on the machine that runs the test. The vendor is
	// lower-cased first because its spelling may vary.
	EXPECT_TRUE(std::any_of(devices.begin(), devices.end(), [](const Veltra::OpenCLDeviceInfo& d) {
		std::string v = d.vendorName.str();
		std::transform(v.begin(), v.end(), v.begin(), ::tolower);
		return v.find("pocl") != std::string::npos;
	}));
	ListView& list = GetListView(map(MAP_MAIN), 1022);
	EXPECT_TRUE(list.checkBoxes);
	EXPECT_EQ(list.columns, (std::vector<std::pair<std::string, int>>{ { "Name", 240 }, { "Vendor", 50 } }));
	// Row i stands for device i, with nothing sorted or filtered out. The comparisons below rely
	// on this, and so does the later check that ticking row 0 stores device 0.
	ASSERT_EQ(list.GetItemCount(), (int)devices.size());
	for(size_t i = 0; i < devices.size(); ++i)
	{
		EXPECT_EQ(list.rows[i].texts[0], deviceRowName(devices[i]));
		EXPECT_EQ(list.rows[i].texts[1], deviceRowVendor(devices[i]));
		EXPECT_FALSE(list.GetCheckState((int)i));
	}
	const std::string before = FileUtils::readEntireFile(settingsFile());

	// Setting the tick makes the list notify the dialog, which saves immediately; there is no
	// apply step to wait for.
	list.SetCheckState(0, true);
	const std::string after = FileUtils::readEntireFile(settingsFile());
	EXPECT_NE(after, before);
	EXPECT_NE(after.find("<discovery_port>9123</discovery_port>"), std::string::npos) << after;
	// A separate reader of the settings, so the stored selection is checked without going through
	// the dialog. It is used again below and sees what the dialog has written since.
	Veltra::DeviceSettings settings(VM_Plugin_Instance::instance()->getContext());
	std::vector<Veltra::OpenCLDeviceInfo> selected = settings.getSelectedDevices();
	ASSERT_EQ(selected.size(), 1u);
	// The record keeps the device's own name and vendor, without the "[GPU] " prefix or the
	// shortened vendor.
	EXPECT_EQ(selected[0].deviceName, devices[0].deviceName);
	EXPECT_EQ(selected[0].vendorName, devices[0].vendorName);
	EXPECT_EQ(selected[0].id, devices[0].id);

	openDialog();
	// The list is fetched anew because reopening replaced the dialog, and the earlier reference
	// belonged to the closed one.
	EXPECT_TRUE(GetListView(map(MAP_MAIN), 1022).GetCheckState(0));
	// Opening wrote nothing; unticking writes an empty selection.
	EXPECT_EQ(FileUtils::readEntireFile(settingsFile()), after);
	GetListView(map(MAP_MAIN), 1022).SetCheckState(0, false);
	EXPECT_TRUE(settings.getSelectedDevices().empty());

	Veltra::OpenCLDeviceInfo other_id = devices[0];
	other_id.id += 1;
	// Written while the old dialog is still open; the next one reads the selection when it fills
	// its list.
	settings.setSelectedDevices({ other_id });
	openDialog();
	EXPECT_FALSE(GetListView(map(MAP_MAIN), 1022).GetCheckState(0));
	EXPECT_TRUE(log().empty()) << ::testing::PrintToString(log());
}

// An unreadable settings file: one error entry each time the list is filled or saved, the rows
// listed unticked, the file left as it was; the host carries on.
TEST_F(RendererDialogTest, UnreadableSettingsAreReported)
{
	// Neither element is closed, so parsing must fail.
	const std::string broken = "<settings><discovery_port>x";
	FileUtils::writeEntireFile(settingsFile(), broken);
	openDialog();
	std::vector<std::string> entries = log();
	ASSERT_EQ(entries.size(), 1u);
	// Finding the text at position 0 is a test for the beginning. What follows is the parser's own
	// message, which is not compared.
	EXPECT_EQ(entries[0].rfind("error, VeltraMax Error: Error parsing settings: ", 0), 0u) << entries[0];
	ListView& list = GetListView(map(MAP_MAIN), 1022);
	ASSERT_GT(list.GetItemCount(), 0);
	EXPECT_FALSE(list.GetCheckState(0));

	// Saving has to read the existing settings first and fails there, so a second entry appears
	// and the file is not touched. The tick stays in the list even though it was not stored.
	list.SetCheckState(0, true);
	entries = log();
	ASSERT_EQ(entries.size(), 2u);
	EXPECT_EQ(entries[1].rfind("error, VeltraMax Error: Error modifying settings: ", 0), 0u) << entries[1];
	EXPECT_TRUE(list.GetCheckState(0));
	EXPECT_EQ(FileUtils::readEntireFile(settingsFile()), broken);
}

// The combo lists the plug-in's response files and selects the stored one, none for an absent
// name; a choice writes it back, other notifications do not.
TEST_F(RendererDialogTest, CameraResponseCombo)
{
	std::vector<std::string> names;
	for(const MSTR& n : VM_Plugin_Instance::instance()->getCameraResponseFunctions())
		names.push_back(n.ToUTF8());
	// The test stores the second name, so that a selection of 1 cannot be mistaken for a combo
	// that simply starts at its first item.
	ASSERT_GE(names.size(), 2u);
	pb->SetValue(tone_camera_response, 0, names[1].c_str());
	openDialog();
	UIControl& combo = item(MAP_TONEMAPPING, 950);
	EXPECT_EQ(combo.items, names);
	EXPECT_EQ(combo.selection, 1);

	chooseComboItem(map(MAP_TONEMAPPING), 950, 0);
	EXPECT_EQ(std::string(pb->GetStr(tone_camera_response)), names[0]);
	// The combo now shows another name, but code 3 does not report a choice. The block keeps the
	// first name, so the dialog must not copy the text on just any notification.
	combo.text = names[1];
	sendToPanel(map(MAP_TONEMAPPING), WM_COMMAND, MAKEWPARAM(950, 3), 0);
	EXPECT_EQ(std::string(pb->GetStr(tone_camera_response)), names[0]);

	// A stored name without a file gives no selection; the list itself is still complete.
	pb->SetValue(tone_camera_response, 0, "no_such_response");
	openDialog();
	EXPECT_EQ(item(MAP_TONEMAPPING, 950).selection, -1);
	EXPECT_EQ(item(MAP_TONEMAPPING, 950).items, names);
}

// The override button takes a dropped material and offers it for dragging, rejects a map; the
// browser's cancel changes nothing; "+" lists each selected node once; the include/exclude
// button follows the list's mode after its dialog.
TEST_F(RendererDialogTest, OverrideMaterialAndObjectList)
{
	openDialog();
	material.SetName("Clay");
	IParamMap2* advanced = map(MAP_ADVANCED);
	// With no override material there is nothing to drag.
	EXPECT_EQ(dragFromButton(advanced, 769), nullptr);
	// The refusal happens before the block is touched, so the parameter is still null afterwards.
	EXPECT_FALSE(dropOnButton(advanced, 769, &texture));
	EXPECT_EQ(pb->GetMtl(override_material), nullptr);
	EXPECT_TRUE(dropOnButton(advanced, 769, &material));
	EXPECT_EQ(pb->GetMtl(override_material), &material);
	EXPECT_EQ(item(MAP_ADVANCED, 769).text, "Clay");
	EXPECT_EQ(dragFromButton(advanced, 769), &material);
	// Drops elsewhere do nothing.
	VM_Renderer_Material_DADMgr unbound;
	// A manager not yet bound to a block, a button and a dialog must refuse even a material.
	EXPECT_FALSE(unbound.OkToDrop(&material, nullptr, nullptr, POINT(), MATERIAL_CLASS_ID));
	EXPECT_FALSE(dropOnButton(advanced, 738, &material));

	// The second argument scripts a cancel. Its null material must not be taken as a choice of
	// "None", which would clear the override.
	scriptMaterialBrowser(nullptr, true);
	pressButton(advanced, 769);
	EXPECT_EQ(pb->GetMtl(override_material), &material);
	EXPECT_EQ(item(MAP_ADVANCED, 769).text, "Clay");
	TestMtl second;
	second.SetName("Steel");
	scriptMaterialBrowser(&second);
	pressButton(advanced, 769);
	EXPECT_EQ(pb->GetMtl(override_material), &second);
	EXPECT_EQ(item(MAP_ADVANCED, 769).text, "Steel");
	// Both browses, the cancelled one included, asked for materials only.
	EXPECT_EQ(materialBrowses(), (std::vector<DWORD>{ BROWSE_MATSONLY, BROWSE_MATSONLY }));

	INode a, b;
	selectedNodes() = { &a, &b };
	pressButton(advanced, 738);
	// The second press adds the same two nodes again and the count must stay at 2.
	pressButton(advanced, 738);
	ExclList& list = renderer.getExclusionList();
	ASSERT_EQ(list.Count(), 2);
	EXPECT_EQ(list[0], &a);
	EXPECT_EQ(list[1], &b);
	selectedNodes() = { &a };
	// Adding a listed node moves it to the end: {a, b} becomes {b, a}, so its old entry is removed
	// and not merely skipped.
	pressButton(advanced, 738);
	EXPECT_EQ(list[0], &b);
	EXPECT_EQ(list[1], &a);
	selectedNodes().clear();

	EXPECT_EQ(item(MAP_ADVANCED, 739).text, "Exclude");
	// The scripted answer is a node list and the include flag. It replaces the list, leaving one
	// node, and the button's text must follow the flag.
	scriptExclusionDialog({ { &a }, true });
	pressButton(advanced, 739);
	EXPECT_EQ(list.Count(), 1);
	EXPECT_EQ(item(MAP_ADVANCED, 739).text, "Include");
	scriptExclusionDialog({ { &b }, false });
	pressButton(advanced, 739);
	EXPECT_EQ(item(MAP_ADVANCED, 739).text, "Exclude");
	closeDialog();
	// The second material and both nodes are locals, while the renderer lives on in the fixture.
	// The block and the list let go of them before they are destroyed.
	pb->SetValue(override_material, 0, static_cast<ReferenceTarget*>(nullptr));
	list.SetHandles({});
}

// Reopening restores which rollups were open and the scroll position, unless the tab has more
// panels than were saved.
TEST_F(RendererDialogTest, RememberedRollupStates)
{
	openDialog();
	rollups(0)->SetPanelOpen(0, FALSE);
	rollups(1)->SetPanelOpen(0, FALSE);
	rollups(1)->SetPanelOpen(3, TRUE);
	rollups(1)->SetScrollPos(40);
	// Closing is what saves the open bits and the scroll position of each tab; the next dialog
	// reads them.
	closeDialog();
	openDialog();
	EXPECT_EQ(titles(rollups(0)), (std::vector<std::string>{ "Main closed", "Camera open" }));
	EXPECT_EQ(titles(rollups(1)),
		(std::vector<std::string>{ "Tonemapping closed", "Filtering closed", "Advanced closed", "Export open", "Render Channels closed" }));
	EXPECT_EQ(rollups(1)->GetScrollPos(), 40);
	closeDialog();

	// The active-shade rollup adds a panel: the advanced tab opens as at first.
	AssignRenderer(RS_IReshade, &renderer);
	openDialog();
	// The tabs are judged separately. The settings tab still has its two panels and is restored,
	// while the advanced tab now has six against five saved, so it falls back to its first state
	// and scroll position 0.
	EXPECT_EQ(titles(rollups(0)), (std::vector<std::string>{ "Main closed", "Camera open" }));
	EXPECT_EQ(titles(rollups(1)), (std::vector<std::string>{ "Tonemapping open", "Filtering closed", "Advanced closed", "Export closed",
									  "Active Shade open", "Render Channels closed" }));
	EXPECT_EQ(rollups(1)->GetScrollPos(), 0);
	// Closing now saves the six default bits: panels 0 and 4 open, the others closed. The next
	// dialog has only five panels to apply them to.
	closeDialog();
	AssignRenderer(RS_IReshade, nullptr);
	// Fewer panels than saved: each panel takes its bit, the active-shade rollup's going to the
	// render channels now.
	openDialog();
	EXPECT_EQ(titles(rollups(1)),
		(std::vector<std::string>{ "Tonemapping open", "Filtering closed", "Advanced closed", "Export closed", "Render Channels open" }));
	// The saved bits are not cut to the fewer panels: the active-shade dialog is restored again.
	rollups(1)->SetPanelOpen(1, TRUE);
	closeDialog();
	AssignRenderer(RS_IReshade, &renderer);
	openDialog();
	// With five panels shown, closing updated just the first five bits, giving open, open, closed,
	// closed, open, and the sixth stayed closed. Six bits for six panels allow a full restore,
	// with the fifth going back to the active-shade rollup.
	EXPECT_EQ(titles(rollups(1)), (std::vector<std::string>{ "Tonemapping open", "Filtering open", "Advanced closed", "Export closed",
									  "Active Shade open", "Render Channels closed" }));
	closeDialog();
	AssignRenderer(RS_IReshade, nullptr);
}

// The built plug-in's page in the runner's render setup window.
TEST(RendererDialogRunner, RenderSetupOfTheBuiltPlugin)
{
	const std::string bin = VELTRA_BIN_DIR;
	// Runs the host as a separate process that loads the built plug-in file, so this covers the
	// library itself. The quotes allow blanks in the path, and error output is merged into the
	// text so that a failure shows it.
	const CommandResult r = runCommand("'" + bin + "/maxsim' --renderer 3FFB19AE,2D151BD1 --render-setup '" + bin + "/plugins/VeltraMax.so' 2>&1");
	EXPECT_EQ(r.status, 0) << r.text;
	// The literals join into one text, so the tab count, the order of the rollups and their first
	// states must match together. No active-shade rollup is listed.
	EXPECT_NE(r.text.find("Render setup: 2 tabs, parameter dialog made\n"
						  "  Settings: \"Main\" open, \"Camera\" open\n"
						  "  Advanced: \"Tonemapping\" open, \"Filtering\" closed, \"Advanced\" closed, \"Export\" closed, \"Render Channels\" closed\n"),
		std::string::npos)
		<< r.text;
}
