// The renderer settings, fallback materials, light materials and light layers of an export
// frame, from the render-settings object through the scene file and the renderer's parser.

#include "exporters/cveltra/source/SceneExport/ExportSceneSettings.h"

#include "exporters/cveltra/fakehost/Evaluation.h"
#include "exporters/cveltra/source/SceneExport/ExportFrame.h"
#include "exporters/cveltra/source/SceneExport/ExportGeometry.h"
#include "exporters/cveltra/source/SceneExport/ExportRenderQueue.h"
#include "exporters/cveltra/source/testsupport/ExportFixture.h"
#include "exporters/cveltra/source/videopost/VeltraRenderSettings.h"
#include "core/TestUtils.h"
#include "scene_io/SceneParser.h"
#include "sdk/Material.h"
#include "sdk/MaterialParams.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/Spectrum.h"

#include <gtest/gtest.h>

#include <random>

namespace
{

using fakehost::Container;
using fakehost::Vector;

// A document whose active render data holds a new render-settings object.
struct SettingsDocument
{
	SettingsDocument()
	{
		document.renderData.resize(1);
		fakehost::VideoPost effect;
		effect.type = RENDER_SETTINGS_EFFECT_TYPE;
		// The effect is initialised before it is added because the vector stores a copy; what is
		// set on the local variable afterwards would not reach the document.
		VeltraRenderSettings().init(document, effect);
		document.renderData[0].videoPosts.push_back(effect);
	}
	// Works only while the video post is in the list. A test that clears the list has to make its
	// settings first, and a reference taken from here must not be used after that.
	Container& settings() { return document.renderData[0].videoPosts[0].data; }
	fakehost::Document document;
};

// Exports frame 0 to a scene file and reads it back with the renderer's parser.
Reference<Veltra::SceneNodeRoot> exportAndParse(fakehost::Document& document, TestUtils::TempDir& dir)
{
	// The external-renderer flag matters: with the internal one exportRendererSettings would turn
	// the save switches off, and their rows could not read back as on.
	RecordingExporter exporter(fakehost::BUILDFLAGS_EXTERNALRENDERER, false, nullptr);
	ExportRenderQueue queue;
	exporter.exportScene(&document, 0, 0, 25, false, false, 1, dir.file("s.vls"), dir.file("s"), 16, 12, false, false, &queue, nullptr, -1);
	// The scene is parsed under the name the queue received, not the one passed in. If nothing was
	// queued, the failure is recorded here and the null reference stops the caller at its own
	// assertion.
	EXPECT_EQ(queue.items.size(), 1u);
	if(queue.items.empty())
		return Reference<Veltra::SceneNodeRoot>();
	SceneParser parser;
	return parser.parseSceneFile(dir.path(), queue.items[0].sceneFile);
}

// The kind decides how a row's value is drawn, how it is stored in the container and which getter
// reads it back.
enum Kind
{
	BOOL,
	INT,
	REAL
};
struct Row
{
	const char* setting;
	Kind kind;
	int32_t id;
};
// The ids stand here as plain numbers, so a constant that changes its value in the exporter makes
// its row fail. The integrator switches, the save period and the thread count have no row because
// they are worked out from the container, not copied.
const Row rows[] = {
	{ "gpu", BOOL, 1435 },
	{ "gpu_max_depth", INT, 1455 },
	{ "allow_high_quality_bvh", BOOL, 1474 },
	{ "dithering", BOOL, 1447 },
	{ "render_foreground_alpha", BOOL, 1398 },
	{ "large_mutation_prob", REAL, 1350 },
	{ "max_change", REAL, 1351 },
	{ "max_num_consec_rejections", INT, 1331 },
	{ "max_depth", INT, 1330 },
	{ "halt_time", REAL, 1332 },
	{ "halt_samples_per_pixel", REAL, 1382 },
	{ "logging", BOOL, 1352 },
	{ "save_untonemapped_exr", BOOL, 1355 },
	{ "save_tonemapped_exr", BOOL, 1356 },
	{ "save_vli", BOOL, 1333 },
	{ "save_png", BOOL, 1437 },
	{ "save_render_channels_exr", BOOL, 1475 },
	{ "verbose", BOOL, 1429 },
	{ "auto_choose_num_threads", BOOL, 1383 },
	{ "wait_for_slave_frames_on_stop", BOOL, 1426 },
	{ "vignetting", BOOL, 1430 },
	{ "clamp_contributions", BOOL, 1453 },
	{ "max_contribution", REAL, 1454 },
	{ "direct_lighting_channel", BOOL, 1456 },
	{ "indirect_lighting_channel", BOOL, 1457 },
	{ "specular_reflection_lighting_channel", BOOL, 1458 },
	{ "refraction_lighting_channel", BOOL, 1459 },
	{ "transmission_lighting_channel", BOOL, 1460 },
	{ "emission_lighting_channel", BOOL, 1461 },
	{ "participating_media_lighting_channel", BOOL, 1462 },
	{ "sss_lighting_channel", BOOL, 1463 },
	{ "normals_channel", BOOL, 1464 },
	{ "normals_pre_bump_channel", BOOL, 1465 },
	{ "depth_channel", BOOL, 1466 },
	{ "position_channel", BOOL, 1467 },
	{ "material_id_channel", BOOL, 1468 },
	{ "object_id_channel", BOOL, 1469 },
	{ "foreground_channel", BOOL, 1470 },
	{ "material_masks", BOOL, 1471 },
	{ "object_masks", BOOL, 1472 },
};

// Every row through the scene file, twice: all switches on, then all off, with numbers drawn
// at random each time; the save period and thread count besides.
TEST(RendererSettingsExportTest, EveryRowReachesTheParsedScene)
{
	// A fixed seed and a generator defined by the standard give the same numbers on every run, so
	// a failure can be repeated.
	std::mt19937 rng(203);
	for(bool on : { true, false })
	{
		SCOPED_TRACE(on ? "switches on" : "switches off");
		fakehost::state().reset();
		TestUtils::TempDir dir("cveltra_settings");
		SettingsDocument doc;
		Container& q = doc.settings();
		std::map<std::string, double> expected;
		for(const Row& row : rows)
		{
			// Integers run from 1 to 5000 and reals from 0.5 to 100.499 in steps of a thousandth.
			// None is 0, so a number that got lost and reads as 0 cannot pass for the one that was
			// set.
			const double value = row.kind == BOOL ? (on ? 1 : 0) : row.kind == INT ? (double)(1 + rng() % 5000) : (rng() % 100000) / 1000.0 + 0.5;
			// Reals go in as double and the rest, switches included, as int64_t, so switches are
			// also tested as integer entries.
			if(row.kind == REAL)
				q.set(row.id, value);
			else
				q.set(row.id, (int64_t)value);
			expected[row.setting] = value;
		}
		// A whole number of seconds passes the exporter's cut to whole seconds unchanged and can
		// be compared exactly.
		q.set(RS_IMAGE_SAVE_PERIOD, 1234.0);
		q.set(RS_NUM_THREADS, (int64_t)7);
		Reference<Veltra::SceneNodeRoot> scene = exportAndParse(doc.document, dir);
		ASSERT_TRUE(scene.nonNull());
		const Veltra::SceneNodeRenderSettings* r = scene->getRenderSettingsPtr();
		ASSERT_NE(r, nullptr);
		// Reals have been through the text of the scene file, so they get a tolerance; switches
		// and integers must match exactly.
		for(const Row& row : rows)
		{
			SCOPED_TRACE(row.setting);
			if(row.kind == BOOL)
				EXPECT_EQ(r->getBoolSetting(row.setting), expected[row.setting] != 0);
			else if(row.kind == INT)
				EXPECT_EQ(r->getIntSetting(row.setting), (int32_t)expected[row.setting]);
			else
				EXPECT_NEAR(r->getDoubleSetting(row.setting), expected[row.setting], 1e-9);
		}
		EXPECT_EQ(r->getDoubleSetting("image_save_period"), 1234.0);
		// Automatic threads leave the count at the node's default; chosen ones are written.
		EXPECT_EQ(r->getIntSetting("num_threads"), on ? Veltra::SceneNodeRenderSettings::getDefaults()->getIntSetting("num_threads") : 7);
	}
}

// The integrator choice over every value, and an unknown one.
TEST(RendererSettingsExportTest, IntegratorTable)
{
	struct Case
	{
		int64_t integrator;
		bool bidirectional, metropolis, shadow_pass;
	};
	// Each row gives the stored integrator value and the three switches it must produce. The
	// unknown 9999 has to behave like 1335, with all three off.
	const Case cases[] = {
		{ 1335, false, false, false },
		{ 1336, true, false, false },
		{ 1337, false, true, false },
		{ 1338, true, true, false },
		{ 1438, false, false, true },
		{ 9999, false, false, false },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.integrator);
		fakehost::state().reset();
		TestUtils::TempDir dir("cveltra_integrator");
		SettingsDocument doc;
		doc.settings().set(RS_INTEGRATOR, c.integrator);
		Reference<Veltra::SceneNodeRoot> scene = exportAndParse(doc.document, dir);
		ASSERT_TRUE(scene.nonNull());
		const Veltra::SceneNodeRenderSettings* r = scene->getRenderSettingsPtr();
		ASSERT_NE(r, nullptr);
		EXPECT_EQ(r->getBoolSetting("bidirectional"), c.bidirectional);
		EXPECT_EQ(r->getBoolSetting("metropolis"), c.metropolis);
		EXPECT_EQ(r->getBoolSetting("shadow_pass"), c.shadow_pass);
	}
}

