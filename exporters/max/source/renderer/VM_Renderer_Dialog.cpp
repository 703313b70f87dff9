/*
 * Builds the renderer's rollups in the render setup window and handles the controls that are not
 * tied to a parameter. The constructor creates the parameter maps, restores the remembered panel
 * states and sets ready once the custom controls exist; until then updates, commands and
 * notifications are ignored. Afterwards command() and notify() carry user input into the block,
 * the exclusion list or the device settings, while updateParameter() carries a parameter's value
 * back to labels, captions and enabled states. The destructor saves the panel states before it
 * destroys the maps.
 */
#include "exporters/max/source/renderer/VM_Renderer_Dialog.h"

#include "exporters/max/source/plugin/ClassRegistry.h"
#include "exporters/max/source/plugin/VM_Plugin_Instance.h"
#include "exporters/max/source/renderer/VM_Renderer.h"
#include "exporters/max/source/renderer/VM_Renderer_Params.h"

#include "exporters/max/fakehost/Renderers.h"

#include "sdk/VeltraException.h"
#include "sdk_client/DeviceSettings.h"

#include <algorithm>
#include <cctype>

namespace VeltraMax
{

namespace
{

// The map number doubles as the index into the dialog's array of maps, so it has to stay within 0
// to 7.
struct Rollup
{
	int map;
	const MCHAR* title;
	int dialog;
	int tab; // 0 "Settings", 1 "Advanced"
	// Only the state at creation; a remembered panel state applied afterwards overrides it.
	bool closed;
};

const Rollup rollups[8] = {
	{ MAP_MAIN, "Main", 171, 0, false },
	{ MAP_CAMERA, "Camera", 168, 0, false },
	{ MAP_TONEMAPPING, "Tonemapping", 172, 1, false },
	{ MAP_FILTERING, "Filtering", 170, 1, true },
	{ MAP_ADVANCED, "Advanced", 167, 1, true },
	{ MAP_EXPORT, "Export", 169, 1, true },
	{ MAP_ACTIVE_SHADE, "Active Shade", 166, 1, false },
	{ MAP_RENDER_CHANNELS, "Render Channels", 4460, 1, true },
};

const Class_ID& pageId(int tab) { return tab == 0 ? VM_SETTINGS_PAGE_ID : VM_ADVANCED_PAGE_ID; }

// Custom controls.
enum : int
{
	IDC_HOURS_EDIT = 689,
	IDC_HOURS_SPIN = 690,
	IDC_MINUTES_EDIT = 693,
	IDC_MINUTES_SPIN = 694,
	IDC_DEVICE_LIST = 1022,
	IDC_RECIPROCAL_EDIT = 702,
	IDC_RECIPROCAL_SPIN = 703,
	IDC_CAMERA_RESPONSE = 950,
	IDC_OVERRIDE_MATERIAL = 769,
	IDC_ADD_SELECTED = 738,
	IDC_INCLUDE_EXCLUDE = 739,
	IDC_EXPORT_FILE = 642
};

// The rollups' combo items, in the order of the parameters' values.
void setComboItems(IParamMap2* maps[8])
{
	// An item's position is the number stored in the block and tested by the conversion: "Shadows"
	// is item 4, the value that turns on the shadow pass. Inserting an item in the middle would
	// change the meaning of stored scenes.
	maps[MAP_MAIN]->SetItems(sampling_method,
		{ "Path tracing", "Path tracing with MLT", "Bidirectional path tracing", "Bidirectional with MLT", "Shadows" });
	// Repeats the conversion's white_points table, which is indexed by the same value, so the two
	// lists must change together.
	maps[MAP_CAMERA]->SetItems(white_balance, { "E", "D50", "D55", "D65", "D75", "A", "B", "C", "9300", "F2", "F7", "F11" });
	maps[MAP_CAMERA]->SetItems(aperture_shape, { "Circular", "Blades", "Image" });
	maps[MAP_TONEMAPPING]->SetItems(tonemapping, { "Linear", "Reinhard", "Camera" });
	maps[MAP_FILTERING]->SetItems(splat_filter, { "Fastbox", "Radial", "Cubic" });
	maps[MAP_FILTERING]->SetItems(downsize_filter, { "Cubic", "Sharp" });
}

std::string lowered(const std::string& s)
{
	std::string out = s;
	// The parameter is unsigned because tolower is undefined for negative values, which a plain
	// char can give for non-ASCII text.
	std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return (char)std::tolower(c); });
	return out;
}

