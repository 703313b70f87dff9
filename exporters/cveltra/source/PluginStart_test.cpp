// The plug-in's start, messages and end, run in this program over the stand-in host, with SDK
// directories of every kind.

#include "exporters/cveltra/source/PluginStart.h"

#include "exporters/cveltra/fakehost/Host.h"
#include "exporters/cveltra/source/InHostRenderState.h"
#include "exporters/cveltra/source/VeltraSDK.h"
#include "sdk_client/HardwareInfo.h"
#include "sdk_client/testsupport/SDKFolder.h"

#include "core/FileUtils.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

const std::string real_library = VELTRA_SDK_LIBRARY_PATH;

std::string stub(const std::string& missing)
{
	return std::string(VELTRA_STUB_SDK_DIR) + "/libc4d_stub_sdk_" + missing + ".so";
}

const char* const decoration = ".__.--._.-._.-.__.--._.-.__.--._.-._.-.__.--._.-.__.--._.-._.-.__.--._.-.__.--._.-._.-.__.--._.-.__.--._.-._.-.__.--._.-.__.--.";

// A plug-in folder (its own res/ and veltra_x64/) in a temporary directory, the host pointed at it,
// the application data in it too, and the plug-in's resources initialised.
class PluginStartTest : public testing::Test
{
protected:
	void SetUp() override
	{
		fakehost::state().reset();
		sdkContext = Reference<Veltra::VeltraContext>();
		rtEdition = false;
		openCLDevices.clear();
		plugin_dir = tmp.file("cveltraR20");
		fs::create_directories(plugin_dir);
		fs::copy(VELTRA_PLUGIN_RES_DIR, plugin_dir + "/res", fs::copy_options::recursive);
		sdk_dir = plugin_dir + "/veltra_x64";
		log = tmp.file("stub.log");
		::setenv("XDG_CONFIG_HOME", tmp.file("config").c_str(), 1);
		::setenv("VELTRA_STUB_SDK_LOG", log.c_str(), 1);
		fakehost::state().pluginDirectory = plugin_dir;
		ASSERT_TRUE(PluginMessage(1, nullptr));
	}

	void TearDown() override
	{
		PluginEnd();
		::unsetenv("VELTRA_STUB_SDK_LOG");
	}

	// The stub library's record of its starts and stops.
	std::string stubLog() const
	{
		return FileUtils::fileExists(log) ? FileUtils::readEntireFile(log) : std::string();
	}

	std::vector<std::string> bannerLines() const
	{
		return { "", decoration, "._.-. Veltra for Cinema 4D 4.2.22", "Spectral rendering for Cinema 4D, by the Veltra developers", decoration, "" };
	}

	// The console from line first on.
	std::vector<std::string> consoleFrom(size_t first) const
	{
		const std::vector<std::string>& c = fakehost::state().console;
		return std::vector<std::string>(c.begin() + std::min(first, c.size()), c.end());
	}

	// Without a veltra_x64 folder the start prints the loading line and the two failure lines.
	static constexpr size_t loading_lines = 3;

	TestUtils::TempDir tmp;
	std::string plugin_dir;
	std::string sdk_dir;
	std::string log;
};

} // namespace

