/*
 * Locates the renderer's programs on disk and starts them as detached processes with an argument
 * list, not a shell command line. A launch runs from the directory search through the seed and the
 * options to startProcess, which packing uses too. No state is cached here: each call reads the
 * preference container, the registry or the environment again, so a directory stored by
 * chooseRendererDirectory counts from the next launch on. Success means that a program was
 * started; its later exit status is not seen here.
 */
#include "exporters/cveltra/source/RendererLauncher.h"

#include "exporters/cveltra/fakehost/Host.h"
#include "exporters/cveltra/source/PreferencesPage.h"
#include "exporters/cveltra/source/VeltraSDK.h"

#include "core/DetachedProcess.h"
#include "core/Registry.h"
#include "core/FileUtils.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>

const char* const RENDERER_REGISTRY_KEY = "Software\\Brusk Technologies\\Veltra Renderer";
const char* const RT_REGISTRY_KEY = "Software\\Brusk Technologies\\Veltra RT";
const char* const GUI_PROGRAM_NAME = "veltra";
const char* const CONSOLE_PROGRAM_NAME = "veltra_console";

namespace
{

constexpr size_t REGISTRY_BUFFER_BYTES = 1024;

bool isFile(const std::string& path)
{
	struct stat st;
	// stat follows symbolic links, so a link to a program counts as a file, while a directory of
	// that name does not.
	return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string inDirectory(const std::string& dir, const std::string& name)
{
	return !dir.empty() && dir.back() == '/' ? dir + name : dir + "/" + name;
}

bool holdsGuiProgram(const std::string& dir)
{
	// Without the test for empty, an unset directory would be looked up as "/veltra" in the file
	// system root.
	return !dir.empty() && isFile(inDirectory(dir, GUI_PROGRAM_NAME));
}

} // namespace

std::string readRegistryString(const std::string& sub_key, const std::string& value_name)
{
	std::string value;
	if(Registry::queryString(Registry::CurrentUser, sub_key, value_name, REGISTRY_BUFFER_BYTES, value) != Registry::Success)
		return std::string();
	return value;
}

std::string getRendererDirectory()
{
	const std::string renderer = readRegistryString(RENDERER_REGISTRY_KEY, "InstallDirectory");
	const std::string rt = readRegistryString(RT_REGISTRY_KEY, "InstallDirectory");
	// rtEdition only decides which value goes first; a lone RT value is still returned at the end
	// for the other edition.
	if(!rt.empty() && rtEdition)
		return rt;
	if(!renderer.empty())
		return renderer;
	return rt;
}

std::string readRendererDirectoryPreference()
{
	const fakehost::Container* prefs = fakehost::worldSubContainer(PREFERENCES_CONTAINER_ID);
	if(!prefs)
		return std::string();
	const fakehost::Filename* dir = prefs->getFilename(PREF_RENDERER_DIRECTORY);
	return dir ? dir->path : std::string();
}

bool findRendererProgram(std::string& program_out, bool with_program_name, bool console)
{
	return findRendererProgramIn(program_out, with_program_name, console, developmentSDKDirectory());
}

bool findRendererProgramIn(std::string& program_out, bool with_program_name, bool console, const std::string& development_dir)
{
	// The first of the preference, the registry's installation and a developer's build that
	// holds the GUI program, which marks an installation also when the console program is wanted.
	std::string dir;
	// All three candidates are evaluated before the loop starts, so the registry is read even when
	// the preference wins.
	for(const std::string& candidate : { readRendererDirectoryPreference(), getRendererDirectory(), development_dir })
		if(holdsGuiProgram(candidate))
		{
			dir = candidate;
			break;
		}
	if(dir.empty())
		return false;
	// Reached only on success, so program_out keeps its old content when nothing is found. The
	// console program's own existence is not checked; if it is absent, the start fails instead.
	program_out = dir;
	if(with_program_name)
		program_out = inDirectory(dir, console ? CONSOLE_PROGRAM_NAME : GUI_PROGRAM_NAME);
	return true;
}

bool chooseRendererDirectory()
{
	std::string dir;
	while(true)
	{
		if(!fakehost::fileSelect(dir, fakehost::FILESELECTTYPE_ANYTHING, fakehost::SELECT_DIRECTORY, "Please choose the Veltra directory."))
			return false;
		if(holdsGuiProgram(dir))
			break;
	}
	// A missing container still gives true, though the choice is then lost.
	if(fakehost::Container* prefs = fakehost::worldSubContainer(PREFERENCES_CONTAINER_ID))
		prefs->set(PREF_RENDERER_DIRECTORY, fakehost::Filename{ dir });
	return true;
}

bool startProcess(const std::string& program_path, const std::vector<std::string>& args, bool below_normal, const std::string& working_dir,
	std::string* error)
{
	std::vector<std::string> argv;
	// "/opt/v/veltra" gives "veltra". Without a slash, npos + 1 wraps to 0 and the whole path is
	// kept.
	argv.push_back(program_path.substr(program_path.find_last_of('/') + 1));
	argv.insert(argv.end(), args.begin(), args.end());
	try
	{
		startDetachedProcess(program_path, argv, below_normal, working_dir);
		return true;
	}
	catch(Veltra::Exception& e)
	{
		if(error)
			*error = e.what();
		return false;
	}
}

bool launchRenderer(const std::string& scene_path, bool below_normal, bool console, bool network, bool working_master,
	int32_t port, const std::string& output_base)
{
	fakehost::printConsole("Launching Veltra...");
	std::string program;
	if(!findRendererProgram(program, true, console))
		return false;

	// The seed: the host's timer T seeds the host's generator; the seed is its first value in [0, 1) times T.
	const uint32_t timer = fakehost::timerMilliseconds();
	fakehost::Random random;
	random.init(timer);
	// A timer of 987654 gives a seed from 0 to 987653, and a timer of 0 gives 0.
	const int32_t seed = (int32_t)std::floor(random.get01() * (double)timer);

	std::vector<std::string> args{ scene_path };
	if(!output_base.empty())
	{
		// Without its suffix (a dot in the last component only): D, the directory, and F, the name.
		const size_t slash = output_base.find_last_of('/');
		std::string dir = slash == std::string::npos ? std::string() : output_base.substr(0, slash);
		std::string name = slash == std::string::npos ? output_base : output_base.substr(slash + 1);
		const size_t dot = name.find_last_of('.');
		// A leading dot is part of the name: "/out/.img" stays whole, while "/out/img.png" becomes
		// "/out/img". For "/out.d/img" the directory's dot is not looked at, as name is only
		// "img".
		if(dot != std::string::npos && dot > 0)
			name.resize(dot);
		const std::string base = slash == std::string::npos ? name : dir + "/" + name;
		args.insert(args.end(), { "-texro", base + "_tonemapped.exr", "-uexro", base + "_untonemapped.exr", "-vlio", base + ".vli", "-o", base + ".png" });
	}
	if(network)
		args.insert(args.end(), { "-p", std::to_string(port), "-n", working_master ? "wm" : "m" });
	if(below_normal)
		args.insert(args.end(), { "--thread_priority", "belownormal" });
	args.insert(args.end(), { "-seed", std::to_string(seed) });
	return startProcess(program, args, below_normal);
}

std::string getAppDataDirectory()
{
	const char* xdg = std::getenv("XDG_CONFIG_HOME");
	// An empty variable fails this test as well, its first character being the terminator.
	if(xdg && xdg[0] == '/')
		return xdg;
	const char* home = std::getenv("HOME");
	if(home && home[0])
		return std::string(home) + "/.config";
	throw WinUtils::VeltraUtilsExcep("SHGetFolderPath() failed");
}

std::string getPluginWorkFolder()
{
	const std::string folder = inDirectory(getAppDataDirectory(), "Veltra for Cinema 4D");
	struct stat st;
	// A plain file of this name also leads to the creation attempt, and the path is returned
	// whatever comes of it.
	if(::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
	{
		// On a fresh account the configuration folder above it may be missing too.
		try
		{
			FileUtils::createDirsForPath(folder + "/");
		}
		catch(FileUtils::FileUtilsExcep&)
		{} // the callers look for the folders they need and say what is missing
	}
	return folder;
}

bool runPackScript(const std::string& source, const std::string& destination)
{
	// Only the preference counts here, without the registry and development fallbacks of
	// findRendererProgram.
	const std::string dir = readRendererDirectoryPreference();
	if(!holdsGuiProgram(dir))
	{
		fakehost::printConsole("Error: Veltra directory not set.");
		return false;
	}
	const std::string program = inDirectory(dir, CONSOLE_PROGRAM_NAME);
	std::string error;
	// The program runs in the renderer directory, so relative source or destination paths would
	// resolve there and not against the host's current directory.
	if(!startProcess(program, { "--pack", source, destination }, false, dir, &error))
	{
		fakehost::printConsole("Error: could not start '" + program + "' to pack '" + source + "': " + error);
		return false;
	}
	return true;
}
