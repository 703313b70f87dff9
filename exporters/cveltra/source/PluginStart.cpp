/*
 * Brings the plug-in up in the host, answers the host's messages and takes the plug-in down again.
 * PluginStart binds the SDK library and then walks a constant table; registerRow turns a row into
 * one host registration, either through a registration function of its own or through a filled-in
 * Registration. Messages arrive at PluginMessage, which initialises the resources and inserts the
 * menu entries; those entries name commands by the ids in the table. The resources have to be
 * initialised before the start, because row names come from the string table. PluginEnd releases
 * the shared render state and the SDK context, with the context last.
 */
#include "exporters/cveltra/source/PluginStart.h"

#include "exporters/cveltra/fakehost/Host.h"
#include "exporters/cveltra/source/HeaderCustomGui.h"
#include "exporters/cveltra/source/InHostRenderState.h"
#include "exporters/cveltra/source/MessageData.h"
#include "exporters/cveltra/source/PreferencesPage.h"
#include "exporters/cveltra/source/RendererLauncher.h"
#include "exporters/cveltra/source/TextAndPathUtils.h"
#include "exporters/cveltra/source/VeltraSDK.h"
#include "exporters/cveltra/source/VeltraSceneSaver.h"
#include "exporters/cveltra/source/command/PictureViewerCommands.h"
#include "exporters/cveltra/source/command/SceneCommands.h"
#include "exporters/cveltra/source/command/myabout.h"
#include "exporters/cveltra/source/command/newVeltraMat.h"
#include "exporters/cveltra/source/command/quickrender.h"
#include "exporters/cveltra/source/command/realtimePreviewCommand.h"
#include "exporters/cveltra/source/object/VeltraInstance.h"
#include "exporters/cveltra/source/object/VeltraSectionPlane.h"
#include "exporters/cveltra/source/shader/CustomVeltraMaterial.h"
#include "exporters/cveltra/source/tag/TagRegistration.h"
#include "exporters/cveltra/source/shader/VSLshaders.h"
#include "exporters/cveltra/source/videopost/VeltraRenderSettings.h"

#include "core/FileUtils.h"

#include <algorithm>
#include <string>
#include <vector>

// A const pointer at namespace scope would be private to this file; the extern declaration in
// PluginStart.h gives it external linkage.
const char* const VELTRA_C4D_VERSION_TEXT = "Veltra for Cinema 4D 4.2.22";

