// The built plug-in as a host runs it: through the runner c4dsim, and as a file (what it links
// and exports).

#include "core/FileUtils.h"
#include "core/Registry.h"
#include "core/TestUtils.h"
#include "sdk_client/testsupport/RunCommand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using RunResult = CommandResult;

// Runs the command line (its words quoted by the caller) with the application data in dir.
RunResult run(const std::string& command, const std::string& config_dir)
{
	return runCommand("XDG_CONFIG_HOME='" + config_dir + "' " + command + " 2>&1");
}

std::string c4dsim(const std::string& options)
{
	return std::string("'") + VELTRA_C4DSIM_PATH + "' " + options + " '" + VELTRA_PLUGIN_PATH + "'";
}

// The registrations in their order, with the plug-in's strings for the rows named by string id.
const char* const registration_table = R"table(kind 35, id 1029130, name "Veltra", description "PrefsVeltraPrefs", info 0, parent 0, sort order 10000070
kind 6, id 1020892, name "Veltra Light", description "tMyLightTag", icon "LightTag.tif", info 1, disk level 0
kind 6, id 1021223, name "Veltra Exit Portal", description "TMyExitPortal", icon "ExitPortal.tif", info 1, disk level 0
kind 6, id 1022083, name "Veltra Camera", description "TCameraTag", icon "CameraTag.tif", info 1, disk level 0
kind 6, id 1022667, name "Veltra Subdivision", description "tSubdivision", icon "subdivtag.tif", info 1, disk level 0
kind 6, id 1029978, name "Veltra Compositing", description "TVeltraCompositing", icon "animationtag.tif", info 1, disk level 0
kind 4, id 1024339, name "Bake Veltra UVW Tag", help "Bake UVW Tag of Veltra Material", icon "bakeuv.tif", info 0
kind 4, id 1024338, name "Bake Veltra Material", help "Bake Material on Object", icon "bakeuv.tif", info 0
kind 4, id 1020894, name "About Veltra", help "About", icon "about.tif", info 0
kind 4, id 1021852, name "Convert Materials to Veltra", help "Convert Materials", icon "ConvertMats.tif", info 0
kind 4, id 1022469, name "Import Veltra Material", help "Import .vlm", icon "import.tif", info 0
kind 4, id 1023920, name "Render with Veltra", help "Render with Veltra", icon "export.tif", info 0
kind 4, id 1023984, name "Veltra Instance", help "Creates Instances", icon "instance.tif", info 536870912
kind 4, id 1024454, name "New Veltra Material", help "New Veltra Material", icon "materialhelper.tif", info 268435456
kind 4, id 1023696, name "Resume Rendering", help "Veltra Resume Rendering", icon "resume.tif", info 536870912
kind 4, id 1023695, name "Pause Rendering", help "Veltra Pause Rendering", icon "pause.tif", info 536870912
kind 4, id 1027825, name "Update Image", help "Veltra Update Image", icon "imageupdate.tif", info 536870912
kind 4, id 1023599, name "Veltra Tonemapping", help "Veltra Interactive Tonemapping Dialog", icon "tonemapping.tif", info 536870912
kind 4, id 1033599, name "Realtime Preview", help "Veltra Realtime Preview Dialog", icon "realtimepreview.tif", info 0
kind 4, id 1050117, name "Save Untonemappd Image", help "Save Untonemapped Image", icon "tonemapping.tif", info 536870912
kind 4, id 1050118, name "Save Render Channels/Layers", help "Save Render Channels/Layers", icon "tonemapping.tif", info 536870912
kind 4, id 1050119, name "Free Veltra Render Buffer", help "Free Veltra Render Buffer", icon "tonemapping.tif", info 536870912
kind 5, id 1022273, name "Veltra Instance", description "Oveltrainstance", icon "instance.tif", info 536870916, disk level 0
kind 5, id 1028908, name "Veltra Section Plane", description "Oveltrasectionplane", icon "sectionplane.tif", info 0, disk level 0
kind 8, id 1020896, name "Veltra Renderer", description "oveltrarendersettings", info 8, disk level 0, priority 100
kind 4, id 1022283, name "#$3 --", info 0
kind 18, id 1024271, name "My String GUI", info 536870912
kind 1, id 1023863, name "Veltra VSL Shader", description "xcveltravslshader", info 0, disk level 0
kind 2, id 1024337, name "Veltra Material", description "Mveltramaterial", info 536870913, disk level 1
kind 1, id 1024768, name "VSL Noise", description "xvslnoise", info 0, disk level 0
kind 1, id 1024769, name "VSL Blend", description "xvslblend", info 0, disk level 0
kind 1, id 1024770, name "VSL Gradient", description "xvslgradient", info 0, disk level 0
kind 1, id 1029836, name "VSL Normal", description "xvslnormal", info 0, disk level 0
kind 17, id 1027562, name "Veltra Message", info 0
kind 16, id 1029138, name "Veltra Scene File (*.vls)", description "FVeltraSceneFile", info 402653184, suffix "vls"
)table";