// The five save switches are off for material previews and in-host renders, whatever the
// object says; an external export keeps them.
TEST(RendererSettingsExportTest, PreviewsAndInHostRendersSaveNoImages)
{
	const char* saves[] = { "save_untonemapped_exr", "save_tonemapped_exr", "save_vli", "save_png", "save_render_channels_exr" };
	struct Case
	{
		bool preview;
		int32_t flags;
		bool saved;
	};
	// The first case is the control: it shows that the switches come through at all, so a false in
	// the other two is due to the preview or the build flags alone. Each of those two sets just
	// one of the causes.
	for(const Case& c : { Case{ false, fakehost::BUILDFLAGS_EXTERNALRENDERER, true }, Case{ true, fakehost::BUILDFLAGS_EXTERNALRENDERER, false },
			Case{ false, fakehost::BUILDFLAGS_INTERNALRENDERER, false } })
	{
		SCOPED_TRACE(testing::Message() << "preview " << c.preview << ", flags " << c.flags);
		fakehost::state().reset();
		SettingsDocument doc;
		// The same five switches as in the names above, all turned on, so that only the case
		// itself can turn them off.
		for(int32_t id : { 1355, 1356, 1333, 1437, 1475 })
			doc.settings().setBool(id, true);
		ExportFrame frame(&doc.document, "", 0, 0, 16, 12, -1, false, c.preview);
		// The node is filled directly, without a scene file, because the frame's preview flag and
		// the build flags are all that this test varies.
		Reference<Veltra::SceneNodeRenderSettings> r = Veltra::SceneNodeRenderSettings::getDefaults();
		EXPECT_TRUE(exportRendererSettings(*r, frame, c.flags));
		for(const char* s : saves)
			EXPECT_EQ(r->getBoolSetting(s), c.saved) << s;
	}
}

