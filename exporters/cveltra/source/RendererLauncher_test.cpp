// The renderer launcher: the registry and preference reads, the directory dialog, the programs it
// starts with their arguments and priority (stand-in programs that record how they were
// started), the work folder and packing through the built console program.

#include "exporters/cveltra/source/RendererLauncher.h"

#include "exporters/cveltra/source/testsupport/LauncherFixture.h"
#include "scene_io/MaterialIO.h"
#include "sdk/Material.h"
#include "sdk/MaterialParams.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeVisitContext.h"
#include "sdk/Spectrum.h"

#include "core/FileUtils.h"
#include "core/Registry.h"
#include "core/testsupport/LaunchRecord.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cmath>
#include <filesystem>
#include <optional>

using TestUtils::LaunchRecord;

namespace
{

class RendererLauncherTest : public LauncherFixture
{
protected:
	void SetUp() override
	{
		LauncherFixture::SetUp();
		FileUtils::createDirsForPath(records + "/");
		FileUtils::createDirsForPath(renderer_dir + "/");
		for(const char* name : { "veltra", "veltra_console" })
			std::filesystem::create_symlink(VELTRA_LAUNCH_RECORDER, renderer_dir + "/" + name);
		setRendererDirectoryPreference(renderer_dir);
		fakehost::state().fixedTimer = timer;
	}

	// The seed the launcher passes: the host's generator seeded with the timer, its first value times the timer.
	static std::string expectedSeed()
	{
		fakehost::Random r;
		r.init(timer);
		return std::to_string((int32_t)std::floor(r.get01() * timer));
	}

	static constexpr uint32_t timer = 987654;
	const std::string records = tmp.file("records");
	const std::string renderer_dir = tmp.file("Veltra \"dir\" & $(co)");
	TestUtils::ScopedEnv record_dir{ "LAUNCH_RECORD_DIR", records.c_str() };
};

// Each combination of options gives the arguments in their order (scene, outputs, network,
// priority, seed) and the priority asked for; paths of any kind arrive unchanged.
TEST_F(RendererLauncherTest, ArgumentsAndPriority)
{
	errno = 0;
	const int own_nice = ::getpriority(PRIO_PROCESS, 0);
	const std::string scene = tmp.file("scene \"quoted\" 'single' & %TEMP% $(touch x)\n`id`.vls");
	const std::string hostile_dir = tmp.file("out $(rm -rf) \"q\" & %x%");
	typedef std::vector<std::string> Args;
	const struct
	{
		bool below_normal, console, network, working_master;
		int32_t port;
		std::string output_base;
		Args expected; // after the scene path, without the seed
	} cases[] = {
		{ false, false, false, true, 7777, "", {} },
		{ true, false, false, true, 7777, "", { "--thread_priority", "belownormal" } },
		{ false, true, false, false, 1234, "", {} }, // without network the master flag and port are not passed
		{ true, true, true, true, 7777, "", { "-p", "7777", "-n", "wm", "--thread_priority", "belownormal" } },
		{ false, false, true, false, 40000, "", { "-p", "40000", "-n", "m" } },
		{ false, false, false, true, 7777, "/out/img.png",
			{ "-texro", "/out/img_tonemapped.exr", "-uexro", "/out/img_untonemapped.exr", "-vlio", "/out/img.vli", "-o", "/out/img.png" } },
		{ false, false, false, true, 7777, "/out.d/img", // no suffix: used as it is
			{ "-texro", "/out.d/img_tonemapped.exr", "-uexro", "/out.d/img_untonemapped.exr", "-vlio", "/out.d/img.vli", "-o", "/out.d/img.png" } },
		{ true, false, true, true, 7777, hostile_dir + "/-img\n.exr",
			{ "-texro", hostile_dir + "/-img\n_tonemapped.exr", "-uexro", hostile_dir + "/-img\n_untonemapped.exr", "-vlio", hostile_dir + "/-img\n.vli", "-o",
				hostile_dir + "/-img\n.png", "-p", "7777", "-n", "wm", "--thread_priority", "belownormal" } },
	};
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.output_base + (c.console ? " console" : "") + (c.network ? " network" : "") + (c.below_normal ? " below normal" : ""));
		fakehost::state().console.clear();
		ASSERT_TRUE(launchRenderer(scene, c.below_normal, c.console, c.network, c.working_master, c.port, c.output_base));
		EXPECT_EQ(fakehost::state().console, std::vector<std::string>{ "Launching Veltra..." });
		ASSERT_EQ(0, waitForProgram());
		const std::string name = c.console ? "veltra_console" : "veltra";
		const LaunchRecord r = LaunchRecord::read(records, name);
		ASSERT_TRUE(r.valid);
		Args expected{ name, scene };
		expected.insert(expected.end(), c.expected.begin(), c.expected.end());
		expected.insert(expected.end(), { "-seed", expectedSeed() });
		EXPECT_EQ(r.args, expected);
		EXPECT_EQ(r.nice, c.below_normal ? std::max(own_nice, 10) : own_nice);
		std::filesystem::remove(records + "/" + name + ".record");
	}
	EXPECT_FALSE(FileUtils::fileExists("x"));
	EXPECT_TRUE(noChildren());
}

