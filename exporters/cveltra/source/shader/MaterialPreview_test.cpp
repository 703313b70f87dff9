// The plug-in material's preview in the stand-in host's preview document: the document's set-up,
// the scene before each preview, the picture rendered through the built SDK library, and the
// preview's parameter and the host's other preview questions.

#include "exporters/cveltra/fakehost/Evaluation.h"
#include "exporters/cveltra/fakehost/HostMaterials.h"
#include "exporters/cveltra/fakehost/Lights.h"
#include "exporters/cveltra/fakehost/MaterialParameters.h"
#include "exporters/cveltra/fakehost/MaterialPreview.h"
#include "exporters/cveltra/fakehost/RenderData.h"
#include "exporters/cveltra/fakehost/ShaderData.h"
#include "exporters/cveltra/source/HostHelpers.h"
#include "exporters/cveltra/source/SceneExport/ExportCamera.h"
#include "exporters/cveltra/source/SceneExport/ExportFrame.h"
#include "exporters/cveltra/source/SceneExport/ExportGeometry.h"
#include "exporters/cveltra/source/command/realtimePreviewCommand.h"
#include "exporters/cveltra/source/shader/CustomVeltraMaterial.h"
#include "exporters/cveltra/source/shader/MaterialMessages.h"
#include "exporters/cveltra/source/shader/MaterialPage.h"
#include "exporters/cveltra/source/tag/mylight.h"
#include "exporters/cveltra/source/testsupport/PluginFolder.h"
#include "exporters/cveltra/source/videopost/VeltraRenderSettings.h"
#include "core/TestUtils.h"
#include "graphics/PNGCodec.h"
#include "sdk_client/testsupport/RunCommand.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <memory>
#include <string>

namespace
{

using fakehost::Container;

// Repeats a constant private to the implementation's source file; the two must change together.
constexpr int32_t EMISSION_ON = 6347;

class MaterialPreviewTest : public testing::Test
{
protected:
	void SetUp() override
	{
		// Renders recorded by an earlier test would otherwise upset the tests that count them or
		// expect none.
		fakehost::state().reset();
		fakehost::previewRenders().clear();
		previewActive = false;
		sdkContext = Reference<Veltra::VeltraContext>();
		// A fatal failure inside a helper ends just the helper; the macro makes SetUp stop as
		// well, before a material is made without a started plug-in.
		ASSERT_NO_FATAL_FAILURE(startPluginInFolder(tmp, VELTRA_PLUGIN_RES_DIR, VELTRA_SDK_LIBRARY_PATH));
		source.path = tmp.file("project");
		material = makeMaterial("Preview me", MATERIAL_DIFFUSE);
		ASSERT_TRUE(material);
		preview = fakehost::makeMaterialPreviewDocument();
	}
	// The documents' materials and tags hold plug-in objects, so they are released before
	// PluginEnd. The source document is a member that outlives this method, which is why its
	// materials are cleared by hand.
	void TearDown() override
	{
		previewActive = false;
		fakehost::setHostThreadCount(0);
		preview.reset();
		source.materials.clear();
		PluginEnd();
	}

