/*
 * Keeps one log window for the whole plug-in in static members, so the functions here share its
 * handles and flag. The first show registers the window class and makes the window, whose
 * procedure adds the list box during creation; print then appends to that list. Closing by the
 * user, by the host or by close clears the handles, so a later print finds no list box and a later
 * show builds a new window.
 */
#include "exporters/max/source/renderer/VM_LogWindow.h"

#include "exporters/max/fakehost/Core.h"
#include "exporters/max/source/plugin/ClassRegistry.h"

#include <cstdarg>
#include <cstdio>

namespace VeltraMax
{

using namespace MaxSDK;

HWND VM_LogWindow::window = nullptr;
HWND VM_LogWindow::listBox = nullptr;
bool VM_LogWindow::enabled = false;
bool VM_LogWindow::classRegistered = false;

namespace
{

constexpr const MCHAR* WINDOW_CLASS = "VM_LogWindow";
constexpr const MCHAR* ERROR_TITLE = "Veltra Renderer Log Error";
// The host's notifications that take the window away with them.
constexpr int CLOSING_NOTIFICATIONS[] = { 6, 143 };
constexpr int MARGIN = 4;

// The line being written: 255 characters and the terminator.
MCHAR line_buffer[256];

void onClosingNotification(void*, NotifyInfo*)
{
	VM_LogWindow::close();
}

LRESULT logWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
	switch(message)
	{
	case WM_CREATE:
		// WM_CREATE arrives inside CreateWindowEx, so the list box is made before show gets its
		// window handle. The size given here lasts until the next WM_WINDOWPOSCHANGED.
		VM_LogWindow::listBox = CreateWindowEx(WS_EX_CLIENTEDGE, "LISTBOX", "",
			WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_NOINTEGRALHEIGHT | LBS_DISABLENOSCROLL, MARGIN, MARGIN, 290, 190, hwnd, nullptr, hInstance,
			nullptr);
		SendMessage(VM_LogWindow::listBox, WM_SETFONT, (WPARAM)GetCOREInterface()->GetAppHFont(), 0);
		return 0;
	case WM_CLOSE:
		// Closed by the user: the flag stays, so the next show makes a new window.
		VM_LogWindow::window = nullptr;
		VM_LogWindow::listBox = nullptr;
		DestroyWindow(hwnd);
		return 0;
	case WM_WINDOWPOSCHANGED:
	{
		RECT client;
		// The margin counts on both sides: a client width of 300 leaves 300 - 2 * 4 = 292 for the
		// list.
		if(VM_LogWindow::listBox && GetClientRect(hwnd, &client))
			MoveWindow(VM_LogWindow::listBox, MARGIN, MARGIN, client.right - 2 * MARGIN, client.bottom - 2 * MARGIN, TRUE);
		return 0;
	}
	default:
		return DefWindowProc(hwnd, message, wParam, lParam);
	}
}

void reportFailure(const MCHAR* text)
{
	GetCOREInterface()->Log()->LogEntry(SYSLOG_ERROR, true, ERROR_TITLE, "%s", text);
	VM_LogWindow::enabled = false;
}

} // namespace

void VM_LogWindow::print(const MCHAR* format, ...)
{
	va_list args;
	va_start(args, format);
	std::vsnprintf(line_buffer, sizeof(line_buffer), format, args);
	va_end(args);
	if(!listBox || !enabled)
		return;
	const LRESULT index = SendMessage(listBox, LB_ADDSTRING, 0, (LPARAM)line_buffer);
	// A negative index is the list box's error answer, and then there is no line to scroll to.
	if(index >= 0)
		SendMessage(listBox, LB_SETTOPINDEX, (WPARAM)index, 0);
}

void VM_LogWindow::show(bool enable)
{
	enabled = enable;
	// With false an open window stays on the screen and merely gets no new lines.
	if(window || !enabled)
		return;
	if(!classRegistered)
	{
		WNDCLASSEX wc;
		wc.lpszClassName = WINDOW_CLASS;
		wc.lpfnWndProc = logWindowProc;
		wc.hInstance = hInstance;
		wc.hIcon = IDI_APPLICATION;
		wc.hIconSm = IDI_APPLICATION;
		wc.hCursor = IDC_ARROW;
		wc.hbrBackground = COLOR_WINDOW + 1;
		if(!RegisterClassEx(&wc))
		{
			reportFailure("Window registration failed!");
			return;
		}
		classRegistered = true;
	}
	Interface* host = GetCOREInterface();
	window = CreateWindowEx(WS_EX_CLIENTEDGE, WINDOW_CLASS, "Veltra log window", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 400, 480,
		host->GetMAXHWnd(), nullptr, hInstance, nullptr);
	if(!window)
	{
		// The window procedure may already have stored a list box during a creation that failed
		// later.
		listBox = nullptr;
		reportFailure("Window creation failed!");
		return;
	}
	host->RegisterDlgWnd(window);
	for(int code : CLOSING_NOTIFICATIONS)
	{
		// Once each, also when a window closed by the user left them registered.
		UnRegisterNotification(onClosingNotification, nullptr, code);
		RegisterNotification(onClosingNotification, nullptr, code);
	}
	ShowWindow(window, SW_SHOWNOACTIVATE);
	UpdateWindow(window);
}

void VM_LogWindow::close()
{
	if(window)
	{
		GetCOREInterface()->UnRegisterDlgWnd(window);
		// The handles are cleared before the destruction, so messages handled inside DestroyWindow
		// find no list box to resize.
		HWND w = window;
		window = nullptr;
		listBox = nullptr;
		DestroyWindow(w);
	}
	// Done without a window too, since a user's close leaves these registrations behind.
	for(int code : CLOSING_NOTIFICATIONS)
		UnRegisterNotification(onClosingNotification, nullptr, code);
	enabled = false;
}

} // namespace VeltraMax
