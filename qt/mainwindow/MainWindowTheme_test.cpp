// The main window's theme: which theme the stored keys choose, and the style sheet, palette and
// icons that follow from it.
#include "qt/mainwindow/MainWindow.h"

#include "qt/controls/QtUtils.h"
#include "qt/controls/ThemeLoader.h"

#include "qt/testsupport/GuiTestUtils.h"
#include "qt/testsupport/MainWindowTestUtils.h"

#include "core/Exception.h"
#include "core/FileUtils.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPushButton>
#include <QSettings>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <unistd.h>

using GuiTest::ModalBoxAnswerer;
using GuiTest::makeWindow;

namespace
{

// Reads the picture straight from the resources, as the expected side of the icon checks. A
// missing file gives a null image. The fixed pixel format lets it be compared with iconImage().
QImage resourceImage(const std::string& theme, const char* file)
{
	return QImage(QtUtils::toQString(":/veltra/resources/" + theme + file)).convertToFormat(QImage::Format_ARGB32);
}

// QIcon scales a pixmap down to the requested size but not up, so the result can equal
// resourceImage() for a picture that fits in 32 by 32.
QImage iconImage(const QIcon& icon, QIcon::Mode mode = QIcon::Normal)
{
	return icon.pixmap(QSize(32, 32), mode, QIcon::Off).toImage().convertToFormat(QImage::Format_ARGB32);
}

// The actions whose icons the theme sets, with their picture.
const struct
{
	// A pointer to member lets the table exist without a window; it is bound to one later with
	// w.*a.action.
	QAction* MainWindow::*action;
	const char* file;
} themed_actions[] = {
	{ &MainWindow::actionOpen, "/open.png" },
	{ &MainWindow::actionRender, "/render.png" },
	{ &MainWindow::actionSaveLayersAndChannels, "/save.png" },
	{ &MainWindow::actionShowOptionsDialog, "/options.png" },
	{ &MainWindow::actionNetwork_Render, "/network.png" },
	{ &MainWindow::actionNew_Medium, "/new_med.png" },
	{ &MainWindow::actionUpdate_Image, "/update.png" },
	{ &MainWindow::actionPickInfo, "/pick_pixel.png" },
	{ &MainWindow::actionRegion_Render, "/region.png" },
};

QString themeSheet(const std::string& theme)
{
	return QtUtils::toQString(ThemeLoader::loadTheme(GuiTest::programDir(), theme));
}

// Checks chosen roles instead of the whole palette, because the dark palette is derived from the
// start-up one and its other colours may depend on the platform.
void expectDarkPalette()
{
	const QPalette p = QApplication::palette();
	EXPECT_EQ(p.color(QPalette::Light), QColor(10, 10, 10));
	EXPECT_EQ(p.color(QPalette::Dark), QColor(38, 38, 38));
	EXPECT_EQ(p.color(QPalette::ButtonText), QColor(100, 100, 100));
	EXPECT_EQ(p.color(QPalette::Shadow), QColor(38, 38, 38));
	EXPECT_EQ(p.color(QPalette::Base), QColor(38, 38, 38)); // the dark theme's second background
}

// Compares pixels, since two QIcon objects cannot be compared for equal content.
void expectIcons(MainWindow& w, const std::string& theme)
{
	for(const auto& a : themed_actions)
	{
		const QImage expected = resourceImage(theme, a.file);
		// Without this guard a missing picture would make both sides null, and the comparison
		// would pass. The assertion leaves this helper, not the calling test.
		ASSERT_FALSE(expected.isNull()) << theme << a.file;
		EXPECT_EQ(iconImage((w.*a.action)->icon()), expected) << theme << a.file;
	}
}

// Settings, style sheet and palette outlive a single window, so they are reset around each test.
// The windows are locals of the test bodies and are gone before TearDown() runs.
class MainWindowThemeTest : public testing::Test
{
protected:
	void SetUp() override
	{
		QSettings("Brusk Technologies", "Veltra Renderer").clear();
		// Taken before the test makes a window, to serve both as the expected "default" palette
		// and as the one to restore.
		startup = ThemeLoader::startupPalette();
	}
	void TearDown() override
	{
		qApp->setStyleSheet(QString());
		QApplication::setPalette(startup);
		QSettings("Brusk Technologies", "Veltra Renderer").clear();
	}
	QPalette startup;
};

} // namespace

