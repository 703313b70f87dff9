/*
 * Writes small themes into a scratch program folder and compares the text that loadTheme returns,
 * the colours it leaves behind and the messages of its failures. Expected sheets are spelled out
 * in full, so a change in line ends or in replacement order shows. The last test loads real theme
 * folders next to the test program instead.
 */
#include "qt/controls/ThemeLoader.h"

#include "qt/testsupport/GuiTestUtils.h"

#include "core/Exception.h"
#include "core/FileUtils.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <filesystem>

namespace
{

// Gives each test its own scratch folder and helpers to write and load themes in it.
class ThemeLoaderTest : public testing::Test
{
protected:
	void TearDown() override
	{
		// The colours are globals that outlive a test, so they are put back to their initial
		// values. The theme name is not restored here.
		ThemeLoader::setBackgroundColour(QColor(50, 50, 50));
		ThemeLoader::setBackgroundColour2(QColor(38, 38, 38));
	}

	// Writes the given files into the theme folder `name` below the scratch program folder.
	void writeTheme(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files)
	{
		const std::string theme_dir = dir.path() + "/config/themes/" + name;
		// Creates the whole chain of folders, and accepts one that already exists.
		std::filesystem::create_directories(theme_dir);
		for(const auto& f : files)
			FileUtils::writeEntireFile(theme_dir + "/" + f.first, f.second);
	}

	std::string load(const std::string& name) { return ThemeLoader::loadTheme(dir.path(), name); }

	std::string failureOf(const std::string& name)
	{
		try
		{
			load(name);
		}
		catch(Veltra::Exception& e)
		{
			return e.what();
		}
		// Matches none of the expected messages, so a load that wrongly succeeds fails the
		// comparison.
		return "(no failure)";
	}

	GuiTest::TempDir dir;
};

// loadTheme refuses a theme without these two, so tests about other constants put them in front.
const std::string colours = "backgroundColour = rgb(1, 2, 3)\nbackgroundColour2 = rgb(4, 5, 6)\n";

} // namespace

// First in the file: nothing has loaded a theme yet.
TEST_F(ThemeLoaderTest, TheSharedStateStartsWithItsInitialValues)
{
	EXPECT_EQ("default", ThemeLoader::getCurrentThemeName());
	EXPECT_EQ(QString("rgb(50, 50, 50)"), ThemeLoader::backgroundColourRGB);
	EXPECT_EQ(QColor(38, 38, 38, 255), ThemeLoader::backgroundColour2);
	EXPECT_EQ(QString("rgb(38, 38, 38)"), ThemeLoader::backgroundColour2RGB);
	EXPECT_EQ(QString("rgb(80, 80, 80)"), ThemeLoader::borderColourRGB);

	// Written directly, as the shared variable allows, to show that the getter reads it and keeps
	// no copy.
	ThemeLoader::currentThemeName = "dark";
	EXPECT_EQ("dark", ThemeLoader::getCurrentThemeName());
	// Reset by hand, because TearDown restores only the colours.
	ThemeLoader::currentThemeName = "default";
}

TEST_F(ThemeLoaderTest, LineEndsCommentsIndentsAndRepeatsReadAsThePlainForm)
{
	const std::string css = "a{c:$one$;d:$two$;e:$three$;f:$four$}";
	writeTheme("plain", { { "constants.txt", colours + "one=1\ntwo=2\nthree=3\nfour=4\n" }, { "theme.css", css } });
	// Lines starting with '#', '/', '$' or a digit define nothing, so "$two$ = 9" and "9three = 9"
	// leave no trace. Of the two definitions of one, the value 0 is overwritten by 1.
	writeTheme("messy", { { "constants.txt",
		"# a comment\r\n"
		"\r\n"
		"// another = 7\r\n"
		"   backgroundColour\t=  rgb(1, 2, 3)\r\n"
		"\tbackgroundColour2= rgb(4, 5, 6)   \r\n"
		"one = 0\r\n"
		"$two$ = 9\r\n"
		"9three = 9\r\n"
		"one = 1  \r\n"          // the later definition wins, stripped
		"two =2\r"                // value up to LF: the CR is stripped
		"\n"
		"/ skipped\rthree = 3\n"  // a lone CR ends a skipped line
		"four\t = \t4" },          // no line end at the end of the file
		{ "theme.css", css } });

	// Pins the plain form to literal text first; otherwise two equally wrong results would pass
	// the comparison below.
	EXPECT_EQ("a{c:1;d:2;e:3;f:4}", load("plain"));
	EXPECT_EQ(load("plain"), load("messy"));
}