namespace
{

// The cast comes before the shift, so the shift is done in 64 bits. bit(29) is 536870912, and the
// instance object's bit(29) + 4 is 536870916.
constexpr int64_t bit(int n) { return (int64_t)1 << n; }

// One host plug-in the plug-in registers. The name is the string table's entry nameId, or the
// literal name when nameId is 0. skippable: with an empty name nothing is registered and the
// row counts as done.
struct RegistrationRow
{
	// Decides the route a row takes through registerRow.
	int32_t kind;
	int32_t id;
	int32_t nameId;
	const char* name;
	const char* description; // description resource, or a command's help text
	const char* icon;
	int64_t info;
	int32_t diskLevel;
	int32_t priority;
	int32_t parent;
	int32_t sortOrder;
	const char* suffix;
	bool skippable;
};

using namespace fakehost;

// In this order. Of the objects behind the rows, the host gets the preferences page's and the
// message object's; the others are the rows only.
const RegistrationRow registration_table[] = {
	{ KIND_PREFERENCES, 1029130, 10027, "", "PrefsVeltraPrefs", "", 0, -1, -1, 0, 10000070, "", false },
	{ KIND_TAG, 1020892, 10002, "", "tMyLightTag", "LightTag.tif", 1, 0, -1, -1, -1, "", true },
	{ KIND_TAG, 1021223, 10006, "", "TMyExitPortal", "ExitPortal.tif", 1, 0, -1, -1, -1, "", true },
	{ KIND_TAG, 1022083, 10009, "", "TCameraTag", "CameraTag.tif", 1, 0, -1, -1, -1, "", true },
	{ KIND_TAG, 1022667, 10016, "", "tSubdivision", "subdivtag.tif", 1, 0, -1, -1, -1, "", true },
	{ KIND_TAG, 1029978, 10028, "", "TVeltraCompositing", "animationtag.tif", 1, 0, -1, -1, -1, "", true },
	{ KIND_COMMAND, 1024339, 10023, "", "Bake UVW Tag of Veltra Material", "bakeuv.tif", 0, -1, -1, -1, -1, "", true },
	{ KIND_COMMAND, 1024338, 10022, "", "Bake Material on Object", "bakeuv.tif", 0, -1, -1, -1, -1, "", true },
	{ KIND_COMMAND, 1020894, 10005, "", "About", "about.tif", 0, -1, -1, -1, -1, "", true },
	{ KIND_COMMAND, 1021852, 10010, "", "Convert Materials", "ConvertMats.tif", 0, -1, -1, -1, -1, "", true },
	{ KIND_COMMAND, 1022469, 10014, "", "Import .vlm", "import.tif", 0, -1, -1, -1, -1, "", true },
	{ KIND_COMMAND, 1023920, 10020, "", "Render with Veltra", "export.tif", 0, -1, -1, -1, -1, "", true },
	{ KIND_COMMAND, 1023984, 10011, "", "Creates Instances", "instance.tif", bit(29), -1, -1, -1, -1, "", true },
	{ KIND_COMMAND, 1024454, 10024, "", "New Veltra Material", "materialhelper.tif", bit(28), -1, -1, -1, -1, "", true },
	{ KIND_COMMAND, 1023696, 0, "Resume Rendering", "Veltra Resume Rendering", "resume.tif", bit(29), -1, -1, -1, -1, "", false },
	{ KIND_COMMAND, 1023695, 0, "Pause Rendering", "Veltra Pause Rendering", "pause.tif", bit(29), -1, -1, -1, -1, "", false },
	{ KIND_COMMAND, 1027825, 0, "Update Image", "Veltra Update Image", "imageupdate.tif", bit(29), -1, -1, -1, -1, "", false },
	{ KIND_COMMAND, 1023599, 0, "Veltra Tonemapping", "Veltra Interactive Tonemapping Dialog", "tonemapping.tif", bit(29), -1, -1, -1, -1, "", false },
	{ KIND_COMMAND, 1033599, 0, "Realtime Preview", "Veltra Realtime Preview Dialog", "realtimepreview.tif", 0, -1, -1, -1, -1, "", false },
	{ KIND_COMMAND, 1050117, 0, "Save Untonemappd Image", "Save Untonemapped Image", "tonemapping.tif", bit(29), -1, -1, -1, -1, "", false },
	{ KIND_COMMAND, 1050118, 0, "Save Render Channels/Layers", "Save Render Channels/Layers", "tonemapping.tif", bit(29), -1, -1, -1, -1, "", false },
	{ KIND_COMMAND, 1050119, 0, "Free Veltra Render Buffer", "Free Veltra Render Buffer", "tonemapping.tif", bit(29), -1, -1, -1, -1, "", false },
	{ KIND_OBJECT, 1022273, 10011, "", "Oveltrainstance", "instance.tif", bit(29) + 4, 0, -1, -1, -1, "", true },
	{ KIND_OBJECT, 1028908, 10026, "", "Oveltrasectionplane", "sectionplane.tif", 0, 0, -1, -1, -1, "", true },
	{ KIND_VIDEO_POST, 1020896, 10000, "", "oveltrarendersettings", "", 8, 0, 100, -1, -1, "", true },
	{ KIND_COMMAND, 1022283, 0, "#$3 --", "", "", 0, -1, -1, -1, -1, "", false },
	{ KIND_CUSTOM_GUI, 1024271, 0, "My String GUI", "", "", bit(29), -1, -1, -1, -1, "", false },
	{ KIND_SHADER, 1023863, 10019, "", "xcveltravslshader", "", 0, 0, -1, -1, -1, "", false },
	{ KIND_MATERIAL, VELTRA_MATERIAL_ID, 10025, "", "Mveltramaterial", "", bit(29) + 1, 1, -1, -1, -1, "", true },
	{ KIND_SHADER, 1024768, 0, "VSL Noise", "xvslnoise", "", 0, 0, -1, -1, -1, "", false },
	{ KIND_SHADER, 1024769, 0, "VSL Blend", "xvslblend", "", 0, 0, -1, -1, -1, "", false },
	{ KIND_SHADER, 1024770, 0, "VSL Gradient", "xvslgradient", "", 0, 0, -1, -1, -1, "", false },
	{ KIND_SHADER, 1029836, 0, "VSL Normal", "xvslnormal", "", 0, 0, -1, -1, -1, "", false },
	{ KIND_MESSAGE, 1027562, 0, "Veltra Message", "", "", 0, -1, -1, -1, -1, "", false },
	{ KIND_SCENE_SAVER, 1029138, 0, "Veltra Scene File (*.vls)", "FVeltraSceneFile", "", bit(27) + bit(28), -1, -1, -1, -1, "vls", false },
};
// A row added or removed has to be matched here and in the tests, which expect 35 registrations
// and check their order.
static_assert(sizeof(registration_table) / sizeof(registration_table[0]) == 35);

// False ends the start, so a row left out on purpose must give true. Rows with a registration
// function of their own return early, and that function receives none of the row's values. As the
// table is private to this file, a name, icon or flag changed in such a row must be changed in
// that function too.
bool registerRow(const RegistrationRow& row)
{
	// The material registers itself, with the values of its row and its allocation function.
	if(row.kind == KIND_MATERIAL)
		return registerVeltraMaterial();
	// The tags and the menu separator register themselves too.
	if(row.kind == KIND_TAG)
		if(TagRegistrationFunction register_tag = tagRegistrationFunction(row.id))
			return register_tag();
	if(row.kind == KIND_COMMAND && row.id == MENU_SEPARATOR_ID)
		return registerMenuSeparator();
	if(row.kind == KIND_COMMAND && row.id == QUICK_RENDER_COMMAND_ID)
		return registerQuickRenderCommand();
	if(row.kind == KIND_COMMAND && row.id == ABOUT_COMMAND_ID)
		return registerAboutCommand();
	if(row.kind == KIND_COMMAND && row.id == NEW_MATERIAL_COMMAND_ID)
		return registerNewMaterialCommand();
	// The header GUI installs its function library first.
	if(row.kind == KIND_CUSTOM_GUI)
		return registerHeaderCustomGui();
	// So do the objects.
	if(row.kind == KIND_OBJECT)
		return row.id == VELTRA_INSTANCE_ID ? registerInstanceObject() : registerSectionPlaneObject();
	// The rows that get this far are registered with the table's own values.
	Registration r;
	r.kind = row.kind;
	r.id = row.id;
	// Row 1029130 has nameId 10027 and takes its name from the string table; row 1023696 has
	// nameId 0 and is called "Resume Rendering" in any case.
	r.name = row.nameId != 0 ? loadString(row.nameId) : std::string(row.name);
	// Returns before the host is asked, so a missing string costs one row and not the whole start.
	// A row that is not skippable goes on with its empty name, as the preferences page does
	// without string 10027.
	if(r.name.empty() && row.skippable)
		return true;
	r.description = row.description;
	r.icon = row.icon;
	r.info = row.info;
	r.diskLevel = row.diskLevel;
	r.priority = row.priority;
	r.parent = row.parent;
	r.sortOrder = row.sortOrder;
	r.suffix = row.suffix;
	// The host needs something to call for these kinds: an existing object for the preferences
	// page and the message handler, an allocation function for shaders and the video post.
	if(row.kind == KIND_PREFERENCES)
		r.preferencePage = &veltraPreferenceDialog();
	else if(row.kind == KIND_MESSAGE)
		r.messageHandler = &veltraMessageData();
	else if(row.kind == KIND_SHADER)
		r.allocShader = shaderPluginAllocator(row.id);
	else if(row.kind == KIND_VIDEO_POST)
		r.allocVideoPost = VeltraRenderSettings::alloc;
	if(row.kind == KIND_SCENE_SAVER)
		return registerSceneSaver(r, VeltraSceneSaver::alloc);
	// The picture viewer's, the document's and the realtime preview's commands: the table's names,
	// with their command objects.
	if(row.kind == KIND_COMMAND)
	{
		// The lookups give null for an id they do not know, so the next one is tried, and the
		// first to know the id supplies the command object.
		CommandData* command = pictureViewerCommand(row.id);
		if(!command)
			command = sceneCommand(row.id);
		if(!command)
			command = realtimePreviewCommand(row.id);
		// A command that none of the three knows is registered below without a command object.
		if(command)
			return registerCommandPlugin(r, command);
	}
	// If the host refuses the first row, the start goes on and ends with 34 registrations; if it
	// refuses the fourth, the start stops with 3.
	const bool accepted = registerPlugin(r);
	// The preferences page counts as registered whatever the host says.
	return accepted || row.kind == KIND_PREFERENCES;
}

// Failures here cost a console line and never the start, which is why nothing is returned.
void addPreviewScenes()
{
	const std::string dir = FileUtils::join(FileUtils::join(pluginDirectory(), "res"), "materialpreview");
	std::vector<std::string> names;
	try
	{
		// Listing throws when the folder cannot be opened; the start then continues without
		// preview scenes.
		names = listDirectory(dir);
	}
	catch(WinUtils::VeltraUtilsExcep& e)
	{
		printConsole("Failed to load preview scenes: " + e.what());
		return;
	}
	// The two directory entries are ruled out before the host is called. A refused scene is
	// reported by its name, and the loop goes on with the next.
	for(const std::string& name : names)
		if(name != "." && name != ".." && !addPreviewScene(FileUtils::join(dir, name), VELTRA_MATERIAL_ID, 0))
			printConsole("Failed loading preview scene: " + name);
}

// Printed last, so a start that was refused shows no banner. The tests compare these lines
// exactly, the empty ones included.
void printBanner()
{
	const std::string decoration = ".__.--._.-._.-.__.--._.-.__.--._.-._.-.__.--._.-.__.--._.-._.-.__.--._.-.__.--._.-._.-.__.--._.-.__.--._.-._.-.__.--._.-.__.--.";
	printConsole("");
	printConsole(decoration);
	printConsole(std::string("._.-. ") + VELTRA_C4D_VERSION_TEXT);
	printConsole("Spectral rendering for Cinema 4D, by the Veltra developers");
	printConsole(decoration);
	printConsole("");
}

} // namespace