// Without the object (none, or switched off) only the integrator is written; the frame keeps
// its switches, the default material is grey and every light layer is 0.
TEST(RendererSettingsExportTest, WithoutTheObjectOnlyTheIntegrator)
{
	for(bool switched_off : { false, true })
	{
		SCOPED_TRACE(switched_off ? "switched off" : "none");
		fakehost::state().reset();
		SettingsDocument doc;
		// Clay and five light layers are set while the object is still reachable. If a disabled
		// object were read after all, the frame's clay switch and the layer indices below would
		// show it.
		doc.settings().setBool(RS_CLAY, true);
		doc.settings().set(RS_LIGHT_LAYER_COUNT, (int64_t)5);
		if(switched_off)
			fakehost::setVideoPostEnabled(doc.document.renderData[0].videoPosts[0], false);
		else
			doc.document.renderData[0].videoPosts.clear();
		ExportFrame frame(&doc.document, "", 0, 0, 16, 12, -1, false, false);
		Reference<Veltra::SceneNodeRenderSettings> r = Veltra::SceneNodeRenderSettings::getDefaults();
		// Both switches start as the opposite of what is expected, so the checks pass only if the
		// export really writes them.
		r->setBoolSetting("bidirectional", false);
		r->setBoolSetting("metropolis", true);
		EXPECT_FALSE(exportRendererSettings(*r, frame, fakehost::BUILDFLAGS_EXTERNALRENDERER));
		EXPECT_TRUE(r->getBoolSetting("bidirectional"));
		EXPECT_FALSE(r->getBoolSetting("metropolis"));
		Reference<Veltra::SceneNodeRenderSettings> defaults = Veltra::SceneNodeRenderSettings::getDefaults();
		// Every switch, integer and real the node knows is compared with fresh defaults, apart
		// from the two that are meant to be written. This also covers settings added to the node
		// later, as long as they are of these types.
		for(const Veltra::RenderSettingDescriptor& d : Veltra::SceneNodeRenderSettings::getSettingDescriptors())
		{
			if(std::string(d.name) == "bidirectional" || std::string(d.name) == "metropolis")
				continue;
			if(d.type == Veltra::RenderSettingDescriptor::Type_Bool)
			{
				EXPECT_EQ(r->getBoolSetting(d.name), defaults->getBoolSetting(d.name)) << d.name;
			}
			else if(d.type == Veltra::RenderSettingDescriptor::Type_Int)
			{
				EXPECT_EQ(r->getIntSetting(d.name), defaults->getIntSetting(d.name)) << d.name;
			}
			else if(d.type == Veltra::RenderSettingDescriptor::Type_Double)
			{
				EXPECT_EQ(r->getDoubleSetting(d.name), defaults->getDoubleSetting(d.name)) << d.name;
			}
		}
		EXPECT_FALSE(frame.clayRender);
		EXPECT_FALSE(frame.gpu);
		// With the five layers in force these calls would return 0, 1 and 2 in order of first use.
		// Without the object each gives 0 and, as checked next, leaves no entry in the map.
		for(int32_t layer : { 3, 1, 0 })
			EXPECT_EQ(frame.mapLightLayer(layer), 0);
		EXPECT_TRUE(frame.lightLayerMap.empty());
		makeDefaultMaterials(frame);
		// Clay was switched on in the settings, so a grey diffuse material shows that the switch
		// did not reach the frame.
		const Veltra::DiffuseMaterial* grey = dynamic_cast<const Veltra::DiffuseMaterial*>(frame.defaultMaterial->material.getPointer());
		ASSERT_NE(grey, nullptr);
	}
}