// The call returns while the program runs, and leaves no child of its own behind.
TEST_F(RendererLauncherTest, ReturnsAtOnceAndLeavesNoZombie)
{
	const std::string release = tmp.file("release");
	const TestUtils::ScopedEnv wait_for("LAUNCH_WAIT_FOR", release.c_str());
	ASSERT_TRUE(launchRenderer(tmp.file("scene.vls"), false, false, false, true, 7777, ""));
	siginfo_t info{};
	ASSERT_EQ(0, ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT));
	EXPECT_EQ(0, info.si_pid); // the starting process is reaped, the program still waits
	EXPECT_FALSE(LaunchRecord::read(records, "veltra").valid);
	FileUtils::writeEntireFile(release, std::string());
	EXPECT_EQ(0, waitForProgram());
	EXPECT_TRUE(LaunchRecord::read(records, "veltra").valid);
	EXPECT_TRUE(noChildren());
}

// Nothing starts without the GUI program in the directory (also for the console program), without
// a preference, or when the program cannot be run.
TEST_F(RendererLauncherTest, WhatStartsNothing)
{
	std::filesystem::remove(renderer_dir + "/veltra");
	std::string program;
	EXPECT_FALSE(findRendererProgram(program, true, true));
	EXPECT_FALSE(launchRenderer(tmp.file("scene.vls"), false, true, false, true, 7777, ""));
	EXPECT_EQ(fakehost::state().console, std::vector<std::string>{ "Launching Veltra..." });
	EXPECT_TRUE(noChildren());

	// A directory named "veltra" is no program.
	FileUtils::createDir(renderer_dir + "/veltra");
	EXPECT_FALSE(launchRenderer(tmp.file("scene.vls"), false, false, false, true, 7777, ""));
	std::filesystem::remove(renderer_dir + "/veltra");

	// A "veltra" that is not executable: found, but it cannot start.
	FileUtils::writeEntireFile(renderer_dir + "/veltra", std::string("not a program"));
	::chmod((renderer_dir + "/veltra").c_str(), 0644);
	EXPECT_TRUE(findRendererProgram(program, true, false));
	EXPECT_FALSE(launchRenderer(tmp.file("scene.vls"), false, false, false, true, 7777, ""));
	EXPECT_TRUE(noChildren());

	// No preference container, or one without the value.
	fakehost::state().world = fakehost::Container();
	EXPECT_EQ(readRendererDirectoryPreference(), "");
	EXPECT_FALSE(findRendererProgram(program, false, false));
	fakehost::storeWorldSubContainer(PREFERENCES_CONTAINER_ID, fakehost::Container());
	EXPECT_FALSE(findRendererProgram(program, false, false));
	EXPECT_TRUE(noChildren());
}

