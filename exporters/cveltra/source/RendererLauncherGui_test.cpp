// The GUI program as the launcher starts it: on a small scene that halts early and closes the
// program at the halt, it writes every output the arguments name and exits. Runs on the display
// it is given (a virtual X server under xvfb-run), else on the offscreen platform.

#include "exporters/cveltra/source/RendererLauncher.h"

#include "exporters/cveltra/source/testsupport/LauncherFixture.h"

#include "core/FileUtils.h"

#include <cstdlib>

namespace
{

const char* const scene_text = R"(<?xml version="1.0" encoding="utf-8"?>
<scene>
	<renderer_settings>
		<width>24</width>
		<height>16</height>
		<halt_samples_per_pixel>2</halt_samples_per_pixel>
		<auto_choose_num_threads>false</auto_choose_num_threads>
		<num_threads>2</num_threads>
		<close_gui_on_halt>true</close_gui_on_halt>
	</renderer_settings>
	<tonemapping><linear><scale>1</scale></linear></tonemapping>
	<camera>
		<name>Camera</name>
		<sensor_width>0.036</sensor_width>
		<lens_sensor_dist>0.035</lens_sensor_dist>
		<focus_distance>4</focus_distance>
		<aperture_radius>0.0001</aperture_radius>
		<keyframe><time>0</time><pos>0 -4 0.5</pos></keyframe>
		<forwards>0 1 0</forwards>
		<up>0 0 1</up>
	</camera>
	<background_settings>
		<background_material>
			<material>
				<name>Sky</name>
				<diffuse><base_emission><constant><uniform><value>1</value></uniform></constant></base_emission></diffuse>
			</material>
		</background_material>
	</background_settings>
	<material>
		<uid>1</uid>
		<name>Grey</name>
		<diffuse><albedo><constant><rgb><rgb>0.5 0.5 0.5</rgb><gamma>1</gamma></rgb></constant></albedo></diffuse>
	</material>
	<sphere>
		<uid>2</uid>
		<name>Ball</name>
		<radius>0.5</radius>
		<material_uid>1</material_uid>
		<pos>0 0 0.5</pos>
	</sphere>
</scene>
)";

class RendererLauncherGuiTest : public LauncherFixture
{};

TEST_F(RendererLauncherGuiTest, TheGuiProgramRendersTheOutputsAndExits)
{
	const bool has_display = std::getenv("DISPLAY") || std::getenv("QT_QPA_PLATFORM");
	const TestUtils::ScopedEnv platform("QT_QPA_PLATFORM", has_display ? std::getenv("QT_QPA_PLATFORM") : "offscreen");

	const std::string dir = tmp.file("scene & \"out\" $(dir)");
	FileUtils::createDir(dir);
	const std::string scene = dir + "/ball scene.vls";
	FileUtils::writeEntireFile(scene, std::string(scene_text));
	setRendererDirectoryPreference(VELTRA_BIN_DIR);

	ASSERT_TRUE(launchRenderer(scene, false, false, false, true, 7777, dir + "/ball 'image'.png"));
	ASSERT_EQ(0, waitForProgram());
	for(const char* output : { "ball 'image'.png", "ball 'image'.vli", "ball 'image'_untonemapped.exr", "ball 'image'_tonemapped.exr" })
	{
		const std::string path = dir + "/" + output;
		ASSERT_TRUE(FileUtils::fileExists(path)) << path;
		EXPECT_FALSE(FileUtils::readEntireFile(path).empty()) << path;
	}
	EXPECT_TRUE(noChildren());
}

} // namespace
