#pragma once

// A stand-in for the 3D host application that runs the Cinema 4D plug-in: the operations the
// plug-in calls on its host, with names of our own, and a record of what the host would show
// (console lines, registrations, message boxes, menus) for the runner c4dsim and the tests.
// One host state per process, shared by the plug-in and the program that loaded it: this is a
// shared library both link.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace fakehost
{

// The version of this host's plug-in interface; a plug-in built for another refuses to start.
constexpr int32_t API_VERSION = 20026;

// A host vector; colours are vectors too (red, green, blue in x, y, z).
struct Vector
{
	double x = 0, y = 0, z = 0;
	bool operator==(const Vector& other) const = default;
};

// A link to a host node, held by the node's marker (0: no node).
struct Link
{
	uint64_t marker = 0;
	bool operator==(const Link& other) const = default;
};

// Custom data of one of the host's data types, and the plug-in side of a material (Material.h).
class CustomData;
class MaterialData;

// Host data container: an ordered list of entries, each an id and a value. Ids may repeat
// (menus hold several sub-menus under one id). Booleans are kept as integers (0 or 1), as the
// host keeps them.
struct Container;
typedef std::variant<std::monostate, int64_t, double, std::string, std::shared_ptr<Container>, Vector, Link, std::shared_ptr<CustomData>> Value;

struct Container
{
	struct Entry
	{
		int32_t id;
		Value value;
	};

	// The value of the first entry with that id, or null.
	const Value* find(int32_t id) const;
	// The first entry with that id that holds a container, or null.
	Container* findContainer(int32_t id) const;
	// Text or number of the first entry with that id, or the fallback.
	std::string getString(int32_t id, const std::string& fallback = std::string()) const;
	int64_t getInt(int32_t id, int64_t fallback = 0) const;
	// A Boolean is any integer but 0.
	bool getBool(int32_t id, bool fallback = false) const;
	void setBool(int32_t id, bool value) { set(id, (int64_t)(value ? 1 : 0)); }
	// Replaces the first entry with that id, or appends one.
	void set(int32_t id, const Value& value);
	void append(int32_t id, const Value& value) { entries.push_back({ id, value }); }

	// One entry a line, sub-containers indented below their entry.
	std::string describe(int depth = 0) const;
	// The same entries in the same order, sub-containers and custom data compared by content.
	bool sameContents(const Container& other) const;

	std::vector<Entry> entries;
};

// The ids of menu containers: sub-menus under 1 and 5, command texts under 3, titles under 4.
enum MenuEntryId : int32_t
{
	MENU_SUBMENU = 1,
	MENU_COMMAND = 3,
	MENU_TITLE = 4,
	MENU_SUBMENU_ALT = 5
};

// The host's plug-in type numbers.
enum PluginKind : int32_t
{
	KIND_SHADER = 1,
	KIND_MATERIAL = 2,
	KIND_COMMAND = 4,
	KIND_OBJECT = 5,
	KIND_TAG = 6,
	KIND_VIDEO_POST = 8,
	KIND_SCENE_SAVER = 16,
	KIND_MESSAGE = 17,
	KIND_CUSTOM_GUI = 18,
	KIND_PREFERENCES = 35
};

// One plug-in registration, as the plug-in hands it over. Arguments a kind does not take keep
// their "none" values.
struct Registration
{
	int32_t kind = 0;
	int32_t id = 0;
	std::string name;
	std::string description; // description resource name, or a command's help text
	std::string icon; // image file of the plug-in's "res" folder; empty: none
	int64_t info = 0; // the plug-in's flag word, unchanged
	int32_t diskLevel = -1;
	MaterialData* (*allocMaterial)() = nullptr; // a material plug-in's allocation function
	int32_t priority = -1;
	int32_t parent = -1;
	int32_t sortOrder = -1;
	std::string suffix; // file suffix of a scene saver

	// One line: kind, id, name and every argument given.
	std::string describe() const;
};

// Everything the host knows and records. Tests set the scripted parts before the plug-in runs.
struct HostState
{
	// Console.
	std::vector<std::string> console;
	bool echoConsole = false; // also write each line to standard output as it comes

	// Registrations the host accepted, in order; and those it is told to refuse, by position
	// (1 = the first attempt) or by plug-in id.
	std::vector<Registration> registrations;
	int registrationAttempts = 0;
	std::set<int> rejectAttempts;
	std::set<int32_t> rejectIds;
	// Function libraries installed: id, version, size.
	std::vector<std::vector<int64_t>> libraries;
	bool refuseLibraries = false;

	// Resources: the string table read from the plug-in's res/strings.txt.
	std::map<int32_t, std::string> strings;
	bool emptyStringTable = false; // the table loads without strings
	std::set<int32_t> droppedStrings; // these ids load as missing
	bool resourcesInitialised = false;

	// Material preview scenes added (material id, path); names (last path component) to refuse.
	std::vector<std::pair<int32_t, std::string>> previewScenes;
	std::set<std::string> rejectPreviewScenes;

	// Custom data types the host cannot make (Material.h), and the next node marker.
	std::set<int32_t> refuseCustomData;
	uint64_t nextMarker = 1;

	// The host application's type (0 to 4: full applications).
	int32_t applicationType = 0;
	// Menu resources by name; see resetMenus for the ones a host starts with.
	std::map<std::string, Container> menus;
	// World preferences containers by plug-in id.
	std::map<int32_t, Container> worldPreferences;

	// Message boxes shown (their texts) and the scripted answers, used in order; without one a
	// box answers 1 (OK / Yes).
	std::vector<std::string> messageBoxes;
	std::deque<int32_t> boxAnswers;

	// The plug-in being run.
	std::string pluginDirectory;

	// The standard menus: "M_MATERIAL_MANAGER" (its first sub-menu "IDS_MM_FILE", which starts
	// with the sub-menu "IDS_MM_NEW") and "M_PV"
	// (sub-menus "IDS_PV_M_FILE", "IDS_PV_M_RAMPLAYER", "IDS_PV_M_HELP").
	void resetMenus();
	// Back to a host that has seen no plug-in.
	void reset();
};

HostState& state();

// --- What the plug-in calls ---

void printConsole(const std::string& line);
// The directory the running plug-in was loaded from.
std::string pluginDirectory();
int32_t apiVersion();
int32_t applicationType();

// Reads the plug-in's res/strings.txt: lines "<id> <text>", '#' lines and blank lines skipped.
// False when the file cannot be read.
bool initResources();
// The string, or empty when the table has none under that id.
std::string loadString(int32_t id);

// Accepts or refuses (as scripted) one registration; an accepted one is recorded.
bool registerPlugin(const Registration& registration);
// Installs a function library; false when refused.
bool installLibrary(int32_t id, int32_t version, int32_t size);
// Adds a material preview scene file; false when refused (by its name) or the path does not exist.
bool addPreviewScene(const std::string& path, int32_t material_id, int32_t flags);

// The menu resource of that name, or null.
Container* menuResource(const std::string& name);
// Whether the container or one of its sub-menus holds the command text under MENU_COMMAND.
bool menuHoldsCommand(const Container& menu, const std::string& command);
// The sub-menu entry whose container holds that title, or null.
Container::Entry* findSubMenu(Container& menu, const std::string& title);

// The world preferences container of a plug-in id, made empty when missing.
Container& worldPreferences(int32_t id);

// Records the text and returns the next scripted answer (1 without one).
int32_t messageBox(const std::string& text);

// --- What the runner and tests call ---

// The plug-in's exported main entry: action, then two arguments (for a message: its id and data).
typedef int32_t (*PluginMainFunc)(int32_t action, void* arg1, void* arg2);
constexpr const char* PLUGIN_MAIN_NAME = "hostPluginMain";
enum PluginAction : int32_t
{
	ACTION_START = 1,
	ACTION_END = 2,
	ACTION_MESSAGE = 3
};

// A loaded plug-in. Loaded by absolute path only.
class Plugin
{
public:
	~Plugin(); // unloads

	// Null with the reason in error when the path is not absolute, the file does not load or has
	// no main entry.
	static std::unique_ptr<Plugin> load(const std::string& path, std::string& error);

	bool start();
	void end();
	// The plug-in's answer (1 handled, -1 not).
	int32_t message(int32_t id, void* data = nullptr);

	const std::string& path() const { return file; }

private:
	Plugin() = default;
	void* handle = nullptr;
	PluginMainFunc main = nullptr;
	std::string file;
};

} // namespace fakehost