std::vector<std::string> splitLines(const std::string& text)
{
	std::vector<std::string> lines;
	std::istringstream in(text);
	std::string line;
	while(std::getline(in, line))
		lines.push_back(line);
	return lines;
}

const char* const decoration = ".__.--._.-._.-.__.--._.-.__.--._.-._.-.__.--._.-.__.--._.-._.-.__.--._.-.__.--._.-._.-.__.--._.-.__.--._.-._.-.__.--._.-.__.--.";

} // namespace

TEST(Plugin, StartsInTheHostThroughTheRunner)
{
	TestUtils::TempDir config;
	const std::string plugin_dir = FileUtils::getDirectory(VELTRA_PLUGIN_PATH);
	const RunResult r = run(c4dsim(""), config.path());
	ASSERT_EQ(r.status, 0);
	ASSERT_GE(r.lines.size(), 3u);
	EXPECT_EQ(r.lines[0], "Message 1: 1");
	EXPECT_EQ(r.lines[1], "Loading veltra from: " + plugin_dir + "/veltra_x64");
	EXPECT_EQ(r.lines[2], "Successfully initialised Veltra Renderer.");
	EXPECT_EQ(linesBetween(r.lines, "Successfully initialised", "PluginStart:"),
		(std::vector<std::string>{ "", decoration, "._.-. Veltra for Cinema 4D 4.2.22", "Spectral rendering for Cinema 4D, by the Veltra developers", decoration, "" }));

	// The registrations, row by row.
	std::vector<std::string> registered;
	for(const std::string& line : linesBetween(r.lines, "Registrations: 35", "Library "))
		registered.push_back(line.substr(line.find(": ") + 2));
	EXPECT_EQ(registered, splitLines(registration_table));

	EXPECT_EQ(linesBetween(r.lines, "  35: ", "Preview scenes:"), (std::vector<std::string>{ "Library 1024271, version 1000, size 264" }));

	// One preview scene for each entry of the folder.
	size_t entries = 0;
	for(const auto& e : std::filesystem::directory_iterator(plugin_dir + "/res/materialpreview"))
	{
		(void)e;
		++entries;
	}
	const std::vector<std::string> previews = linesBetween(r.lines, "Preview scenes:", "Message 1001188:");
	EXPECT_EQ(previews.size(), entries);
	EXPECT_GE(entries, 1u);
	for(const std::string& p : previews)
		EXPECT_EQ(p.rfind("  1024337: " + plugin_dir + "/res/materialpreview/", 0), 0u) << p;
	EXPECT_EQ(r.lines.back(), "PluginEnd");
}

