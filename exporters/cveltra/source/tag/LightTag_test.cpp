// The light tag: its defaults as the light export reads them, its interface's visibility, the
// picture button, and the IES preview render it starts (stand-in renderer that records its
// arguments).

#include "exporters/cveltra/source/tag/mylight.h"

#include "exporters/cveltra/fakehost/Evaluation.h"
#include "exporters/cveltra/fakehost/Lights.h"
#include "exporters/cveltra/fakehost/TagMessages.h"
#include "exporters/cveltra/source/SceneExport/ExportFrame.h"
#include "exporters/cveltra/source/SceneExport/ExportLights.h"
#include "exporters/cveltra/source/SceneExport/ExportSceneSettings.h"
#include "exporters/cveltra/source/SceneExport/VeltraSceneExporter.h"
#include "exporters/cveltra/source/testsupport/LauncherFixture.h"
#include "core/FileUtils.h"
#include "core/testsupport/LaunchRecord.h"
#include "sdk/IESProfile.h"
#include "sdk/Material.h"
#include "sdk/MaterialParams.h"
#include "sdk/SceneNodeModel.h"
#include "sdk/Spectrum.h"

#include <tinyxml.h>

#include <filesystem>

using TestUtils::LaunchRecord;

namespace
{

// The first model has no profile, the second has one with a material_uid ahead of its path, and
// the third has a profile of its own. The copy test can therefore tell the path that is replaced
// (uid 3) from those that are only made absolute: other.ies and iespreview_meshes/a.vlmesh just
// get the preview folder in front.
const char* const preview_scene = R"(<?xml version="1.0" encoding="utf-8"?>
<scene>
	<mesh><uid>1</uid><path>iespreview_meshes/a.vlmesh</path></mesh>
	<model2><uid>2</uid><name>Wall</name></model2>
	<model2><uid>3</uid><ies_profile><material_uid>5</material_uid><path>../presets/default.ies</path></ies_profile></model2>
	<model2><uid>4</uid><ies_profile><path>other.ies</path></ies_profile></model2>
</scene>
)";

// Gives each test a plug-in folder under the temporary directory, with the real resources linked
// in and preview_scene as its scene, and a light that carries the tag. The renderer directory
// holds a link named veltra to the launch recorder, so a preview starts a real child process that
// leaves its arguments in the records folder.
class LightTagTest : public LauncherFixture
{
protected:
	void SetUp() override
	{
		LauncherFixture::SetUp();
		std::filesystem::create_directories(plugin + "/preview/renders");
		std::filesystem::create_directory_symlink(VELTRA_PLUGIN_SOURCE_DIR "/res", plugin + "/res");
		FileUtils::writeEntireFile(plugin + "/preview/iespreview.vls", std::string(preview_scene));
		fakehost::state().pluginDirectory = plugin;
		fakehost::state().strings = { { 10002, "Veltra Light" } };
		ASSERT_TRUE(registerLightTag());
		FileUtils::createDirsForPath(records + "/");
		FileUtils::createDirsForPath(renderer_dir + "/");
		std::filesystem::create_symlink(VELTRA_LAUNCH_RECORDER, renderer_dir + "/veltra");
		setRendererDirectoryPreference(renderer_dir);
		// Picture names are built from the timer. Held at 42 it gives ies4242, the name the tests
		// below expect.
		fakehost::state().fixedTimer = 42;
		lamp = document.addObject(fakehost::makeObject(fakehost::OBJECT_LIGHT, "Lamp"));
		tag = fakehost::addPluginTag(*lamp, LIGHT_TAG_PLUGIN_ID);
		ASSERT_NE(tag, nullptr);
		fakehost::setActiveDocument(&document);
	}
	// The active document is a pointer to this fixture's member, so it is cleared before the
	// member is destroyed. rtEdition lives outside the fixture and the visibility test ends with
	// it true, so it is put back for the tests that follow.
	void TearDown() override
	{
		fakehost::setActiveDocument(nullptr);
		rtEdition = false;
		LauncherFixture::TearDown();
	}