TEST_F(MainWindowThemeTest, TheStoredKeysChooseTheThemeItsSheetPaletteAndIcons)
{
	// Covers no keys, the older key alone with known and unknown names, and both keys in conflict.
	// The order matters too: "purple" follows a dark case, so its fallback to "default" has a dark
	// look to undo.
	const struct
	{
		const char* theme;     // stored "theme", null: absent
		const char* cur_theme; // stored "cur_theme", null: absent
		const char* chosen;
	} cases[] = {
		{ nullptr, nullptr, "default" },
		{ "dark", nullptr, "dark" },
		{ "purple", nullptr, "default" },
		{ "default", nullptr, "default" },
		{ "default", "dark", "dark" }, // "cur_theme" already set: "theme" is not read
		{ "dark", "default", "default" },
	};
	// If the start-up palette already had the dark Light colour, that check could pass without the
	// palette being changed.
	ASSERT_FALSE(startup.color(QPalette::Light) == QColor(10, 10, 10));
	for(const auto& c : cases)
	{
		SCOPED_TRACE(std::string(c.theme ? c.theme : "-") + " / " + (c.cur_theme ? c.cur_theme : "-"));
		{
			QSettings s("Brusk Technologies", "Veltra Renderer");
			// The previous window stored its own "cur_theme"; left in place, it would hide this
			// case's "theme".
			s.clear();
			if(c.theme)
				s.setValue("theme", c.theme);
			if(c.cur_theme)
				s.setValue("cur_theme", c.cur_theme);
		}
		// The previous case's look is still in place: "default" must put the start-up palette back.
		ModalBoxAnswerer answerer;
		// No slot is invoked here, so the checks below rely on making the window to load the
		// theme.
		std::unique_ptr<MainWindow> w = makeWindow({});
		EXPECT_TRUE(answerer.boxes().empty()) << answerer.summary();

		// Also covers the write-back: for "purple" alone, the key must now hold "default".
		EXPECT_EQ(QSettings("Brusk Technologies", "Veltra Renderer").value("cur_theme").toString(), c.chosen);
		EXPECT_EQ(ThemeLoader::getCurrentThemeName(), c.chosen);
		EXPECT_EQ(ThemeLoader::currentThemeDir, GuiTest::programDir() + "/config/themes/" + c.chosen);
		EXPECT_EQ(qApp->styleSheet(), themeSheet(c.chosen));
		if(std::string(c.chosen) == "dark")
			expectDarkPalette();
		else
			EXPECT_TRUE(QApplication::palette() == startup);
		expectIcons(*w, c.chosen);
	}
}

// The history buttons of the attribute panel get both of their pictures from the theme.
TEST_F(MainWindowThemeTest, HistoryButtonsShowTheThemesActiveAndDisabledArrows)
{
	ModalBoxAnswerer answerer;
	std::unique_ptr<MainWindow> w = makeWindow({});
	QPushButton* back = w->propertyEditor->findChild<QPushButton*>("historyBack");
	QPushButton* forward = w->propertyEditor->findChild<QPushButton*>("historyForward");
	if(!back)
		(back = new QPushButton(w->propertyEditor))->setObjectName("historyBack");
	if(!forward)
		(forward = new QPushButton(w->propertyEditor))->setObjectName("historyForward");

	// The settings were empty when the window was made, so it started on "default". Going to
	// "dark" first makes both steps real changes.
	for(const std::string theme : { "dark", "default" })
	{
		QSettings("Brusk Technologies", "Veltra Renderer").setValue("cur_theme", QtUtils::toQString(theme));
		// Reloads the same window, which also reaches buttons added after it was made.
		GuiTest::invokeSlot(w.get(), "loadCurrentTheme");
		EXPECT_EQ(iconImage(back->icon(), QIcon::Active), resourceImage(theme, "/history_arrow_left.png")) << theme;
		// Asked for separately because QIcon would otherwise derive a greyed picture from the
		// active one.
		EXPECT_EQ(iconImage(back->icon(), QIcon::Disabled), resourceImage(theme, "/history_arrow_left_disabled.png")) << theme;
		EXPECT_EQ(iconImage(forward->icon(), QIcon::Active), resourceImage(theme, "/history_arrow_right.png")) << theme;
		EXPECT_EQ(iconImage(forward->icon(), QIcon::Disabled), resourceImage(theme, "/history_arrow_right_disabled.png")) << theme;
	}
	// The two themes' pictures differ, so the checks above tell them apart.
	EXPECT_NE(resourceImage("dark", "/history_arrow_left.png"), resourceImage("default", "/history_arrow_left.png"));
	EXPECT_NE(resourceImage("dark", "/open.png"), resourceImage("default", "/open.png"));
	EXPECT_TRUE(answerer.boxes().empty()) << answerer.summary();
}

