/*
 * Emulates windows as records in one global model, without drawing. RegisterClassEx stores a class
 * procedure, CreateWindowEx looks it up, adds a record and sends WM_CREATE, and SendMessage later
 * routes messages to the list box handler, the class procedure or DefWindowProc. A handle is the
 * address of its record, so it is checked against the model before it is read through. Procedures
 * run synchronously and may themselves create or destroy windows, so the window list can change
 * during a call.
 */
#include "exporters/max/fakehost/Window.h"

#include <algorithm>

namespace MaxSDK
{

namespace
{

constexpr int FRAME_WIDTH = 8;
constexpr int FRAME_HEIGHT = 30;

// Compares addresses without reading through hwnd, so the handle of a destroyed window may be
// asked about.
bool alive(HWND hwnd)
{
	const auto& w = windows().windows;
	return hwnd && std::any_of(w.begin(), w.end(), [&](const std::unique_ptr<WindowRecord>& r) { return r.get() == hwnd; });
}

LRESULT listBoxMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
	switch(message)
	{
	case LB_ADDSTRING:
		hwnd->lines.push_back(lParam ? (const MCHAR*)lParam : "");
		return (LRESULT)hwnd->lines.size() - 1;
	case LB_GETCOUNT:
		return (LRESULT)hwnd->lines.size();
	case LB_SETTOPINDEX:
		// wParam is unsigned, so a negative index arrives as a huge one and is refused here too.
		if(wParam >= hwnd->lines.size())
			return LB_ERR;
		hwnd->topIndex = (int)wParam;
		return 0;
	case LB_GETTOPINDEX:
		return hwnd->topIndex;
	case LB_GETTEXT:
		// lParam must point to a std::string, not to a character buffer as on Windows.
		if(wParam >= hwnd->lines.size() || !lParam)
			return LB_ERR;
		*(std::string*)lParam = hwnd->lines[wParam];
		return (LRESULT)hwnd->lines[wParam].size();
	case WM_SETFONT:
		hwnd->font = (HFONT)wParam;
		return 0;
	default:
		return DefWindowProc(hwnd, message, wParam, lParam);
	}
}

} // namespace

WindowModel& windows()
{
	// Never deleted, so the model can still be used while other statics are destroyed at exit.
	static WindowModel* model = new WindowModel();
	return *model;
}

void resetWindows()
{
	WindowModel& m = windows();
	// Records go without WM_DESTROY being sent; handles kept from before are no longer alive.
	m.windows.clear();
	m.classes.clear();
	m.classNames.clear();
	m.failClassRegistration = false;
	m.failCreation.clear();
	m.modeless.clear();
	m.mainWindow = nullptr;
}

std::vector<HWND> WindowModel::ofClass(const std::string& name) const
{
	std::vector<HWND> out;
	for(const auto& w : windows)
		if(w->className == name)
			out.push_back(w.get());
	return out;
}

ATOM RegisterClassEx(const WNDCLASSEX* wc)
{
	WindowModel& m = windows();
	if(!wc || !wc->lpszClassName || !wc->lpfnWndProc || m.failClassRegistration)
		return 0;
	const std::string name = wc->lpszClassName;
	if(name == "LISTBOX" || std::find(m.classNames.begin(), m.classNames.end(), name) != m.classNames.end())
		return 0;
	// classes and classNames run in parallel, since CreateWindowEx finds the procedure by the
	// name's position. The atom is that position plus one, which leaves 0 for failure.
	m.classes.push_back(*wc);
	m.classNames.push_back(name);
	return (ATOM)m.classes.size();
}

