/*
 * Turns a theme folder into style-sheet text and keeps the colours that widgets read directly.
 * applyStyleSheet records the theme and calls loadTheme, which parses the constants, publishes the
 * two background colours, reads the sheets and then replaces the placeholders. Failures travel as
 * Veltra::Exception and are shown to the user in applyStyleSheet; other callers of loadTheme must
 * catch them themselves. The state is plain globals without locking.
 */
#include "qt/controls/ThemeLoader.h"

#include "qt/controls/QtUtils.h"

#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/Parser.h"
#include "core/StringUtils.h"

#include <QApplication>

#include <map>

namespace ThemeLoader
{

std::string currentThemeName = "default";
std::string currentThemeDir;
QString backgroundColourRGB = "rgb(50, 50, 50)";
// The same colour as the text below. Change it through setBackgroundColour2, which updates both
// forms together.
QColor backgroundColour2(38, 38, 38, 255);
QString backgroundColour2RGB = "rgb(38, 38, 38)";
QString borderColourRGB = "rgb(80, 80, 80)";
QPalette defaultPalette;

namespace
{
// A separate flag, because a default-constructed QPalette cannot be told from one that was kept.
bool default_palette_kept = false;
}

namespace
{

// Line ends are left out on purpose: a name and its '=' must stand on one line.
bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isIdentifierStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isIdentifierChar(char c) { return isIdentifierStart(c) || (c >= '0' && c <= '9'); }

// "$name$" -> value, in byte order of the keys.
std::map<std::string, std::string> parseConstants(const std::string& text)
{
	// The map's sorted order also decides the order of replacement in loadTheme.
	std::map<std::string, std::string> constants;
	size_t i = 0;
	const size_t n = text.size();
	while(i < n)
	{
		while(i < n && isBlank(text[i]))
			++i;
		if(i < n && isIdentifierStart(text[i]))
		{
			const size_t start = i;
			while(i < n && isIdentifierChar(text[i]))
				++i;
			const std::string name = text.substr(start, i - start);
			while(i < n && isBlank(text[i]))
				++i;
			// A line that begins like a name is taken as a definition, so plain words without '='
			// are an error, not a comment.
			if(i >= n || text[i] != '=')
				throw Veltra::Exception("Expected '='");
			++i;
			const size_t value_start = i;
			// Only LF ends a value. The CR of a CR LF pair lands in the value and is stripped
			// below.
			while(i < n && text[i] != '\n')
				++i;
			// The key carries its dollar signs so it can be searched for as it stands. A repeated
			// name overwrites the earlier value.
			constants["$" + name + "$"] = StringUtils::stripWhitespace(text.substr(value_start, i - value_start));
		}
		else
		{
			// Anything else (blank line, comment) is skipped up to its line end.
			while(i < n && text[i] != '\n' && text[i] != '\r')
				++i;
		}
		// After a skipped line ending in CR LF this steps over the CR only; the LF then counts as
		// an empty line, which does no harm.
		if(i < n)
			++i; // the line end
	}
	return constants;
}

void skipSpace(Parser& p)
{
	// The end test comes first because current() needs a character to read.
	while(p.notEOF() && (p.current() == ' ' || p.current() == '\t' || p.current() == '\r' || p.current() == '\n'))
		p.advance();
}

void expectChar(Parser& p, char c)
{
	skipSpace(p);
	if(!p.currentIsChar(c))
		throw Veltra::Exception(std::string("Expected '") + c + "'");
	p.advance();
}

int parseComponent(Parser& p)
{
	skipSpace(p);
	int32_t value;
	// Fails on text that is no number and on one too large for 32 bits, such as 99999999999.
	if(!p.parseInt(value))
		throw Veltra::Exception("Failed to parse integer");
	return value;
}

QString rgbText(const QColor& c)
{
	return QString::fromStdString("rgb(" + StringUtils::toString((int32_t)c.red()) + ", " + StringUtils::toString((int32_t)c.green()) + ", " +
		StringUtils::toString((int32_t)c.blue()) + ")");
}

std::string readRequired(const std::string& path, bool text_mode)
{
	try
	{
		// Text mode turns CR LF into LF; the other branch keeps the bytes as they are.
		if(text_mode)
			return FileUtils::readTextFile(path);
		std::string s;
		FileUtils::readEntireFileToString(path, s);
		return s;
	}
	catch(FileUtils::FileUtilsExcep& e)
	{
		// Translated so that callers have a single exception type to catch.
		throw Veltra::Exception(e.what());
	}
}

QColor requiredColour(const std::map<std::string, std::string>& constants, const std::string& key)
{
	const auto it = constants.find(key);
	if(it == constants.end())
		throw Veltra::Exception("Expected constant " + key + " to be defined.");
	return parseColour(it->second);
}

} // namespace

QColor parseColour(const std::string& text)
{
	// Comparing at position 0 is valid for short text too: "rg" simply compares unequal.
	if(text.compare(0, 3, "rgb") != 0)
		throw Veltra::Exception("Expected 'rgb'");
	Parser p(text.data(), text.size());
	// Continues right behind "rgb".
	p.currentpos = 3;
	expectChar(p, '(');
	const int r = parseComponent(p);
	expectChar(p, ',');
	const int g = parseComponent(p);
	expectChar(p, ',');
	const int b = parseComponent(p);
	expectChar(p, ')');
	// The components are not range-checked here; Qt makes a colour outside 0..255 invalid.
	return QColor(r, g, b, 255);
}

void setBackgroundColour(const QColor& colour)
{
	backgroundColourRGB = rgbText(colour);
}

void setBackgroundColour2(const QColor& colour)
{
	backgroundColour2 = colour;
	backgroundColour2RGB = rgbText(colour);
}

void keepStartupPalette(const QPalette& palette)
{
	if(default_palette_kept)
		return;
	defaultPalette = palette;
	default_palette_kept = true;
}

const QPalette& startupPalette()
{
	// Covers use before main's call; from then on a later keepStartupPalette has no effect.
	if(!default_palette_kept)
		keepStartupPalette(QApplication::palette());
	return defaultPalette;
}

std::string getCurrentThemeName()
{
	return currentThemeName;
}

std::string loadTheme(const std::string& program_dir, const std::string& theme_name)
{
	const std::string theme_dir = program_dir + "/config/themes/" + theme_name;
	const std::map<std::string, std::string> constants = parseConstants(readRequired(theme_dir + "/constants.txt", true));

	// Both colours are required. If the second is missing, the first has already been set when the
	// exception leaves.
	setBackgroundColour(requiredColour(constants, "$backgroundColour$"));
	setBackgroundColour2(requiredColour(constants, "$backgroundColour2$"));

	std::string sheet = readRequired(theme_dir + "/theme.css", false);
	const std::string win_path = theme_dir + "/theme_win.css";
	// Optional, and appended without a separator, so the last rule of theme.css must be complete.
	if(FileUtils::fileExists(win_path))
		sheet += readRequired(win_path, true);

	// One pass in byte order of the keys. A value may name a constant that sorts later, which is
	// still replaced; one that sorts earlier stays as text.
	for(const auto& constant : constants)
		sheet = StringUtils::replaceAll(sheet, constant.first, constant.second);
	return sheet;
}

void applyStyleSheet(QApplication* application, const std::string& program_dir, const std::string& theme_name)
{
	// Set before loading, so name and folder point to the new theme even if it then fails to load.
	currentThemeName = theme_name;
	currentThemeDir = program_dir + "/config/themes/" + theme_name;
	try
	{
		// loadTheme runs first; if it throws, setStyleSheet is never reached.
		application->setStyleSheet(QtUtils::toQString(loadTheme(program_dir, theme_name)));
	}
	catch(Veltra::Exception& e)
	{
		QtUtils::showErrorMessage(e.what(), nullptr);
	}
}

QPalette darkPalette(const QPalette& base)
{
	QPalette palette = base;
	// Without a colour group, setColor changes the active, inactive and disabled groups alike.
	palette.setColor(QPalette::Light, QColor(10, 10, 10));
	palette.setColor(QPalette::Dark, QColor(38, 38, 38));
	palette.setColor(QPalette::ButtonText, QColor(100, 100, 100));
	palette.setColor(QPalette::Shadow, QColor(38, 38, 38));
	// Read from the shared state at call time, so the theme has to be loaded before this is
	// called.
	palette.setColor(QPalette::Base, backgroundColour2);
	return palette;
}

} // namespace ThemeLoader