// Each kind of SDK directory: the lines printed, which edition, whether the context can make
// objects; start-up registers everything in every case, and the end unloads what was loaded with
// every start stopped.
TEST_F(PluginStartTest, SDKDirectories)
{
	struct Case
	{
		const char* what;
		std::vector<std::pair<std::string, std::string>> libraries; // name in veltra_x64, file
		bool with_folder;
		bool with_data;
		std::vector<std::string> lines; // after "Loading veltra from: "
		bool rt;
		bool initialised;
		const char* stub_log_at_end;
	};
	const std::string not_found = "Failed to load Veltra SDK DLL from '" + sdk_dir + "' (Error code: No such file or directory)";
	const Case cases[] = {
		{ "RT only", { { "libveltra_rt_sdk.so", real_library } }, true, true, { "Successfully initialised Veltra RT." }, true, true, "" },
		{ "both", { { "libveltra_sdk.so", real_library }, { "libveltra_rt_sdk.so", stub("none") } }, true, true,
			{ "Successfully initialised Veltra Renderer." }, false, true, "" },
		{ "none", {}, true, true, { "Failed initialising Veltra sdk (error code:20):", not_found }, true, false, "" },
		{ "no folder", {}, false, true, { "Failed initialising Veltra sdk (error code:20):", not_found }, true, false, "" },
		{ "no create entry", { { "libveltra_sdk.so", stub("veltraCreateInstance") } }, true, true,
			{ "Failed initialising Veltra sdk (error code:1):", "unable to get address of procedure 'veltraCreateInstance'" }, false, false, "" },
		{ "no init entry", { { "libveltra_sdk.so", stub("veltraGlobalLibraryInit") } }, true, true,
			{ "Failed initialising Veltra sdk (error code:1):", "unable to get address of procedure 'veltraGlobalLibraryInit'" }, false, false, "" },
		{ "no shutdown entry", { { "libveltra_sdk.so", stub("veltraGlobalLibraryShutdown") } }, true, true,
			{ "Failed initialising Veltra sdk (error code:1):", "unable to get address of procedure 'veltraGlobalLibraryShutdown'" }, false, false, "" },
		{ "no allocator entry", { { "libveltra_sdk.so", stub("setMemAllocFunctions") } }, true, true,
			{ "Failed initialising Veltra sdk (error code:1):", "unable to get address of procedure 'setMemAllocFunctions'" }, false, false, "" },
		{ "every entry", { { "libveltra_sdk.so", stub("none") } }, true, true,
			{ "Successfully initialised Veltra Renderer.", "Failed to query OpenCL devices: Failed to create Instance of 'HardwareInfoDLLAPI'" },
			false, true, "allocator\ninit\nshutdown\n" },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		fakehost::state().console.clear();
		fakehost::state().registrations.clear();
		fs::remove_all(sdk_dir);
		fs::remove(log);
		if(c.with_folder)
		{
			makeSDKFolder(sdk_dir, real_library, {}, c.with_data);
			for(const auto& l : c.libraries)
				fs::create_symlink(l.second, sdk_dir + "/" + l.first);
		}

		ASSERT_TRUE(PluginStart());
		const std::vector<std::string>& console = fakehost::state().console;
		ASSERT_GE(console.size(), 1u);
		EXPECT_EQ(console[0], "Loading veltra from: " + sdk_dir);
		std::vector<std::string> expected = c.lines;
		for(const std::string& line : bannerLines())
			expected.push_back(line);
		EXPECT_EQ(consoleFrom(1), expected);
		EXPECT_EQ(rtEdition, c.rt);
		ASSERT_TRUE(sdkContext.nonNull());
		EXPECT_EQ(sdkContext->isInitialised(), c.initialised);
		EXPECT_EQ(fakehost::state().registrations.size(), 35u);
		if(c.initialised && c.libraries[0].second == real_library)
		{
			Veltra::HardwareInfo info(*sdkContext);
			EXPECT_EQ(openCLDevices.size(), info.getOpenCLDevices()->devices.size());
		}
		else
			EXPECT_TRUE(openCLDevices.empty());

		PluginEnd();
		EXPECT_TRUE(sdkContext.isNull());
		EXPECT_FALSE(TestUtils::isMappedIntoProcess(real_library));
		EXPECT_FALSE(TestUtils::isMappedIntoProcess(stub("none")));
		EXPECT_EQ(stubLog(), c.stub_log_at_end);
		openCLDevices.clear();
	}
}

// A development SDK directory that exists wins over the plug-in's own folder.
TEST_F(PluginStartTest, SDKDirectoryChoice)
{
	fs::create_directories(tmp.file("dev"));
	EXPECT_EQ(chooseSDKDirectory(tmp.file("dev"), plugin_dir), tmp.file("dev"));
	EXPECT_EQ(chooseSDKDirectory(tmp.file("missing"), plugin_dir), sdk_dir);
	EXPECT_EQ(chooseSDKDirectory("", plugin_dir), sdk_dir);
	EXPECT_EQ(getSDKDirectory(), sdk_dir);
}