TEST(Plugin, RunnerRefusalsAndStrings)
{
	TestUtils::TempDir config;
	const RunResult refused = run(c4dsim("--reject 4"), config.path());
	EXPECT_EQ(refused.status, 1);
	EXPECT_NE(std::find(refused.lines.begin(), refused.lines.end(), "PluginStart: false"), refused.lines.end());
	EXPECT_NE(std::find(refused.lines.begin(), refused.lines.end(), "Registrations: 3"), refused.lines.end());
	EXPECT_EQ(std::find(refused.lines.begin(), refused.lines.end(), decoration), refused.lines.end());

	const RunResult no_strings = run(c4dsim("--empty-strings"), config.path());
	EXPECT_EQ(no_strings.status, 0);
	EXPECT_NE(std::find(no_strings.lines.begin(), no_strings.lines.end(), "Registrations: 18"), no_strings.lines.end());

	// A plug-in is loaded by the path named, never looked for.
	const RunResult missing = run(std::string("'") + VELTRA_C4DSIM_PATH + "' cveltraR20.so", config.path());
	EXPECT_EQ(missing.status, 2);
}

// The rows of the light tag, the bake commands, the about, create-instances and new-material
// commands and the free-render-buffer command run in the host through the runner: the tag is
// made with its defaults, each command answers as it should on the fixture's document (the
// bake commands need a selected texture tag of the plug-in's material and so refuse).
TEST(Plugin, RunnerRowsOfTagsAndCommands)
{
	TestUtils::TempDir config;
	const RunResult tag = run(c4dsim("--tag 1020892"), config.path());
	EXPECT_EQ(tag.status, 0) << tag.text;
	EXPECT_NE(std::find(tag.lines.begin(), tag.lines.end(), "Tag 1020892: created"), tag.lines.end()) << tag.text;
	struct Case
	{
		int32_t id;
		bool done;
	};
	for(const Case& c : { Case{ 1024339, false }, Case{ 1024338, false }, Case{ 1020894, true }, Case{ 1023984, true }, Case{ 1024454, true },
			Case{ 1050119, true } })
	{
		SCOPED_TRACE(c.id);
		const RunResult r = run(c4dsim("--command " + std::to_string(c.id)), config.path());
		EXPECT_EQ(r.status, c.done ? 0 : 1) << r.text;
		const std::string line = "Command " + std::to_string(c.id) + ": " + (c.done ? "true" : "false");
		EXPECT_NE(std::find(r.lines.begin(), r.lines.end(), line), r.lines.end()) << r.text;
		if(c.id == 1020894)
		{
			EXPECT_NE(r.text.find("Dialog \"About\""), std::string::npos) << r.text;
		}
	}
}

// Fixture sizes the host cannot hold are refused with a line naming the option, before the
// plug-in is loaded; sizes beyond the old 4096 limit are accepted.
TEST(Plugin, RunnerFixtureBounds)
{
	TestUtils::TempDir config;
	struct Case
	{
		const char* options;
		const char* message; // empty: accepted
	};
	const Case cases[] = {
		{ "--spheres 2147483647 --command 1", "c4dsim: --spheres 2147483647 is not a number of spheres from 0 to 10000" },
		{ "--spheres -1 --command 1", "c4dsim: --spheres -1 is not a number of spheres from 0 to 10000" },
		{ "--size 70000x10", "c4dsim: --size 70000x10 is larger than the host's 65536 pixels a side" },
		{ "--size 8192 16", "" },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.options);
		const RunResult r = run(c4dsim(c.options), config.path());
		if(*c.message)
		{
			EXPECT_EQ(r.status, 2);
			EXPECT_EQ(r.lines, std::vector<std::string>{ c.message }) << r.text;
		}
		else
			EXPECT_EQ(r.status, 0) << r.text;
	}
}