TEST_F(ThemeLoaderTest, SubstitutionFollowsTheByteOrderOfTheKeys)
{
	// Keys in order: $a$ < $b$ < $c$ < $d$. $b$ names the later $c$, which is replaced after it;
	// $d$ names the earlier $a$, which stays. Unknown placeholders stay.
	writeTheme("order", { { "constants.txt", colours + "b = $c$\nc = red\nd = $a$\na = blue\n" },
		{ "theme.css", "x{$b$ $d$ $unknown$ $}" } });
	// $b$ becomes $c$ and then red. $d$ becomes $a$ only after the turn of $a$ has passed, so blue
	// never appears.
	EXPECT_EQ("x{red $a$ $unknown$ $}", load("order"));
}

TEST_F(ThemeLoaderTest, TheWindowsSheetFollowsDirectlyAndTheColoursAreSet)
{
	// The uneven blanks in the second colour must vanish from the text form, which is written anew
	// from the parsed numbers.
	writeTheme("win", { { "constants.txt", "backgroundColour = rgb(10, 20, 30)\nbackgroundColour2 = rgb( 7 ,8,9 )\nk = v\n" },
		{ "theme.css", "a{$k$}\r\n" }, { "theme_win.css", "b{$k$}\r\nc{}" } });
	// theme.css is taken byte for byte, theme_win.css as text (CR LF -> LF).
	EXPECT_EQ("a{v}\r\nb{v}\nc{}", load("win"));
	EXPECT_EQ(QString("rgb(10, 20, 30)"), ThemeLoader::backgroundColourRGB);
	EXPECT_EQ(QColor(7, 8, 9), ThemeLoader::backgroundColour2);
	EXPECT_EQ(QString("rgb(7, 8, 9)"), ThemeLoader::backgroundColour2RGB);

	// Without theme_win.css the sheet is theme.css alone, and unused constants do not disturb it.
	writeTheme("nowin", { { "constants.txt", colours }, { "theme.css", "plain, no dollar" } });
	EXPECT_EQ("plain, no dollar", load("nowin"));
}

TEST_F(ThemeLoaderTest, EachFailureGivesItsText)
{
	const struct
	{
		const char* name;
		std::string constants;
		std::string expected;
	} cases[] = {
		{ "no_equals", colours + "value 3\n", "Expected '='" },
		{ "no_equals_at_end", colours + "value", "Expected '='" },
		{ "no_background", "backgroundColour2 = rgb(4, 5, 6)\n", "Expected constant $backgroundColour$ to be defined." },
		{ "no_background2", "backgroundColour = rgb(4, 5, 6)\n", "Expected constant $backgroundColour2$ to be defined." },
		{ "bad_colour", "backgroundColour = 1, 2, 3\nbackgroundColour2 = rgb(4, 5, 6)\n", "Expected 'rgb'" },
	};
	for(const auto& c : cases)
	{
		// A style sheet is present, though empty, so the failure can only come from the constants.
		writeTheme(c.name, { { "constants.txt", c.constants }, { "theme.css", "" } });
		EXPECT_EQ(c.expected, failureOf(c.name)) << c.name;
	}

	// Only the path is looked for, since the rest of the message is the file layer's wording.
	const std::string missing = failureOf("absent");
	EXPECT_NE(std::string::npos, missing.find(dir.path() + "/config/themes/absent/constants.txt")) << missing;
}