// Returns null when the parameter is null, is not constant or holds another kind of spectrum:
// dynamic_cast passes a null pointer through, and callers assert on the result.
const Veltra::RGBSpectrum* constantRGB(const Veltra::WavelengthDependentParamRef& p)
{
	const auto* c = dynamic_cast<const Veltra::ConstantWavelengthDependentParam*>(p.getPointer());
	return c ? dynamic_cast<const Veltra::RGBSpectrum*>(c->spectrum.getPointer()) : nullptr;
}

// "nullMat" and "default" are in the written scene: grey diffuse, or the clay material with the
// object's clay colour; a missing clay colour is black.
TEST(DefaultMaterialsTest, NullAndDefaultInTheWrittenScene)
{
	struct Case
	{
		bool clay;
		bool colour_given;
	};
	// With clay off the colour is given but must be ignored. With clay on it is tested both given
	// and missing.
	for(const Case& c : { Case{ false, true }, Case{ true, true }, Case{ true, false } })
	{
		SCOPED_TRACE(testing::Message() << "clay " << c.clay << ", colour " << c.colour_given);
		fakehost::state().reset();
		TestUtils::TempDir dir("cveltra_defaults");
		SettingsDocument doc;
		doc.settings().setBool(RS_CLAY, c.clay);
		doc.settings().set(RS_CLAY_COLOUR, Vector{ 0.2, 0.4, 0.6 });
		// The colour was set just before, so the search is sure to find an entry; erasing the end
		// iterator would be undefined. Erasing also removes whatever the object's defaults may
		// hold for it.
		if(!c.colour_given)
			doc.settings().entries.erase(std::find_if(doc.settings().entries.begin(), doc.settings().entries.end(),
				[](const Container::Entry& e) { return e.id == RS_CLAY_COLOUR; }));
		Reference<Veltra::SceneNodeRoot> scene = exportAndParse(doc.document, dir);
		ASSERT_TRUE(scene.nonNull());
		const Veltra::SceneNodeMaterial* null_material = nullptr;
		const Veltra::SceneNodeMaterial* default_material = nullptr;
		// The nodes' ids are not known here, so the materials are found by name among everything
		// that was parsed.
		for(const auto& [uid, node] : scene->getUIDTable())
			if(const auto* m = dynamic_cast<const Veltra::SceneNodeMaterial*>(node.getPointer()))
			{
				if(m->getName().str() == "nullMat")
					null_material = m;
				if(m->getName().str() == "default")
					default_material = m;
			}
		ASSERT_NE(null_material, nullptr);
		EXPECT_NE(dynamic_cast<const Veltra::NullMaterial*>(null_material->material.getPointer()), nullptr);
		ASSERT_NE(default_material, nullptr);
		if(!c.clay)
		{
			const auto* grey = dynamic_cast<const Veltra::DiffuseMaterial*>(default_material->material.getPointer());
			ASSERT_NE(grey, nullptr);
			const Veltra::RGBSpectrum* rgb = constantRGB(grey->albedo);
			ASSERT_NE(rgb, nullptr);
			EXPECT_NEAR(rgb->rgb[0], 0.8, 1e-9);
			EXPECT_NEAR(rgb->rgb[1], 0.8, 1e-9);
			EXPECT_NEAR(rgb->rgb[2], 0.8, 1e-9);
			EXPECT_NEAR(rgb->gamma, 2.2, 1e-9);
			// The grey case ends here; the rest of the loop body expects an Oren-Nayar material.
			continue;
		}
		const auto* clay = dynamic_cast<const Veltra::OrenNayarMaterial*>(default_material->material.getPointer());
		ASSERT_NE(clay, nullptr);
		const Veltra::RGBSpectrum* rgb = constantRGB(clay->albedo);
		ASSERT_NE(rgb, nullptr);
		const double expected[3] = { c.colour_given ? 0.2 : 0, c.colour_given ? 0.4 : 0, c.colour_given ? 0.6 : 0 };
		for(int k = 0; k < 3; ++k)
			EXPECT_NEAR(rgb->rgb[k], expected[k], 1e-9);
		EXPECT_NEAR(rgb->gamma, 2.2, 1e-9);
		const auto* sigma = dynamic_cast<const Veltra::ConstantWavelengthIndependentParam*>(clay->sigma.getPointer());
		ASSERT_NE(sigma, nullptr);
		EXPECT_NEAR(sigma->value, 0.3, 1e-9);
	}
}

