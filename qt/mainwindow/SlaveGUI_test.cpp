// The network node's window, with a scripted node behind the SDK's object maker: what it
// starts, what it shows and logs, its theme, its place on the screen and a failed start.
#include "qt/mainwindow/SlaveGUI.h"

#include "qt/mainwindow/KeepAwake.h"
#include "qt/mainwindow/MainWindow.h"
#include "qt/controls/QtUtils.h"
#include "qt/controls/ThemeLoader.h"

#include "qt/testsupport/GuiTestUtils.h"
#include "qt/testsupport/MainWindowTestUtils.h"

#include "sdk_client/SDKMessages.h"
#include "sdk_client/VeltraInterfaceImpl.h"
#include "sdk_library/InProcessEntries.h"
#include "render/drivers/CommandLineOptions.h"

#include "core/ArgumentParser.h"
#include "core/PlatformUtils.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTextBlock>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using GuiTest::ModalBoxAnswerer;
using GuiTest::waitUntil;

namespace
{

// The node the window talks to: records its start and says what the test gives it.
class ScriptedNode : public Veltra::VeltraInterfaceImpl
{
public:
	// Keeps the arguments even when refusing, and leaves the reason in lastError, from where it
	// reaches the window's error box.
	int32_t initialise(const Veltra::Vector<Veltra::String>& args) override
	{
		for(size_t i = 0; i < args.size(); ++i)
			start_args.push_back(args[i].str());
		if(!refusal.empty())
		{
			lastError = Veltra::String(refusal);
			return Veltra::SDKResult_Failed;
		}
		return Veltra::SDKResult_OK;
	}

	// Both only queue a message; the window sees it at a later timer tick, so tests wait for the
	// result.
	void log(const std::string& text) { pushMessage(new Veltra::LogMessage(Veltra::String(text))); }
	void error(const std::string& text) { pushMessage(new Veltra::ErrorMessage(Veltra::String(text))); }

