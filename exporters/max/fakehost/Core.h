#pragma once

// The stand-in host's core: the interface a plug-in reaches through GetCOREInterface (time,
// master scale, the log, the current renderer, interface queries such as the tab-dialog
// manager), notifications, the host's file test and program path, its class directory and
// material browser, and the record of what it would show. One host state per process, shared
// by the plug-in and the program that loaded it: this is a shared library both link.

#include "exporters/max/fakehost/ParamBlock.h"
#include "exporters/max/fakehost/Window.h"

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace MaxSDK
{

class INode;
class Object;
class Texmap;
class ViewExp;

// Log entry types.
enum : DWORD
{
	SYSLOG_ERROR = 0x00000001,
	SYSLOG_WARN = 0x00000002,
	SYSLOG_INFO = 0x00000004,
	SYSLOG_DEBUG = 0x00000008
};

class LogSys
{
public:
	// Records one entry; with dialogue the host would also show it in a box. The text is
	// format filled with the arguments, as printf does.
	void LogEntry(DWORD type, bool dialogue, const MCHAR* title, const MCHAR* format, ...) __attribute__((format(printf, 5, 6)));
};

// A dialog id of the host's tabbed dialogs.
typedef Class_ID DialogID;
inline const DialogID TAB_DIALOG_OBJECT_PROPERTIES_ID(0x777F709B, 0x44404554);

class ITabbedDialog;

// A plug-in's page in the host's tabbed dialogs.
class ITabDialogPluginTab
{
public:
	virtual ~ITabDialogPluginTab();
	// Adds the plug-in's pages to a dialog being opened.
	virtual void AddTabToDialog(ITabbedDialog* dialog) {}
	// Whether the plug-in's page belongs in the dialog.
	virtual int AcceptDialog(ITabbedDialog* dialog) { return 1; }
	// The class the tab belongs to, which a dialog's owner may filter tabs by.
	virtual Class_ID GetClassID() { return Class_ID(0, 0); }
	virtual SClass_ID GetSuperClassID() { return 0; }
};

inline const Interface_ID TAB_DIALOG_MANAGER_INTERFACE_ID(0x46465EAD, 0x006E3CBB);

class ITabDialogManager : public BaseInterface
{
public:
	Interface_ID GetID() override { return TAB_DIALOG_MANAGER_INTERFACE_ID; }
	// False when the host refuses the tab (see HostState::refuseTabs).
	bool RegisterTab(const DialogID& dialog, ITabDialogPluginTab* tab);
	void UnRegisterTab(const DialogID& dialog, ITabDialogPluginTab* tab);
};

class DllDir;

class Interface
{
public:
	// The loaded plug-in modules (Modules.h).
	DllDir& GetDllDir();
	TimeValue GetTime();
	void SetTime(TimeValue t);
	LogSys* Log();
	// The current renderer's class (the host's scan-line renderer when none was chosen).
	ClassDesc* GetCurrentRendererClass();
	// Makes the class with that id (of the renderer super class) current; false when none.
	bool SetCurrentRendererClass(const Class_ID& id);
	// The host's interfaces by id: the tab-dialog manager; null for others.
	BaseInterface* GetInterface(Interface_ID id);
	// The main window, its font, and its registration of modeless windows (which it keeps in
	// its window list and hands back on request).
	HWND GetMAXHWnd();
	HFONT GetAppHFont();
	void RegisterDlgWnd(HWND hwnd);
	int UnRegisterDlgWnd(HWND hwnd);
	// The scene's nodes (Objects.cpp): its root, a new node of it referencing the object, and
	// the deletion of a node with its children.
	INode* GetRootNode();
	INode* CreateObjectNode(Object* obj);
	void DeleteNode(INode* node, BOOL redraw = TRUE, BOOL overrideSlaves = FALSE);
	// A new object of a class the host knows (the target object), or null.
	void* CreateInstance(SClass_ID superID, Class_ID classID);
	// The open scene file's full path (empty for an unsaved scene), and the host's folders by
	// kind (APP_DOCUMENTS_DIR: the user's documents; empty when unknown).
	MSTR GetCurFilePath();
	MSTR GetDir(int which);
	// The environment: the background colour at a time, and the environment map with its switch.
	Point3 GetBackGround(TimeValue t, Interval& valid);
	Texmap* GetEnvironmentMap();
	BOOL GetUseEnvironmentMap();
	// What the render setup renders: REND_TIMESINGLE or a sequence of frames.
	int GetRendTimeType();
	// The viewports by index, and the active one's index.
	int getActiveViewportIndex();
	ViewExp* getViewExp(int index);
};

constexpr int APP_DOCUMENTS_DIR = 1;
enum : int
{
	REND_TIMESINGLE = 0,
	REND_TIMESEGMENT = 1,
	REND_TIMERANGE = 2,
	REND_TIMEPICKUP = 3
};

// The shell's start of a program by argument vector. The stand-in records every start; when
// the host records only (HostState::launchRecordOnly) it answers true and the caller starts
// nothing, else false and the caller starts the program itself.
bool recordProgramLaunch(const std::string& program, const std::vector<std::string>& args);

Interface* GetCOREInterface();

// Ticks per frame at the host's frame rate.
int GetTicksPerFrame();
// Scale of the host's system unit: metres per unit for type UNITS_METERS.
double GetMasterScale(int type);
constexpr int UNITS_METERS = 5;

// Whether something exists at the path; a directory counts only when allowDirectory.
BOOL DoesFileExist(const MCHAR* file, bool allowDirectory = true);
// Full path of the executable that started the process (not of a plug-in library): the
// recorded HostState::programPath when set, else the running program's.
MSTR GetProcessExecutablePath();
// The Windows version the host reports, when one is set (the stand-in runs on Linux and has
// none by default).
bool GetWindowsVersion(int& major, int& minor);

// Notifications.
typedef void (*NOTIFYPROC)(void* param, struct NotifyInfo* info);
struct NotifyInfo
{
	int intcode = 0;
	void* callParam = nullptr;
};
int RegisterNotification(NOTIFYPROC proc, void* param, int code);
int UnRegisterNotification(NOTIFYPROC proc, void* param, int code);
void BroadcastNotification(int code, void* callParam = nullptr);

// The host's class directory: classes the host brings and those of loaded plug-ins.
void registerClass(ClassDesc* cd);
void unregisterClasses(HINSTANCE module);
ClassDesc* findClass(SClass_ID sclass, const Class_ID& id);
const std::vector<ClassDesc*>& classDirectory();
// The host's own renderer, current when no other is chosen.
inline const Class_ID SCANLINE_RENDERER_CLASS_ID(0x00000001, 0x00000000);

// The public material and map classes the material browser lists with the current renderer:
// those without the renderer-compatibility interface, and those whose interface accepts the
// renderer.
std::vector<ClassDesc*> materialBrowserClasses();

// One recorded log entry.
struct LogRecord
{
	DWORD type = 0;
	bool dialogue = false;
	std::string title;
	std::string text;

	// "error, dialog, <title>: <text>" and so on.
	std::string describe() const;
};

// Everything the host knows and records. Tests set the scripted parts before the plug-in runs.
struct HostState
{
	TimeValue time = 0;
	int ticksPerFrame = 160; // 30 frames a second
	double masterScale = 0.0254; // metres per system unit (inches)
	std::string programPath; // empty: the running program's
	std::optional<std::pair<int, int>> windowsVersion;

	std::vector<LogRecord> log;
	bool echoLog = false; // also print each entry to standard output as it comes

	// Tabs registered (dialog, tab), and whether the manager refuses every registration.
	std::vector<std::pair<DialogID, ITabDialogPluginTab*>> tabs;
	bool refuseTabs = false;
	// Host calls that throw (a std::runtime_error) instead of answering, by name: "GetInterface",
	// "RegisterTab". The plug-in must never let an exception back into the host.
	std::set<std::string> throwingCalls;

	struct Notification
	{
		NOTIFYPROC proc;
		void* param;
		int code;
	};
	std::vector<Notification> notifications;

	std::vector<ClassDesc*> classes;
	ClassDesc* currentRenderer = nullptr;

	// The open scene file and the user's documents folder (each empty when there is none).
	std::string sceneFilePath;
	std::string documentsFolder;
	// The environment and the render setup's time range.
	Color background;
	Texmap* environmentMap = nullptr;
	bool useEnvironmentMap = true;
	int renderTimeType = REND_TIMESINGLE;
	// The viewports (not owned) and the active one.
	std::vector<ViewExp*> viewports;
	int activeViewport = 0;
	// Programs started through the shell: (program, arguments).
	std::vector<std::pair<std::string, std::vector<std::string>>> launches;
	bool launchRecordOnly = false;

	// Back to a host that has seen no plug-in (its own classes stay).
	void reset();
};

HostState& state();

} // namespace MaxSDK