TEST_F(ThemeLoaderTest, AfterAMissingStyleSheetTheNewColoursAreInEffect)
{
	// No theme.css is written: the constants load and the next read fails.
	writeTheme("nocss", { { "constants.txt", "backgroundColour = rgb(11, 12, 13)\nbackgroundColour2 = rgb(14, 15, 16)\n" } });
	const std::string failure = failureOf("nocss");
	EXPECT_NE(std::string::npos, failure.find("theme.css")) << failure;
	// The colours were stored before the failing read and are not rolled back.
	EXPECT_EQ(QString("rgb(11, 12, 13)"), ThemeLoader::backgroundColourRGB);
	EXPECT_EQ(QColor(14, 15, 16), ThemeLoader::backgroundColour2);
	EXPECT_EQ(QString("rgb(14, 15, 16)"), ThemeLoader::backgroundColour2RGB);
}

TEST_F(ThemeLoaderTest, ColourTexts)
{
	// A null failure marks a text that must parse; otherwise colour is unused and failure holds
	// the expected message.
	const struct
	{
		const char* text;
		QColor colour;
		const char* failure;
	} cases[] = {
		{ "rgb(10,20,30)", QColor(10, 20, 30), nullptr },
		{ "rgb \t( 10 ,\n20 ,\r30 ) and more", QColor(10, 20, 30), nullptr },
		{ "rgb(+10, 20, 30)", QColor(10, 20, 30), nullptr },
		{ " rgb(10, 20, 30)", QColor(), "Expected 'rgb'" },
		{ "RGB(10, 20, 30)", QColor(), "Expected 'rgb'" },
		{ "rg", QColor(), "Expected 'rgb'" },
		{ "rgb 10, 20, 30)", QColor(), "Expected '('" },
		{ "rgb(10, x, 30)", QColor(), "Failed to parse integer" },
		{ "rgb(10, 20, 30", QColor(), "Expected ')'" },
		{ "rgb(10, 20, 30, 40)", QColor(), "Expected ')'" },
		{ "rgb(10, 20)", QColor(), "Expected ','" },
		{ "rgb(10 20, 30)", QColor(), "Expected ','" },
		{ "rgb(99999999999, 20, 30)", QColor(), "Failed to parse integer" },
	};
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.text);
		if(!c.failure)
		{
			EXPECT_EQ(c.colour, ThemeLoader::parseColour(c.text));
			continue;
		}
		try
		{
			ThemeLoader::parseColour(c.text);
			// Reached only when parseColour did not throw.
			ADD_FAILURE() << "no failure";
		}
		catch(Veltra::Exception& e)
		{
			EXPECT_EQ(c.failure, e.what());
		}
	}

	// The text form and the QColor must change together.
	ThemeLoader::setBackgroundColour2(QColor(10, 20, 30));
	EXPECT_EQ(QString("rgb(10, 20, 30)"), ThemeLoader::backgroundColour2RGB);
	EXPECT_EQ(QColor(10, 20, 30), ThemeLoader::backgroundColour2);
	// The first background colour has only a text form to check.
	ThemeLoader::setBackgroundColour(QColor(1, 200, 255));
	EXPECT_EQ(QString("rgb(1, 200, 255)"), ThemeLoader::backgroundColourRGB);
}

// The themes beside the program load with every placeholder replaced.
TEST_F(ThemeLoaderTest, BothShippedThemesLoadCompletely)
{
	// The themes are expected under config/themes beside the test executable.
	const std::string program_dir = QCoreApplication::applicationDirPath().toStdString();
	for(const std::string theme : { "default", "dark" })
	{
		std::string sheet;
		ASSERT_NO_THROW(sheet = ThemeLoader::loadTheme(program_dir, theme)) << theme;
		EXPECT_FALSE(sheet.empty()) << theme;
		// A dollar sign left over means a placeholder that constants.txt does not define.
		EXPECT_EQ(std::string::npos, sheet.find('$')) << theme << ":\n" << sheet;
		// A component outside 0 to 255 passes the parser but gives an invalid QColor, which is
		// caught here.
		EXPECT_TRUE(ThemeLoader::backgroundColour2.isValid()) << theme;
	}
}