// The host's main entry, called by a host each of whose calls in turn throws: the exception never
// reaches the host, which stays alive. A start that met one is refused (the runner's failure
// status 1), a message that met one is not handled (-1), and the end still runs.
TEST(Plugin, NoEntryLetsAHostExceptionThrough)
{
	TestUtils::TempDir config;
	struct Case
	{
		const char* call;
		const char* line; // what the runner shows of the failure
		int status;
	};
	const Case cases[] = {
		{ "apiVersion", "PluginStart: false", 1 },
		{ "initResources", "Message 1: -1", 0 },
		{ "loadString", "PluginStart: false", 1 },
		{ "registerPlugin", "PluginStart: false", 1 },
		{ "addPreviewScene", "PluginStart: false", 1 },
		{ "printConsole", "PluginStart: false", 1 },
		{ "applicationType", "Message 1001188: -1", 0 },
		{ "menuResource", "Message 1001188: -1", 0 },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.call);
		const RunResult r = run(c4dsim(std::string("--throw ") + c.call + " --message 0 --message 1001188"), config.path());
		EXPECT_EQ(r.status, c.status) << r.text;
		EXPECT_NE(std::find(r.lines.begin(), r.lines.end(), c.line), r.lines.end()) << r.text;
		ASSERT_FALSE(r.lines.empty());
		EXPECT_EQ(r.lines.back(), "PluginEnd") << r.text;
	}
}

// An artist's bad input through the runner, in the in-host render and in File > Export: the
// host stays alive (the runner exits normally), the frame is rendered or the scene written
// without what cannot be used, and the console says which object or material and what to do.
TEST(Plugin, BadInputNeverEndsTheHost)
{
	TestUtils::TempDir config;
	const std::string missing_texture = config.file("textures/no such image.png");
	const std::string missing_material = config.file("materials/gone.vlm");
	struct Case
	{
		std::string what;
		std::string options;
		std::string line; // the start of the console line that says what went wrong
	};
	const std::string render = " --render '" + config.file("out.png") + "'";
	const std::string exported = " --export '" + config.file("out.vls") + "'";
	const Case cases[] = {
		{ "point not a number, render", render + " --broken nan-point",
			"Object 'Broken box' is skipped: its point 0 is not a finite number (nan, -40, -40); correct or delete that point." },
		{ "point not a number, export", exported + " --broken nan-point",
			"Object 'Broken box' is skipped: its point 0 is not a finite number (nan, -40, -40); correct or delete that point." },
		{ "point far outside, render", render + " --broken far-point", "Object 'Broken box' is skipped: its point 0 (1e+20, -40, -40) is placed at (1e+20, " },
		{ "point far outside, export", exported + " --broken far-point", "Object 'Broken box' is skipped: its point 0 (1e+20, -40, -40) is placed at (1e+20, " },
		{ "missing texture", render + " --texture '" + missing_texture + "'", "Missing asset: Failed to find texture '" },
		{ "external material without its file", render + " --material-type 6337 --material-file '" + missing_material + "'",
			"Material 'Ball material': no material file '" + missing_material + "' exists (nor one beside the document): it renders black." },
		{ "blend without sub-materials", render + " --material-type 6030",
			"Material 'Ball material' is a blend without sub-materials: it renders black. Link a material A or B in its blend settings." },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		const RunResult r = run(c4dsim("--size 16x12 --halt-spp 1" + c.options), config.path());
		EXPECT_EQ(r.status, 0) << r.text;
		const auto line = std::find_if(r.lines.begin(), r.lines.end(), [&](const std::string& l) { return l.rfind(c.line, 0) == 0; });
		EXPECT_NE(line, r.lines.end()) << r.text;
		EXPECT_EQ(r.lines.back(), "PluginEnd") << r.text;
	}
}