	// Does what a click on the render button does and returns the tag's answer. True does not mean
	// that a render started: a missing file, a taken picture name and a broken scene are answered
	// with true as well, so callers also check noChildren() or the picture path.
	bool pressPreview()
	{
		fakehost::DescriptionCommand command;
		command.id = LT_IES_RENDER;
		return fakehost::sendTagMessage(*tag, fakehost::MSG_DESCRIPTION_COMMAND, &command);
	}
	// Asks as the host does when it draws the picture button. The message is expected to succeed
	// even without a picture; the null bitmap is what says there is none. The bitmap is moved out
	// of the request, so the caller owns it.
	std::unique_ptr<fakehost::Bitmap> askPicture()
	{
		fakehost::DescriptionGetBitmap request;
		request.id = LT_IES_PICTURE;
		EXPECT_TRUE(fakehost::sendTagMessage(*tag, fakehost::MSG_DESCRIPTION_GETBITMAP, &request));
		return std::move(request.bitmap);
	}
	// An unset parameter and an empty file name both come back as the empty string.
	std::string picturePath() const
	{
		const fakehost::Filename* f = tag->data.getFilename(LT_IES_PICTURE_PATH);
		return f ? f->path : std::string();
	}

	const std::string plugin = tmp.file("plugin");
	const std::string records = tmp.file("records");
	const std::string renderer_dir = tmp.file("renderer");
	// Built from records, so it has to be declared after it: members are initialised in the order
	// of their declaration. The variable is set before SetUp() runs, and the child process
	// inherits it.
	TestUtils::ScopedEnv record_dir{ "LAUNCH_RECORD_DIR", records.c_str() };
	fakehost::Document document;
	fakehost::BaseObject* lamp = nullptr;
	fakehost::Tag* tag = nullptr;
};

// Exports a light whose tag was never edited and follows the result from the model to its material
// and emission spectrum, so a changed default in the tag shows up as a changed export.
TEST_F(LightTagTest, NewTagExportsItsDefaults)
{
	lamp->data.set(fakehost::LIGHT_TYPE, (int64_t)fakehost::LIGHT_TYPE_SPOT);
	ExportFrame frame(&document, tmp.file("s.vls"), 0, 0, 8, 8, -1, false, false);
	makeDefaultMaterials(frame);
	VeltraSceneExporter exporter(fakehost::BUILDFLAGS_EXTERNALRENDERER, false, nullptr);
	auto* model = dynamic_cast<Veltra::SceneNodeModel*>(exporter.exportLight(lamp, ExportObjectData(), frame).getPointer());
	ASSERT_NE(model, nullptr);
	EXPECT_TRUE(model->emission_scales.empty()); // scale off
	ASSERT_EQ(model->ies_profiles.size(), 1u); // profile off: the default one
	EXPECT_EQ(model->ies_profiles[0]->path.str(), plugin + "/presets/default.ies");
	auto* d = dynamic_cast<Veltra::DiffuseMaterial*>(frame.lightMaterial->material.getPointer());
	ASSERT_NE(d, nullptr);
	EXPECT_EQ(d->emission_sampling_factor, 1.0);
	EXPECT_EQ(d->layer, 0);
	auto* emission = dynamic_cast<Veltra::ConstantWavelengthDependentParam*>(d->base_emission.getPointer());
	ASSERT_NE(emission, nullptr);
	auto* rgb = dynamic_cast<Veltra::RGBSpectrum*>(emission->spectrum.getPointer());
	ASSERT_NE(rgb, nullptr);
	EXPECT_EQ(rgb->rgb[0], 1.0);
	EXPECT_EQ(rgb->rgb[1], 1.0);
	EXPECT_EQ(rgb->rgb[2], 1.0);
	EXPECT_EQ(rgb->gamma, 2.2);
	// And the values the export reads later.
	EXPECT_EQ(tag->data.getInt(LT_SCALE_MEASURE), 1305);
	EXPECT_EQ(tag->data.getReal(LT_SCALE_VALUE), 100.0);
}