void logError(const std::string& text)
{
	GetCOREInterface()->Log()->LogEntry(SYSLOG_ERROR, false, "VeltraMax Error", "%s", text.c_str());
}

} // namespace

// The records are static, so they outlive each dialog and let the next one in the same host run
// find the panels as they were left. 0 picks the first record, every other number the second.
VM_Renderer_Tab& rendererTab(int i)
{
	static VM_Renderer_Tab tabs[2];
	return tabs[i == 0 ? 0 : 1];
}

std::string deviceRowName(const Veltra::OpenCLDeviceInfo& device)
{
	const std::string name = device.deviceName.str();
	// Leading blanks are cut, so "  Card" on a GPU becomes "[GPU] Card". A name of blanks alone
	// gives npos, for which substr would throw, so just the prefix is returned.
	const size_t first = name.find_first_not_of(" \t");
	return std::string(device.isCPU ? "[CPU] " : "[GPU] ") + (first == std::string::npos ? std::string() : name.substr(first));
}

std::string deviceRowVendor(const Veltra::OpenCLDeviceInfo& device)
{
	const std::string vendor = device.vendorName.str(), low = lowered(vendor);
	// rfind from position 0 can match only at the very start, which makes these prefix tests. A
	// vendor that fits none of them keeps its full reported name.
	if(low.rfind("advanced", 0) == 0)
		return "AMD";
	if(low.rfind("nvidia", 0) == 0)
		return "NVIDIA";
	if(low.rfind("intel", 0) == 0)
		return "Intel";
	return vendor;
}

bool deviceIsSelected(const Veltra::OpenCLDeviceInfo& device, const std::vector<Veltra::OpenCLDeviceInfo>& selected)
{
	// All three fields must agree: two identical cards in one machine share both names, and the id
	// tells them apart.
	return std::any_of(selected.begin(), selected.end(), [&](const Veltra::OpenCLDeviceInfo& s) {
		return s.deviceName == device.deviceName && s.vendorName == device.vendorName && s.id == device.id;
	});
}

// Drag and drop

BOOL VM_Renderer_Material_DADMgr::OkToDrop(ReferenceTarget* dropThis, HWND, HWND hto, POINT, SClass_ID type, BOOL)
{
	// Both the announced type and the object's own superclass must be a material, and null is
	// refused before the object is asked for its class.
	return button && hto == button && type == MATERIAL_CLASS_ID && dropThis && dropThis->SuperClassID() == MATERIAL_CLASS_ID;
}

ReferenceTarget* VM_Renderer_Material_DADMgr::GetInstance(HWND hwnd, POINT, SClass_ID type)
{
	// A drag that starts anywhere but on this button gets nothing. Otherwise the block's own
	// material is handed out, which may be null when no override is set.
	if(!button || hwnd != button || type != MATERIAL_CLASS_ID || !pblock)
		return nullptr;
	return pblock->GetMtl(override_material);
}

void VM_Renderer_Material_DADMgr::Drop(ReferenceTarget* dropThis, HWND hwnd, POINT, SClass_ID type, DADMgr*, BOOL)
{
	// The cast gives null for a null object as well as for one that is not a material, so the test
	// on m covers both.
	Mtl* m = dynamic_cast<Mtl*>(dropThis);
	if(!button || hwnd != button || type != MATERIAL_CLASS_ID || !m || !pblock)
		return;
	pblock->SetValue(override_material, 0, static_cast<ReferenceTarget*>(m));
	// The button shows the name as plain text that does not follow the block, so it is refreshed
	// explicitly.
	if(dialog)
		dialog->updateParameter(override_material);
}

