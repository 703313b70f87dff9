// The plug-in environment in this program over the stand-in host: finding the plug-in
// directory, binding the SDK library from it (the built one, and directories that fail in each
// way), the data-file lists, the metadata node and the library start.

#include "exporters/max/source/plugin/VM_Plugin_Instance.h"

#include "exporters/max/fakehost/Core.h"
#include "exporters/max/source/plugin/LibEntry.h"
#include "sdk_client/testsupport/RunCommand.h"
#include "sdk_client/testsupport/SDKFolder.h"

#include "scene_io/SceneParser.h"
#include "sdk/SceneNodeMetaData.h"

#include "core/FileUtils.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace VeltraMax;
namespace fs = std::filesystem;

namespace
{

const std::string bin_dir = VELTRA_BIN_DIR;

// A host program in a temporary directory whose name holds printf directives, the user's
// application data beside it.
class PluginInstanceTest : public testing::Test
{
protected:
	void SetUp() override
	{
		MaxSDK::state().reset();
		program_dir = tmp.file("host %s%n");
		fs::create_directories(program_dir);
		MaxSDK::state().programPath = program_dir + "/3dsmax";
		plugin_dir = program_dir + "/plugins/VeltraMax";
		::setenv("XDG_CONFIG_HOME", tmp.file("config").c_str(), 1);
	}

	std::vector<std::string> log() const
	{
		std::vector<std::string> lines;
		for(const MaxSDK::LogRecord& r : MaxSDK::state().log)
			lines.push_back(r.describe());
		return lines;
	}

	TestUtils::TempDir tmp{ "veltramax" };
	std::string program_dir;
	std::string plugin_dir;
};

std::vector<std::string> names(const std::vector<MSTR>& list)
{
	std::vector<std::string> out;
	for(const MSTR& s : list)
		out.push_back(s.str());
	return out;
}

void touch(const std::string& path)
{
	fs::create_directories(fs::path(path).parent_path());
	std::ofstream(path) << "x";
}

} // namespace

// A missing plug-in directory is reported once, quoted and verbatim; nothing is loaded then or
// later, and the lists stay empty.
TEST_F(PluginInstanceTest, MissingDirectoryIsReportedOnceAndDisablesTheSDK)
{
	VM_Plugin_Instance p;
	EXPECT_EQ(log(), (std::vector<std::string>{ "error, dialog, VeltraMax Error: Veltra Renderer SDK: \"" + plugin_dir +
		"\" could not be found on this system. VeltraMax will not render." }));
	EXPECT_TRUE(p.getPluginDirectory().isNull());
	EXPECT_TRUE(p.getContext().isNull());
	EXPECT_TRUE(p.getContext().isNull());
	EXPECT_TRUE(p.getOpenCLDevices().empty());
	EXPECT_TRUE(p.getCameraResponseFunctions().empty());
	EXPECT_TRUE(p.getNkDataFiles().empty());
	EXPECT_EQ(MaxSDK::state().log.size(), 1u);
	EXPECT_EQ(p.getVersionText(), MSTR("Veltra 4.2.21 (0.7.4)"));
}

// A directory without the library, one whose library lacks an entry point, one whose library
// cannot start (no data): each gives one entry with the context's text and code, and no second
// attempt.
TEST_F(PluginInstanceTest, FailedContextIsReportedOnceAndNotRetried)
{
	struct Case
	{
		const char* what;
		std::function<void()> make;
		int code;
		std::string text; // empty: any text; <dir> stands for the plug-in directory
		bool unloaded; // the library file is not mapped afterwards (the stand-in host's stays)
	};
	const std::string sdk = bin_dir + "/libveltra_sdk.so";
	const Case cases[] = {
		{ "no library", [&] { fs::create_directories(plugin_dir); }, 20,
			"Failed to load Veltra SDK DLL from '<dir>' (Error code: No such file or directory)", true },
		{ "no entry point", [&] { makeSDKFolder(plugin_dir, VELTRA_MAXHOST_LIBRARY_PATH, { "libveltra_sdk.so" }); }, 1,
			"unable to get address of procedure 'veltraCreateInstance'", false },
		{ "no data", [&] { makeSDKFolder(plugin_dir, sdk, { "libveltra_sdk.so" }, false); }, 1, "", true },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		// A folder of its own for each case: the loader knows a file by every path it was
		// opened through while it stays loaded, as the stand-in host does.
		program_dir = tmp.file(std::string("host %s%n ") + c.what);
		plugin_dir = program_dir + "/plugins/VeltraMax";
		MaxSDK::state().programPath = program_dir + "/3dsmax";
		MaxSDK::state().log.clear();
		c.make();
		VM_Plugin_Instance p;
		EXPECT_EQ(p.getPluginDirectory(), MSTR(plugin_dir));
		EXPECT_TRUE(p.getContext().isNull());
		ASSERT_EQ(MaxSDK::state().log.size(), 1u);
		const MaxSDK::LogRecord& r = MaxSDK::state().log[0];
		EXPECT_EQ(r.type, MaxSDK::SYSLOG_ERROR);
		EXPECT_TRUE(r.dialogue);
		EXPECT_EQ(r.title, "VeltraMax Initialization");
		const std::string prefix = "Context Initialization failed. Error: ";
		const std::string suffix = " [code: " + std::to_string(c.code) + "]";
		if(!c.text.empty())
		{
			std::string text = c.text;
			if(const size_t at = text.find("<dir>"); at != std::string::npos)
				text.replace(at, 5, plugin_dir);
			EXPECT_EQ(r.text, prefix + text + suffix);
		}
		else
		{
			EXPECT_EQ(r.text.rfind(prefix, 0), 0u) << r.text;
			EXPECT_GT(r.text.size(), prefix.size() + suffix.size()) << r.text;
			EXPECT_EQ(r.text.substr(r.text.size() - suffix.size()), suffix) << r.text;
			EXPECT_EQ(r.text.find("veltraCreateInstance"), std::string::npos) << r.text;
		}
		// The directory is forgotten: no second load, no second entry.
		EXPECT_TRUE(p.getPluginDirectory().isNull());
		EXPECT_TRUE(p.getContext().isNull());
		EXPECT_TRUE(p.getOpenCLDevices().empty());
		EXPECT_EQ(MaxSDK::state().log.size(), 1u);
		if(c.unloaded)
		{
			EXPECT_FALSE(TestUtils::isMappedIntoProcess(plugin_dir + "/libveltra_sdk.so"));
		}
	}
}