// Runs through all 40 combinations (2 editions, 5 spectrum values, 2 profile and 2 scale
// switches), because the rules must not influence one another.
TEST_F(LightTagTest, VisibilityFollowsSpectrumSwitchesAndEdition)
{
	// The order carries meaning: entry k is the group that spectrum value 1216 + k shows.
	const int32_t groups[4] = { LT_GROUP_PEAK, LT_GROUP_RGB, LT_GROUP_BLACKBODY, LT_GROUP_UNIFORM };
	for(const bool rt : { false, true })
		for(const int64_t spectrum : { 1216, 1217, 1218, 1219, 1300 })
			for(const bool ies : { false, true })
				for(const bool scale : { false, true })
				{
					SCOPED_TRACE(std::to_string(spectrum) + (rt ? " RT" : "") + (ies ? " ies" : "") + (scale ? " scale" : ""));
					rtEdition = rt;
					tag->data.set(LT_SPECTRUM, spectrum);
					tag->data.setBool(LT_IES_ON, ies);
					tag->data.setBool(LT_SCALE_ON, scale);
					// A fresh description for each combination, so no hide switch is carried over
					// from the one before.
					fakehost::Description d;
					ASSERT_TRUE(fakehost::describeTag(*tag, d));
					// An id missing from the description fails the test and then counts as shown,
					// instead of dereferencing null.
					auto hidden = [&](int32_t id) {
						const fakehost::Description::Element* e = d.find(id);
						EXPECT_NE(e, nullptr) << id;
						return e && e->settings.getBool(fakehost::DESC_HIDE);
					};
					// For spectrum 1218 the difference is 2, so only groups[2], the blackbody
					// group, stays visible and the other three are hidden.
					for(int k = 0; k < 4; ++k)
						// A value outside the four changes nothing: every group as loaded (shown).
						EXPECT_EQ(hidden(groups[k]), spectrum != 1300 && spectrum - 1216 != k) << groups[k];
					EXPECT_EQ(hidden(LT_IES_FILE), !ies);
					EXPECT_EQ(hidden(LT_SCALE_MEASURE), !scale);
					EXPECT_EQ(hidden(LT_SCALE_VALUE), !scale);
					// Hidden in every combination: the path is the tag's own record of where its
					// picture lies.
					EXPECT_TRUE(hidden(LT_IES_PICTURE_PATH));
					EXPECT_EQ(hidden(LT_LAYER), rt);
					EXPECT_EQ(hidden(LT_RT_HIDDEN), rt);
				}
}

// Reading the parameter gives a button object that points back to the tag and the picture's id.
// Writing it is accepted but leaves no entry in the container.
TEST_F(LightTagTest, PictureButtonValueIsTheTagsAndIsNeverStored)
{
	fakehost::Value v;
	ASSERT_TRUE(fakehost::getTagParameter(*tag, LT_IES_PICTURE, v));
	auto* data = std::get_if<std::shared_ptr<fakehost::CustomData>>(&v);
	ASSERT_TRUE(data && *data);
	EXPECT_EQ((*data)->type(), 1001053);
	auto* button = dynamic_cast<fakehost::BitmapButtonData*>(data->get());
	ASSERT_NE(button, nullptr);
	EXPECT_EQ(button->node, tag);
	EXPECT_EQ(button->id, LT_IES_PICTURE);
	ASSERT_TRUE(fakehost::setTagParameter(*tag, LT_IES_PICTURE, fakehost::Value(std::string("x"))));
	EXPECT_EQ(tag->data.find(LT_IES_PICTURE), nullptr);
	// Other parameters go to the container.
	ASSERT_TRUE(fakehost::getTagParameter(*tag, LT_GAMMA, v));
	EXPECT_EQ(std::get<double>(v), 2.2);
}