// Dialog

VM_Renderer_Dialog::VM_Renderer_Dialog(VM_Renderer* renderer_, IRendParams* ir_)
:	renderer(renderer_), ir(ir_)
{
	IParamBlock2* block = pb();
	// When this is not the host's interactive renderer, the active-shade slot in maps stays null,
	// and code that walks the maps has to allow for that.
	const bool activeShade = GetRenderer(RS_IReshade) == renderer;
	for(const Rollup& r : rollups)
	{
		if(r.map == MAP_ACTIVE_SHADE && !activeShade)
			continue;
		// Each handler points back to this dialog, so the dialog must not go away before its maps;
		// the destructor destroys them.
		maps[r.map] = CreateRWParamMap2(r.map, block, ir, hInstance, r.dialog, r.title, r.closed ? APPENDROLL_CLOSED : 0,
			new VM_Renderer_Dialog_Proc(this), &pageId(r.tab));
	}
	// The rollups' open states as they were left, unless the tab has more panels now.
	for(int tab = 0; tab < 2; ++tab)
	{
		IRollupWindow* window = ir ? ir->GetTabIRollup(pageId(tab)) : nullptr;
		const VM_Renderer_Tab& saved = rendererTab(tab);
		// The first dialog finds an empty record and so leaves the rollups as the table created
		// them. In a record longer than the window, the surplus bits are ignored.
		if(!window || saved.openPanels.GetSize() < window->GetNumPanels())
			continue;
		for(int i = 0; i < window->GetNumPanels(); ++i)
			window->SetPanelOpen(i, saved.openPanels[i]);
		window->SetScrollPos(saved.scrollPos);
	}
	// The custom controls need every rollup (the active-shade one aside) and the block.
	bool complete = block != nullptr;
	for(int i = 0; i < 8; ++i)
		if(!maps[i] && i != MAP_ACTIVE_SHADE)
			complete = false;
	if(complete)
	{
		setComboItems(maps);
		setupCustomControls();
		// Set only after the controls are filled. Ticking device rows can raise change
		// notifications, and notify() drops them while ready is false; otherwise a half-ticked
		// list could be written back as the user's device selection.
		ready = true;
	}
	if(!ready)
		return;
	// Values already in the block raise no change message, so the controls that depend on them are
	// brought into line once here.
	for(const ParamID id : { sampling_method, use_halt_samples, use_halt_time, hybrid_gpu, aperture_shape, use_motion_blur, aperture_diffraction,
			 use_radius, splat_filter, downsize_filter, tonemapping, use_override_material, override_material, export_on, export_filename })
		updateParameter(id);
}

VM_Renderer_Dialog::~VM_Renderer_Dialog()
{
	// Open states and scroll position can be read only while the rollups exist, so this loop has
	// to come before the maps are destroyed.
	for(int tab = 0; tab < 2; ++tab)
	{
		IRollupWindow* window = ir ? ir->GetTabIRollup(pageId(tab)) : nullptr;
		if(!window)
			continue;
		VM_Renderer_Tab& saved = rendererTab(tab);
		// Grown to the panels, never shrunk: bits past them stay for a later dialog with more.
		if(saved.openPanels.GetSize() < window->GetNumPanels())
			saved.openPanels.SetSize(window->GetNumPanels(), 1);
		for(int i = 0; i < window->GetNumPanels(); ++i)
		{
			if(window->IsPanelOpen(i))
				saved.openPanels.Set(i);
			else
				saved.openPanels.Clear(i);
		}
		saved.scrollPos = window->GetScrollPos();
	}
	for(IParamMap2*& m : maps)
		if(m)
		{
			DestroyRWParamMap2(m);
			m = nullptr;
		}
	// ready tells whether the spinners and buttons were ever obtained; after an incomplete setup
	// there is nothing to release.
	if(ready)
	{
		ReleaseISpinner(hours);
		ReleaseISpinner(minutes);
		ReleaseISpinner(reciprocalExposure);
		ReleaseICustButton(overrideButton);
		ReleaseICustButton(addButton);
		ReleaseICustButton(includeButton);
	}
	// Cleared only while it still names this dialog, so that a newer dialog's entry is not wiped
	// by the old one's destruction.
	if(renderer && renderer->dialog == this)
		renderer->dialog = nullptr;
}