// The renderer directory of the preferences: filled from the registry at the first start, kept in
// the world preferences across host runs, and a directory the user sets stays.
TEST(Plugin, RendererDirectoryPreferenceAcrossHostRuns)
{
	TestUtils::TempDir config;
	const TestUtils::ScopedEnv xdg("XDG_CONFIG_HOME", config.path().c_str());
	ASSERT_EQ(Registry::Success,
		Registry::setString(Registry::CurrentUser, "Software\\Brusk Technologies\\Veltra Renderer", "InstallDirectory", "/opt/veltra"));
	const std::string prefs = config.file("world prefs");
	const std::string options = "--prefs '" + prefs + "' --print-preferences";
	auto preferences = [](const RunResult& r) { return linesBetween(r.lines, "World preferences:", "PluginEnd"); };
	const std::vector<std::string> from_registry = { "  1029131:", "    1000: file /opt/veltra" };

	const RunResult first = run(c4dsim(options), config.path());
	ASSERT_EQ(first.status, 0);
	EXPECT_EQ(preferences(first), from_registry);
	EXPECT_NE(std::find(first.lines.begin(), first.lines.end(), "Interface refreshes: 0"), first.lines.end());

	// Set by the user: the host refreshes once, and the next runs keep it although the registry changed.
	const RunResult set = run(c4dsim(options + " --set-preference 1029130 1000 '/home/me/my veltra'"), config.path());
	ASSERT_EQ(set.status, 0);
	EXPECT_NE(std::find(set.lines.begin(), set.lines.end(), "Set preference 1029130/1000: true"), set.lines.end());
	EXPECT_NE(std::find(set.lines.begin(), set.lines.end(), "Interface refreshes: 1"), set.lines.end());
	EXPECT_EQ(preferences(set), (std::vector<std::string>{ "  1029131:", "    1000: file /home/me/my veltra" }));
	ASSERT_EQ(Registry::Success,
		Registry::setString(Registry::CurrentUser, "Software\\Brusk Technologies\\Veltra Renderer", "InstallDirectory", "/opt/newer"));
	const RunResult again = run(c4dsim(options), config.path());
	ASSERT_EQ(again.status, 0);
	EXPECT_EQ(preferences(again), (std::vector<std::string>{ "  1029131:", "    1000: file /home/me/my veltra" }));
	EXPECT_NE(std::find(again.lines.begin(), again.lines.end(), "Interface refreshes: 0"), again.lines.end());

	// A host without kept preferences starts from the registry again.
	const RunResult fresh = run(c4dsim("--print-preferences"), config.path());
	EXPECT_EQ(preferences(fresh), (std::vector<std::string>{ "  1029131:", "    1000: file /opt/newer" }));
}

// The plug-in links no SDK, LLVM, Embree or OpenCL library, exports its main entry only and reads
// no state of the stand-in host's but through its calls.
TEST(Plugin, LinksAndExports)
{
	TestUtils::TempDir config;
	const RunResult dynamic = run(std::string("readelf -d '") + VELTRA_PLUGIN_PATH + "'", config.path());
	ASSERT_EQ(dynamic.status, 0);
	bool runpath = false;
	for(const std::string& line : dynamic.lines)
	{
		if(line.find("(NEEDED)") != std::string::npos)
		{
			for(const char* name : { "veltra_sdk", "veltra_rt_sdk", "LLVM", "llvm", "embree", "OpenCL" })
				EXPECT_EQ(line.find(name), std::string::npos) << line;
		}
		if(line.find("(RUNPATH)") != std::string::npos)
			runpath = true;
	}
	EXPECT_TRUE(runpath);

	const RunResult symbols = run(std::string("nm -D --defined-only '") + VELTRA_PLUGIN_PATH + "'", config.path());
	ASSERT_EQ(symbols.status, 0);
	ASSERT_EQ(symbols.lines.size(), 1u);
	EXPECT_NE(symbols.lines[0].find(" T hostPluginMain"), std::string::npos) << symbols.lines[0];

	// It reaches the host through the host's calls only, never the stand-in's own record of its
	// state, which a real host does not have.
	const RunResult imports = run(std::string("nm -D --undefined-only '") + VELTRA_PLUGIN_PATH + "'", config.path());
	ASSERT_EQ(imports.status, 0);
	for(const std::string& line : imports.lines)
		EXPECT_EQ(line.find("_ZN8fakehost5stateEv"), std::string::npos) << line;
}

