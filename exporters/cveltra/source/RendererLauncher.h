#pragma once

#include "core/Exception.h"

#include <cstdint>
#include <string>
#include <vector>

// Finds the standalone renderer's installation directory (preferences, registry, or a directory
// dialog), and starts its GUI program "veltra" or its console program "veltra_console" as a
// separate process that the plug-in neither waits for nor watches. Also the plug-in's work
// folder and the console's packing of a file.

namespace WinUtils
{
// A failure of a platform query of the plug-in's (the application-data folder, a listing).
class VeltraUtilsExcep : public Veltra::Exception
{
public:
	explicit VeltraUtilsExcep(const std::string& s) : Veltra::Exception(s) {}
};
} // namespace WinUtils

// The registry keys the installers write, under the current user, with the value
// "InstallDirectory" each.
extern const char* const RENDERER_REGISTRY_KEY; // "Software\Brusk Technologies\Veltra Renderer"
extern const char* const RT_REGISTRY_KEY; // "Software\Brusk Technologies\Veltra RT"

// The programs in the renderer directory.
extern const char* const GUI_PROGRAM_NAME; // "veltra"
extern const char* const CONSOLE_PROGRAM_NAME; // "veltra_console"

// The string value of a current-user registry key, read into a buffer of 1024 bytes; empty on
// any failure (no file, key or value; a value of 1024 bytes or more).
std::string readRegistryString(const std::string& sub_key, const std::string& value_name);

// The renderer directory the registry names: the RT key's value when it is set and the RT
// edition is in use, else the renderer key's value when set, else the RT key's (maybe empty).
std::string getRendererDirectory();

// Value 1000 of the preference container 1029131; empty when the container or the value is
// missing.
std::string readRendererDirectoryPreference();

// True when a renderer directory holds "veltra" (also when the console program is wanted): the
// preferred one, else the registry's installation (getRendererDirectory), else the development
// SDK directory of this build (a developer's build folder holds the programs beside the library).
// program_out is then the directory, or with with_program_name the program in it
// ("veltra_console" when console is set, else "veltra").
bool findRendererProgram(std::string& program_out, bool with_program_name, bool console);
// As findRendererProgram, with the development directory given (empty: none).
bool findRendererProgramIn(std::string& program_out, bool with_program_name, bool console, const std::string& development_dir);

// Asks for the renderer directory until one holding "veltra" is chosen (stored as value 1000 of
// the preference container, when that exists: true) or the dialog is cancelled (false, the
// preference unchanged). Main thread only: the dialog is modal.
bool chooseRendererDirectory();

// Prints "Launching Veltra..." and starts the renderer program on the scene, with the options
// the arguments ask for (argument order: scene, outputs, network, priority, seed). An output base
// names the outputs: its suffix removed, it gives "<base>.png", "<base>.vli",
// "<base>_untonemapped.exr" and "<base>_tonemapped.exr". False when the program is not found or
// cannot start. Returns without waiting for the program.
bool launchRenderer(const std::string& scene_path, bool below_normal, bool console, bool network, bool working_master,
	int32_t port, const std::string& output_base);

// Starts the program with the arguments (after its name, which the program gets as its bare
// file name) without waiting, in working_dir (empty: the host's current directory);
// below_normal also lowers its priority. False when it cannot start, with the reason in error
// when given.
bool startProcess(const std::string& program_path, const std::vector<std::string>& args, bool below_normal,
	const std::string& working_dir = std::string(), std::string* error = nullptr);

// The user's application-data folder: $XDG_CONFIG_HOME when it is an absolute path, else
// $HOME/.config. Throws WinUtils::VeltraUtilsExcep "SHGetFolderPath() failed" without either.
std::string getAppDataDirectory();

// The folder "Veltra for Cinema 4D" in the application-data folder, made with the folders
// above it when missing. Throws as getAppDataDirectory.
std::string getPluginWorkFolder();

// Packs a scene or material file into an archive: starts "veltra_console --pack <source>
// <destination>" from the renderer directory, without waiting. False, with the reason on the
// host console, when the renderer directory is not set ("Error: Veltra directory not set.") or
// the program cannot start.
bool runPackScript(const std::string& source, const std::string& destination);