IParamBlock2* VM_Renderer_Dialog::pb() const
{
	return renderer ? renderer->getParamBlock() : nullptr;
}

void VM_Renderer_Dialog::setupCustomControls()
{
	IParamBlock2* block = pb();
	// The halt time is stored in seconds and shown as hours and whole minutes: 5400 gives 1 and
	// 30. Left-over seconds are not shown, so 5430 reads the same.
	const int halt = block->GetInt(halt_time);
	hours = GetISpinner(maps[MAP_MAIN], IDC_HOURS_SPIN);
	hours->LinkToEdit(IDC_HOURS_EDIT, EDITTYPE_INT);
	hours->SetLimits(0, 120, FALSE);
	hours->SetScale(1.f);
	// FALSE suppresses the spinner's change message here and below, so showing a value does not
	// store it again.
	hours->SetValue(halt / 3600, FALSE);
	minutes = GetISpinner(maps[MAP_MAIN], IDC_MINUTES_SPIN);
	minutes->LinkToEdit(IDC_MINUTES_EDIT, EDITTYPE_INT);
	minutes->SetLimits(0, 60, FALSE);
	minutes->SetScale(1.f);
	minutes->SetValue((halt % 3600) / 60, FALSE);

	fillDeviceList();

	reciprocalExposure = GetISpinner(maps[MAP_CAMERA], IDC_RECIPROCAL_SPIN);
	reciprocalExposure->LinkToEdit(IDC_RECIPROCAL_EDIT, EDITTYPE_FLOAT);
	reciprocalExposure->SetLimits(0.00001f, 999999.f, FALSE);
	reciprocalExposure->SetAutoScale(TRUE);
	// The field shows the exposure as its reciprocal: 0.01 seconds appears as 100.
	reciprocalExposure->SetValue(1.f / block->GetFloat(exposure_time), FALSE);

	fillCameraResponses();

	overrideButton = GetICustButton(maps[MAP_ADVANCED], IDC_OVERRIDE_MATERIAL);
	// The manager gets its block, button window and dialog before it is attached, since its
	// methods refuse every drag and drop while button is null.
	dadMgr.pblock = block;
	dadMgr.button = overrideButton->GetHwnd();
	dadMgr.dialog = this;
	overrideButton->SetDADMgr(&dadMgr);
	addButton = GetICustButton(maps[MAP_ADVANCED], IDC_ADD_SELECTED);
	includeButton = GetICustButton(maps[MAP_ADVANCED], IDC_INCLUDE_EXCLUDE);
}

void VM_Renderer_Dialog::fillDeviceList()
{
	ListView& list = GetListView(maps[MAP_MAIN], IDC_DEVICE_LIST);
	list.SetExtendedStyle(true);
	list.InsertColumn(0, "Name", 240);
	list.InsertColumn(1, "Vendor", 50);
	VM_Plugin_Instance* p = VM_Plugin_Instance::instance();
	// Without a context the list keeps its columns but has no rows, and devices stays as it was.
	if(!p || p->getContext().isNull())
		return;
	// Row i of the list is devices[i], and writeDeviceSelection() relies on that when it reads the
	// ticks back, so the rows must not be sorted or filtered on their own.
	devices = p->getOpenCLDevices();
	for(size_t i = 0; i < devices.size(); ++i)
	{
		list.InsertItem((int)i, deviceRowName(devices[i]));
		list.SetItemText((int)i, 1, deviceRowVendor(devices[i]));
	}
	std::vector<Veltra::OpenCLDeviceInfo> selected;
	try
	{
		selected = Veltra::DeviceSettings(p->getContext()).getSelectedDevices();
	}
	catch(Veltra::VeltraException& e)
	{
		// The rows stay unticked; the host carries on.
		logError(e.what());
		return;
	}
	for(size_t i = 0; i < devices.size(); ++i)
		if(deviceIsSelected(devices[i], selected))
			list.SetCheckState((int)i, true);
}