// A refused registration ends the start at once: those before it stay, nothing more is printed.
// The preferences page counts as registered whatever the host says.
TEST_F(PluginStartTest, RefusedRegistrations)
{
	struct Case { int refused; bool started; size_t registered; };
	const Case cases[] = { { 1, true, 34 }, { 4, false, 3 }, { 20, false, 19 }, { 35, false, 34 } };
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.refused);
		fakehost::HostState& host = fakehost::state();
		host.console.clear();
		host.registrations.clear();
		host.previewScenes.clear();
		host.registrationAttempts = 0;
		host.rejectAttempts = { c.refused };
		EXPECT_EQ(PluginStart(), c.started);
		EXPECT_EQ(host.registrations.size(), c.registered);
		EXPECT_EQ(host.registrationAttempts, c.refused == 1 ? 35 : c.refused);
		// Only the loading lines: no device, preview or banner line.
		const std::vector<std::string> after = consoleFrom(loading_lines);
		if(c.started)
			EXPECT_EQ(after, bannerLines());
		else
		{
			EXPECT_TRUE(after.empty());
			EXPECT_TRUE(host.previewScenes.empty());
		}
		PluginEnd();
	}
}

// The custom GUI's function library goes in before the GUI; a refused library is a refused row.
TEST_F(PluginStartTest, HeaderGuiLibrary)
{
	ASSERT_TRUE(PluginStart());
	EXPECT_EQ(fakehost::state().libraries, (std::vector<std::vector<int64_t>>{ { 1024271, 1000, 264 } }));
	PluginEnd();

	fakehost::state().registrations.clear();
	fakehost::state().libraries.clear();
	fakehost::state().refuseLibraries = true;
	EXPECT_FALSE(PluginStart());
	ASSERT_EQ(fakehost::state().registrations.size(), 26u);
	EXPECT_EQ(fakehost::state().registrations.back().id, 1022283);
}

// Without strings every skippable row is left out, and the start still succeeds.
TEST_F(PluginStartTest, EmptyStringTable)
{
	fakehost::state().emptyStringTable = true;
	ASSERT_TRUE(PluginMessage(1, nullptr));
	EXPECT_TRUE(fakehost::state().strings.empty());
	ASSERT_TRUE(PluginStart());
	const std::vector<fakehost::Registration>& r = fakehost::state().registrations;
	ASSERT_EQ(r.size(), 18u);
	std::vector<int32_t> ids;
	for(const fakehost::Registration& reg : r)
		ids.push_back(reg.id);
	EXPECT_EQ(ids, (std::vector<int32_t>{ 1029130, 1023696, 1023695, 1027825, 1023599, 1033599, 1050117, 1050118, 1050119, 1022283, 1024271,
		1023863, 1024768, 1024769, 1024770, 1029836, 1027562, 1029138 }));
	EXPECT_EQ(r[0].name, ""); // the preferences page is registered without its name
	EXPECT_EQ(consoleFrom(loading_lines), bannerLines());
}

// A missing string skips just the rows named by it; the preferences page goes in without a name.
TEST_F(PluginStartTest, MissingStrings)
{
	fakehost::state().droppedStrings = { 10009, 10011, 10027 };
	ASSERT_TRUE(PluginMessage(1, nullptr));
	ASSERT_TRUE(PluginStart());
	std::vector<int32_t> ids;
	for(const fakehost::Registration& reg : fakehost::state().registrations)
		ids.push_back(reg.id);
	EXPECT_EQ(ids.size(), 32u); // less the camera tag, the create-instances command and the instance object
	for(int32_t skipped : { 1022083, 1023984, 1022273 })
		EXPECT_EQ(std::count(ids.begin(), ids.end(), skipped), 0) << skipped;
	EXPECT_EQ(fakehost::state().registrations[0].id, 1029130);
	EXPECT_EQ(fakehost::state().registrations[0].name, "");
}

// Every entry of the preview folder but "." and ".." is offered, sub-folders too; refusals and a
// folder that cannot be listed cost a line each.
TEST_F(PluginStartTest, PreviewScenes)
{
	const std::string previews = plugin_dir + "/res/materialpreview";
	fs::create_directories(previews + "/sub");
	fakehost::state().rejectPreviewScenes = { "sub" };
	ASSERT_TRUE(PluginStart());
	std::vector<std::string> offered;
	for(const auto& p : fakehost::state().previewScenes)
	{
		EXPECT_EQ(p.first, VELTRA_MATERIAL_ID);
		offered.push_back(p.second);
	}
	std::sort(offered.begin(), offered.end());
	EXPECT_EQ(offered, (std::vector<std::string>{ previews + "/cube.vps", previews + "/sphere.vps" }));
	std::vector<std::string> expected = { "Failed loading preview scene: sub" };
	for(const std::string& line : bannerLines())
		expected.push_back(line);
	EXPECT_EQ(consoleFrom(loading_lines), expected);
	PluginEnd();

	fakehost::state().console.clear();
	fs::remove_all(previews);
	ASSERT_TRUE(PluginStart());
	const std::vector<std::string> lines = consoleFrom(loading_lines);
	ASSERT_EQ(lines.size(), 7u);
	EXPECT_EQ(lines[0].rfind("Failed to load preview scenes: Failed to open dir '" + previews + "'", 0), 0u) << lines[0];
}

