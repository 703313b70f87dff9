/*
 * Starts the program and picks its mode from the command line. The raw arguments are scanned first
 * for what must be known before Qt starts; then Qt's argument list has its file paths made
 * absolute against the start folder and is parsed. From there control takes one branch: usage
 * text, a windowless run of coreMain, a slave window, or the main window, which is also created
 * before an image diff or resize job. Errors caught at the outer level go to standard error, and
 * in attended runs to a box, and give exit code 1.
 */
#include "qt/mainwindow/GuiMain.h"

#include "qt/mainwindow/MainWindow.h"
#include "qt/mainwindow/ParseSceneTask.h"
#include "qt/mainwindow/SlaveGUI.h"
#include "qt/mainwindow/VeltraApplication.h"
#include "qt/controls/ThemeLoader.h"

#include "render/drivers/CommandLineOptions.h"
#include "render/drivers/CoreMain.h"
#include "render/drivers/GlobalLibrary.h"
#include "graphics/ImageDiff.h"
#include "scene_io/ResizeImageFile.h"
#include "sdk_client/VeltraContext.h"

#include "core/ArgumentParser.h"
#include "core/ConPrint.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/PlatformUtils.h"
#include "core/StringUtils.h"

#include <QDir>
#include <QErrorMessage>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

bool hasArg(int argc, char** argv, const char* name)
{
	for(int i = 1; i < argc; ++i)
		if(std::strcmp(argv[i], name) == 0)
			return true;
	return false;
}

// A run without a window, or one meant to quit by itself at the halt: nobody answers a box.
bool unattendedRun(int argc, char** argv)
{
	if(hasArg(argc, argv, "--noninteractive"))
		return true;
	// The bound is i + 1 < argc because the settings text is the argument after the option; a
	// trailing --settings without a value is ignored.
	for(int i = 1; i + 1 < argc; ++i)
		if(std::strcmp(argv[i], "--settings") == 0 && settingsTextQuitsOnHalt(argv[i + 1]))
			return true;
	return false;
}

// The options whose values name files, with how many of their first values do.
const struct { const char* option; size_t path_values; } path_options[] = {
	{ "-o", 1 }, { "-vlio", 1 }, { "-uexro", 1 }, { "-texro", 1 }, { "-channels", 1 }, { "-r", 1 }, { "--diff", 3 }, { "--resize", 2 },
	{ "--pack", 2 }, { "--unpack", 2 }, { "--tonemap", 3 }, { "--merge_vli", 2 }, { "--compare", 2 }, { "--dumpmetadata", 1 },
};

// The program works in its own folder; the paths on its command line are the user's, meant
// from the folder the program was started in, so they are made absolute against it first.
void resolveCommandLinePaths(std::vector<std::string>& args, const std::string& start_dir)
{
	const ArgumentParser::SyntaxMap syntax = commandLineOptionSyntax();
	const auto resolve = [&](std::string& path) {
		// An empty path stays empty, so that it does not turn into the start folder itself.
		if(!path.empty())
			path = FileUtils::join(start_dir, path);
	};
	for(size_t i = 1; i < args.size(); ++i)
	{
		const auto option = syntax.find(args[i]);
		if(option == syntax.end())
		{
			// An argument outside the syntax counts as the scene unless it starts with a dash;
			// unknown options are left as typed for the parser to judge.
			if(args[i].empty() || args[i][0] != '-') // the scene
			{
				args[i] = StringUtils::stripWhitespace(args[i]);
				resolve(args[i]);
			}
			continue;
		}
		// Stays 0 for options missing from path_options, so their values are left as typed. For
		// "--resize a.png b.png 800" it is 2: both names become absolute and 800 is untouched.
		size_t path_values = 0;
		for(const auto& p : path_options)
			if(args[i] == p.option)
				path_values = p.path_values;
		// The second condition stops at the end of the list when an option has fewer values than
		// it should.
		for(size_t v = 0; v < path_values && i + 1 + v < args.size(); ++v)
			resolve(args[i + 1 + v]);
		// Steps over the option's values, which would otherwise be looked at as options or taken
		// for the scene.
		i += option->second.size();
	}
}

// The error is on standard error already; a box shows it too when someone is there to close it.
void showStartupError(const std::string& message, bool unattended)
{
	if(unattended)
		return;
	QErrorMessage box;
	box.showMessage(QString::fromStdString(message));
	box.exec();
}

} // namespace