void VM_Renderer_Dialog::writeDeviceSelection()
{
	VM_Plugin_Instance* p = VM_Plugin_Instance::instance();
	if(!p || p->getContext().isNull())
		return;
	const ListView& list = GetListView(maps[MAP_MAIN], IDC_DEVICE_LIST);
	std::vector<Veltra::OpenCLDeviceInfo> selection;
	// The state image number sits in the bits from 12 up, and image 1 is the unticked box. The
	// second bound keeps the loop within the rows the list really has.
	for(size_t i = 0; i < devices.size() && (int)i < list.GetItemCount(); ++i)
		if((list.GetItemState((int)i, LVIS_STATEIMAGEMASK) >> 12) != 1)
			selection.push_back(devices[i]);
	try
	{
		// The complete selection is passed each time, so an unticked device is dropped by being
		// absent from it.
		Veltra::DeviceSettings(p->getContext()).setSelectedDevices(selection);
	}
	catch(Veltra::VeltraException& e)
	{
		logError(e.what());
	}
}

void VM_Renderer_Dialog::fillCameraResponses()
{
	UIControl& combo = GetDlgItem(maps[MAP_TONEMAPPING], IDC_CAMERA_RESPONSE);
	// Emptied first, so that filling the combo again does not double its entries.
	combo.items.clear();
	combo.selection = -1;
	combo.text.clear();
	VM_Plugin_Instance* p = VM_Plugin_Instance::instance();
	if(p)
		for(const MSTR& name : p->getCameraResponseFunctions())
			combo.items.push_back(name.ToUTF8());
	const MCHAR* stored = pb()->GetStr(tone_camera_response);
	const std::string current = stored ? stored : "";
	// A stored name that is not in the list leaves the combo without a selection; the block keeps
	// the name, and nothing is written until the user picks an entry.
	const auto at = std::find(combo.items.begin(), combo.items.end(), current);
	if(at != combo.items.end())
	{
		combo.selection = (int)(at - combo.items.begin());
		combo.text = *at;
	}
}

void VM_Renderer_Dialog::enableLabel(int map, int id, bool on)
{
	if(maps[map])
		GetDlgItem(maps[map], id).enabled = on;
}

void VM_Renderer_Dialog::showParam(int map, ParamID id, bool on)
{
	if(!maps[map])
		return;
	// One parameter can have several controls, such as an edit field and its spinner, so all
	// controls bound to it are shown or hidden together.
	std::vector<int> ids;
	for(const auto& entry : maps[map]->controls())
		if(entry.second.param == id)
			ids.push_back(entry.first);
	for(const int c : ids)
		maps[map]->control(c)->visible = on;
}

void VM_Renderer_Dialog::refreshOverrideButtons()
{
	const bool on = pb()->GetInt(use_override_material) != 0;
	// Control numbers are unique only within one rollup: 706 and 707 are looked up here in the
	// advanced rollup, and in updateParameter() also in the export rollup.
	enableLabel(MAP_ADVANCED, 706, on);
	enableLabel(MAP_ADVANCED, 707, on);
	overrideButton->Enable(on);
	addButton->Enable(on);
	includeButton->Enable(on);
	includeButton->SetText(renderer->getExclusionList().TestFlag(ExclList::NT_INCLUDE) ? "Include" : "Exclude");
}