// A new material of the plug-in's material type through the runner: the preview scene, the
// diffuse type and its albedo toggle, saved and loaded back unchanged. Without its name string the
// material is not registered, the start still succeeds and the host cannot make one.
TEST(Plugin, RunnerMaterial)
{
	TestUtils::TempDir config;
	auto has = [](const RunResult& r, const std::string& line) { return std::find(r.lines.begin(), r.lines.end(), line) != r.lines.end(); };
	const RunResult made = run(c4dsim("--material 1024337 --save-document '" + config.file("material doc") + "'"), config.path());
	EXPECT_EQ(made.status, 0);
	for(const char* line : { "Material 1024337: created", "  6000: data 1011153 1050 Veltra Sphere", "  6024: 6025", "  6345: 1", "  6003: 1",
			"Saved and loaded: unchanged" })
		EXPECT_TRUE(has(made, line)) << line;

	const RunResult dropped = run(c4dsim("--drop-string 10025 --material 1024337"), config.path());
	EXPECT_EQ(dropped.status, 1);
	EXPECT_TRUE(has(dropped, "PluginStart: true"));
	EXPECT_TRUE(has(dropped, "Registrations: 34"));
	EXPECT_TRUE(has(dropped, "Material 1024337: not created"));
	for(const std::string& line : dropped.lines)
		EXPECT_EQ(line.find("id 1024337"), std::string::npos) << line;
}

TEST(Plugin, RunnerCameraTag)
{
	TestUtils::TempDir config;
	auto has = [](const RunResult& r, const std::string& line) { return std::find(r.lines.begin(), r.lines.end(), line) != r.lines.end(); };
	const RunResult made = run(c4dsim("--tag 1022083"), config.path());
	EXPECT_EQ(made.status, 0);
	// Defaults of a new tag, the Reinhard and circular-aperture choices' hidden groups, and the
	// camera's display colour after the tag goes.
	for(const char* line : { "Tag 1022083: created", "  1917: 1908", "  1926: 500", "  1945: 1947", "  2001: 1", "Description: 46 elements",
			"  hidden 1941", "  hidden 1972", "  hidden 1973", "  hidden 1984", "  hidden 1993", "Display colour after free: 0 1 1 1 0" })
		EXPECT_TRUE(has(made, line)) << line;
	EXPECT_FALSE(has(made, "  hidden 1986"));

	const RunResult dropped = run(c4dsim("--drop-string 10009 --tag 1022083"), config.path());
	EXPECT_EQ(dropped.status, 1);
	EXPECT_TRUE(has(dropped, "PluginStart: true"));
	EXPECT_TRUE(has(dropped, "Registrations: 34"));
	EXPECT_TRUE(has(dropped, "Tag 1022083: not created"));
}

TEST(Plugin, RunnerObjects)
{
	TestUtils::TempDir config;
	auto has = [](const RunResult& r, const std::string& line) { return std::find(r.lines.begin(), r.lines.end(), line) != r.lines.end(); };
	// The instance: shaded by default, a copy of the box it links to for external builds only,
	// the box's size, and the box drawn once by the host's display.
	const RunResult instance = run(c4dsim("--object 1022273"), config.path());
	EXPECT_EQ(instance.status, 0);
	for(const char* line : { "Object 1022273: created", "  10011: 10014", "Description: 3 elements", "Virtual objects (build 4): Box",
			"Virtual objects (build 2): none", "Size: centre 0 0 0, radius 40 40 40", "Drawn: 0 lines, 0 polygons, 1 objects" })
		EXPECT_TRUE(has(instance, line)) << line;
	// The section plane: its defaults, everything enabled while it is on, and its square.
	const RunResult plane = run(c4dsim("--object 1028908"), config.path());
	EXPECT_EQ(plane.status, 0);
	for(const char* line : { "Object 1028908: created", "  10016: 1", "  10018: 10020", "  10021: 1", "Description: 6 elements",
			"Virtual objects (build 4): none", "Drawn: 0 lines, 1 polygons, 0 objects" })
		EXPECT_TRUE(has(plane, line)) << line;
	EXPECT_EQ(std::count_if(plane.lines.begin(), plane.lines.end(), [](const std::string& l) { return l.rfind("  disabled", 0) == 0; }), 0);

	const RunResult dropped = run(c4dsim("--drop-string 10011 --object 1022273"), config.path());
	EXPECT_EQ(dropped.status, 1);
	EXPECT_TRUE(has(dropped, "PluginStart: true"));
	EXPECT_TRUE(has(dropped, "Object 1022273: not created"));
}