TEST_F(RendererLauncherTest, FindRendererProgram)
{
	const struct
	{
		bool with_name, console;
		std::string expected;
	} cases[] = {
		{ false, false, renderer_dir },
		{ false, true, renderer_dir },
		{ true, false, renderer_dir + "/veltra" },
		{ true, true, renderer_dir + "/veltra_console" },
	};
	for(const auto& c : cases)
	{
		std::string program = "stale";
		EXPECT_TRUE(findRendererProgram(program, c.with_name, c.console));
		EXPECT_EQ(program, c.expected);
	}
}

// Without a preferred directory that holds the program, the registry's installation is taken,
// then a developer's build folder (the development SDK directory); the first that holds "veltra" wins.
TEST_F(RendererLauncherTest, FindRendererProgramFallsBackToTheRegistryAndTheDevelopmentBuild)
{
	const std::string installed = tmp.file("installed"), development = tmp.file("development");
	for(const std::string& dir : { installed, development })
	{
		FileUtils::createDirsForPath(dir + "/");
		std::filesystem::create_symlink(VELTRA_LAUNCH_RECORDER, dir + "/veltra");
	}
	std::filesystem::remove(Registry::hiveFilePath(Registry::CurrentUser));
	std::filesystem::remove(renderer_dir + "/veltra"); // the preferred directory no longer holds the program
	std::string program;
	EXPECT_FALSE(findRendererProgramIn(program, true, false, ""));
	ASSERT_TRUE(findRendererProgramIn(program, true, true, development));
	EXPECT_EQ(program, development + "/veltra_console");
	ASSERT_EQ(Registry::Success, Registry::setString(Registry::CurrentUser, RENDERER_REGISTRY_KEY, "InstallDirectory", installed));
	ASSERT_TRUE(findRendererProgramIn(program, false, false, development));
	EXPECT_EQ(program, installed);
	// A development folder without the program is passed over.
	std::filesystem::remove(installed + "/veltra");
	EXPECT_FALSE(findRendererProgramIn(program, false, false, tmp.file("empty")));
	// The preferred directory, once it holds the program again, comes first.
	std::filesystem::create_symlink(VELTRA_LAUNCH_RECORDER, renderer_dir + "/veltra");
	ASSERT_TRUE(findRendererProgramIn(program, false, false, development));
	EXPECT_EQ(program, renderer_dir);
	std::filesystem::remove(Registry::hiveFilePath(Registry::CurrentUser));
}

// Which registry value names the renderer directory: either edition, values set, empty, missing,
// too long, and no file at all.
TEST_F(RendererLauncherTest, RendererDirectoryFromTheRegistry)
{
	const std::string too_long(1024, 'x');
	const std::optional<std::string> absent;
	const struct
	{
		std::optional<std::string> renderer, rt;
		bool rt_edition;
		std::string expected;
	} cases[] = {
		{ "/opt/veltra", "/opt/veltra-rt", false, "/opt/veltra" },
		{ "/opt/veltra", "/opt/veltra-rt", true, "/opt/veltra-rt" },
		{ "/opt/veltra", "", true, "/opt/veltra" },
		{ "/opt/veltra", absent, true, "/opt/veltra" },
		{ "", "/opt/veltra-rt", false, "/opt/veltra-rt" }, // the RT key as the last resort
		{ absent, "/opt/veltra-rt", false, "/opt/veltra-rt" },
		{ "", "", false, "" },
		{ "", "", true, "" },
		{ absent, absent, false, "" },
		{ too_long, "/opt/veltra-rt", false, "/opt/veltra-rt" },
		{ std::string(1023, 'y'), absent, false, std::string(1023, 'y') },
		{ "/opt/veltra", too_long, true, "/opt/veltra" },
	};
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.renderer.value_or("<absent>").substr(0, 20) + " / " + c.rt.value_or("<absent>").substr(0, 20) + (c.rt_edition ? " RT" : ""));
		std::filesystem::remove(Registry::hiveFilePath(Registry::CurrentUser));
		if(c.renderer)
		{
			ASSERT_EQ(Registry::Success, Registry::setString(Registry::CurrentUser, RENDERER_REGISTRY_KEY, "InstallDirectory", *c.renderer));
		}
		if(c.rt)
		{
			ASSERT_EQ(Registry::Success, Registry::setString(Registry::CurrentUser, RT_REGISTRY_KEY, "InstallDirectory", *c.rt));
		}
		rtEdition = c.rt_edition;
		EXPECT_EQ(getRendererDirectory(), c.expected);
	}
	// No file at all.
	std::filesystem::remove(Registry::hiveFilePath(Registry::CurrentUser));
	EXPECT_EQ(getRendererDirectory(), "");
	EXPECT_EQ(readRegistryString(RENDERER_REGISTRY_KEY, "InstallDirectory"), "");
}