// Rows registered before a refusal are not taken back here.
bool PluginStart()
{
	// Comes first because the device query works through the SDK. A failed load does not stop the
	// start: without an SDK folder all 35 rows are still registered.
	loadVeltraSDK();
	queryOpenCLDevices();
	for(const RegistrationRow& row : registration_table)
		if(!registerRow(row))
			return false;
	addPreviewScenes();
	printBanner();
	return true;
}

// Also runs after a refused start and may run more than once, so it has to cope with state that is
// already empty.
void PluginEnd()
{
	{
		// The inner block ends the lock before the preview's render is stopped, so that stop does
		// not run with the mutex held. The state and the saver are cleared under one lock, so
		// other holders of the mutex never see one without the other.
		Lock lock(inHostRenderState.mutex);
		inHostRenderState.clear();
		// The saver's code lives in the SDK library, which goes with the context.
		inHostImageSaver = Reference<Veltra::ImageSaver>();
	}
	// So is the realtime preview's render.
	if(RealtimePreviewCommand* preview = dynamic_cast<RealtimePreviewCommand*>(realtimePreviewCommand(REALTIME_PREVIEW_COMMAND_ID)))
		preview->dialog.area.stopRender(false);
	// Last, because dropping the final reference unloads the library, and objects whose code lives
	// there must be gone by then.
	sdkContext = Reference<Veltra::VeltraContext>();
}