void VM_Renderer_Dialog::updateParameter(ParamID id)
{
	// ready also vouches for the block and for each map but the active-shade one, which is why the
	// cases below use maps without testing them.
	if(!ready)
		return;
	IParamBlock2* block = pb();
	switch(id)
	{
	case sampling_method:
	{
		// Method 4 is the shadow pass, for which the conversion forces foreground alpha off, so
		// the check box is disabled to match.
		const bool on = block->GetInt(sampling_method) < 4;
		enableLabel(MAP_MAIN, 962, on);
		maps[MAP_MAIN]->Enable(render_foreground_alpha, on);
		break;
	}
	case use_halt_samples:
		enableLabel(MAP_MAIN, 687, block->GetInt(use_halt_samples) != 0);
		break;
	case use_halt_time:
	{
		const bool on = block->GetInt(use_halt_time) != 0;
		enableLabel(MAP_MAIN, 691, on);
		enableLabel(MAP_MAIN, 692, on);
		hours->Enable(on);
		minutes->Enable(on);
		break;
	}
	case hybrid_gpu:
		// Switching the GPU also rewrites the sampling method, so the whole rollup is redrawn; the
		// method list stays locked while the GPU is on.
		maps[MAP_MAIN]->Invalidate();
		maps[MAP_MAIN]->Enable(sampling_method, block->GetInt(hybrid_gpu) == 0);
		break;
	case use_radius:
	{
		// F-stop and radius are alternatives, so exactly one of the labels 779 and 780 is enabled
		// at a time.
		const bool on = block->GetInt(use_radius) != 0;
		enableLabel(MAP_CAMERA, 779, !on);
		maps[MAP_CAMERA]->Enable(f_stop, !on);
		enableLabel(MAP_CAMERA, 780, on);
		break;
	}
	case exposure_time:
		// A new exposure may also have changed the derived duration in the block, so that field is
		// redrawn; the duration case below does the reverse.
		reciprocalExposure->SetValue(1.f / block->GetFloat(exposure_time), FALSE);
		maps[MAP_CAMERA]->Invalidate(motion_blur_duration);
		break;
	case motion_blur_duration:
		reciprocalExposure->SetValue(1.f / block->GetFloat(exposure_time), FALSE);
		maps[MAP_CAMERA]->Invalidate(exposure_time);
		break;
	case aperture_shape:
	{
		// Shape 1 enables the blade fields and shape 2 the image field; shape 0, the circle, needs
		// neither group.
		const int shape = block->GetInt(aperture_shape);
		for(const int label : { 541, 542, 543, 544 })
			enableLabel(MAP_CAMERA, label, shape == 1);
		for(const ParamID p : { num_blades, blade_curvature_radius, blade_offset, start_angle })
			maps[MAP_CAMERA]->Enable(p, shape == 1);
		enableLabel(MAP_CAMERA, 545, shape == 2);
		maps[MAP_CAMERA]->Enable(aperture_shape_image, shape == 2);
		break;
	}
	case aperture_diffraction:
	{
		const bool on = block->GetInt(aperture_diffraction) != 0;
		enableLabel(MAP_CAMERA, 596, on);
		enableLabel(MAP_CAMERA, 597, on);
		break;
	}
	case use_motion_blur:
	{
		const bool on = block->GetInt(use_motion_blur) != 0;
		for(const int label : { 755, 756, 757 })
			enableLabel(MAP_CAMERA, label, on);
		break;
	}
	case use_motion_blur_duration:
	{
		const bool on = block->GetInt(use_motion_blur_duration) != 0;
		// While the duration leads, the exposure is a derived value, so both of its fields are
		// locked.
		reciprocalExposure->Enable(!on);
		maps[MAP_CAMERA]->Enable(exposure_time, !on);
		enableLabel(MAP_CAMERA, 646, !on);
		enableLabel(MAP_CAMERA, 647, !on);
		enableLabel(MAP_CAMERA, 756, on);
		maps[MAP_CAMERA]->Invalidate(exposure_time);
		maps[MAP_CAMERA]->Invalidate(motion_blur_duration);
		break;
	}
	case tonemapping:
	{
		const int method = block->GetInt(tonemapping);
		static const char* const texts[3][3] = { { "Scale ", "", "" }, { "Pre scale ", "Post scale ", "Burn " },
			{ "Film ISO ", "EV adjust ", "Response " } };
		// The clamp keeps a number outside 0 to 2 from reading past the text table.
		const int row = std::clamp(method, 0, 2);
		for(int i = 0; i < 3; ++i)
		{
			UIControl& label = GetDlgItem(maps[MAP_TONEMAPPING], 941 + i);
			label.text = texts[row][i];
			// Linear has a single value and so a single label; the other two methods use all
			// three.
			label.visible = i == 0 || row != 0;
		}
		GetDlgItem(maps[MAP_TONEMAPPING], IDC_CAMERA_RESPONSE).visible = method == 2;
		showParam(MAP_TONEMAPPING, tone_linear_scale, method == 0);
		for(const ParamID p : { tone_reinhard_pre_scale, tone_reinhard_post_scale, tone_reinhard_burn })
			showParam(MAP_TONEMAPPING, p, method == 1);
		for(const ParamID p : { tone_camera_film_iso, tone_camera_ev_adjust })
			showParam(MAP_TONEMAPPING, p, method == 2);
		break;
	}
	case splat_filter:
	{
		const bool cubic = block->GetInt(splat_filter) == 2;
		for(const int label : { 880, 873, 877 })
			enableLabel(MAP_FILTERING, label, cubic);
		for(const ParamID p : { splat_cubic_radius, splat_cubic_ring, splat_cubic_blur })
			maps[MAP_FILTERING]->Enable(p, cubic);
		break;
	}
	case downsize_filter:
	{
		const bool cubic = block->GetInt(downsize_filter) == 0;
		enableLabel(MAP_FILTERING, 619, cubic);
		enableLabel(MAP_FILTERING, 612, cubic);
		maps[MAP_FILTERING]->Enable(downsize_cubic_ring, cubic);
		maps[MAP_FILTERING]->Enable(downsize_cubic_blur, cubic);
		// The radius stays locked for either filter, though the conversion still reads its value
		// from the block for the cubic one.
		enableLabel(MAP_FILTERING, 616, false);
		maps[MAP_FILTERING]->Enable(downsize_cubic_radius, FALSE);
		break;
	}
	case use_override_material:
		refreshOverrideButtons();
		break;
	case override_material:
	{
		Mtl* m = block->GetMtl(override_material);
		overrideButton->SetText(m ? m->GetName().data() : "None");
		break;
	}
	case export_on:
	{
		const bool on = block->GetInt(export_on) != 0;
		enableLabel(MAP_EXPORT, IDC_EXPORT_FILE, on);
		enableLabel(MAP_EXPORT, 706, on);
		enableLabel(MAP_EXPORT, 707, on);
		break;
	}
	case export_filename:
	{
		const MCHAR* name = block->GetStr(export_filename);
		setExportFileName(name ? name : "");
		break;
	}
	default:
		break;
	}
}