// The dialog repeats until a directory holding "veltra" is chosen; cancel keeps the old value.
TEST_F(RendererLauncherTest, ChooseRendererDirectory)
{
	const std::string empty_dir = tmp.file("empty");
	FileUtils::createDir(empty_dir);
	const std::string other = tmp.file("other install");
	FileUtils::createDir(other);
	FileUtils::writeEntireFile(other + "/veltra", std::string());

	fakehost::HostState& host = fakehost::state();
	host.fileDialogAnswers = { empty_dir, tmp.file("absent"), other };
	EXPECT_TRUE(chooseRendererDirectory());
	EXPECT_EQ(readRendererDirectoryPreference(), other);
	ASSERT_EQ(host.fileDialogs.size(), 3u);
	for(const fakehost::FileDialogRecord& d : host.fileDialogs)
	{
		EXPECT_EQ(d.title, "Please choose the Veltra directory.");
		EXPECT_EQ(d.mode, fakehost::SELECT_DIRECTORY);
		EXPECT_EQ(d.type, fakehost::FILESELECTTYPE_ANYTHING);
	}
	EXPECT_TRUE(host.messageBoxes.empty());

	host.fileDialogs.clear();
	host.fileDialogAnswers = { empty_dir, std::nullopt, renderer_dir };
	EXPECT_FALSE(chooseRendererDirectory());
	EXPECT_EQ(host.fileDialogs.size(), 2u);
	EXPECT_EQ(readRendererDirectoryPreference(), other);

	// Without the preference container the choice is not stored, and no container is made.
	host.world = fakehost::Container();
	host.fileDialogAnswers = { renderer_dir };
	EXPECT_TRUE(chooseRendererDirectory());
	EXPECT_EQ(fakehost::worldSubContainer(PREFERENCES_CONTAINER_ID), nullptr);
}

TEST_F(RendererLauncherTest, WorkFolder)
{
	FileUtils::createDir(tmp.file("config"));
	EXPECT_EQ(getAppDataDirectory(), tmp.file("config"));
	EXPECT_EQ(getPluginWorkFolder(), tmp.file("config/Veltra for Cinema 4D"));
	EXPECT_TRUE(FileUtils::isDirectory(tmp.file("config/Veltra for Cinema 4D")));
	EXPECT_EQ(getPluginWorkFolder(), tmp.file("config/Veltra for Cinema 4D")); // already there

	{
		// A relative XDG_CONFIG_HOME is not used.
		const TestUtils::ScopedEnv relative("XDG_CONFIG_HOME", "relative");
		const TestUtils::ScopedEnv home("HOME", tmp.file("home").c_str());
		EXPECT_EQ(getAppDataDirectory(), tmp.file("home/.config"));
		// A fresh account: the configuration folder is made with the work folder.
		FileUtils::createDir(tmp.file("home"));
		EXPECT_EQ(getPluginWorkFolder(), tmp.file("home/.config/Veltra for Cinema 4D"));
		EXPECT_TRUE(FileUtils::isDirectory(tmp.file("home/.config/Veltra for Cinema 4D")));
	}
	const TestUtils::ScopedEnv no_config("XDG_CONFIG_HOME", nullptr);
	const TestUtils::ScopedEnv no_home("HOME", nullptr);
	EXPECT_EQ(TestUtils::messageOf<WinUtils::VeltraUtilsExcep>([] { getPluginWorkFolder(); }), "SHGetFolderPath() failed");
}