// With no profile file chosen, the press is answered with true and leaves no path, no process and
// no console message.
TEST_F(LightTagTest, PreviewWithoutAFileDoesNothing)
{
	EXPECT_TRUE(pressPreview());
	EXPECT_EQ(picturePath(), "");
	EXPECT_TRUE(noChildren());
	EXPECT_TRUE(fakehost::state().console.empty());
	EXPECT_EQ(askPicture(), nullptr); // "NOPATH"
}

TEST_F(LightTagTest, PreviewRendersItsOwnSceneCopyWithoutNetworkAndReusesItsPicture)
{
	// Read before the press, to show at the end that the preview never writes to the shipped
	// scene.
	const std::string shipped = FileUtils::readEntireFile(plugin + "/preview/iespreview.vls");
	tag->data.setBool(LT_IES_ON, true);
	// The name has a space in it, which has to come through into the scene copy unchanged. No such
	// file exists here, and the press does not depend on it.
	tag->data.set(LT_IES_FILE, fakehost::Filename{ "/lamps/my lamp.ies" });
	ASSERT_TRUE(pressPreview());
	const std::string picture = picturePath();
	EXPECT_EQ(picture, plugin + "/preview/renders/ies4242.png");
	// The record is complete only once the child has ended, so the wait comes before the read.
	ASSERT_EQ(0, waitForProgram());
	LaunchRecord r = LaunchRecord::read(records, "veltra");
	ASSERT_TRUE(r.valid);
	const std::string copy = plugin + "/preview/renders/ies4242.vls";
	const std::string base = plugin + "/preview/renders/ies4242";
	const std::vector<std::string> expected{ "veltra", copy, "-texro", base + "_tonemapped.exr", "-uexro", base + "_untonemapped.exr", "-vlio",
		base + ".vli", "-o", base + ".png", "--thread_priority", "belownormal", "-seed" };
	// The one extra argument is the value after -seed. It is not predicted, so the comparison
	// below stops one short of the end: 13 known arguments out of 14.
	ASSERT_EQ(r.args.size(), expected.size() + 1);
	EXPECT_EQ(std::vector<std::string>(r.args.begin(), r.args.end() - 1), expected);
	for(const std::string& a : r.args)
		EXPECT_TRUE(a != "-n" && a != "-p") << a;

	// The copy: the first profile's path replaced, the mesh named absolutely, later models kept.
	TiXmlDocument read;
	ASSERT_TRUE(read.LoadFile(copy.c_str()));
	TiXmlElement* scene = read.FirstChildElement("scene");
	ASSERT_NE(scene, nullptr);
	EXPECT_EQ(std::string(scene->FirstChildElement("mesh")->FirstChildElement("path")->GetText()), plugin + "/preview/iespreview_meshes/a.vlmesh");
	TiXmlElement* with_profile = scene->FirstChildElement("model2")->NextSiblingElement("model2");
	TiXmlElement* profile = with_profile->FirstChildElement("ies_profile");
	// Exactly one path shows that the old element was taken out and not merely joined by the new
	// one.
	int paths = 0;
	for(TiXmlElement* p = profile->FirstChildElement("path"); p; p = p->NextSiblingElement("path"))
		++paths;
	EXPECT_EQ(paths, 1);
	// The new path is the profile's last child, behind the material_uid that was kept.
	EXPECT_EQ(std::string(profile->LastChild()->ToElement()->GetText()), "/lamps/my lamp.ies");
	EXPECT_EQ(std::string(with_profile->NextSiblingElement("model2")->FirstChildElement("ies_profile")->FirstChildElement("path")->GetText()),
		plugin + "/preview/other.ies");
	EXPECT_EQ(FileUtils::readEntireFile(plugin + "/preview/iespreview.vls"), shipped); // only read

	// The picture reaches the host once it exists.
	EXPECT_EQ(askPicture(), nullptr);
	// The recorder draws nothing, so the test writes the picture itself. One coloured pixel away
	// from the origin makes a flipped or blank result differ from it.
	fakehost::Bitmap b;
	b.init(3, 2);
	b.setPixel(2, 1, 10, 20, 30);
	ASSERT_TRUE(fakehost::saveBitmap(picture, b));
	std::unique_ptr<fakehost::Bitmap> shown = askPicture();
	ASSERT_NE(shown, nullptr);
	EXPECT_EQ(shown->width, 3);
	EXPECT_EQ(shown->pixels, b.pixels);

	// A later preview reuses the picture path, whatever the timer says now.
	fakehost::state().fixedTimer = 7;
	// Without this, a second launch that failed to record would go unnoticed, since the first
	// record would be read again.
	std::filesystem::remove(records + "/veltra.record");
	ASSERT_TRUE(pressPreview());
	EXPECT_EQ(picturePath(), picture);
	ASSERT_EQ(0, waitForProgram());
	r = LaunchRecord::read(records, "veltra");
	ASSERT_TRUE(r.valid);
	// The same picture path means the same base name, so the scene copy is written to its old
	// place too.
	EXPECT_EQ(r.args[1], copy);
}

