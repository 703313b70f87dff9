#pragma once

// The GUI's style-sheet themes and the theme state that widgets read. A theme is a folder
// config/themes/<name> below the program folder: constants.txt defines named values
// ("name = value" per line), which are put into theme.css (and theme_win.css, appended when the
// theme has one) wherever "$name$" appears.

class QApplication;

#include <QColor>
#include <QPalette>
#include <QString>

#include <string>

namespace ThemeLoader
{

// Shared state, GUI thread only.
extern std::string currentThemeName; // set by the callers of loadTheme before they call it
extern std::string currentThemeDir; // the folder of the current theme, set with the name
extern QString backgroundColourRGB; // "rgb(r, g, b)" of $backgroundColour$
extern QColor backgroundColour2;
extern QString backgroundColour2RGB; // "rgb(r, g, b)" of $backgroundColour2$
extern QString borderColourRGB; // fixed
extern QPalette defaultPalette; // the application's palette before any theme was applied

// Keeps the application's palette as it is at program start (main calls this before any
// window exists). Only the first call keeps a palette.
void keepStartupPalette(const QPalette& palette);
// The kept start-up palette; when nothing was kept yet (a window made without the program's
// main), the application's palette now is kept first.
const QPalette& startupPalette();

// The style-sheet text of the theme. Sets the two background colours (before the style sheets
// are read, so they are in effect even when theme.css is missing). Throws Veltra::Exception.
std::string loadTheme(const std::string& program_dir, const std::string& theme_name);

// "rgb(r, g, b)", blanks allowed around the parts, anything after ')' ignored. Throws
// Veltra::Exception ("Expected 'rgb'", "Expected '('", "Failed to parse integer", "Expected ','",
// "Expected ')'").
QColor parseColour(const std::string& text);

void setBackgroundColour(const QColor& colour);
void setBackgroundColour2(const QColor& colour);

std::string getCurrentThemeName();

// Records the theme as the current one (name and folder below program_dir) and installs its
// style sheet on the application. A theme that cannot be loaded leaves the previous sheet in
// place and shows the loader's message in an error box.
void applyStyleSheet(QApplication* application, const std::string& program_dir, const std::string& theme_name);

// The base palette with the dark theme's colours: Light, Dark, ButtonText, Shadow and Base
// (the second background colour of the last loaded theme).
QPalette darkPalette(const QPalette& base);

} // namespace ThemeLoader