// Host layers used in random order get scene indices in order of first use; exactly one layer
// setting per used layer, named and scaled as the object's layers; layers at or beyond the
// count share index 0 and add nothing; an unknown type gives the neutral XYZ scale.
TEST(LightLayerExportTest, LayersInOrderOfFirstUse)
{
	// The fixed seed makes all twenty rounds repeatable, and the trace names the round that
	// failed.
	std::mt19937 rng(1440);
	for(int round = 0; round < 20; ++round)
	{
		SCOPED_TRACE(round);
		fakehost::state().reset();
		// Emptied for each round because the check at its end takes any text found there as this
		// round's.
		fakehost::debugOutput().clear();
		SettingsDocument doc;
		Container& q = doc.settings();
		const int32_t count = 1 + (int32_t)(rng() % 12);
		q.set(RS_LIGHT_LAYER_COUNT, (int64_t)count);
		for(int32_t i = 0; i < count; ++i)
		{
			// Each layer has its own block of ids, and the parameters are offsets from the start
			// of that block.
			const int32_t base = lightLayerBaseId(i);
			q.set(base + LAYER_NAME, "L" + std::to_string(i));
			// The type follows the layer number: 0, 3, 6 are RGB, 1, 4, 7 black-body, and 2, 5, 8
			// an unknown type. The checks below use the same rule to tell what a layer should have
			// become.
			q.set(base + LAYER_TYPE, (int64_t)(i % 3 == 0 ? LAYER_TYPE_RGB : i % 3 == 1 ? LAYER_TYPE_BLACKBODY : 7777));
			q.set(base + LAYER_RGB, Vector{ 0.1 * i, 0.2, 0.3 });
			// The gains and the temperature contain the layer number, so two layers that were
			// swapped give wrong values. The two gains start from 2 and 0.5, so one read in place
			// of the other shows as well.
			q.set(base + LAYER_RGB_GAIN, 2.0 + i);
			q.set(base + LAYER_TEMPERATURE, 3000.0 + i);
			q.set(base + LAYER_BLACKBODY_GAIN, 0.5 + i);
		}
		ExportFrame frame(&doc.document, "", 0, 0, 16, 12, -1, false, false);
		// A small model of the frame's map, from host layer to scene index, kept beside the real
		// one and compared after each call.
		std::map<int32_t, int32_t> expected;
		for(int k = 0; k < 30; ++k)
		{
			// Draws up to three past the count: with five layers the numbers run from 0 to 8, and
			// 5 to 8 must give index 0 without entering the model.
			const int32_t layer = (int32_t)(rng() % (count + 4));
			int32_t want = 0;
			if(layer < count)
			{
				auto it = expected.find(layer);
				// A new layer takes the number of entries so far, read before the insertion;
				// emplace then leaves a known layer as it is. Layers 4, 0, 4, 2 give 0, 1, 0, 2.
				want = it != expected.end() ? it->second : (int32_t)expected.size();
				expected.emplace(layer, want);
			}
			EXPECT_EQ(frame.mapLightLayer(layer), want) << "layer " << layer;
		}
		Reference<Veltra::SceneNodeRenderSettings> r = Veltra::SceneNodeRenderSettings::getDefaults();
		exportLightLayers(*r, frame);
		// The list has one entry even when no defined layer was drawn, hence the minimum of 1.
		// Otherwise its size is the number of distinct layers used.
		ASSERT_EQ(r->layer_settings.size(), std::max<size_t>(1, expected.size()));
		bool unknown_used = false;
		// The model runs in order of host layer, while the settings are looked up by scene index.
		// The name proves that the right layer landed there.
		for(const auto& [layer, index] : expected)
		{
			SCOPED_TRACE(layer);
			const Veltra::LayerSetting* s = r->layer_settings[index].getPointer();
			ASSERT_NE(s, nullptr);
			EXPECT_EQ(s->name.str(), "L" + std::to_string(layer));
			EXPECT_TRUE(s->enabled);
			if(layer % 3 == 0)
			{
				const auto* rgb = dynamic_cast<const Veltra::RGBLayerScale*>(s->layer_scale.getPointer());
				ASSERT_NE(rgb, nullptr);
				EXPECT_DOUBLE_EQ(rgb->rgb[0], 0.1 * layer);
				EXPECT_DOUBLE_EQ(rgb->gain, 2.0 + layer);
			}
			else if(layer % 3 == 1)
			{
				const auto* bb = dynamic_cast<const Veltra::BlackBodyLayerScale*>(s->layer_scale.getPointer());
				ASSERT_NE(bb, nullptr);
				EXPECT_DOUBLE_EQ(bb->temperature, 3000.0 + layer);
				EXPECT_DOUBLE_EQ(bb->gain, 0.5 + layer);
			}
			else
			{
				// Remembered for the check of the debug output after the loop.
				unknown_used = true;
				const auto* xyz = dynamic_cast<const Veltra::XYZLayerScale*>(s->layer_scale.getPointer());
				ASSERT_NE(xyz, nullptr);
				EXPECT_EQ(xyz->xyz[0], 1);
				EXPECT_EQ(xyz->xyz[1], 1);
				EXPECT_EQ(xyz->xyz[2], 1);
				EXPECT_EQ(xyz->gain, 1);
			}
		}
		// A message is expected exactly when a layer of unknown type was used. One that is defined
		// but unused must stay silent, because scales are made only for layers in the map.
		EXPECT_EQ(!fakehost::debugOutput().empty(), unknown_used);
		for(const std::string& line : fakehost::debugOutput())
			EXPECT_EQ(line, "Ivalid light layer type\n");
	}
}

