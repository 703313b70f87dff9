/*
 * Keeps the host's state in one object per process and answers plug-in calls from it. The
 * Interface methods and free functions hold nothing themselves: they read or change what state()
 * returns, apart from the window list, which windows() keeps. Scripted settings such as
 * throwingCalls, refuseTabs and programPath change the answers, while log entries and program
 * launches are recorded for later inspection. The class directory starts with the host's own
 * classes, and loaded modules add theirs and have them removed by module handle.
 */
#include "exporters/max/fakehost/Core.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <cstdarg>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <vector>

namespace MaxSDK
{

namespace
{

// A class the host brings: it lists and selects it, and creates nothing of it.
class HostClass : public ClassDesc
{
public:
	HostClass(const MCHAR* name, SClass_ID sclass, const Class_ID& id, const MCHAR* category)
	:	name(name), sclass(sclass), id(id), category(category)
	{}
	int IsPublic() override { return 1; }
	void* Create(BOOL) override { return nullptr; }
	const MCHAR* ClassName() override { return name; }
	SClass_ID SuperClassID() override { return sclass; }
	Class_ID ClassID() override { return id; }
	const MCHAR* Category() override { return category; }

private:
	const MCHAR* name;
	SClass_ID sclass;
	Class_ID id;
	const MCHAR* category;
};

HostClass scanline_renderer("Default Scanline Renderer", RENDERER_CLASS_ID, SCANLINE_RENDERER_CLASS_ID, "");
HostClass standard_material("Standard", MATERIAL_CLASS_ID, Class_ID(0x00000002, 0x00000000), "");
HostClass bitmap_map("Bitmap", TEXMAP_CLASS_ID, Class_ID(0x00000240, 0x00000000), TEXMAP_CAT_2D);

ITabDialogManager tab_manager;
Interface core;
LogSys log_sys;

// Stores pointers to the static descriptors above, so the directory doesn't own its entries and
// nothing has to free them.
void addHostClasses(HostState& s)
{
	s.classes = { &scanline_renderer, &standard_material, &bitmap_map };
	s.currentRenderer = &scanline_renderer;
}

} // namespace

std::string LogRecord::describe() const
{
	// Types are compared as whole values, not as bit flags, so a combination of flags reads as
	// debug. A warning with a dialogue, title A and text b gives "warning, dialog, A: b".
	const char* kind = type == SYSLOG_ERROR ? "error" : type == SYSLOG_WARN ? "warning" : type == SYSLOG_INFO ? "info" : "debug";
	return std::string(kind) + (dialogue ? ", dialog" : "") + ", " + title + ": " + text;
}

void HostState::reset()
{
	*this = HostState();
	// The assignment above has emptied the class list and the current renderer, so the host's
	// classes must be put back. Windows live outside HostState and need their own reset.
	addHostClasses(*this);
	resetWindows();
}

HostState& state()
{
	// Created at the first call and never deleted, so it can still be used while static objects
	// are destroyed at exit. reset() assigns in place, which keeps references to the state valid.
	static HostState* s = [] {
		HostState* h = new HostState();
		addHostClasses(*h);
		return h;
	}();
	return *s;
}

void LogSys::LogEntry(DWORD type, bool dialogue, const MCHAR* title, const MCHAR* format, ...)
{
	va_list args;
	va_start(args, format);
	const std::string text = formatText(format, args);
	va_end(args);
	// A null title becomes an empty one, since a std::string can't be built from a null pointer.
	LogRecord r{ type, dialogue, title ? title : "", text };
	if(state().echoLog)
		std::cout << "Log: " << r.describe() << std::endl;
	state().log.push_back(r);
}

ITabDialogPluginTab::~ITabDialogPluginTab() {}

bool ITabDialogManager::RegisterTab(const DialogID& dialog, ITabDialogPluginTab* tab)
{
	// The scripted exception comes before the refusal, so a test that sets both sees the throw.
	if(state().throwingCalls.count("RegisterTab"))
		throw std::runtime_error("The host's RegisterTab failed.");
	if(state().refuseTabs || !tab)
		return false;
	state().tabs.push_back({ dialog, tab });
	return true;
}

void ITabDialogManager::UnRegisterTab(const DialogID& dialog, ITabDialogPluginTab* tab)
{
	auto& tabs = state().tabs;
	// Removes every registration of this pair; a pair that was never registered changes nothing.
	tabs.erase(std::remove_if(tabs.begin(), tabs.end(), [&](const auto& t) { return t.first == dialog && t.second == tab; }), tabs.end());
}

TimeValue Interface::GetTime() { return state().time; }
MSTR Interface::GetCurFilePath() { return MSTR(state().sceneFilePath.c_str()); }
MSTR Interface::GetDir(int which) { return which == APP_DOCUMENTS_DIR ? MSTR(state().documentsFolder.c_str()) : MSTR(); }
Point3 Interface::GetBackGround(TimeValue, Interval&) { return Point3(state().background.r, state().background.g, state().background.b); }
Texmap* Interface::GetEnvironmentMap() { return state().environmentMap; }
BOOL Interface::GetUseEnvironmentMap() { return state().useEnvironmentMap ? TRUE : FALSE; }
int Interface::GetRendTimeType() { return state().renderTimeType; }
int Interface::getActiveViewportIndex() { return state().activeViewport; }
ViewExp* Interface::getViewExp(int index)
{
	const std::vector<ViewExp*>& v = state().viewports;
	// The sign is tested before the cast, which would turn -1 into a huge index.
	return index >= 0 && (size_t)index < v.size() ? v[(size_t)index] : nullptr;
}

bool recordProgramLaunch(const std::string& program, const std::vector<std::string>& args)
{
	// The launch is recorded in either mode; the answer only tells the caller whether to skip
	// starting the program.
	state().launches.emplace_back(program, args);
	return state().launchRecordOnly;
}
void Interface::SetTime(TimeValue t) { state().time = t; }
LogSys* Interface::Log() { return &log_sys; }
ClassDesc* Interface::GetCurrentRendererClass() { return state().currentRenderer; }

bool Interface::SetCurrentRendererClass(const Class_ID& id)
{
	ClassDesc* cd = findClass(RENDERER_CLASS_ID, id);
	// An unknown id leaves the current renderer as it was.
	if(!cd)
		return false;
	state().currentRenderer = cd;
	return true;
}

BaseInterface* Interface::GetInterface(Interface_ID id)
{
	if(state().throwingCalls.count("GetInterface"))
		throw std::runtime_error("The host's GetInterface failed.");
	return id == TAB_DIALOG_MANAGER_INTERFACE_ID ? &tab_manager : nullptr;
}

HWND Interface::GetMAXHWnd() { return hostMainWindow(); }
HFONT Interface::GetAppHFont() { return HOST_APP_FONT; }

void Interface::RegisterDlgWnd(HWND hwnd)
{
	if(hwnd)
		windows().modeless.push_back(hwnd);
}

int Interface::UnRegisterDlgWnd(HWND hwnd)
{
	auto& m = windows().modeless;
	const auto it = std::find(m.begin(), m.end(), hwnd);
	if(it == m.end())
		return 0;
	// Takes out one entry per call, so a window registered twice needs two calls.
	m.erase(it);
	return 1;
}

Interface* GetCOREInterface() { return &core; }
int GetTicksPerFrame() { return state().ticksPerFrame; }
double GetMasterScale(int type) { return type == UNITS_METERS ? state().masterScale : 1.0; }

BOOL DoesFileExist(const MCHAR* file, bool allowDirectory)
{
	struct stat st;
	// A null or empty path is turned down before stat. stat follows symbolic links, so a link
	// whose target is gone counts as not existing.
	if(!file || !file[0] || ::stat(file, &st) != 0)
		return FALSE;
	return (allowDirectory || !S_ISDIR(st.st_mode)) ? TRUE : FALSE;
}

MSTR GetProcessExecutablePath()
{
	// Always a full path, as the system reports it: a relative setting is taken from the current
	// directory.
	if(!state().programPath.empty())
	{
		std::error_code ec;
		const std::filesystem::path p = std::filesystem::absolute(state().programPath, ec);
		// With /work as current directory, "bin/../max" becomes "/work/max". If the current
		// directory can't be read, the setting is returned unchanged.
		return MSTR(ec ? state().programPath : p.lexically_normal().string());
	}
	std::vector<char> buf(4096);
	const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
	// readlink writes no terminating zero, so the string is built from the returned length; a
	// failure (-1) gives an empty path.
	return n > 0 ? MSTR(std::string(buf.data(), (size_t)n)) : MSTR();
}

bool GetWindowsVersion(int& major, int& minor)
{
	if(!state().windowsVersion)
		return false;
	major = state().windowsVersion->first;
	minor = state().windowsVersion->second;
	return true;
}

int RegisterNotification(NOTIFYPROC proc, void* param, int code)
{
	if(!proc)
		return 0;
	// Duplicates are kept: a handler registered twice is called twice, and one
	// UnRegisterNotification removes both.
	state().notifications.push_back({ proc, param, code });
	return 1;
}

int UnRegisterNotification(NOTIFYPROC proc, void* param, int code)
{
	auto& n = state().notifications;
	const size_t before = n.size();
	n.erase(std::remove_if(n.begin(), n.end(), [&](const HostState::Notification& r) { return r.proc == proc && r.param == param && r.code == code; }),
		n.end());
	return n.size() != before ? 1 : 0;
}

void BroadcastNotification(int code, void* callParam)
{
	// A handler may register or unregister others: call those registered when the broadcast began
	// and still registered when their turn comes.
	const std::vector<HostState::Notification> registered = state().notifications;
	for(const HostState::Notification& r : registered)
	{
		if(r.code != code)
			continue;
		const auto& now = state().notifications;
		// Matches on the same three fields as UnRegisterNotification, against the live list and
		// not the copy.
		if(std::none_of(now.begin(), now.end(), [&](const HostState::Notification& x) { return x.proc == r.proc && x.param == r.param && x.code == r.code; }))
			continue;
		// Built anew for each handler, so what one handler writes into it doesn't reach the next.
		NotifyInfo info{ code, callParam };
		r.proc(r.param, &info);
	}
}

void registerClass(ClassDesc* cd)
{
	// Null and already listed descriptors are ignored, so registering a class again doesn't list
	// it twice.
	if(cd && std::find(state().classes.begin(), state().classes.end(), cd) == state().classes.end())
		state().classes.push_back(cd);
}

// Must run while the module's descriptors still exist, because it asks them for their HInstance.
// The current renderer is replaced before the classes go, so that it can't be left pointing into
// the removed module.
void unregisterClasses(HINSTANCE module)
{
	HostState& s = state();
	if(s.currentRenderer && s.currentRenderer->HInstance() == module)
		s.currentRenderer = &scanline_renderer;
	s.classes.erase(std::remove_if(s.classes.begin(), s.classes.end(), [&](ClassDesc* cd) { return module && cd->HInstance() == module; }),
		s.classes.end());
}

ClassDesc* findClass(SClass_ID sclass, const Class_ID& id)
{
	// The first match wins; the host's classes are listed first, so a plug-in class with the same
	// ids doesn't replace them.
	for(ClassDesc* cd : state().classes)
		if(cd->SuperClassID() == sclass && cd->ClassID() == id)
			return cd;
	return nullptr;
}

const std::vector<ClassDesc*>& classDirectory() { return state().classes; }

std::vector<ClassDesc*> materialBrowserClasses()
{
	std::vector<ClassDesc*> out;
	ClassDesc* renderer = state().currentRenderer;
	for(ClassDesc* cd : state().classes)
	{
		if((cd->SuperClassID() != MATERIAL_CLASS_ID && cd->SuperClassID() != TEXMAP_CLASS_ID) || !cd->IsPublic())
			continue;
		auto* compat = static_cast<IMtlRender_Compatibility_MtlBase*>(cd->GetInterface(IMTLRENDER_COMPATIBILITY_MTLBASE_INTERFACEID));
		// Without a current renderer, a class that has the compatibility interface is left out,
		// while one without it is still listed.
		if(!compat || (renderer && compat->IsCompatibleWithRenderer(*renderer)))
			out.push_back(cd);
	}
	return out;
}

} // namespace MaxSDK