// The menu message inserts each entry once however often it comes, and only in full applications.
TEST_F(PluginStartTest, MenuMessages)
{
	EXPECT_TRUE(PluginMessage(0, nullptr));
	EXPECT_FALSE(PluginMessage(2, nullptr));

	fakehost::state().applicationType = 5;
	EXPECT_TRUE(PluginMessage(MESSAGE_BUILD_MENU, nullptr));
	fakehost::HostState untouched;
	untouched.resetMenus();
	EXPECT_EQ(fakehost::menuResource("M_PV")->describe(), untouched.menus["M_PV"].describe());
	EXPECT_EQ(fakehost::menuResource("M_MATERIAL_MANAGER")->describe(), untouched.menus["M_MATERIAL_MANAGER"].describe());

	fakehost::state().applicationType = 0;
	EXPECT_TRUE(PluginMessage(MESSAGE_BUILD_MENU, nullptr));
	const std::string pv = fakehost::menuResource("M_PV")->describe();
	const std::string mm = fakehost::menuResource("M_MATERIAL_MANAGER")->describe();
	EXPECT_TRUE(PluginMessage(MESSAGE_BUILD_MENU, nullptr));
	EXPECT_EQ(fakehost::menuResource("M_PV")->describe(), pv);
	EXPECT_EQ(fakehost::menuResource("M_MATERIAL_MANAGER")->describe(), mm);

	// The picture viewer's sub-menu follows the RAM player's; the material command follows the
	// first sub-menu of the material manager's first menu.
	fakehost::Container& m = *fakehost::menuResource("M_PV");
	ASSERT_EQ(m.entries.size(), 4u);
	fakehost::Container* ours = std::get<std::shared_ptr<fakehost::Container>>(m.entries[2].value).get();
	EXPECT_EQ(ours->describe(), "4: Veltra Renderer\n3: PLUGIN_CMD_1023599\n3: PLUGIN_CMD_1023695\n3: PLUGIN_CMD_1023696\n3: PLUGIN_CMD_1027825\n"
		"3: PLUGIN_CMD_1050118\n3: PLUGIN_CMD_1050117\n3: PLUGIN_CMD_1050119\n");
	fakehost::Container* file = fakehost::menuResource("M_MATERIAL_MANAGER")->findContainer(fakehost::MENU_SUBMENU);
	ASSERT_EQ(file->entries.size(), 5u);
	EXPECT_EQ(file->entries[2].id, fakehost::MENU_COMMAND);
	EXPECT_EQ(std::get<std::string>(file->entries[2].value), "PLUGIN_CMD_1024454");

	// A menu without the RAM player gets the sub-menu at its end; a missing menu is left alone.
	fakehost::state().resetMenus();
	fakehost::menuResource("M_PV")->entries.erase(fakehost::menuResource("M_PV")->entries.begin() + 1);
	fakehost::state().menus.erase("M_MATERIAL_MANAGER");
	EXPECT_TRUE(PluginMessage(MESSAGE_BUILD_MENU, nullptr));
	ASSERT_EQ(fakehost::menuResource("M_PV")->entries.size(), 3u);
	EXPECT_EQ(std::get<std::shared_ptr<fakehost::Container>>(fakehost::menuResource("M_PV")->entries[2].value)->getString(fakehost::MENU_TITLE),
		"Veltra Renderer");
}

// The end releases the in-host render's objects and clears its flags.
TEST_F(PluginStartTest, EndClearsTheInHostRender)
{
	inHostRenderState.sceneRoot = new Veltra::SceneNodeRoot();
	inHostRenderState.paused = true;
	inHostRenderState.toneMapRequested = true;
	inHostRenderState.newRender = true;
	PluginEnd();
	EXPECT_TRUE(inHostRenderState.sceneRoot.isNull());
	EXPECT_FALSE(inHostRenderState.paused || inHostRenderState.toneMapRequested || inHostRenderState.newRender);
}