// The example of the layer export: hosts layers 3, 1, 3 with five defined give 0, 1, 0; a light
// on layer 7 gets 0 and adds nothing.
TEST(LightLayerExportTest, LightsOnLayersThreeOneThree)
{
	fakehost::state().reset();
	SettingsDocument doc;
	doc.settings().set(RS_LIGHT_LAYER_COUNT, (int64_t)5);
	ExportFrame frame(&doc.document, "", 0, 0, 16, 12, -1, false, false);
	std::vector<int32_t> layers;
	for(int32_t host : { 3, 1, 3, 7 })
	{
		auto light = fakehost::makeObject(fakehost::OBJECT_LIGHT, "Lamp");
		// The tag holds only the layer; its missing spectrum kind does not matter, since just the
		// layer index is looked at.
		light->addTag(LIGHT_TAG_ID)->data.set(1313, (int64_t)host);
		makeLightMaterial(light.get(), frame);
		const auto* d = dynamic_cast<const Veltra::DiffuseMaterial*>(frame.lightMaterial->material.getPointer());
		ASSERT_NE(d, nullptr);
		layers.push_back(d->layer);
	}
	EXPECT_EQ(layers, (std::vector<int32_t>{ 0, 1, 0, 0 }));
	Reference<Veltra::SceneNodeRenderSettings> r = Veltra::SceneNodeRenderSettings::getDefaults();
	exportLightLayers(*r, frame);
	ASSERT_EQ(r->layer_settings.size(), 2u);
	// The test sets no names, so the default ones appear, and they count from 1: host layer 3 is
	// "Layer 4" at index 0 and host layer 1 is "Layer 2" at index 1.
	EXPECT_EQ(r->layer_settings[0]->name.str(), "Layer 4");
	EXPECT_EQ(r->layer_settings[1]->name.str(), "Layer 2");
}