	// Returns a pointer owned by the source document, or null when the host cannot create the
	// material; the caller must not delete it.
	fakehost::Material* makeMaterial(const std::string& name, int32_t type)
	{
		fakehost::Material* m = source.createMaterial(VELTRA_MATERIAL_ID, name);
		if(m)
		{
			// The type has to be stored first, because the channel toggles are derived from it.
			m->data.set(MATERIAL_TYPE_ID, (int64_t)type);
			setChannelTogglesForType(m->data);
		}
		return m;
	}
	// Goes through the plug-in object's general message entry, as the host would, so the dispatch
	// is tested along with the handler. The caller must pass the data type that belongs to the
	// message.
	bool send(int32_t type, void* data) { return material->object->message(*material, type, data); }
	// The preview document set up and the scene prepared, as the host does before a picture.
	bool prepare(fakehost::PreviewScene& scene)
	{
		scene.document = preview.get();
		scene.sourceDocument = &source;
		// The order matters, as preparation needs the render settings from set-up. Set-up leaves a
		// finished document alone, so a test may call this repeatedly on one preview.
		return send(fakehost::MSG_PREVIEW_SET_UP_DOCUMENT, preview.get()) && send(fakehost::MSG_PREVIEW_PREPARE_SCENE, &scene);
	}
	// For tests that look at the preview document afterwards and not at the scene structure, which
	// is gone on return.
	bool prepare()
	{
		fakehost::PreviewScene scene;
		return prepare(scene);
	}
	fakehost::BaseObject* object(const std::string& name) { return findObjectNamed(*preview, name); }
	fakehost::Material* previewMaterial(const std::string& name) { return findMaterialNamed(*preview, name); }
	// Valid only once the document has been set up; before that there is no container to refer to.
	Container& settings() { return *getRenderSettingsContainer(preview.get()); }
	// The mean colour of the middle quarter of the picture, where the preview object is.
	static fakehost::Vector middleColour(const fakehost::Bitmap& b)
	{
		fakehost::Vector sum;
		int n = 0;
		// Covers a quarter of each side: at 32x24 the rows 9 to 14 and the columns 12 to 19, 48
		// pixels in all. A picture too small to have a pixel in that range would leave n at 0.
		for(int32_t y = b.height * 3 / 8; y < b.height * 5 / 8; ++y)
			for(int32_t x = b.width * 3 / 8; x < b.width * 5 / 8; ++x)
			{
				uint8_t r, g, bl;
				b.getPixel(x, y, r, g, bl);
				sum = { sum.x + r, sum.y + g, sum.z + bl };
				++n;
			}
		return { sum.x / n, sum.y / n, sum.z / n };
	}
	// image.bitmap points at a bitmap local to this function, so after the call a test uses the
	// returned bitmap and image.result, not that pointer.
	fakehost::Bitmap renderPreview(bool& result, fakehost::PreviewImage& image)
	{
		fakehost::Bitmap bitmap;
		bitmap.init(32, 24);
		image.document = preview.get();
		image.bitmap = &bitmap;
		result = send(fakehost::MSG_PREVIEW_RENDER_IMAGE, &image);
		return bitmap;
	}