// True tells the host that the message was handled.
bool PluginMessage(int32_t id, void* data)
{
	switch(id)
	{
	case 0:
		return true;
	// Has to come before PluginStart: with no strings loaded, the skippable rows would be left
	// out.
	case 1:
		return initResources();
	case MESSAGE_BUILD_MENU:
	{
		// Types 0 to 4 get the menu entries. For another type, such as 5, the menus stay untouched
		// and the message still counts as handled.
		const int32_t type = applicationType();
		if(type >= 0 && type <= 4)
		{
			insertMaterialManagerMenu();
			insertPictureViewerMenu();
		}
		return true;
	}
	default:
		return false;
	}
}

// The menu message can come repeatedly, so an entry that is already there ends the call.
void insertMaterialManagerMenu()
{
	Container* m = menuResource("M_MATERIAL_MANAGER");
	if(!m)
		return;
	Container* s = m->findContainer(MENU_SUBMENU);
	// The number in the text is the id of the "New Veltra Material" row; the two must change
	// together.
	if(!s || menuHoldsCommand(*s, "PLUGIN_CMD_1024454"))
		return;
	// The end is tested before stepping past the entry found, since an iterator must not move
	// beyond the end. With the first nested sub-menu at index 1, the command lands at index 2.
	const auto first = std::find_if(s->entries.begin(), s->entries.end(), [](const Container::Entry& e) { return e.id == MENU_SUBMENU; });
	const Container::Entry entry{ MENU_COMMAND, std::string("PLUGIN_CMD_1024454") };
	// Directly after the first sub-menu entry; a menu without one gets it at the end.
	s->entries.insert(first == s->entries.end() ? first : first + 1, entry);
}

// Command 1023599 serves as the mark that the sub-menu is already in place. If it were dropped
// from the list below, every menu message would add another sub-menu.
void insertPictureViewerMenu()
{
	Container* m = menuResource("M_PV");
	if(!m || menuHoldsCommand(*m, "PLUGIN_CMD_1023599"))
		return;
	auto sub = std::make_shared<Container>();
	sub->append(MENU_TITLE, std::string("Veltra Renderer"));
	for(const char* command : { "PLUGIN_CMD_1023599", "PLUGIN_CMD_1023695", "PLUGIN_CMD_1023696", "PLUGIN_CMD_1027825", "PLUGIN_CMD_1050118",
			"PLUGIN_CMD_1050117", "PLUGIN_CMD_1050119" })
		sub->append(MENU_COMMAND, std::string(command));
	const Container::Entry entry{ MENU_SUBMENU_ALT, sub };
	// The anchor points into the entries themselves, so it is turned into an index before the
	// insertion, which may move the storage. With the RAM player at index 1, the new sub-menu goes
	// in at 1 + 1 = 2; without it, at the end.
	Container::Entry* anchor = findSubMenu(*m, "IDS_PV_M_RAMPLAYER");
	if(anchor)
		m->entries.insert(m->entries.begin() + (anchor - m->entries.data()) + 1, entry);
	else
		m->entries.push_back(entry);
}