void VM_Renderer_Dialog::setExportFileName(const MCHAR* text)
{
	if(maps[MAP_EXPORT])
		GetDlgItem(maps[MAP_EXPORT], IDC_EXPORT_FILE).text = text ? text : "";
}

void VM_Renderer_Dialog::command(int control, int code)
{
	if(!ready)
		return;
	IParamBlock2* block = pb();
	switch(control)
	{
	case IDC_HOURS_EDIT:
	case IDC_MINUTES_EDIT:
		// An edit field reports several codes while the user types, and only a finished entry is
		// stored. Spinner messages enter below this test and are stored each time.
		if(code != EN_CHANGE_DONE)
			break;
		[[fallthrough]];
	case IDC_HOURS_SPIN:
	case IDC_MINUTES_SPIN:
		// Both spinners are read whichever one moved. Minutes go up to 60, so 1 hour 60 minutes
		// stores 7200, which a reopened dialog shows as 2 and 0.
		block->SetValue(halt_time, 0, hours->GetIVal() * 3600 + minutes->GetIVal() * 60);
		break;
	case IDC_RECIPROCAL_EDIT:
		if(code != EN_CHANGE_DONE)
			break;
		[[fallthrough]];
	case IDC_RECIPROCAL_SPIN:
		// The inverse of the value shown: 50 stores 0.02. The spinner's lower limit of 0.00001
		// keeps the divisor above zero.
		block->SetValue(exposure_time, 0, 1.f / reciprocalExposure->GetFVal());
		break;
	case IDC_ADD_SELECTED:
		for(int i = 0; i < GetSelNodeCount(); ++i)
			renderer->addExcludedNode(GetSelNode(i));
		break;
	case IDC_INCLUDE_EXCLUDE:
		renderer->editExclusionList();
		// Editing the list can switch it between include and exclude, and the button's caption
		// shows which.
		refreshOverrideButtons();
		break;
	case IDC_OVERRIDE_MATERIAL:
	{
		BOOL newMat = FALSE, cancel = FALSE;
		MtlBase* chosen = DoMaterialBrowseDlg(overrideButton->GetHwnd(), BROWSE_MATSONLY, newMat, cancel);
		// Cancelling, or closing the browser without a choice, leaves the stored material as it
		// is.
		if(!cancel && chosen)
			block->SetValue(override_material, 0, static_cast<ReferenceTarget*>(chosen));
		updateParameter(override_material);
		break;
	}
	case IDC_CAMERA_RESPONSE:
		if(code == CBN_SELCHANGE)
		{
			// The name is stored rather than its position, so the choice does not depend on the
			// order of the list. Text beyond 259 characters is cut.
			const std::string text = GetDlgItem(maps[MAP_TONEMAPPING], IDC_CAMERA_RESPONSE).text.substr(0, 259);
			block->SetValue(tone_camera_response, 0, text.c_str());
		}
		break;
	default:
		break;
	}
}