TEST_F(LightTagTest, FreePictureNameIsChosenAfterTakenOnes)
{
	// The profile switch stays off here, and the last press still starts a render: the preview
	// needs only the file.
	tag->data.set(LT_IES_FILE, fakehost::Filename{ "/lamps/a.ies" });
	// With the timer standing still every name is the same one: taken, so no render.
	FileUtils::writeEntireFile(plugin + "/preview/renders/ies4242.png", std::string("x"));
	EXPECT_TRUE(pressPreview());
	EXPECT_EQ(picturePath(), "");
	EXPECT_TRUE(noChildren());
	// The single console message is the only sign of the refusal, as the press itself returned
	// true.
	ASSERT_EQ(fakehost::state().console.size(), 1u);
	// A moving timer gives a free name.
	fakehost::state().fixedTimer.reset();
	ASSERT_TRUE(pressPreview());
	EXPECT_NE(picturePath(), "");
	EXPECT_NE(picturePath(), plugin + "/preview/renders/ies4242.png");
	// Lets the child finish before the fixture's folders go away.
	EXPECT_EQ(0, waitForProgram());
}

// Covers a scene that is missing, one that is cut off and so not well-formed, and one that parses
// but has another root than scene. Each is reported once with the scene's path, and no copy is
// left in the renders folder.
TEST_F(LightTagTest, BrokenPreviewSceneStartsNoRender)
{
	tag->data.set(LT_IES_FILE, fakehost::Filename{ "/lamps/a.ies" });
	const std::string scene = plugin + "/preview/iespreview.vls";
	const char* const contents[] = { nullptr, "<scene><model2>", "<?xml version=\"1.0\"?><other/>" };
	for(const char* text : contents)
	{
		SCOPED_TRACE(text ? text : "missing");
		// Removing a file that is not there is no error, so this also works in the first round and
		// after it.
		std::filesystem::remove(scene);
		if(text)
			FileUtils::writeEntireFile(scene, std::string(text));
		// Each round expects exactly one message, so those of the round before are dropped.
		fakehost::state().console.clear();
		EXPECT_TRUE(pressPreview());
		EXPECT_TRUE(noChildren());
		ASSERT_EQ(fakehost::state().console.size(), 1u);
		EXPECT_NE(fakehost::state().console[0].find(scene), std::string::npos) << fakehost::state().console[0];
		EXPECT_FALSE(std::filesystem::exists(plugin + "/preview/renders/ies4242.vls"));
		if(text)
		{
			EXPECT_EQ(FileUtils::readEntireFile(scene), text);
		}
	}
}

// The one press in these tests that is answered with false: the preference names a directory that
// does not exist, and no other is chosen.
TEST_F(LightTagTest, PreviewWithoutRendererAsksOnceAndRendersNothing)
{
	tag->data.set(LT_IES_FILE, fakehost::Filename{ "/lamps/a.ies" });
	setRendererDirectoryPreference(tmp.file("nowhere"));
	// The directory dialog is cancelled.
	EXPECT_FALSE(pressPreview());
	EXPECT_TRUE(noChildren());
}

} // namespace