HWND CreateWindowEx(DWORD exStyle, const MCHAR* className, const MCHAR* title, DWORD style, int x, int y, int width, int height, HWND parent,
	HMENU, HINSTANCE, void*)
{
	WindowModel& m = windows();
	const std::string name = className ? className : "";
	if(m.failCreation.count(name) || (parent && !alive(parent)))
		return nullptr;
	WNDPROC proc = nullptr;
	// The host's own two classes need no registration and have no procedure.
	if(name != "LISTBOX" && name != "MAXMainWindow")
	{
		const auto it = std::find(m.classNames.begin(), m.classNames.end(), name);
		if(it == m.classNames.end())
			return nullptr;
		proc = m.classes[it - m.classNames.begin()].lpfnWndProc;
	}
	auto record = std::make_unique<WindowRecord>();
	record->className = name;
	record->title = title ? title : "";
	record->style = style;
	record->exStyle = exStyle;
	record->x = x == CW_USEDEFAULT ? 0 : x;
	record->y = y == CW_USEDEFAULT ? 0 : y;
	record->width = width == CW_USEDEFAULT ? 640 : width;
	record->height = height == CW_USEDEFAULT ? 480 : height;
	record->parent = parent;
	record->visible = (style & WS_VISIBLE) != 0;
	record->proc = proc;
	HWND hwnd = record.get();
	// The record must be listed before WM_CREATE, or messages the procedure sends to its own
	// window would be dropped as dead. The vector holds pointers, so hwnd stays valid when it
	// grows.
	m.windows.push_back(std::move(record));
	if(proc && proc(hwnd, WM_CREATE, 0, 0) == -1)
	{
		// A refused window still gets WM_DESTROY, and children it made are destroyed with it.
		DestroyWindow(hwnd);
		return nullptr;
	}
	return hwnd;
}

BOOL DestroyWindow(HWND hwnd)
{
	if(!alive(hwnd))
		return FALSE;
	// Sent while the window and its children are still listed, so the procedure can use them.
	if(hwnd->proc)
		hwnd->proc(hwnd, WM_DESTROY, 0, 0);
	// Children first; a child may already be gone when the procedure destroyed it.
	for(HWND child : [&] {
			// Collected into a list first, because each DestroyWindow erases from the vector being
			// searched.
			std::vector<HWND> c;
			for(const auto& w : windows().windows)
				if(w->parent == hwnd)
					c.push_back(w.get());
			return c;
		}())
		DestroyWindow(child);
	auto& w = windows().windows;
	w.erase(std::remove_if(w.begin(), w.end(), [&](const std::unique_ptr<WindowRecord>& r) { return r.get() == hwnd; }), w.end());
	if(windows().mainWindow == hwnd)
		windows().mainWindow = nullptr;
	return TRUE;
}

BOOL IsWindow(HWND hwnd) { return alive(hwnd) ? TRUE : FALSE; }

BOOL ShowWindow(HWND hwnd, int command)
{
	if(!alive(hwnd))
		return FALSE;
	const BOOL was = hwnd->visible ? TRUE : FALSE;
	hwnd->visible = command != SW_HIDE;
	return was;
}

BOOL UpdateWindow(HWND hwnd) { return alive(hwnd) ? TRUE : FALSE; }

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL)
{
	if(!alive(hwnd))
		return FALSE;
	hwnd->x = x;
	hwnd->y = y;
	hwnd->width = width;
	hwnd->height = height;
	WINDOWPOS pos{ hwnd, x, y, width, height };
	// pos lives on the stack, so a procedure must copy what it wants to keep.
	SendMessage(hwnd, WM_WINDOWPOSCHANGED, 0, (LPARAM)&pos);
	return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* rect)
{
	if(!alive(hwnd) || !rect)
		return FALSE;
	const bool child = (hwnd->style & WS_CHILD) != 0;
	// A top-level 1920 x 1080 window gives 1912 x 1050; a child gives its full size. Windows
	// smaller than the frame give 0.
	rect->left = rect->top = 0;
	rect->right = std::max(0, hwnd->width - (child ? 0 : FRAME_WIDTH));
	rect->bottom = std::max(0, hwnd->height - (child ? 0 : FRAME_HEIGHT));
	return TRUE;
}

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
	if(!alive(hwnd))
		return 0;
	if(hwnd->className == "LISTBOX")
		return listBoxMessage(hwnd, message, wParam, lParam);
	if(hwnd->proc)
		return hwnd->proc(hwnd, message, wParam, lParam);
	return DefWindowProc(hwnd, message, wParam, lParam);
}

LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM, LPARAM)
{
	if(message == WM_CLOSE)
		DestroyWindow(hwnd);
	return 0;
}

HWND hostMainWindow()
{
	WindowModel& m = windows();
	// Made again after it was destroyed; null if creation is scripted to fail, and then tried
	// again at the next call.
	if(!m.mainWindow || !alive(m.mainWindow))
		m.mainWindow = CreateWindowEx(0, "MAXMainWindow", "Autodesk 3ds Max", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 1920, 1080, nullptr, nullptr, nullptr,
			nullptr);
	return m.mainWindow;
}

} // namespace MaxSDK