	std::vector<std::string> start_args;
	// Static because the node is made inside the window's constructor, before a test could reach
	// the object.
	static std::string refusal; // set before the window is made
};
std::string ScriptedNode::refusal;

// Not owned here: usable only while the window that made it is alive. SetUp clears it, so a
// non-null value proves that the running test's window asked for a node.
ScriptedNode* node = nullptr; // the one the latest window made

// Swaps in the scripted node for the one name "VeltraInterface"; requests for other names go to
// the in-process maker.
int32_t makeScripted(const Veltra::String& name, Veltra::InterfaceBase** out)
{
	if(name.str() != "VeltraInterface")
		return Veltra::createInstanceInProcess(name, out);
	*out = node = new ScriptedNode();
	return Veltra::SDKResult_OK;
}

// Has to match the line the window's constructor writes, byte for byte, newline included.
const std::string banner = "=============================Veltra Started=======================================\n";

// Counts the places where part begins, moving on by one character each time, so overlapping
// matches count too: "aa" is found twice in "aaa".
size_t count(const std::string& text, const std::string& part)
{
	size_t n = 0;
	for(size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
		++n;
	return n;
}

// Settings, style sheet, palette and priority setter are shared by the whole process, so the
// fixture resets them around each test; otherwise one test's theme or geometry would show up in
// the next.
class SlaveGUITest : public testing::Test
{
protected:
	void SetUp() override
	{
		QSettings("Brusk Technologies", "Veltra Renderer").clear();
		ScriptedNode::refusal.clear();
		node = nullptr;
		startup = ThemeLoader::startupPalette();
		// Records the priority requests in place of the normal setter. The lambda holds this
		// fixture's address, so TearDown has to remove it before the fixture is destroyed.
		QtUtils::setProcessPrioritySetter([this](int p) { priorities.push_back(p); });
	}
	void TearDown() override
	{
		QtUtils::setProcessPrioritySetter(nullptr);
		qApp->setStyleSheet(QString());
		QApplication::setPalette(startup);
		QSettings("Brusk Technologies", "Veltra Renderer").clear();
	}

	// Puts the executable's path in front, as in a real command line, so tests list only the
	// options. The window is shown before it is returned.
	std::unique_ptr<SlaveGUI> makeSlaveWindow(std::vector<std::string> args)
	{
		args.insert(args.begin(), PlatformUtils::getExecutablePath());
		std::unique_ptr<SlaveGUI> w(new SlaveGUI(GuiTest::programDir(), PlatformUtils::getAppDataDirectory("Veltra Renderer"),
			buildCommandLineOptionSyntax(args), qApp, makeScripted));
		w->show();
		return w;
	}

	// The form is a private base of the window: the panel is found by its object name.
	static QPlainTextEdit* panel(SlaveGUI& w) { return w.findChild<QPlainTextEdit*>("renderProgressPlainTextEdit"); }

	// One string per text block of the panel, which is one per appended paragraph; an empty
	// paragraph would appear as an empty string.
	std::vector<std::string> panelLines(SlaveGUI& w)
	{
		std::vector<std::string> lines;
		for(QTextBlock b = panel(w)->document()->firstBlock(); b.isValid(); b = b.next())
			lines.push_back(b.text().toStdString());
		return lines;
	}

	QPalette startup;
	std::vector<int> priorities;
};

} // namespace

TEST_F(SlaveGUITest, StartsTheNodeWithTheMasterOnlyWhenGiven)
{
	ModalBoxAnswerer answerer;
	{
		std::unique_ptr<SlaveGUI> w = makeSlaveWindow({ "-n", "s" });
		ASSERT_TRUE(node);
		// The executable's path, first on the command line, is not among the arguments the node
		// receives.
		EXPECT_EQ(node->start_args, std::vector<std::string>({ "-n", "s" }));
		EXPECT_EQ(w->windowTitle(), "Veltra Network Slave");
		ASSERT_TRUE(w->timer);
		EXPECT_EQ(w->timer->interval(), 200);
		EXPECT_TRUE(w->timer->isActive());
		// Kept awake while the window lives; the priority lowered (no "--thread_priority").
		ASSERT_TRUE(w->keep_awake);
		EXPECT_TRUE(w->keep_awake->wanted());
		EXPECT_EQ(priorities.size(), 1u);
		// The window's own SDK context, with the two folders.
		EXPECT_EQ(w->context->basePath.str(), GuiTest::programDir());
	}
	{
		std::unique_ptr<SlaveGUI> w = makeSlaveWindow({ "-n", "s", "-h", "127.0.0.1:7000", "--thread_priority", "normal" });
		ASSERT_TRUE(node);
		// "-h" and its value reach the node, while "--thread_priority" is handled by the window
		// and is not passed on.
		EXPECT_EQ(node->start_args, std::vector<std::string>({ "-n", "s", "-h", "127.0.0.1:7000" }));
		EXPECT_EQ(priorities.size(), 1u); // "normal" leaves the priority alone
	}
	EXPECT_TRUE(answerer.boxes().empty()) << answerer.summary();
}

// Feeds five messages, one of them without a newline and one an error, to tell the panel's
// paragraphs apart from the file's raw text.
TEST_F(SlaveGUITest, ShowsEachLogMessageAsOneParagraphAndLogsTheExactBytes)
{
	GuiTest::writeFile(GuiTest::logFilePath(), "what the main window wrote\n");
	ModalBoxAnswerer answerer;
	std::unique_ptr<SlaveGUI> w = makeSlaveWindow({ "-n", "s" });
	ASSERT_TRUE(node);
	node->log("Connecting to master...\n");
	// Without a newline this piece still becomes a paragraph of its own in the panel, but in the
	// file it joins the next one as "Received 12 buckets".
	node->log("Received ");
	node->log("12 buckets\n");
	node->error("Lost the master.");
	node->log("after the error\n");
	// Four paragraphs from five messages: the error goes to a box and the file, not to the panel.
	ASSERT_TRUE(waitUntil([&] { return panelLines(*w).size() == 4 && !answerer.boxes().empty(); }));
	EXPECT_EQ(panelLines(*w), std::vector<std::string>({ "Connecting to master...", "Received ", "12 buckets", "after the error" }));
	ASSERT_EQ(answerer.boxes().size(), 1u) << answerer.summary();
	EXPECT_EQ(answerer.boxes()[0].text, "Error: Lost the master.");
	EXPECT_EQ(answerer.boxes()[0].title, "Error");
	w.reset(); // log lines are written unflushed; the file is complete once the window is gone

	const std::string log = GuiTest::readFile(GuiTest::logFilePath());
	// What was there stays; the banner, the start time and then the node's words as they came.
	ASSERT_EQ(log.compare(0, 27, "what the main window wrote\n"), 0) << log;
	// 27 is the length of "what the main window wrote\n", so the banner must start right behind
	// the earlier text.
	ASSERT_EQ(log.compare(27, banner.size(), banner), 0) << log;
	// The start time differs from run to run, so its line is skipped up to the newline and only
	// what follows is compared.
	const size_t time_end = log.find('\n', 27 + banner.size());
	ASSERT_NE(time_end, std::string::npos);
	EXPECT_EQ(log.substr(time_end + 1), "Connecting to master...\nReceived 12 buckets\nError: Lost the master.\nafter the error\n");
}

TEST_F(SlaveGUITest, ThePanelKeepsTheLatest5000ParagraphsAndTheFileKeepsAll)
{
	ModalBoxAnswerer answerer;
	std::unique_ptr<SlaveGUI> w = makeSlaveWindow({ "-n", "s" });
	ASSERT_TRUE(node);
	for(int i = 0; i < 5003; ++i)
		node->log("line " + std::to_string(i) + "\n");
	ASSERT_TRUE(waitUntil([&] { return panel(*w)->document()->lastBlock().text() == "line 5002"; }));
	const std::vector<std::string> lines = panelLines(*w);
	ASSERT_EQ(lines.size(), 5000u);
	EXPECT_EQ(lines.front(), "line 3");
	w.reset();
	const std::string log = GuiTest::readFile(GuiTest::logFilePath());
	EXPECT_NE(log.find("\nline 0\nline 1\nline 2\nline 3\n"), std::string::npos);
	EXPECT_NE(log.find("\nline 5002\n"), std::string::npos);
	EXPECT_TRUE(answerer.boxes().empty()) << answerer.summary();
}

TEST_F(SlaveGUITest, SizeAndPositionReturnOnTheNextStart)
{
	ModalBoxAnswerer answerer;
	const QRect place(140, 120, 700, 380);
	{
		std::unique_ptr<SlaveGUI> w = makeSlaveWindow({ "-n", "s" });
		w->setGeometry(place);
		// The window system may apply a geometry late, so the test waits before closing; otherwise
		// an older place could be saved.
		ASSERT_TRUE(waitUntil([&] { return w->geometry() == place; }));
		// Saving happens in closeEvent, so the window has to be closed and not merely destroyed.
		w->close();
	}
	EXPECT_FALSE(QSettings("Brusk Technologies", "Veltra Renderer").value("slavegui/geometry").toByteArray().isEmpty());
	std::unique_ptr<SlaveGUI> w = makeSlaveWindow({ "-n", "s" });
	EXPECT_EQ(w->geometry(), place);
	EXPECT_TRUE(answerer.boxes().empty()) << answerer.summary();
}

// Checks each step that follows the node's start in the constructor: none may have left a trace
// after a refusal.
TEST_F(SlaveGUITest, ARefusedStartIsShownAndNothingElseFollows)
{
	ScriptedNode::refusal = "Network render node mode is not available in this build.";
	GuiTest::writeFile(GuiTest::logFilePath(), "earlier\n");
	ModalBoxAnswerer answerer;
	std::unique_ptr<SlaveGUI> w = makeSlaveWindow({ "-n", "s" });
	// No waiting is needed, because the box is shown from within the constructor.
	ASSERT_EQ(answerer.boxes().size(), 1u) << answerer.summary();
	EXPECT_EQ(answerer.boxes()[0].text, "Error: Veltra Initialisation failed: Network render node mode is not available in this build.");
	EXPECT_FALSE(w->timer);
	EXPECT_FALSE(w->keep_awake);
	EXPECT_TRUE(priorities.empty());
	EXPECT_TRUE(qApp->styleSheet().isEmpty());
	// The log is opened only after a successful start, so the file has gained neither banner nor
	// time.
	EXPECT_EQ(GuiTest::readFile(GuiTest::logFilePath()), "earlier\n");

	// Nothing is polled: a message waits in the node's queue.
	node->log("never shown\n");
	// The condition is never true, so this runs out its 600 ms, the length of three 200 ms ticks,
	// in which a running timer would have fetched the message.
	waitUntil([] { return false; }, 600);
	EXPECT_EQ(panel(*w)->document()->toPlainText(), "");
	w->close();
	EXPECT_EQ(answerer.boxes().size(), 1u);
}

TEST_F(SlaveGUITest, TheThemeSettingChoosesSheetAndPalette)
{
	ModalBoxAnswerer answerer;
	// Written before the window is made, since the theme is read in the constructor.
	QSettings("Brusk Technologies", "Veltra Renderer").setValue("theme", "dark");
	{
		std::unique_ptr<SlaveGUI> w = makeSlaveWindow({ "-n", "s" });
		EXPECT_EQ(qApp->styleSheet(), QtUtils::toQString(ThemeLoader::loadTheme(GuiTest::programDir(), "dark")));
		EXPECT_EQ(ThemeLoader::getCurrentThemeName(), "dark");
		EXPECT_EQ(QApplication::palette().color(QPalette::Light), QColor(10, 10, 10));
		EXPECT_EQ(QApplication::palette().color(QPalette::Base), QColor(38, 38, 38));
	}
	// A theme that is not installed: "default", and the palette is left as it is.
	QSettings("Brusk Technologies", "Veltra Renderer").setValue("theme", "no_such_theme");
	// The first window's dark palette is still set on the application, and "default" sets none, so
	// the Light colour checked below remains 10, 10, 10.
	std::unique_ptr<SlaveGUI> w = makeSlaveWindow({ "-n", "s" });
	EXPECT_EQ(qApp->styleSheet(), QtUtils::toQString(ThemeLoader::loadTheme(GuiTest::programDir(), "default")));
	EXPECT_EQ(ThemeLoader::getCurrentThemeName(), "default");
	EXPECT_EQ(ThemeLoader::currentThemeDir, GuiTest::programDir() + "/config/themes/default");
	EXPECT_EQ(QApplication::palette().color(QPalette::Light), QColor(10, 10, 10));
	EXPECT_TRUE(answerer.boxes().empty()) << answerer.summary();
}

// Both kinds of window write the same banner to the same file, so a window that truncated the log
// would lower the count.
TEST_F(SlaveGUITest, AMainWindowAndANodeWindowInTurnLeaveBothBanners)
{
	// Starts from an empty file, so that banners left by earlier tests are not counted.
	GuiTest::writeFile(GuiTest::logFilePath(), "");
	ModalBoxAnswerer answerer;
	{
		std::unique_ptr<MainWindow> w = GuiTest::makeWindow({});
	}
	{
		std::unique_ptr<SlaveGUI> w = makeSlaveWindow({ "-n", "s" });
	}
	{
		std::unique_ptr<MainWindow> w = GuiTest::makeWindow({});
	}
	// Two main windows and one node window give three; each is destroyed at the end of its block,
	// before the file is read.
	EXPECT_EQ(count(GuiTest::readFile(GuiTest::logFilePath()), banner), 3u);
	EXPECT_TRUE(answerer.boxes().empty()) << answerer.summary();
}

// Pins the methods declared to Qt's meta-object system: adding, renaming or changing the access of
// a slot or signal has to be matched here.
TEST(SlaveGUITable, TheMetaObjectTable)
{
	EXPECT_EQ(std::vector<std::string>({ "slot private onTimerEvent()" }), GuiTest::declaredMethods(SlaveGUI::staticMetaObject));
}