// A theme whose style sheet is missing: its message once, the previous sheet stays, the
// palette stays as it was (a third theme changes none) and the icons go empty (it has none).
TEST_F(MainWindowThemeTest, ABrokenThirdThemeReportsOnceAndStillAppliesPaletteAndIcons)
{
	// The process id keeps test runs that share the program directory from using the same folder.
	const std::string name = "broken_" + std::to_string(getpid());
	const std::string dir = GuiTest::programDir() + "/config/themes/" + name;
	std::filesystem::create_directories(dir);
	// The destructor deletes the folder even when an ASSERT leaves the test early. Being declared
	// before the window, it runs after the window is destroyed.
	struct Remove
	{
		std::string dir;
		~Remove() { std::filesystem::remove_all(dir); }
	} remove{ dir };
	// The temporary stream closes at the end of the statement, so the file is complete before the
	// theme is loaded. Constants are written, but no style sheet.
	std::ofstream(dir + "/constants.txt") << "backgroundColour = rgb(1, 2, 3)\nbackgroundColour2 = rgb(4, 5, 6)\n";
	std::string message;
	try
	{
		// A direct load yields the exception text that the message box must show later.
		ThemeLoader::loadTheme(GuiTest::programDir(), name);
	}
	catch(Veltra::Exception& e)
	{
		message = e.what();
	}
	// Proves that the load really threw; an empty text would make the later comparison
	// meaningless.
	ASSERT_FALSE(message.empty());

	// Starting from "dark" gives a sheet and palette that can be told from the start-up look, so
	// "unchanged" is a real result.
	QSettings("Brusk Technologies", "Veltra Renderer").setValue("cur_theme", "dark");
	ModalBoxAnswerer answerer;
	std::unique_ptr<MainWindow> w = makeWindow({});
	ASSERT_TRUE(answerer.boxes().empty()) << answerer.summary();
	const QString dark_sheet = qApp->styleSheet();

	QSettings("Brusk Technologies", "Veltra Renderer").setValue("cur_theme", QtUtils::toQString(name));
	GuiTest::invokeSlot(w.get(), "loadCurrentTheme");
	// Must hold before boxes()[0] is read, hence ASSERT.
	ASSERT_EQ(answerer.boxes().size(), 1u) << answerer.summary();
	EXPECT_EQ(answerer.boxes()[0].text, QtUtils::toQString("Error: " + message));
	EXPECT_EQ(qApp->styleSheet(), dark_sheet);
	// The current name and folder move to the broken theme even though its sheet did not load.
	EXPECT_EQ(ThemeLoader::getCurrentThemeName(), name);
	EXPECT_EQ(ThemeLoader::currentThemeDir, dir);
	// Light, Dark, ButtonText and Shadow of the dark palette stay.
	EXPECT_EQ(QApplication::palette().color(QPalette::Light), QColor(10, 10, 10));
	EXPECT_EQ(QApplication::palette().color(QPalette::ButtonText), QColor(100, 100, 100));
	for(const auto& a : themed_actions)
		EXPECT_TRUE((w.get()->*a.action)->icon().pixmap(QSize(32, 32)).isNull()) << a.file;

	// Back to "default": its sheet, the start-up palette and its icons.
	QSettings("Brusk Technologies", "Veltra Renderer").setValue("cur_theme", "default");
	GuiTest::invokeSlot(w.get(), "loadCurrentTheme");
	// The count covers the answerer's whole life, so it staying at 1 means that the good theme
	// added no message.
	EXPECT_EQ(answerer.boxes().size(), 1u) << answerer.summary();
	EXPECT_EQ(qApp->styleSheet(), themeSheet("default"));
	EXPECT_TRUE(QApplication::palette() == startup);
	// The same window recovers from empty icons, with no need to make a new one.
	expectIcons(*w, "default");
}