// The built plug-in folder: the context comes up from it with the user's settings directory,
// and the devices are those the console program lists; the data lists are read from it.
TEST_F(PluginInstanceTest, ContextFromTheBuiltPluginFolder)
{
	MaxSDK::state().programPath = bin_dir + "/maxsim";
	VM_Plugin_Instance p;
	EXPECT_EQ(p.getPluginDirectory(), MSTR(bin_dir + "/plugins/VeltraMax"));
	Reference<Veltra::VeltraContext> context = p.getContext();
	ASSERT_FALSE(context.isNull()) << (log().empty() ? "" : log()[0]);
	EXPECT_TRUE(context->isInitialised());
	EXPECT_EQ(context->basePath.str(), bin_dir + "/plugins/VeltraMax");
	EXPECT_EQ(context->appDataPath.str(), tmp.file("config") + "/Veltra Renderer/");
	EXPECT_EQ(p.getContext().getPointer(), context.getPointer());

	std::vector<std::string> devices;
	for(const Veltra::OpenCLDeviceInfo& d : p.getOpenCLDevices())
		devices.push_back(d.deviceName.str());
	int status = 0;
	EXPECT_EQ(devices, consoleDeviceNames(bin_dir + "/veltra_console", status));
	EXPECT_EQ(status, 0);
	EXPECT_TRUE(log().empty()) << log()[0];

	const std::vector<std::string> responses = names(p.getCameraResponseFunctions());
	EXPECT_NE(std::find(responses.begin(), responses.end(), "dscs315"), responses.end());
	const std::vector<std::string> nk = names(p.getNkDataFiles());
	EXPECT_NE(std::find(nk.begin(), nk.end(), "aluminium"), nk.end());
}

// Which names a directory gives: the extension alone counts (in any case), directories and the
// excluded name are left out, and the list is read once.
TEST_F(PluginInstanceTest, DirectoryTables)
{
	const std::string dir = tmp.file("crf");
	for(const char* f : { "a.txt", "b.TXT", "c.txt.bak", "source.txt", "d.nk", ".txt", "e.f.txt", "g.nk.txt", "txt" })
		touch(dir + "/" + f);
	fs::create_directories(dir + "/dir.txt");
	struct Case
	{
		const char* extension;
		const char* excluded;
		std::vector<std::string> expected;
	};
	const Case cases[] = {
		{ "txt", "source.txt", { "a", "b", "e.f", "g.nk" } },
		{ "txt", "", { "a", "b", "e.f", "g.nk", "source" } },
		{ "nk", "", { "d" } },
		{ "png", "", {} },
	};
	for(const Case& c : cases)
	{
		VM_NameList list;
		VM_Plugin_Instance::listFiles(dir, c.extension, c.excluded, list);
		EXPECT_TRUE(list.read);
		EXPECT_EQ(names(list.names), c.expected) << c.extension << " without '" << c.excluded << "'";
	}

	// A search pattern of 260 characters is searched, one of 261 is not.
	for(size_t length : { 260u, 261u })
	{
		std::string long_dir = tmp.path() + "/";
		long_dir += std::string(length - long_dir.size() - std::string("/*.txt").size(), 'x');
		touch(long_dir + "/one.txt");
		VM_NameList list;
		VM_Plugin_Instance::listFiles(long_dir, "txt", "", list);
		EXPECT_TRUE(list.read);
		EXPECT_EQ(names(list.names), length == 260 ? std::vector<std::string>{ "one" } : std::vector<std::string>{}) << length;
	}

	// The instance reads its lists once: a file added later does not appear, a missing folder
	// gives an empty list without an error.
	fs::create_directories(plugin_dir + "/data/camera_response_functions");
	touch(plugin_dir + "/data/camera_response_functions/first.txt");
	touch(plugin_dir + "/data/camera_response_functions/source.txt");
	VM_Plugin_Instance p;
	EXPECT_EQ(names(p.getCameraResponseFunctions()), (std::vector<std::string>{ "first" }));
	touch(plugin_dir + "/data/camera_response_functions/second.txt");
	EXPECT_EQ(names(p.getCameraResponseFunctions()), (std::vector<std::string>{ "first" }));
	EXPECT_TRUE(p.getNkDataFiles().empty());
	touch(plugin_dir + "/nkdata/late.nk");
	EXPECT_TRUE(p.getNkDataFiles().empty());
	EXPECT_TRUE(log().empty());
}