void VM_Renderer_Dialog::notify(const NMHDR* header)
{
	if(!ready || !header || header->idFrom != (uintptr_t)IDC_DEVICE_LIST || header->code != (UINT)LVN_ITEMCHANGED)
		return;
	// The cast is valid only now that the source and the code are known; other notifications
	// arrive with other structures behind the same header.
	const NMLISTVIEW* change = reinterpret_cast<const NMLISTVIEW*>(header);
	// An index of -1 stands for all rows at once and is ignored, as is a change that sets no new
	// state bits, such as a row losing its highlight.
	if(change->iItem < 0 || change->iItem >= GetListView(maps[MAP_MAIN], IDC_DEVICE_LIST).GetItemCount() || change->uNewState == 0)
		return;
	writeDeviceSelection();
}

LRESULT VM_Renderer_Dialog_Proc::DlgProc(TimeValue, IParamMap2*, HWND, UINT msg, WPARAM wParam, LPARAM lParam)
{
	if(!dialog)
		return FALSE;
	switch(msg)
	{
	case WM_COMMAND:
	case CC_SPINNER_CHANGE:
		// Both messages carry the control number in the low word and a code in the high word, so
		// they share one handler; command() ignores the code for spinners.
		dialog->command((int)LOWORD(wParam), (int)HIWORD(wParam));
		break;
	case WM_NOTIFY:
		dialog->notify(reinterpret_cast<const NMHDR*>(lParam));
		break;
	default:
		break;
	}
	// FALSE is returned even for handled messages, which leaves the parameter map free to process
	// them too.
	return FALSE;
}

} // namespace VeltraMax