// Each call makes a new "defaultLight" with the spectrum of its light-tag kind, or the light's
// colour times brightness without a tag.
TEST(LightMaterialTest, SpectrumOfEachKind)
{
	fakehost::state().reset();
	SettingsDocument doc;
	ExportFrame frame(&doc.document, "", 0, 0, 16, 12, -1, false, false);
	// Called before any other light, so that a light material still null proves that nothing was
	// made.
	makeLightMaterial(nullptr, frame);
	EXPECT_TRUE(frame.lightMaterial.isNull());

	// Fetches the spectrum of the latest light material and checks the missing albedo on the way.
	// It uses EXPECT with explicit null checks because the ASSERT macros return without a value
	// and cannot be used in a function that returns one.
	auto emission = [&]() -> const Veltra::Spectrum* {
		const auto* d = dynamic_cast<const Veltra::DiffuseMaterial*>(frame.lightMaterial->material.getPointer());
		EXPECT_NE(d, nullptr);
		if(!d)
			return nullptr;
		EXPECT_TRUE(d->albedo.isNull());
		const auto* c = dynamic_cast<const Veltra::ConstantWavelengthDependentParam*>(d->base_emission.getPointer());
		EXPECT_NE(c, nullptr);
		return c ? c->spectrum.getPointer() : nullptr;
	};
	// Plain pointers are enough to compare identity: the scene keeps each material alive, so no
	// address can be used twice.
	std::vector<const Veltra::SceneNodeMaterial*> made;

	auto plain = fakehost::makeObject(fakehost::OBJECT_LIGHT, "Plain");
	plain->data.set(fakehost::LIGHT_COLOR, Vector{ 1, 0.5, 0.25 });
	plain->data.set(fakehost::LIGHT_BRIGHTNESS, 2.0);
	makeLightMaterial(plain.get(), frame);
	made.push_back(frame.lightMaterial.getPointer());
	const auto* rgb = dynamic_cast<const Veltra::RGBSpectrum*>(emission());
	ASSERT_NE(rgb, nullptr);
	// Each component is the colour times the brightness of 2.
	EXPECT_DOUBLE_EQ(rgb->rgb[0], 2);
	EXPECT_DOUBLE_EQ(rgb->rgb[1], 1);
	EXPECT_DOUBLE_EQ(rgb->rgb[2], 0.5);
	EXPECT_DOUBLE_EQ(rgb->gamma, 2.2);

	// A light with the host's defaults: white at brightness 1.
	auto fresh = fakehost::makeObject(fakehost::OBJECT_LIGHT, "Fresh");
	makeLightMaterial(fresh.get(), frame);
	made.push_back(frame.lightMaterial.getPointer());
	rgb = dynamic_cast<const Veltra::RGBSpectrum*>(emission());
	ASSERT_NE(rgb, nullptr);
	// Three components of 1 each add up to 3, for white at brightness 1.
	EXPECT_DOUBLE_EQ(rgb->rgb[0] + rgb->rgb[1] + rgb->rgb[2], 3);

	auto tagged = fakehost::makeObject(fakehost::OBJECT_LIGHT, "Tagged");
	Container& l = tagged->addTag(LIGHT_TAG_ID)->data;
	// The values for all kinds are set together and all differ, so a spectrum built from another
	// kind's parameter shows up as a wrong number.
	l.set(1237, 3.5);
	l.set(1231, 400.0);
	l.set(1232, 50.0);
	l.set(1233, 4.0);
	l.set(1234, 0.5);
	l.set(1224, 4500.0);
	l.set(1225, 2.5);
	l.set(1226, 7.0);
	l.set(1227, Vector{ 0.3, 0.6, 0.9 });
	l.set(1228, 1.8);
	// The last kind, 1217, has no case in the exporter and must come out as the RGB colour with
	// the tag's gamma.
	for(int64_t kind : { 1216, 1218, 1219, 1217 })
	{
		SCOPED_TRACE(kind);
		// Only the kind changes between rounds, and the light stays the same; each call must still
		// make a new material.
		l.set(1215, kind);
		makeLightMaterial(tagged.get(), frame);
		made.push_back(frame.lightMaterial.getPointer());
		const auto* d = dynamic_cast<const Veltra::DiffuseMaterial*>(frame.lightMaterial->material.getPointer());
		ASSERT_NE(d, nullptr);
		// The sampling factor does not belong to one kind, so it has to arrive with each of the
		// four.
		EXPECT_DOUBLE_EQ(d->emission_sampling_factor, 3.5);
		const Veltra::Spectrum* s = emission();
		if(kind == 1216)
		{
			const auto* p = dynamic_cast<const Veltra::PeakSpectrum*>(s);
			ASSERT_NE(p, nullptr);
			EXPECT_EQ(p->peak_min, 400);
			EXPECT_EQ(p->peak_width, 50);
			EXPECT_EQ(p->peak_value, 4);
			EXPECT_EQ(p->base_value, 0.5);
		}
		else if(kind == 1218)
		{
			const auto* b = dynamic_cast<const Veltra::BlackBodySpectrum*>(s);
			ASSERT_NE(b, nullptr);
			EXPECT_EQ(b->temperature, 4500);
			EXPECT_EQ(b->gain, 2.5);
		}
		else if(kind == 1219)
		{
			const auto* u = dynamic_cast<const Veltra::UniformSpectrum*>(s);
			ASSERT_NE(u, nullptr);
			EXPECT_EQ(u->value, 7);
		}
		else
		{
			const auto* c = dynamic_cast<const Veltra::RGBSpectrum*>(s);
			ASSERT_NE(c, nullptr);
			EXPECT_DOUBLE_EQ(c->rgb[0], 0.3);
			EXPECT_DOUBLE_EQ(c->rgb[2], 0.9);
			EXPECT_DOUBLE_EQ(c->gamma, 1.8);
		}
	}
	// A new node each time, all named "defaultLight" and all kept in the scene.
	std::set<const Veltra::SceneNodeMaterial*> distinct(made.begin(), made.end());
	// The set drops repeated pointers, so equal sizes mean that all six materials are separate
	// nodes.
	EXPECT_EQ(distinct.size(), made.size());
	size_t in_scene = 0;
	for(const auto& [uid, node] : frame.sceneRoot->getUIDTable())
		if(node->getName().str() == "defaultLight")
			++in_scene;
	// Earlier light materials stay in the scene although the frame refers only to the latest, so
	// the count by name must reach all six as well.
	EXPECT_EQ(in_scene, made.size());
}

} // namespace