// A material file packed through the built console program reads back to the same nodes.
TEST_F(RendererLauncherTest, PacksThroughTheConsoleProgram)
{
	using namespace Veltra;
	Reference<SceneNodeRoot> root = new SceneNodeRoot();
	auto add = [&](const MaterialRef& m, const char* name) {
		SceneNodeMaterialRef node = new SceneNodeMaterial(m);
		node->setName(name);
		root->addNode(node);
		return node;
	};
	Reference<DiffuseMaterial> red = new DiffuseMaterial();
	red->albedo = new ConstantWavelengthDependentParam(new RGBSpectrum(0.8, 0.1, 0.1, 1.0));
	SceneNodeRef red_node = add(red, "red");
	SceneNodeRef grey_node = add(new DiffuseMaterial(), "grey");
	Reference<BlendMaterial> blend = new BlendMaterial();
	blend->a_mat_uid = (int32_t)red_node->getUID().value();
	blend->b_mat_uid = (int32_t)grey_node->getUID().value();
	SceneNodeRef blend_node = add(blend, "mix & \"match\"");
	SceneNodeVisitContext bind(SceneNodeVisitContext::Kind_BindReferences);
	root->traverse(bind);

	const std::string dir = tmp.file("materials $(x) & \"q\"");
	FileUtils::createDir(dir);
	const std::string source = dir + "/mix.vlm";
	const std::string packed = dir + "/-mix packed.pvlm";
	MaterialIO::saveMaterialFile(source, blend_node, 0);

	setRendererDirectoryPreference(VELTRA_BIN_DIR);
	ASSERT_TRUE(runPackScript(source, packed));
	ASSERT_EQ(0, waitForProgram());
	EXPECT_TRUE(noChildren());

	std::vector<SceneNodeRef> original, loaded;
	MaterialIO::loadMaterialFile(tmp.file("appdata"), source, original);
	MaterialIO::loadMaterialFile(tmp.file("appdata"), packed, loaded);
	ASSERT_EQ(loaded.size(), 3u);
	const std::string written_original = tmp.file("original.vlm"), written_loaded = tmp.file("loaded.vlm");
	MaterialIO::writeMaterialDocument(written_original, original, 0, false);
	MaterialIO::writeMaterialDocument(written_loaded, loaded, 0, false);
	EXPECT_EQ(FileUtils::readEntireFile(written_loaded), FileUtils::readEntireFile(written_original));
	EXPECT_EQ(loaded[2]->getName().str(), "mix & \"match\"");
	EXPECT_EQ(loaded[2]->getUID(), blend_node->getUID());

	// No run script anywhere the old form wrote one.
	EXPECT_FALSE(FileUtils::fileExists(tmp.file("config/Veltra for Cinema 4D/veltra_run.cmd")));
}

TEST_F(RendererLauncherTest, PackingWithoutARendererDirectoryFails)
{
	const std::string source = tmp.file("mix.vlm");
	FileUtils::writeEntireFile(source, std::string("<scenedata/>"));
	const struct
	{
		std::string dir;
		std::string line;
	} cases[] = {
		{ "", "Error: Veltra directory not set." },
		{ tmp.file("absent"), "Error: Veltra directory not set." },
		{ renderer_dir, "Error: could not start '" + renderer_dir + "/veltra_console' to pack '" + source + "': CreateProcess Failed: " },
	};
	std::filesystem::remove(renderer_dir + "/veltra_console");
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.dir);
		fakehost::state().console.clear();
		setRendererDirectoryPreference(c.dir);
		EXPECT_FALSE(runPackScript(source, tmp.file("mix.pvlm")));
		ASSERT_EQ(fakehost::state().console.size(), 1u);
		EXPECT_EQ(fakehost::state().console[0].rfind(c.line, 0), 0u) << fakehost::state().console[0];
		EXPECT_TRUE(noChildren());
	}
	EXPECT_FALSE(FileUtils::fileExists(tmp.file("mix.pvlm")));
	EXPECT_FALSE(FileUtils::fileExists(tmp.file("config/Veltra for Cinema 4D")));
}

} // namespace
