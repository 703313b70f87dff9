// The light tag's IES preview with the real GUI program: it renders the tag's copy of the shipped
// preview scene without network options, writes the picture, exits at the scene's halt, and the
// picture reaches the host once it exists. Runs on the display it is given (a virtual X server
// under xvfb-run), else on the offscreen platform.

#include "exporters/cveltra/source/tag/mylight.h"

#include "exporters/cveltra/fakehost/Evaluation.h"
#include "exporters/cveltra/fakehost/TagMessages.h"
#include "exporters/cveltra/source/testsupport/LauncherFixture.h"

#include <filesystem>

namespace
{

class LightTagGuiTest : public LauncherFixture
{};

TEST_F(LightTagGuiTest, PreviewRendersThePictureAndTheHostShowsIt)
{
	const bool has_display = std::getenv("DISPLAY") || std::getenv("QT_QPA_PLATFORM");
	const TestUtils::ScopedEnv platform("QT_QPA_PLATFORM", has_display ? std::getenv("QT_QPA_PLATFORM") : "offscreen");

	// The plug-in's folder: its resources, and the built preview scene with its meshes.
	const std::string plugin = tmp.file("plugin");
	std::filesystem::create_directories(plugin + "/preview/renders");
	std::filesystem::create_directory_symlink(VELTRA_PLUGIN_SOURCE_DIR "/res", plugin + "/res");
	std::filesystem::copy(VELTRA_PLUGIN_BUILD_DIR "/preview/iespreview.vls", plugin + "/preview/iespreview.vls");
	std::filesystem::copy(VELTRA_PLUGIN_BUILD_DIR "/preview/iespreview_meshes", plugin + "/preview/iespreview_meshes");
	fakehost::state().pluginDirectory = plugin;
	fakehost::state().strings = { { 10002, "Veltra Light" } };
	ASSERT_TRUE(registerLightTag());
	setRendererDirectoryPreference(VELTRA_BIN_DIR);

	fakehost::Document document;
	fakehost::BaseObject* lamp = document.addObject(fakehost::makeObject(fakehost::OBJECT_LIGHT, "Lamp"));
	fakehost::Tag* tag = fakehost::addPluginTag(*lamp, LIGHT_TAG_PLUGIN_ID);
	ASSERT_NE(tag, nullptr);
	tag->data.setBool(LT_IES_ON, true);
	tag->data.set(LT_IES_FILE, fakehost::Filename{ VELTRA_PLUGIN_SOURCE_DIR "/presets/default.ies" });

	fakehost::DescriptionCommand command;
	command.id = LT_IES_RENDER;
	ASSERT_TRUE(fakehost::sendTagMessage(*tag, fakehost::MSG_DESCRIPTION_COMMAND, &command));
	const fakehost::Filename* picture = tag->data.getFilename(LT_IES_PICTURE_PATH);
	ASSERT_NE(picture, nullptr);
	ASSERT_EQ(0, waitForProgram());
	EXPECT_TRUE(noChildren());
	ASSERT_TRUE(std::filesystem::exists(picture->path)) << picture->path;

	fakehost::DescriptionGetBitmap request;
	request.id = LT_IES_PICTURE;
	ASSERT_TRUE(fakehost::sendTagMessage(*tag, fakehost::MSG_DESCRIPTION_GETBITMAP, &request));
	ASSERT_NE(request.bitmap, nullptr);
	EXPECT_EQ(request.bitmap->width, 160);
	EXPECT_EQ(request.bitmap->height, 120);
	// The profile's light reaches the wall: the picture is not black.
	EXPECT_NE(std::count(request.bitmap->pixels.begin(), request.bitmap->pixels.end(), 0), (long)request.bitmap->pixels.size());
}

} // namespace
