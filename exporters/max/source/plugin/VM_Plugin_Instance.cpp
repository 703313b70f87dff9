/*
 * Works out once where the plug-in's files lie and hands out what depends on that place: the SDK
 * context, the data-file lists and the device list. The constructor derives pluginDirectory from
 * the host program's path, and an empty pluginDirectory is the shared sign that the SDK is off.
 * getContext empties it on failure too, which stops further attempts and any list not yet read.
 * Problems with the directory or the SDK go to the host's log, and callers get a null context or
 * an empty list.
 */
#include "exporters/max/source/plugin/VM_Plugin_Instance.h"

#include "exporters/max/fakehost/Core.h"
#include "sdk_client/HardwareInfo.h"
#include "sdk/VeltraException.h"

#include "core/FileUtils.h"
#include "core/PlatformUtils.h"

#include <dirent.h>
#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <new>

namespace VeltraMax
{

using namespace MaxSDK;

// Both numbers also end up in the exporter text of each metadata node, so changing them changes
// what exported scenes say.
const char* const VELTRAMAX_VERSION = "0.7.4";
const char* const VELTRA_SDK_VERSION = "4.2.21";

VM_Plugin_Instance* pluginInstance = nullptr;
// Does not own the object: the release below deletes through pluginInstance and merely clears this
// one.
VM_Plugin_Instance* rendererPluginInstance = nullptr;

namespace
{

// Releases the singleton when the library is unloaded, and with it the SDK context.
struct InstanceRelease
{
	~InstanceRelease()
	{
		delete pluginInstance;
		pluginInstance = nullptr;
		rendererPluginInstance = nullptr;
	}
} instance_release;

// Counted in UTF-8 bytes, so an accented letter takes more than one.
constexpr size_t MAX_SEARCH_PATTERN = 260;
constexpr size_t MAX_USER_NAME = 256;

void logError(const MCHAR* title, const std::string& text)
{
	// Texts of the system, the SDK and the file system go in as arguments, never as the format.
	GetCOREInterface()->Log()->LogEntry(SYSLOG_ERROR, true, title, "%s", text.c_str());
}

std::string localTimeText(const char* format, const std::tm& tm)
{
	char buf[256];
	const size_t n = std::strftime(buf, sizeof(buf), format, &tm);
	// strftime returns 0 when the text does not fit and leaves the buffer unspecified, so the
	// length decides and the result is then empty.
	return std::string(buf, n);
}

} // namespace

VM_Plugin_Instance::VM_Plugin_Instance()
:	currentRenderer(nullptr),
	currentSession(nullptr)
{
	const std::string program = GetProcessExecutablePath().ToUTF8();
	// "/opt/max/3dsmax" gives "/opt/max", and so "/opt/max/plugins/VeltraMax" below. Without a
	// slash the length is 0, because npos would keep the whole program name as the directory.
	const std::string program_dir = program.substr(0, program.find_last_of('/') == std::string::npos ? 0 : program.find_last_of('/'));
	pluginDirectory.printf("%s/plugins/VeltraMax", program_dir.c_str());
	if(!DoesFileExist(pluginDirectory, true))
	{
		logError("VeltraMax Error", "Veltra Renderer SDK: \"" + pluginDirectory.ToUTF8() + "\" could not be found on this system. VeltraMax will not render.");
		// Construction still succeeds; the version text, platform name and metadata work without
		// the directory.
		pluginDirectory = MSTR();
	}
	versionText.printf("Veltra %s (%s)", VELTRA_SDK_VERSION, VELTRAMAX_VERSION);
	int major = 0, minor = 0;
	const bool has_version = GetWindowsVersion(major, minor);
	platformName = platformNameFor(has_version, major, minor);
}

VM_Plugin_Instance::~VM_Plugin_Instance() {}

VM_Plugin_Instance* VM_Plugin_Instance::instance()
{
	// A failed allocation leaves the pointer empty: the next user tries again.
	if(!pluginInstance)
	{
		// Other exceptions from the constructor pass through to the caller.
		try
		{
			pluginInstance = new VM_Plugin_Instance();
		}
		catch(std::bad_alloc&)
		{
			pluginInstance = nullptr;
		}
	}
	return pluginInstance;
}

std::string VM_Plugin_Instance::platformNameFor(bool has_windows_version, int major, int minor)
{
	if(!has_windows_version)
		return "Linux x86-64";
	if(major == 5)
		return minor == 0 ? "Windows 2000" : "Windows XP";
	if(major == 6)
	{
		// Minor numbers from 3 up share the last name, so 6.3 is "Windows 8.1"; a major number
		// such as 10 falls through to the unknown name.
		switch(minor)
		{
		case 0: return "Windows Vista";
		case 1: return "Windows 7";
		case 2: return "Windows 8";
		default: return "Windows 8.1";
		}
	}
	return "Unknown platform";
}

// Returns the member itself, so test it with isNull before each use.
Reference<Veltra::VeltraContext>& VM_Plugin_Instance::getContext()
{
	if(context.isNull() && !pluginDirectory.isNull())
	{
		std::string app_data;
		try
		{
			app_data = PlatformUtils::getAppDataBaseDirectory();
		}
		catch(PlatformUtils::PlatformUtilsExcep&)
		{
			logError("VeltraMax Initialization", "Could not get local application folder. Context is invalid");
			pluginDirectory = MSTR();
			return context;
		}
		const std::string settings_dir = FileUtils::join(app_data, "Veltra Renderer") + "/";

		context = new Veltra::VeltraContext();
		Veltra::String error;
		const int32_t code = context->initialise(Veltra::String(pluginDirectory.ToUTF8()), Veltra::String(settings_dir), error);
		if(code != 0)
		{
			// The code is cast because a variadic call does not check that the argument matches
			// %d.
			GetCOREInterface()->Log()->LogEntry(SYSLOG_ERROR, true, "VeltraMax Initialization", "Context Initialization failed. Error: %s [code: %d]",
				error.str().c_str(), (int)code);
			// Drops the context that did not start, so a non-null context is one whose initialise
			// returned 0.
			context = Reference<Veltra::VeltraContext>();
			pluginDirectory = MSTR();
		}
	}
	return context;
}

void VM_Plugin_Instance::listFiles(const MSTR& dir, const MSTR& extension, const MSTR& excluded, VM_NameList& list)
{
	list.read = true;
	const std::string pattern = dir.ToUTF8() + "/*." + extension.ToUTF8();
	if(pattern.size() > MAX_SEARCH_PATTERN)
		return;
	DIR* d = ::opendir(dir.data());
	if(!d)
		return;
	// Owned here, so the search is closed on every way out.
	const std::unique_ptr<DIR, int (*)(DIR*)> search(d, ::closedir);
	const std::string suffix = "." + extension.ToUTF8();
	std::vector<std::string> names;
	while(const dirent* e = ::readdir(d))
	{
		// With "txt", "b.TXT" passes and is listed as "b", "c.txt.bak" fails on its ending, and
		// ".txt" fails because nothing would be left before the suffix.
		const std::string name = e->d_name;
		// Extensions compare as the host's file system does, without regard to case.
		if(name.size() <= suffix.size() || ::strcasecmp(name.c_str() + name.size() - suffix.size(), suffix.c_str()) != 0)
			continue;
		// Unlike the extension, this compares the full name with regard to case; an empty excluded
		// name matches no file.
		if(name == excluded.ToUTF8())
			continue;
		// stat follows symbolic links: a link to a file is listed, while a link to a directory or
		// to nothing is skipped.
		struct stat st;
		if(::stat((dir.ToUTF8() + "/" + name).c_str(), &st) != 0 || S_ISDIR(st.st_mode))
			continue;
		names.push_back(name.substr(0, name.size() - suffix.size()));
	}
	// readdir promises no order. The sort is by bytes, so capitals come before small letters.
	std::sort(names.begin(), names.end());
	for(const std::string& n : names)
		list.names.push_back(MSTR(n));
}

const std::vector<MSTR>& VM_Plugin_Instance::getCameraResponseFunctions()
{
	// While the directory is empty the list is not marked read; once read, it stays available even
	// if the SDK fails later.
	if(!cameraResponseFunctions.read && !pluginDirectory.isNull())
		listFiles(pluginDirectory + "/data/camera_response_functions", "txt", "source.txt", cameraResponseFunctions);
	return cameraResponseFunctions.names;
}

const std::vector<MSTR>& VM_Plugin_Instance::getNkDataFiles()
{
	if(!nkDataFiles.read && !pluginDirectory.isNull())
		listFiles(pluginDirectory + "/nkdata", "nk", "", nkDataFiles);
	return nkDataFiles.names;
}

std::vector<Veltra::OpenCLDeviceInfo> VM_Plugin_Instance::getOpenCLDevices()
{
	std::vector<Veltra::OpenCLDeviceInfo> devices;
	Reference<Veltra::VeltraContext>& ctx = getContext();
	if(ctx.isNull())
		return devices;
	try
	{
		Reference<Veltra::HardwareInfo> info = new Veltra::HardwareInfo(*ctx);
		Veltra::Handle<Veltra::OpenCLDeviceList> list = info->getOpenCLDevices();
		// Copies the devices out, since the SDK's list is held just by the handle of this block.
		devices.assign(list->devices.data(), list->devices.data() + list->devices.size());
	}
	catch(Veltra::VeltraException& e)
	{
		// Passes false where the other entries pass true, so this failure is logged without a
		// dialog.
		GetCOREInterface()->Log()->LogEntry(SYSLOG_ERROR, false, "VeltraMax Error", "%s", e.what().c_str());
	}
	return devices;
}

Veltra::SceneNodeMetaDataRef VM_Plugin_Instance::makeMetaData()
{
	Veltra::SceneNodeMetaDataRef meta = new Veltra::SceneNodeMetaData();
	MSTR exporter;
	exporter.printf("VeltraMax %s using SDK %s", VELTRAMAX_VERSION, VELTRA_SDK_VERSION);
	meta->exporter = Veltra::String(exporter.ToUTF8());

	std::string user;
	// A user id without a password entry gives an empty author rather than an error.
	if(const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_name)
		user = std::string(pw->pw_name).substr(0, MAX_USER_NAME);
	meta->author = Veltra::String(user);

	const std::time_t now = std::time(nullptr);
	std::tm local{};
	::localtime_r(&now, &local);
	meta->created_date = Veltra::String(localTimeText("%x", local) + " " + localTimeText("%X", local));
	meta->platform = Veltra::String(platformName);
	return meta;
}

} // namespace VeltraMax
