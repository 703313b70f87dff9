#pragma once

// The stand-in host's headless window model: window classes, windows with their procedures and
// sizes, the list box, the host's main window and its registration of modeless windows. Nothing
// is drawn; tests read the windows and list boxes back, close windows as a user would, and make
// class registration or window creation fail.

#include "exporters/max/fakehost/MaxTypes.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace MaxSDK
{

struct WindowRecord;
typedef WindowRecord* HWND;
typedef intptr_t LRESULT;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef unsigned int UINT;
typedef uint16_t ATOM;
typedef void* HMENU;
typedef uintptr_t HFONT;
typedef LRESULT (*WNDPROC)(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Messages.
enum : UINT
{
	WM_CREATE = 0x0001,
	WM_DESTROY = 0x0002,
	WM_CLOSE = 0x0010,
	WM_SETFONT = 0x0030,
	WM_WINDOWPOSCHANGED = 0x0047,
	LB_ADDSTRING = 0x0180,
	LB_GETTEXT = 0x0189,
	LB_GETCOUNT = 0x018B,
	LB_GETTOPINDEX = 0x018E,
	LB_SETTOPINDEX = 0x0197
};
constexpr LRESULT LB_ERR = -1;

// Styles.
enum : DWORD
{
	WS_OVERLAPPEDWINDOW = 0x00CF0000,
	WS_CHILD = 0x40000000,
	WS_VISIBLE = 0x10000000,
	WS_VSCROLL = 0x00200000,
	WS_EX_CLIENTEDGE = 0x00000200,
	LBS_NOINTEGRALHEIGHT = 0x0100,
	LBS_DISABLENOSCROLL = 0x1000
};
constexpr int CW_USEDEFAULT = (int)0x80000000;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_HIDE = 0;
// Stock resources: identifiers only.
constexpr int IDI_APPLICATION = 32512;
constexpr int IDC_ARROW = 32512;
constexpr int COLOR_WINDOW = 5;

struct RECT
{
	int left = 0, top = 0, right = 0, bottom = 0;
};

struct WINDOWPOS
{
	HWND hwnd = nullptr;
	int x = 0, y = 0, cx = 0, cy = 0;
};

struct WNDCLASSEX
{
	const MCHAR* lpszClassName = nullptr;
	WNDPROC lpfnWndProc = nullptr;
	HINSTANCE hInstance = nullptr;
	int hIcon = 0;
	int hIconSm = 0;
	int hCursor = 0;
	int hbrBackground = 0;
};

// One window as the model keeps it.
struct WindowRecord
{
	std::string className;
	std::string title;
	DWORD style = 0;
	DWORD exStyle = 0;
	int x = 0, y = 0, width = 0, height = 0;
	HWND parent = nullptr;
	bool visible = false;
	HFONT font = 0;
	WNDPROC proc = nullptr; // null for the host's own classes
	std::vector<std::string> lines; // a list box's lines
	int topIndex = 0; // a list box's first shown line
};

// Registers a class; 0 when the name is taken or registration is made to fail.
ATOM RegisterClassEx(const WNDCLASSEX* wc);
// Makes a window of a registered class or of the host's "LISTBOX" and sends it WM_CREATE
// (a procedure answering -1 refuses the window). Null when creation is made to fail, the class
// is unknown or the window refused. CW_USEDEFAULT places it at (0, 0).
HWND CreateWindowEx(DWORD exStyle, const MCHAR* className, const MCHAR* title, DWORD style, int x, int y, int width, int height, HWND parent,
	HMENU menu, HINSTANCE instance, void* param);
// Sends WM_DESTROY, destroys the children, then the window. FALSE for no window.
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
BOOL ShowWindow(HWND hwnd, int command);
BOOL UpdateWindow(HWND hwnd);
// Moves and sizes the window and sends it WM_WINDOWPOSCHANGED (lParam: a WINDOWPOS).
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
// The client area: the window's size less the frame of a top-level window (8 across, 30 down).
BOOL GetClientRect(HWND hwnd, RECT* rect);
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// WM_CLOSE destroys the window; everything else answers 0.
LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// The host's main window, made at the first call.
HWND hostMainWindow();
// The host's application font.
constexpr HFONT HOST_APP_FONT = 0xF0;

// What tests read and script.
struct WindowModel
{
	std::vector<std::unique_ptr<WindowRecord>> windows;
	std::vector<WNDCLASSEX> classes;
	std::vector<std::string> classNames;
	bool failClassRegistration = false;
	std::set<std::string> failCreation; // class names whose windows cannot be made
	std::vector<HWND> modeless; // the host's registration of modeless windows
	HWND mainWindow = nullptr;

	// The living windows of a class.
	std::vector<HWND> ofClass(const std::string& name) const;
};

WindowModel& windows();
// Back to no windows, no registered classes, nothing scripted.
void resetWindows();

} // namespace MaxSDK