	// Declared first and so destroyed last, after the documents whose paths may lead into the
	// folder.
	TestUtils::TempDir tmp{ "cveltra_material_preview" };
	fakehost::Document source;
	// Owned by the source document; it dangles once TearDown has cleared the materials.
	fakehost::Material* material = nullptr;
	std::unique_ptr<fakehost::Document> preview;
};

// Checks every group of set-up changes after one message, then sends the message again and checks
// that nothing was added or moved twice.
TEST_F(MaterialPreviewTest, SetUpGivesTheDocumentTheRenderersSettingsLightsCameraAndFloorOnce)
{
	ASSERT_TRUE(send(fakehost::MSG_PREVIEW_SET_UP_DOCUMENT, preview.get()));
	fakehost::VideoPost* effect = findRenderSettingsEffect(preview.get());
	ASSERT_NE(effect, nullptr);
	EXPECT_FALSE(effect->bits & fakehost::BIT_VIDEOPOST_DISABLED);
	const Container& q = effect->data;
	EXPECT_TRUE(q.getBool(RS_AUTO_THREADS));
	EXPECT_EQ(q.getInt(RS_MAX_DEPTH), 100);
	EXPECT_EQ(q.getInt(RS_INTEGRATOR), RS_INTEGRATOR_BIDIR);
	EXPECT_TRUE(q.getBool(RS_MATERIAL_PREVIEW));
	// The default passed is true, so a missing entry fails as well; only a stored false passes.
	for(int32_t id : { RS_SAVE_VLI, RS_SAVE_PNG, RS_SAVE_UNTONEMAPPED_EXR, RS_SAVE_TONEMAPPED_EXR, RS_SAVE_CHANNELS_EXR })
		EXPECT_FALSE(q.getBool(id, true)) << id;
	EXPECT_EQ(q.getReal(RS_IMAGE_SAVE_PERIOD), 1000000.0);
	EXPECT_EQ(q.getInt(RS_SCENE_UNIT), RS_UNIT_CM);

	EXPECT_EQ(object("Sky"), nullptr);
	EXPECT_EQ(previewMaterial("Environment"), nullptr);

	// Both lights are square black-body area lights; the one after the key light is dimmer.
	for(const char* name : { "Light", "Fill" })
	{
		fakehost::BaseObject* light = object(name);
		ASSERT_NE(light, nullptr) << name;
		EXPECT_EQ(light->data.getInt(fakehost::LIGHT_TYPE), fakehost::LIGHT_TYPE_AREA) << name;
		EXPECT_EQ(light->data.getInt(fakehost::LIGHT_AREA_SIZE_X), 400) << name;
		EXPECT_EQ(light->data.getInt(fakehost::LIGHT_AREA_SIZE_Y), 400) << name;
		const fakehost::Tag* tag = light->findTag(LIGHT_TAG_PLUGIN_ID);
		ASSERT_NE(tag, nullptr) << name;
		// The tag must carry a live plug-in object, not just the plug-in's type id.
		ASSERT_NE(tag->plugin, nullptr) << name;
		EXPECT_EQ(tag->data.getInt(LT_SPECTRUM), LT_SPECTRUM_BLACKBODY) << name;
	}
	EXPECT_EQ(object("Fill")->findTag(LIGHT_TAG_PLUGIN_ID)->data.getReal(LT_BLACKBODY_GAIN), 0.4);
	// The key light's gain is left to the tag's default, so the test demands only that it is not
	// the dimmed value.
	EXPECT_NE(object("Light")->findTag(LIGHT_TAG_PLUGIN_ID)->data.getReal(LT_BLACKBODY_GAIN), 0.4);

	// The object starts at z 700 and moves 1100 along its z axis to 1800. Both matrices are
	// checked, as one left behind would put them out of step.
	EXPECT_EQ(object("Polygon")->globalMatrix.off.z, 700 + 1100);
	EXPECT_EQ(object("Polygon")->localMatrix.off.z, 700 + 1100);

	const fakehost::Tag* camera = fakehost::activeViewCamera(*preview)->findTag(TAG_CAMERA);
	ASSERT_NE(camera, nullptr);
	EXPECT_EQ(camera->data.getReal(CameraTagParam::F_NUMBER), 64.0);
	EXPECT_EQ(camera->data.getReal(CameraTagParam::SHUTTER_SPEED), 1000.0);
	EXPECT_EQ(camera->data.getInt(CameraTagParam::TONE_MAPPER), CameraTagChoice::TONE_CAMERA);
	EXPECT_EQ(camera->data.getInt(CameraTagParam::FILM_ISO), 200);
	EXPECT_EQ(camera->data.getReal(CameraTagParam::EV_ADJUST), -6.5);
	EXPECT_EQ(camera->data.getInt(CameraTagParam::SUPER_SAMPLING), 2);
	EXPECT_EQ(camera->data.getInt(CameraTagParam::RESPONSE_FUNCTION), 28);

	const fakehost::Material* floor = previewMaterial("Floor");
	ASSERT_NE(floor, nullptr);
	const fakehost::Shader* picture = floor->link(fakehost::MATERIAL_COLOR_SHADER);
	ASSERT_NE(picture, nullptr);
	EXPECT_EQ(picture->type, fakehost::SHADER_BITMAP);
	// The shader must belong to the floor itself; a link without an owner would not show that the
	// material holds it.
	EXPECT_EQ(picture->ownerMaterial, floor);
	ASSERT_NE(picture->data.getFilename(fakehost::SHADER_BITMAP_FILE), nullptr);
	EXPECT_EQ(picture->data.getFilename(fakehost::SHADER_BITMAP_FILE)->path,
		fakehost::pluginDirectory() + "/res/previewBackground.jpg");

	// A second set-up recognises its own render settings and changes nothing.
	const size_t effects = preview->getActiveRenderData()->videoPosts.size();
	// Without the guard in set-up, a second move would take the object from 1800 to 2900.
	const double polygon_z = object("Polygon")->globalMatrix.off.z;
	ASSERT_TRUE(send(fakehost::MSG_PREVIEW_SET_UP_DOCUMENT, preview.get()));
	EXPECT_EQ(preview->getActiveRenderData()->videoPosts.size(), effects);
	EXPECT_EQ(object("Polygon")->globalMatrix.off.z, polygon_z);
	EXPECT_EQ(object("Light")->tags.size(), 1u);
	EXPECT_EQ(floor->shaders.size(), 1u);
}

TEST_F(MaterialPreviewTest, PreparedSceneHaltsAtFourTimesTheQualitysSamplesInTheScaleUnit)
{
	// The expected values are four times the samples of each quality, for example 4 * 6 = 24 for
	// the lowest. The unknown quality 12345 must behave like medium, 4 * 24 = 96.
	const std::pair<int64_t, double> qualities[] = { { PREVIEW_QUALITY_LOWEST, 24 }, { PREVIEW_QUALITY_LOW, 48 }, { PREVIEW_QUALITY_MEDIUM, 96 },
		{ PREVIEW_QUALITY_HIGH, 192 }, { PREVIEW_QUALITY_HIGHER, 384 }, { PREVIEW_QUALITY_HIGHEST, 768 }, { 12345, 96 } };
	for(const auto& q : qualities)
	{
		material->data.set(MATERIAL_PREVIEW_QUALITY, q.first);
		// Runs on the same preview document each time, so it also shows that a later preparation
		// overwrites the halt point of an earlier one.
		ASSERT_TRUE(prepare()) << q.first;
		EXPECT_EQ(settings().getReal(RS_HALT_SPP), q.second) << q.first;
	}
	// The unknown scale 999 falls back to centimetres.
	const std::pair<int64_t, int64_t> scales[] = { { PREVIEW_SCALE_METRES, RS_UNIT_M }, { PREVIEW_SCALE_CENTIMETRES, RS_UNIT_CM },
		{ PREVIEW_SCALE_MILLIMETRES, RS_UNIT_MM }, { 999, RS_UNIT_CM } };
	for(const auto& s : scales)
	{
		material->data.set(MATERIAL_PREVIEW_SCALE, s.first);
		ASSERT_TRUE(prepare()) << s.first;
		EXPECT_EQ(settings().getInt(RS_SCENE_UNIT), s.second) << s.first;
	}
	// Without the realtime preview the render settings keep their own thread choice.
	EXPECT_TRUE(settings().getBool(RS_AUTO_THREADS));
}

TEST_F(MaterialPreviewTest, RealtimePreviewLeavesThePreviewHalfTheThreads)
{
	// Each pair is the host's thread count and the preview's expected share. 7 checks rounding
	// down to 3, and 1 checks that half of a single thread is raised from 0 to 1.
	for(const std::pair<int32_t, int64_t>& c : { std::pair<int32_t, int64_t>{ 7, 3 }, { 8, 4 }, { 1, 1 } })
	{
		fakehost::setHostThreadCount(c.first);
		// A global flag, cleared again in TearDown so that later tests get the automatic thread
		// choice.
		previewActive = true;
		ASSERT_TRUE(prepare());
		// The default is true, so the check passes only if preparation really stored false.
		EXPECT_FALSE(settings().getBool(RS_AUTO_THREADS, true));
		EXPECT_EQ(settings().getInt(RS_NUM_THREADS), c.second) << c.first;
	}
}

TEST_F(MaterialPreviewTest, PreviewObjectCarriesACopyWithItsSubMaterialsAndTheirEmissionScaled)
{
	// A blend of an emitting plug-in material and a plain host material.
	material->data.set(MATERIAL_TYPE_ID, (int64_t)MATERIAL_BLEND);
	// The fixture set the toggles for a diffuse material, so they are derived again after the
	// change of type.
	setChannelTogglesForType(material->data);
	fakehost::Material* glowing = makeMaterial("Glowing", MATERIAL_DIFFUSE);
	glowing->data.setBool(EMISSION_ON, true);
	// This material is put into the list directly and not through createMaterial, so its document
	// has to be set by hand.
	fakehost::Material* plain = source.materials.emplace_back(fakehost::makeStandardMaterial("Plain")).get();
	plain->document = &source;
	// The same two ids are read from the copy further down, where they must lead to copies in the
	// preview and not to these originals.
	material->data.set(6259, fakehost::Link{ glowing->marker });
	material->data.set(6269, fakehost::Link{ plain->marker });
	// Changed after SetUp, so the later comparison shows that the path is taken over when the
	// scene is prepared.
	source.path = tmp.file("somewhere");

	fakehost::Link link;
	fakehost::PreviewObjectInfo info;
	info.transform.off = { 10, 20, 30 };
	fakehost::PreviewScene scene;
	scene.link = &link;
	scene.objectInfo = &info;
	ASSERT_TRUE(prepare(scene));
	EXPECT_TRUE(scene.scenePrepared);
	EXPECT_EQ(preview->path, source.path);

	fakehost::Material* clone = previewMaterial("Preview me");
	ASSERT_NE(clone, nullptr);
	EXPECT_EQ(clone->document, preview.get());
	// The link handed to the host must name the copy; the original's marker belongs to the user's
	// document.
	EXPECT_EQ(link.marker, clone->marker);
	EXPECT_EQ(object("Object")->findTag(fakehost::TAG_TEXTURE)->material, clone);
	EXPECT_EQ(object("Object")->globalMatrix.off.x, 10);
	EXPECT_EQ(object("Object")->globalMatrix.off.z, 430);
	// The copies stand in for the originals in the preview, and only the emitting one is scaled.
	fakehost::Material* glowing_copy = preview->findMaterial(*std::get_if<fakehost::Link>(clone->data.find(6259)));
	// Resolved in the preview document, so a link that had kept pointing at the source's material
	// would not yield a copy here.
	fakehost::Material* plain_copy = preview->findMaterial(*std::get_if<fakehost::Link>(clone->data.find(6269)));
	// Both pointers are dereferenced below, so a missing copy has to end the test here.
	ASSERT_TRUE(glowing_copy && plain_copy);
	EXPECT_NE(glowing_copy, glowing);
	EXPECT_TRUE(glowing_copy->data.getBool(MATERIAL_EMISSION_SCALE_ON));
	EXPECT_EQ(glowing_copy->data.getInt(MATERIAL_EMISSION_SCALE_MEASURE), MATERIAL_EMISSION_MEASURE_LUMINANCE);
	EXPECT_EQ(glowing_copy->data.getReal(MATERIAL_EMISSION_SCALE_VALUE), 15000.0);
	// The blend does not emit by itself, so its own copy stays unscaled although one of its
	// sub-materials emits.
	EXPECT_FALSE(clone->data.getBool(MATERIAL_EMISSION_SCALE_ON));
	// Emission is scaled on the copy alone; the user's material must come out of a preview
	// unchanged.
	EXPECT_FALSE(glowing->data.getBool(MATERIAL_EMISSION_SCALE_ON));
	// Looks for the entry itself, because reading a value could not tell a missing entry from a
	// default one.
	EXPECT_FALSE(plain_copy->data.find(MATERIAL_EMISSION_SCALE_VALUE));

	// The identity leaves the object where it is.
	info.transform = fakehost::Matrix();
	// The object is still at 430 from the first preparation: the identity neither moves it again
	// nor puts it back.
	ASSERT_TRUE(prepare(scene));
	EXPECT_EQ(object("Object")->globalMatrix.off.z, 430);
}

// Sends the preparation without the set-up before it, so it fails at its last check, when the
// render settings are missing, and scenePrepared keeps its initial false.
TEST_F(MaterialPreviewTest, SceneWithoutRenderSettingsIsNotPrepared)
{
	fakehost::PreviewScene scene;
	scene.document = preview.get();
	EXPECT_FALSE(send(fakehost::MSG_PREVIEW_PREPARE_SCENE, &scene));
	EXPECT_FALSE(scene.scenePrepared);
	// Null data is a failure here, unlike for the set-up and render messages, which accept it.
	EXPECT_FALSE(send(fakehost::MSG_PREVIEW_PREPARE_SCENE, nullptr));
}

TEST_F(MaterialPreviewTest, EmissiveMaterialShowsItsColour)
{
	material->data.setBool(EMISSION_ON, true);
	const ChannelParamIds ids = spectralChannelIds(CHANNEL_BASE_EMISSION);
	// The RGB kind has to be chosen as well, or the colour stored next would not be the one the
	// channel uses.
	material->data.set(ids.spectrumKindId, (int64_t)SPECTRUM_RGB);
	material->data.set(ids.rgbColourId, fakehost::Vector{ 0.1, 0.8, 0.2 });
	// A black surface: the picture is the emission alone, not the lights' reflection.
	const ChannelParamIds albedo = spectralChannelIds(CHANNEL_ALBEDO);
	material->data.set(albedo.spectrumKindId, (int64_t)SPECTRUM_RGB);
	material->data.set(albedo.rgbColourId, fakehost::Vector{ 0, 0, 0 });
	// The lowest quality halts at 24 samples per pixel, which keeps the real render short.
	material->data.set(MATERIAL_PREVIEW_QUALITY, (int64_t)PREVIEW_QUALITY_LOWEST);
	ASSERT_TRUE(prepare());
	// The preview's camera is exposed for its black-body lights, against which the preview's
	// luminance of 15000 cd/m2 stays below one 8-bit level: the copy is made bright enough to
	// show, in the unit the preparation chose.
	fakehost::Material* copy = previewMaterial("Preview me");
	ASSERT_EQ(copy->data.getReal(MATERIAL_EMISSION_SCALE_VALUE), 15000.0);
	// Has to follow prepare(), which writes 15000 into the copy; the assertion before it makes
	// sure that value was there to replace.
	copy->data.set(MATERIAL_EMISSION_SCALE_VALUE, 1e7);
	fakehost::PreviewImage image;
	bool ok = false;
	const fakehost::Bitmap bitmap = renderPreview(ok, image);
	ASSERT_TRUE(ok) << testing::PrintToString(fakehost::state().messageBoxes);
	EXPECT_EQ(image.result, fakehost::RENDERRESULT_OK);
	ASSERT_FALSE(fakehost::previewRenders().empty());
	EXPECT_EQ(fakehost::previewRenders().back().engine, RENDER_SETTINGS_EFFECT_TYPE);
	EXPECT_EQ(fakehost::previewRenders().back().flags, 9u);
	// The render size must come from the bitmap, which renderPreview makes 32x24.
	EXPECT_EQ(preview->getActiveRenderData()->data.getInt(fakehost::RDATA_XRES), 32);
	EXPECT_EQ(preview->getActiveRenderData()->data.getInt(fakehost::RDATA_YRES), 24);
	EXPECT_EQ(preview->getActiveRenderData()->data.getInt(fakehost::RDATA_PREVIEW_SETTING), 1);
	const fakehost::Vector c = middleColour(bitmap);
	// The material emits 8 times as much green as red and 4 times as much as blue. The test asks
	// for a factor of just 1.5, leaving room for tone mapping and for noise at few samples.
	EXPECT_GT(c.y, 60) << c.x << " " << c.y << " " << c.z;
	EXPECT_GT(c.y, 1.5 * c.x) << c.x << " " << c.y << " " << c.z;
	EXPECT_GT(c.y, 1.5 * c.z) << c.x << " " << c.y << " " << c.z;
}

// Unlike the emission test, this one depends on the preview's own lights and camera exposure:
// without working lights the surface would be black.
TEST_F(MaterialPreviewTest, RedDiffuseMaterialIsRedDominated)
{
	const ChannelParamIds ids = spectralChannelIds(CHANNEL_ALBEDO);
	material->data.set(ids.spectrumKindId, (int64_t)SPECTRUM_RGB);
	material->data.set(ids.rgbColourId, fakehost::Vector{ 0.8, 0.05, 0.05 });
	material->data.set(MATERIAL_PREVIEW_QUALITY, (int64_t)PREVIEW_QUALITY_LOWEST);
	ASSERT_TRUE(prepare());
	fakehost::PreviewImage image;
	bool ok = false;
	const fakehost::Bitmap bitmap = renderPreview(ok, image);
	ASSERT_TRUE(ok);
	const fakehost::Vector c = middleColour(bitmap);
	// The lower bound rules out a nearly black picture, in which a few noisy pixels could satisfy
	// the ratios below.
	EXPECT_GT(c.x, 20) << c.x << " " << c.y << " " << c.z;
	EXPECT_GT(c.x, 1.5 * c.y) << c.x << " " << c.y << " " << c.z;
	EXPECT_GT(c.x, 1.5 * c.z) << c.x << " " << c.y << " " << c.z;
}

TEST_F(MaterialPreviewTest, PicturesTheRendererDoesNotDraw)
{
	// One preparation serves the whole test, because the render handler reads the quality from the
	// original material at each message.
	ASSERT_TRUE(prepare());
	fakehost::Bitmap given;
	// A pattern that differs from pixel to pixel, so any drawing over it would show. The largest
	// values, 7 * 30 = 210 and 5 * 40 = 200, fit into 8 bits.
	given.init(8, 6);
	for(int32_t y = 0; y < 6; ++y)
		for(int32_t x = 0; x < 8; ++x)
			given.setPixel(x, y, (uint8_t)(x * 30), (uint8_t)(y * 40), 7);

	// No preview at all: the host's bitmap stays as given and nothing renders.
	material->data.set(MATERIAL_PREVIEW_QUALITY, (int64_t)PREVIEW_QUALITY_NONE);
	// A copy, so that the given picture remains for the comparison.
	fakehost::Bitmap bitmap = given;
	fakehost::PreviewImage image;
	image.document = preview.get();
	image.bitmap = &bitmap;
	EXPECT_TRUE(send(fakehost::MSG_PREVIEW_RENDER_IMAGE, &image));
	EXPECT_EQ(bitmap.pixels, given.pixels);
	EXPECT_TRUE(fakehost::previewRenders().empty());

	// The editor's quick preview goes to the host's own engine.
	material->data.set(MATERIAL_PREVIEW_QUALITY, (int64_t)PREVIEW_QUALITY_LOWEST);
	image.preview = true;
	EXPECT_TRUE(send(fakehost::MSG_PREVIEW_RENDER_IMAGE, &image));
	// Exactly one render, which also confirms that the earlier message without a preview started
	// none.
	ASSERT_EQ(fakehost::previewRenders().size(), 1u);
	EXPECT_EQ(fakehost::previewRenders()[0].engine, fakehost::RENDER_ENGINE_STANDARD);

	// A break of the preview's thread stops the render; that is no failure.
	fakehost::Thread thread;
	// Set before the render starts, so the break is certain and does not depend on timing.
	thread.stop = true;
	image.preview = false;
	image.thread = &thread;
	EXPECT_TRUE(send(fakehost::MSG_PREVIEW_RENDER_IMAGE, &image));
	EXPECT_EQ(image.result, fakehost::RENDERRESULT_OK);
	// The host's own record still says user break, so the success in image.result comes from the
	// plug-in's conversion.
	EXPECT_EQ(fakehost::previewRenders().back().result, fakehost::RENDERRESULT_USER_BREAK);

	// Without a preview document nothing renders.
	image.document = nullptr;
	// The count is compared before and after, as the message returns true in any case and would
	// not reveal a render.
	const size_t renders = fakehost::previewRenders().size();
	EXPECT_TRUE(send(fakehost::MSG_PREVIEW_RENDER_IMAGE, &image));
	EXPECT_EQ(fakehost::previewRenders().size(), renders);
}

TEST_F(MaterialPreviewTest, PreviewParameterOptionsAndInitialChannel)
{
	int32_t id = 0;
	EXPECT_TRUE(send(fakehost::MSG_PREVIEW_PARAMETER_ID, &id));
	EXPECT_EQ(id, MATERIAL_PREVIEW_ID);

	fakehost::PreviewOptions options;
	EXPECT_TRUE(send(fakehost::MSG_PREVIEW_OPTIONS, &options));
	EXPECT_TRUE(options.first);
	EXPECT_TRUE(options.second);
	EXPECT_FALSE(options.third);
	EXPECT_EQ(options.number, 36);

	// The preview parameter is written and read through the host's preview support, the read
	// with the number of changes so far.
	auto data = std::make_shared<fakehost::MaterialPreviewData>();
	// Values that can be recognised in the answer, which is a different type of object from the
	// one written here.
	data->previewType = fakehost::MATPREVIEW_USER_SCENE;
	data->sceneName = "Veltra Cube";
	ASSERT_TRUE(fakehost::setMaterialParameter(*material, MATERIAL_PREVIEW_ID, std::shared_ptr<fakehost::CustomData>(data)));
	// A second change of another parameter, so that the update counter has at least two changes to
	// report.
	ASSERT_TRUE(fakehost::setMaterialParameter(*material, 6081, 2.0));
	fakehost::Value read;
	ASSERT_TRUE(fakehost::getMaterialParameter(*material, MATERIAL_PREVIEW_ID, read));
	// The value must hold custom data, and the cast then checks that it is the host's answer type;
	// any other object gives null and stops the test below.
	const auto* answer = dynamic_cast<const fakehost::MaterialPreviewAnswer*>(std::get_if<std::shared_ptr<fakehost::CustomData>>(&read)->get());
	ASSERT_NE(answer, nullptr);
	EXPECT_EQ(answer->sceneName, "Veltra Cube");
	EXPECT_EQ(answer->previewType, fakehost::MATPREVIEW_USER_SCENE);
	EXPECT_EQ(answer->material, material);
	const auto* plugin = dynamic_cast<const CustomVeltraMaterial*>(material->object.get());
	// Compared with the counter itself, because changes other than the two above may have been
	// counted too.
	EXPECT_EQ(answer->updateCount, plugin->previewUpdateCounter);
	EXPECT_GE(answer->updateCount, 2);
	// Other parameters are the host's.
	ASSERT_TRUE(fakehost::getMaterialParameter(*material, 6081, read));
	EXPECT_EQ(std::get<double>(read), 2.0);

	// A new material's first channel shader becomes its colour shader.
	auto first = fakehost::makeShader(fakehost::SHADER_COLOR);
	// The test keeps its own reference to the shader, so it can still be compared after the
	// material has taken it.
	EXPECT_TRUE(send(fakehost::MSG_INITIAL_CHANNEL, &first));
	EXPECT_EQ(first->ownerMaterial, material);
	// Looks the shader up through the parameter container, which works only if the link was stored
	// as well as the shader added to the list.
	EXPECT_EQ(materialSlotShader(&material->data, &source, CHANNEL_SHADER_COLOUR), first.get());
	// One already in a list is not taken a second time.
	EXPECT_TRUE(send(fakehost::MSG_INITIAL_CHANNEL, &first));
	// The shader has an owner by now, so the second message is accepted but adds nothing.
	EXPECT_EQ(material->shaders.size(), 1u);
}

// The runner previews a material of the built plug-in as the host's material manager does: a
// red diffuse material comes out red, one whose quality asks for no preview renders nothing.
TEST(MaterialPreviewRunnerTest, RunnerPreviewsAMaterialThroughThePlugin)
{
	TestUtils::TempDir dir("cveltra_material_preview_runner");
	// The configuration folder lies in the temporary directory, so the user's own settings neither
	// affect the run nor are changed by it. The string ends in an open setting, "6032=", to which
	// each run appends its quality.
	const std::string base = "XDG_CONFIG_HOME='" + dir.file("config") + "' '" + VELTRA_C4DSIM_PATH +
		"' --size 32x24 --material-type 6025 --material-setting 6114=v:0.8,0.05,0.05 --material-setting 6032=";
	// Error output is merged into the captured text, so a failing run shows its messages in the
	// test's report.
	const std::string plugin = std::string(" '") + VELTRA_PLUGIN_PATH + "' 2>&1";

	const CommandResult red = runCommand(base + "6349 --material-preview '" + dir.file("red.png") + "'" + plugin);
	ASSERT_EQ(red.status, 0) << red.text;
	EXPECT_NE(red.text.find("Preview parameter: 6000\n"), std::string::npos) << red.text;
	EXPECT_NE(red.text.find("Preview scene: true, prepared\n"), std::string::npos) << red.text;
	// 24 is four times the 6 samples of the lowest quality, so this shows that the setting from
	// the command line reached the plug-in.
	EXPECT_NE(red.text.find("Preview halt samples per pixel: 24\n"), std::string::npos) << red.text;
	EXPECT_NE(red.text.find("Preview render: engine 1020896, 32x24, flags 9, result 0\n"), std::string::npos) << red.text;
	const size_t at = red.text.find("Preview colour: ");
	ASSERT_NE(at, std::string::npos) << red.text;
	// Skips the label, which is 16 characters long including its trailing space, and leaves the
	// three numbers.
	std::istringstream colour(red.text.substr(at + 16));
	// Starting at zero makes an unreadable line fail the check on red below.
	double r = 0, g = 0, b = 0;
	colour >> r >> g >> b;
	EXPECT_GT(r, 20);
	EXPECT_GT(r, 1.5 * g);
	EXPECT_GT(r, 1.5 * b);
	// Reads the written file back, so the picture must exist on disk in the requested size and not
	// just appear in the log.
	const Reference<Map2D> picture = PNGCodec::read(dir.file("red.png"));
	ASSERT_TRUE(picture.nonNull());
	EXPECT_EQ(picture->mapWidth(), 32u);
	EXPECT_EQ(picture->mapHeight(), 24u);

	// The same material with the quality that asks for no preview; everything else in the command
	// is unchanged, so the difference comes from that setting.
	const CommandResult none = runCommand(base + "6331 --material-preview '" + dir.file("none.png") + "'" + plugin);
	ASSERT_EQ(none.status, 0) << none.text;
	// The message succeeds, yet the result stays at -1, because renderPreviewImage returns before
	// it writes one; a finished render reports 0, as above.
	EXPECT_NE(none.text.find("Preview image: true, result -1\n"), std::string::npos) << none.text;
	EXPECT_EQ(none.text.find("Preview render: "), std::string::npos) << none.text;
	// Nothing was drawn into the runner's bitmap, so its mean colour is black.
	EXPECT_NE(none.text.find("Preview colour: 0 0 0\n"), std::string::npos) << none.text;
}

} // namespace
