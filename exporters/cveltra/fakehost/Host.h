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
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace fakehost
{

// The version of this host's plug-in interface; a plug-in built for another refuses to start.
constexpr int32_t API_VERSION = 20026;

// A host file name: a path, kept apart from plain text in a container.
struct Filename
{
	std::string path;
	bool operator==(const Filename& other) const { return path == other.path; }
};

// Host data container: an ordered list of entries, each an id and a value. Ids may repeat
// (menus hold several sub-menus under one id).
struct Container;
typedef std::variant<std::monostate, int64_t, double, std::string, std::shared_ptr<Container>, Filename> Value;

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
	// The file name of the first entry with that id, or null when it holds none (or another type).
	const Filename* getFilename(int32_t id) const;
	// Replaces the first entry with that id, or appends one.
	void set(int32_t id, const Value& value);
	void append(int32_t id, const Value& value) { entries.push_back({ id, value }); }

	// One entry a line, sub-containers indented below their entry.
	std::string describe(int depth = 0) const;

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

// The host's description data types.
enum DataType : int32_t
{
	DTYPE_GROUP = 1,
	DTYPE_SEPARATOR = 11,
	DTYPE_LONG = 15,
	DTYPE_REAL = 19,
	DTYPE_VECTOR = 23,
	DTYPE_STRING = 130,
	DTYPE_FILENAME = 402,
	DTYPE_BOOL = 400006001
};

// The settings of a description element, in its settings container.
enum DescriptionSetting : int32_t
{
	DESC_NAME = 1, // text
	DESC_TYPE = 2, // the element's data type
	DESC_DEFAULT = 3, // the default value, of the element's type
	DESC_DIRECTORY = 4 // a file name element that names a directory (1)
};

// A description: the elements of an object's or page's parameters, each an id and its settings.
struct Description
{
	struct Element
	{
		int32_t id;
		Container settings;
	};

	// The element of that id, or null.
	Element* find(int32_t id);
	// Sets the default value of an element; false when there is no such element.
	bool setDefault(int32_t id, const Value& value);

	std::vector<Element> elements;
	// When the host asks for one element only: its id (0: all).
	int32_t singleElement = 0;
};

// Flags the host and a plug-in exchange around description calls.
enum DescriptionFlags : int64_t
{
	DESCFLAGS_LOADED = 2, // answer: the description was given / the parameter was got or set
	DESCFLAGS_NEEDDEFAULTS = 32 // request: fill in default values
};

// A preferences page's callbacks, as the host calls them on its main thread.
class PreferencePage
{
public:
	virtual ~PreferencePage() = default;
	// When the host makes the page (at its registration).
	virtual bool init() = 0;
	virtual bool getDescription(Description& description, int64_t& flags) = 0;
	virtual bool getParameter(int32_t id, Value& value_out, int64_t& flags) = 0;
	virtual bool setParameter(int32_t id, const Value& value, int64_t& flags) = 0;
	virtual bool getEnabling(int32_t id) = 0;
};

// A message plug-in's core-message handler, called on the host's main thread for each special
// event. The message holds the event's two values under CORE_MESSAGE_VALUE1 and _VALUE2.
class MessageHandler
{
public:
	virtual ~MessageHandler() = default;
	virtual bool coreMessage(int32_t id, const Container& message) = 0;
};

enum CoreMessageValue : int32_t
{
	CORE_MESSAGE_VALUE1 = 1,
	CORE_MESSAGE_VALUE2 = 2
};

// Kinds of the host's file selection dialog.
enum FileSelectMode : int32_t
{
	SELECT_LOAD = 0,
	SELECT_SAVE = 1,
	SELECT_DIRECTORY = 2
};
enum FileSelectType : int32_t
{
	FILESELECTTYPE_ANYTHING = 0,
	FILESELECTTYPE_IMAGES = 1,
	FILESELECTTYPE_SCENES = 2
};

// Icons of a message box.
enum MessageBoxIcon : int32_t
{
	BOX_PLAIN = 0,
	BOX_EXCLAMATION = 1
};

// A file selection dialog as shown: its mode, type and title.
struct FileDialogRecord
{
	int32_t mode;
	int32_t type;
	std::string title;
};

// The host's pseudo-random generator: a 32-bit linear congruential sequence.
class Random
{
public:
	void init(uint32_t seed) { state = seed; }
	// The next value in [0, 1).
	double get01();

private:
	uint32_t state = 0;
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
	int32_t priority = -1;
	int32_t parent = -1;
	int32_t sortOrder = -1;
	std::string suffix; // file suffix of a scene saver
	// The plug-in's objects the host calls (not owned; the plug-in keeps them while it is loaded).
	PreferencePage* preferencePage = nullptr;
	MessageHandler* messageHandler = nullptr;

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

	// The host application's type (0 to 4: full applications).
	int32_t applicationType = 0;
	// Menu resources by name; see resetMenus for the ones a host starts with.
	std::map<std::string, Container> menus;
	// The world preferences container: the plug-ins' sub-containers under their ids.
	Container world;

	// Message boxes shown (their texts and icons) and the scripted answers, used in order;
	// without one a box answers 1 (OK / Yes). Boxes opened off the main thread are counted.
	std::vector<std::string> messageBoxes;
	std::vector<int32_t> messageBoxIcons;
	std::deque<int32_t> boxAnswers;
	int messageBoxesOffMainThread = 0;

	// File selection dialogs shown, and the scripted answers used in order: a path, or none for
	// cancel. Without an answer left the dialog is cancelled.
	std::vector<FileDialogRecord> fileDialogs;
	std::deque<std::optional<std::string>> fileDialogAnswers;

	// The host's millisecond timer: the fixed value when set, else the milliseconds since start.
	std::optional<uint32_t> fixedTimer;

	// Calls of the interface refresh.
	int interfaceRefreshes = 0;

	// The thread that made the host state: the host's main thread.
	std::thread::id mainThread = std::this_thread::get_id();

	// The plug-in being run.
	std::string pluginDirectory;

	// The standard menus: "M_MATERIAL_MANAGER" (its first sub-menu "IDS_MM_FILE", which starts
	// with the sub-menu "IDS_MM_NEW") and "M_PV"
	// (sub-menus "IDS_PV_M_FILE", "IDS_PV_M_RAMPLAYER", "IDS_PV_M_HELP").
	void resetMenus();
	// Back to a host that has seen no plug-in (the calling thread becomes the main thread; the
	// special events not yet delivered are dropped).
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

// The world preferences' sub-container of that id, or null.
Container* worldSubContainer(int32_t id);
// Stores a copy of the container under that id in the world preferences (replacing one there).
void storeWorldSubContainer(int32_t id, const Container& container);
// The world preferences from and to a file, kept across host runs. Loading a missing file
// leaves the preferences empty and succeeds; false when a file cannot be read or written.
bool loadWorldPreferences(const std::string& path);
bool saveWorldPreferences(const std::string& path);

// Records the text and icon and returns the next scripted answer (1 without one).
int32_t messageBox(const std::string& text, int32_t icon = BOX_PLAIN);

// Shows a file selection dialog; false when cancelled, else the chosen path in path_out.
bool fileSelect(std::string& path_out, int32_t type, int32_t mode, const std::string& title);

// Makes one directory (its parent must exist); false when it cannot.
bool createDirectory(const std::string& path);

// The host's millisecond timer (32 bits, wrapping).
uint32_t timerMilliseconds();

// The host's refresh of its interface after a changed setting.
void refreshInterface();

// Loads the description resource of that name (res/description/<name>.res in the plug-in's
// folder); false when there is none or it is malformed. One element a line: its id, its data
// type (group, separator, long, real, vector, string, filename, bool), then its name; a
// filename element whose name ends in " (directory)" names a directory.
bool loadDescription(const std::string& name, Description& description);

// Posts a special event; from any thread. Delivered by processSpecialEvents.
void postSpecialEvent(int32_t id, int64_t value1, int64_t value2);
// On the main thread: hands every posted event, in order, to each registered message handler.
// Returns the number of events delivered.
int processSpecialEvents();

// The registered preferences page of that plug-in id, or null.
PreferencePage* preferencePage(int32_t id);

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
