// The log window in the stand-in host's window model: what it shows and when, its layout, and
// how it closes and fails.

#include "exporters/max/source/renderer/VM_LogWindow.h"

#include "exporters/max/fakehost/Core.h"

#include <gtest/gtest.h>

using namespace MaxSDK;
using VeltraMax::VM_LogWindow;

namespace
{

class LogWindowTest : public testing::Test
{
protected:
	void SetUp() override
	{
		state().reset();
		VM_LogWindow::close();
		VM_LogWindow::classRegistered = false; // the model forgot its classes
	}
	void TearDown() override { VM_LogWindow::close(); }

	static std::vector<std::string> lines() { return VM_LogWindow::listBox ? VM_LogWindow::listBox->lines : std::vector<std::string>(); }

	static std::vector<std::string> log()
	{
		std::vector<std::string> out;
		for(const LogRecord& r : state().log)
			out.push_back(r.describe());
		return out;
	}
};

} // namespace

// Lines before the first show are dropped; later ones are appended and scrolled to the top, cut
// at 255 characters, printed verbatim when given as arguments.
TEST_F(LogWindowTest, ShowsLinesPrintedWhileShown)
{
	VM_LogWindow::print("before %d", 1);
	VM_LogWindow::show(false);
	VM_LogWindow::print("hidden");
	EXPECT_EQ(VM_LogWindow::window, nullptr);
	VM_LogWindow::show(true);
	ASSERT_NE(VM_LogWindow::window, nullptr);
	EXPECT_TRUE(lines().empty());
	VM_LogWindow::print("Exporting %d nodes", 3);
	VM_LogWindow::print("%s", "%s%n%x");
	VM_LogWindow::print("%s", std::string(300, 'x').c_str());
	EXPECT_EQ(lines(), (std::vector<std::string>{ "Exporting 3 nodes", "%s%n%x", std::string(255, 'x') }));
	EXPECT_EQ(VM_LogWindow::listBox->topIndex, 2);
	// A second show keeps the window and its lines.
	HWND w = VM_LogWindow::window;
	VM_LogWindow::show(true);
	EXPECT_EQ(VM_LogWindow::window, w);
	EXPECT_EQ(lines().size(), 3u);
	EXPECT_TRUE(log().empty());
}

// The window and its list box as made, and the list box following the window's size.
TEST_F(LogWindowTest, WindowLayout)
{
	VM_LogWindow::show(true);
	HWND w = VM_LogWindow::window;
	ASSERT_NE(w, nullptr);
	EXPECT_EQ(w->className, "VM_LogWindow");
	EXPECT_EQ(w->title, "Veltra log window");
	EXPECT_EQ(w->style, (DWORD)WS_OVERLAPPEDWINDOW);
	EXPECT_EQ(w->exStyle, (DWORD)WS_EX_CLIENTEDGE);
	EXPECT_EQ(std::make_pair(w->width, w->height), std::make_pair(400, 480));
	EXPECT_EQ(w->parent, GetCOREInterface()->GetMAXHWnd());
	EXPECT_TRUE(w->visible);
	EXPECT_EQ(windows().modeless, (std::vector<HWND>{ w }));

	HWND list = VM_LogWindow::listBox;
	ASSERT_NE(list, nullptr);
	EXPECT_EQ(list->parent, w);
	EXPECT_EQ(list->style, (DWORD)(WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_NOINTEGRALHEIGHT | LBS_DISABLENOSCROLL));
	EXPECT_EQ(list->exStyle, (DWORD)WS_EX_CLIENTEDGE);
	EXPECT_EQ((std::vector<int>{ list->x, list->y, list->width, list->height }), (std::vector<int>{ 4, 4, 290, 190 }));
	EXPECT_EQ(list->font, GetCOREInterface()->GetAppHFont());

	MoveWindow(w, 20, 30, 500, 300, TRUE);
	RECT client;
	ASSERT_TRUE(GetClientRect(w, &client));
	EXPECT_EQ((std::vector<int>{ list->x, list->y, list->width, list->height }), (std::vector<int>{ 4, 4, client.right - 8, client.bottom - 8 }));
}

// The host's notifications 6 and 143 close the window as close does; a user's close keeps the
// flag, so the next show makes a new window.
TEST_F(LogWindowTest, Closing)
{
	for(int code : { 6, 143 })
	{
		SCOPED_TRACE(code);
		VM_LogWindow::show(true);
		HWND w = VM_LogWindow::window;
		ASSERT_NE(w, nullptr);
		BroadcastNotification(code);
		EXPECT_EQ(VM_LogWindow::window, nullptr);
		EXPECT_FALSE(IsWindow(w));
		EXPECT_TRUE(windows().modeless.empty());
		EXPECT_FALSE(VM_LogWindow::enabled);
		EXPECT_TRUE(state().notifications.empty());
		VM_LogWindow::print("after");
	}

	VM_LogWindow::show(true);
	HWND w = VM_LogWindow::window;
	SendMessage(w, WM_CLOSE, 0, 0);
	EXPECT_FALSE(IsWindow(w));
	EXPECT_EQ(VM_LogWindow::window, nullptr);
	EXPECT_EQ(VM_LogWindow::listBox, nullptr);
	EXPECT_TRUE(VM_LogWindow::enabled);
	VM_LogWindow::print("dropped");
	VM_LogWindow::show(true);
	ASSERT_NE(VM_LogWindow::window, nullptr);
	EXPECT_TRUE(lines().empty());
	EXPECT_EQ(state().notifications.size(), 2u);
	EXPECT_TRUE(log().empty());
}

// A class that cannot be registered or a window that cannot be made is logged once per show and
// leaves logging off until a show succeeds.
TEST_F(LogWindowTest, FailuresAreLoggedOnceAndTurnLoggingOff)
{
	struct Case
	{
		bool failRegistration;
		const char* failClass;
		const char* text;
	};
	const Case cases[] = { { true, "", "Window registration failed!" }, { false, "VM_LogWindow", "Window creation failed!" },
		{ false, "LISTBOX", nullptr } };
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.failClass);
		state().log.clear();
		windows().failClassRegistration = c.failRegistration;
		windows().failCreation = { c.failClass };
		VM_LogWindow::show(true);
		if(!c.text)
		{
			// Without its list box the window shows nothing and fails nothing.
			EXPECT_NE(VM_LogWindow::window, nullptr);
			VM_LogWindow::print("nowhere");
			EXPECT_TRUE(log().empty());
			VM_LogWindow::close();
			continue;
		}
		EXPECT_EQ(VM_LogWindow::window, nullptr);
		EXPECT_FALSE(VM_LogWindow::enabled);
		EXPECT_EQ(log(), (std::vector<std::string>{ std::string("error, dialog, Veltra Renderer Log Error: ") + c.text }));
		VM_LogWindow::print("dropped");
		VM_LogWindow::show(true);
		EXPECT_EQ(log().size(), 2u);

		windows().failClassRegistration = false;
		windows().failCreation.clear();
		VM_LogWindow::show(true);
		ASSERT_NE(VM_LogWindow::window, nullptr);
		VM_LogWindow::print("shown");
		EXPECT_EQ(lines(), (std::vector<std::string>{ "shown" }));
		EXPECT_EQ(log().size(), 2u);
		VM_LogWindow::close();
	}
}