TEST(Plugin, RunnerShaders)
{
	TestUtils::TempDir config;
	auto has = [](const RunResult& r, const std::string& line) { return std::find(r.lines.begin(), r.lines.end(), line) != r.lines.end(); };
	// The gradient's defaults and the host's colours of it: white to black along U.
	const RunResult gradient = run(c4dsim("--shader 1024770"), config.path());
	EXPECT_EQ(gradient.status, 0);
	for(const char* line : { "Shader 1024770:", "  1600: 1", "  1604: 1601", "  1605: (1, 1, 1)", "  1606: (0, 0, 0)", "  colour at 0.25, 0.5: 0.75 0.75 0.75",
			"  colour at 0.75, 0.5: 0.25 0.25 0.25" })
		EXPECT_TRUE(has(gradient, line)) << line;
	// The free VSL shader starts with the marker and draws white.
	const RunResult free_shader = run(c4dsim("--shader 1023863"), config.path());
	EXPECT_EQ(free_shader.status, 0);
	for(const char* line : { "Shader 1023863:", "  1405: default", "  colour at 0.25, 0.5: 1 1 1" })
		EXPECT_TRUE(has(free_shader, line)) << line;
}

namespace
{

// The width and height of a PNG file's header, or zeros.
std::pair<uint32_t, uint32_t> pngSize(const std::string& path)
{
	std::FILE* f = std::fopen(path.c_str(), "rb");
	if(!f)
		return { 0, 0 };
	unsigned char head[24] = {};
	const size_t n = std::fread(head, 1, sizeof(head), f);
	std::fclose(f);
	if(n != sizeof(head) || head[1] != 'P' || head[2] != 'N' || head[3] != 'G')
		return { 0, 0 };
	const auto be = [&](int i) { return (uint32_t)head[i] << 24 | (uint32_t)head[i + 1] << 16 | (uint32_t)head[i + 2] << 8 | (uint32_t)head[i + 3]; };
	return { be(16), be(20) };
}

// The runner renders a document through the plug-in's video post and the SDK library the plug-in
// loaded, in the host's call order, and saves the output buffer.
TEST(Plugin, RunnerRendersADocumentInTheHost)
{
	TestUtils::TempDir config;
	std::filesystem::create_directories(config.file("Veltra Renderer"));
	const std::string png = config.file("out.png");
	const RunResult r = run(c4dsim("--render '" + png + "' --size 16x12 --halt-spp 2"), config.path());
	EXPECT_EQ(r.status, 0) << r.text;
	std::vector<std::string> calls, statuses;
	for(const std::string& line : r.lines)
	{
		if(line.rfind("Call ", 0) == 0)
			calls.push_back(line);
		if(line.rfind("Status: ", 0) == 0)
			statuses.push_back(line);
	}
	const std::vector<std::string> expected_calls = { "Call 1 open frame 0: 0", "Call 2 open frame 0: 0", "Call 4 open frame 0: 0",
		"Call 5 open frame 0: 0", "Call 5 close frame 0: 0", "Call 4 close frame 0: 0", "Call 2 close frame 0: 0", "Call 1 close frame 0: 0" };
	EXPECT_EQ(calls, expected_calls);
	ASSERT_GE(statuses.size(), 4u);
	EXPECT_EQ(statuses[1], "Status: Exporting scene...");
	EXPECT_EQ(statuses[3], "Status: Building scene...");
	EXPECT_EQ(statuses.back(), "Status: Closing render threads...");
	EXPECT_TRUE(std::find(r.lines.begin(), r.lines.end(), "Render result: 0") != r.lines.end());
	EXPECT_EQ(pngSize(png), std::make_pair(16u, 12u));
}

} // namespace