// The metadata node, written into a scene and read back by the scene parser.
TEST_F(PluginInstanceTest, MetadataThroughTheSceneFile)
{
	fs::create_directories(plugin_dir);
	VM_Plugin_Instance p;
	Reference<Veltra::SceneNodeRoot> root = new Veltra::SceneNodeRoot();
	root->addNode(p.makeMetaData());
	const std::string path = tmp.file("meta.vls");
	root->writeToXMLFile(Veltra::String(path), false, nullptr);

	SceneParser parser;
	Reference<Veltra::SceneNodeRoot> read = parser.parseSceneFile(tmp.path(), path);
	Reference<Veltra::SceneNodeMetaData> meta = read->getMetaData();
	ASSERT_FALSE(meta.isNull());
	EXPECT_EQ(meta->exporter.str(), "VeltraMax 0.7.4 using SDK 4.2.21");
	const passwd* pw = ::getpwuid(::getuid());
	ASSERT_NE(pw, nullptr);
	EXPECT_EQ(meta->author.str(), pw->pw_name);
	// The local date and time as the C library writes them: "%x %X".
	const std::string date = meta->created_date.str();
	char today[64];
	const std::time_t now = std::time(nullptr);
	std::tm local{};
	::localtime_r(&now, &local);
	std::strftime(today, sizeof(today), "%x", &local);
	EXPECT_NE(date.find(' '), std::string::npos) << date;
	EXPECT_EQ(date.size(), std::string(today).size() + 1 + 8) << date;
	EXPECT_EQ(meta->platform.str(), "Linux x86-64");
	EXPECT_TRUE(meta->description.empty());
	EXPECT_TRUE(meta->note.empty());
}

// The platform name from the Windows version the host reports, and without one.
TEST_F(PluginInstanceTest, PlatformNames)
{
	struct Case
	{
		std::optional<std::pair<int, int>> version;
		const char* name;
	};
	const Case cases[] = { { std::nullopt, "Linux x86-64" }, { std::make_pair(5, 0), "Windows 2000" }, { std::make_pair(5, 1), "Windows XP" },
		{ std::make_pair(5, 2), "Windows XP" }, { std::make_pair(6, 0), "Windows Vista" }, { std::make_pair(6, 1), "Windows 7" },
		{ std::make_pair(6, 2), "Windows 8" }, { std::make_pair(6, 3), "Windows 8.1" }, { std::make_pair(10, 0), "Unknown platform" },
		{ std::make_pair(4, 0), "Unknown platform" } };
	fs::create_directories(plugin_dir);
	for(const Case& c : cases)
	{
		MaxSDK::state().windowsVersion = c.version;
		VM_Plugin_Instance p;
		EXPECT_EQ(p.getPlatformName(), c.name);
		EXPECT_EQ(p.makeMetaData()->platform.str(), c.name);
	}
}

// The library start: a refused tab fails it; a missing SDK directory does not (it is reported
// by the environment). The environment is made once, and the renderer's pointer is set.
TEST_F(PluginInstanceTest, LibInitialize)
{
	for(bool refuse : { true, false })
	{
		delete pluginInstance;
		pluginInstance = nullptr;
		rendererPluginInstance = nullptr;
		MaxSDK::state().log.clear();
		MaxSDK::state().refuseTabs = refuse;
		EXPECT_EQ(libInitialize(), refuse ? 0 : 1);
		EXPECT_NE(pluginInstance, nullptr);
		EXPECT_EQ(rendererPluginInstance, pluginInstance);
		EXPECT_EQ(MaxSDK::state().tabs.size(), refuse ? 0u : 1u);
		ASSERT_EQ(MaxSDK::state().log.size(), 1u);
		EXPECT_EQ(MaxSDK::state().log[0].title, "VeltraMax Error");
	}
	VM_Plugin_Instance* made = pluginInstance;
	EXPECT_EQ(VM_Plugin_Instance::instance(), made);
	EXPECT_EQ(MaxSDK::state().log.size(), 1u);
	EXPECT_EQ(libNumberClasses(), 20);
	EXPECT_EQ(libClassDesc(20), nullptr);
	EXPECT_EQ(libClassDesc(-1), nullptr);
	EXPECT_EQ(libVersion(), 0x55F03700u);
}