int guiMain(int argc, char** argv, void (*install_core_hooks)())
{
	// The windowless roads must also run where no display exists (a build machine, a
	// render farm): they make no widget, so Qt's display-less platform serves.
	const bool windowless = hasArg(argc, argv, "--noninteractive") || hasArg(argc, argv, "--test") || hasArg(argc, argv, "--help") ||
		hasArg(argc, argv, "-help");
	// Qt chooses its platform while the application object is constructed, so this must come
	// before that. A platform set by the user is kept.
	if(windowless && !std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
		setenv("QT_QPA_PLATFORM", "offscreen", 1);

	// Read from argv before Qt sees it, since Qt's application constructor can remove options it
	// recognises. The handlers at the end need it too, so it lives outside the try.
	const bool unattended = unattendedRun(argc, argv);
	// Declared outside the try so that it still exists when a handler opens an error box.
	std::unique_ptr<VeltraApplication> app(new VeltraApplication(argc, argv));
	ThemeLoader::keepStartupPalette(app->palette());
	// On Unix, Qt's application constructor switches the C library to the user's locale. Setting
	// it back afterwards keeps the decimal point a dot in C number functions; an earlier call
	// would be undone.
	std::setlocale(LC_ALL, "C");

	try
	{
		const std::string program_dir = FileUtils::getDirectory(PlatformUtils::getExecutablePath());
		const std::string app_data_dir = PlatformUtils::getAppDataDirectory("Veltra Renderer");
		// Must be read before the next line changes the current folder, or relative paths would be
		// resolved against the program's folder.
		const std::string start_dir = QDir::currentPath().toStdString();
		QDir::setCurrent(QString::fromStdString(program_dir));

		std::vector<std::string> args;
		for(const QString& a : QCoreApplication::arguments())
			args.push_back(a.toStdString());
		resolveCommandLinePaths(args, start_dir);
		ArgumentParser parser = buildCommandLineOptionSyntax(args);

		if(helpRequested(parser)) // answered as the console answers it: no window
		{
			printUsage();
			return 0;
		}

		const bool ui_test_mode = parser.isArgPresent("--uitest");

		if(parser.isArgPresent("--test"))
		{
			globalLibraryInit(program_dir);
			conPrint("BUILD_TESTS is not enabled, tests cannot be run.");
			std::exit(1);
		}

		if(parser.isArgPresent("--noninteractive"))
		{
			if(install_core_hooks)
				install_core_hooks();
			CoreEnvironment env;
			const int result = coreMain(env, args);
			// env outlives the app.reset() below, so its reference to the context is dropped by
			// hand while the application still exists.
			env.context = Reference<Veltra::VeltraContext>();
			app.reset();
			return result;
		}

		if(parser.isArgPresent("-n") && parser.getArgStringValue("-n") == "s")
		{
			std::unique_ptr<SlaveGUI> slave_window(new SlaveGUI(program_dir, app_data_dir, parser, app.get()));
			slave_window->show();
			slave_window->raise();
			const int result = app->exec();
			slave_window.reset();
			return result;
		}

		std::unique_ptr<MainWindow> window(new MainWindow(program_dir, app_data_dir, parser, ui_test_mode, nullptr));
		window->show();
		window->raise();
		if(ui_test_mode)
		{
			conPrint("BUILD_TESTS is not enabled, ui tests cannot be run.");
			// std::exit does not unwind the stack, so the destructors of window and app do not
			// run.
			std::exit(1);
		}

		if(parser.isArgPresent("--diff"))
		{
			try
			{
				// The first three values are paths; the fourth, at index 3, is the number.
				const float scale = StringUtils::stringToFloat(parser.getArgStringValue("--diff", 3));
				ImageDiff::diffImages(program_dir, parser.getArgStringValue("--diff", 0), parser.getArgStringValue("--diff", 1),
					parser.getArgStringValue("--diff", 2), scale);
			}
			catch(ArgumentParserExcep& e)
			{
				conPrint("ArgumentParserExcep: " + e.what());
				return 1;
			}
			catch(StringUtilsExcep& e)
			{
				conPrint(e.what());
				return 1;
			}
			catch(Veltra::Exception& e)
			{
				conPrint(e.what());
				return 1;
			}
			return 0;
		}
		if(parser.isArgPresent("--resize"))
		{
			try
			{
				return resizeImageFile(program_dir, parser.getArgStringValue("--resize", 0), parser.getArgStringValue("--resize", 1),
					parser.getArgIntValue("--resize", 2));
			}
			catch(ArgumentParserExcep& e)
			{
				conPrint("ArgumentParserExcep: " + e.what());
				return 1;
			}
		}

		// A scene on the command line wins over a file held by the application object.
		const std::string scene_path = StringUtils::stripWhitespace(parser.getUnnamedArg());
		if(!scene_path.empty())
			window->openFile(scene_path, /*start_rendering=*/true, /*resume_path=*/"");
		else if(!app->openFilePath().isEmpty())
			window->openFileOSX(app->openFilePath());

		QObject::connect(app.get(), &VeltraApplication::openFileOSX, window.get(), &MainWindow::openFileOSX);
		const int result = app->exec();
		// Widgets must be destroyed before the application object, so the window goes first.
		window.reset();
		return result;
	}
	catch(PlatformUtils::PlatformUtilsExcep& e)
	{
		conPrintStdErr(e.what());
		showStartupError(e.what(), unattended);
		return 1;
	}
	catch(ArgumentParserExcep& e)
	{
		conPrintStdErr(e.what());
		showStartupError(e.what(), unattended);
		return 1;
	}
	catch(Veltra::Exception& e)
	{
		conPrintStdErr(e.what());
		showStartupError(e.what(), unattended);
		return 1;
	}
}
