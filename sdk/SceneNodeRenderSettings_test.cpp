/*
 * Checks the render settings node from outside: the XML it writes, access to its settings by key,
 * layering of one node over another, cloning, and the chromaticities of named whites. XML checks
 * build a node, turn it into text with xmlOf and compare that text exactly or search it for a
 * fragment, so tabs, element order and number formatting are all part of what is tested. Error
 * checks run a lambda through errorOf and compare the message word for word. The tests share no
 * state: each builds its own nodes, and a few reuse one node from step to step, so the order of
 * statements inside a test matters.
 */
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/OStream.h"
#include "sdk/VeltraException.h"
#include "sdk/XMLWriteUtils.h"

#include "core/TestUtils.h"
#include "sdk/SDKTestUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

using namespace Veltra;

namespace
{

using SDKTestUtils::xmlOf;

// Fixes the exception type to VeltraException, so callers pass just a lambda and compare the
// returned text with the expected message.
std::string errorOf(const std::function<void()>& f) { return SDKTestUtils::errorOf<VeltraException>(f); }

// Expected text of one identity curve: the values equal the knots, so each input maps to itself.
// The two leading tabs fit a curve inside colour_curves of a node written at depth 0.
std::string curve(const char* name)
{
	return std::string("\t\t<curve1d>\n\t\t\t<name>") + name + "</name>\n"
		"\t\t\t<knots>0 0.25 0.5 0.75 1</knots>\n\t\t\t<values>0 0.25 0.5 0.75 1</values>\n\t\t</curve1d>\n";
}

} // namespace


// Compares the whole text, so a new setting, a changed default or a different order in the
// descriptor table fails here. Three keys are missing from the list on purpose:
// normalise_depth_channel and auto_tonemap_on_render_pass_done, which are true by default yet not
// written, and light_map_baking_ob_uid, whose default of -1 is left out.
TEST(RenderSettings, DefaultBlock)
{
	// Every setting with its default, in the order of the scene file.
	const std::vector<std::pair<const char*, const char*>> settings = {
		{"bidirectional", "true"}, {"verbose", "false"}, {"write_aperture_preview", "false"},
		{"save_tonemapped_exr", "false"}, {"save_untonemapped_exr", "false"}, {"save_render_channels_exr", "false"},
		{"save_vli", "false"}, {"save_png", "true"}, {"auto_choose_num_threads", "true"}, {"metropolis", "true"},
		{"logging", "true"}, {"watermark", "false"}, {"aperture_diffraction", "false"}, {"post_process_diffraction", "true"},
		{"render_foreground_alpha", "false"}, {"shadow_pass", "false"}, {"info_overlay", "false"},
		{"wait_for_slave_frames_on_stop", "false"}, {"close_gui_on_halt", "false"}, {"save_images_on_close", "false"},
		{"vignetting", "true"}, {"merging", "true"}, {"dithering", "true"}, {"zero_alpha_outside_region", "false"},
		{"receiver_quad", "false"}, {"far_field_receiver", "false"}, {"spectral_output", "false"},
		{"clamp_contributions", "false"}, {"gpu", "false"}, {"optimise_for_denoising", "false"}, {"denoise", "false"},
		{"denoising_max_memory_mb", "6000"}, {"allow_high_quality_bvh", "true"}, {"save_subdivided_meshes", "false"},
		{"cpu_bucketed_rendering", "false"}, {"decorrelated_pixel_sampling", "false"}, {"use_double_buffering", "true"},
		{"generate_lightmap_uvs", "false"}, {"capture_direct_sun_illum", "true"}, {"main_beauty_channel", "true"},
		{"normals_channel", "false"}, {"normals_pre_bump_channel", "false"}, {"position_channel", "false"},
		{"depth_channel", "false"}, {"material_id_channel", "false"}, {"object_id_channel", "false"},
		{"albedo_channel", "false"}, {"foreground_channel", "false"}, {"material_masks", "false"},
		{"object_masks", "false"}, {"direct_lighting_channel", "false"}, {"indirect_lighting_channel", "false"},
		{"specular_reflection_lighting_channel", "false"}, {"refraction_lighting_channel", "false"},
		{"transmission_lighting_channel", "false"}, {"emission_lighting_channel", "false"},
		{"participating_media_lighting_channel", "false"}, {"sss_lighting_channel", "false"},
		{"trace_through_trans_mats_for_channels", "true"}, {"map_normals_to_zero_one", "false"},
		{"max_depth", "10000"}, {"gpu_max_depth", "8"}, {"max_num_consec_rejections", "10000"}, {"bih_tri_threshold", "1100000"},
		{"num_threads", "1"},
		{"width", "800"}, {"height", "600"}, {"super_sample_factor", "2"}, {"receiver_num_wavelength_buckets", "16"},
		{"spectral_output_num_wavelength_buckets", "8"}, {"compress_textures", "0"}, {"halt_time", "-1"},
		{"halt_samples_per_pixel", "-1"}, {"large_mutation_prob", "0.4"}, {"max_change", "0.01"},
		{"image_save_period", "1800"}, {"max_contribution", "10"}, {"spectral_output_start_wavelength", "390"},
		{"spectral_output_bucket_width", "38.75"}, {"untonemapped_scale", "1"}, {"receiver_quad_pos", "0 0 0"},
		{"receiver_quad_i", "1 0 0"}, {"receiver_quad_j", "0 1 0"},
	};
	// 4294967295 is the largest unsigned 32-bit value, and is what a node writes while no UID has
	// been set on it.
	std::string expected = "<renderer_settings>\n\t<uid>4294967295</uid>\n\t<name>Render Settings</name>\n";
	for(const auto& s : settings)
		expected += std::string("\t<") + s.first + ">" + s.second + "</" + s.first + ">\n";
	// The radius is the float 1.6 widened to double, hence its long tail. The white point is the
	// double nearest to one third, not the float one that the "E" lookup gives
	// (0.3333333432674408). The two tabs after it belong to the output.
	expected +=
		"\t<splat_filter>\n\t\t<fastbox/>\n\t</splat_filter>\n"
		"\t<downsize_filter>\n\t\t<mn_cubic>\n\t\t\t<blur>1</blur>\n\t\t\t<ring>0</ring>\n\t\t\t<radius>1.600000023841858</radius>\n\t\t</mn_cubic>\n\t</downsize_filter>\n"
		"\t<white_point>\n\t\t0.3333333333333333 0.3333333333333333\t\t\n\t</white_point>\n"
		"\t<colour_curves>\n" + curve("overall") + curve("red") + curve("green") + curve("blue") + "\t</colour_curves>\n"
		"</renderer_settings>\n";

	EXPECT_EQ(expected, xmlOf(*SceneNodeRenderSettings::getDefaults()));
}

// An unset setting is skipped instead of being written with its default, and absent filters, white
// point, curves, regions and layers leave no empty elements behind.
TEST(RenderSettings, SparseNodeWritesOnlyItsHeader)
{
	SceneNodeRenderSettings s;
	EXPECT_EQ("<renderer_settings>\n\t<uid>4294967295</uid>\n\t<name>Render Settings</name>\n</renderer_settings>\n", xmlOf(s));

	// The chosen GPU devices belong to the machine, not to the scene: never written.
	OpenCLDeviceInfo device;
	device.deviceName = "GPU";
	device.vendorName = "Vendor";
	device.id = 1;
	s.selected_gpu_devices.push_back(device);
	EXPECT_EQ("<renderer_settings>\n\t<uid>4294967295</uid>\n\t<name>Render Settings</name>\n</renderer_settings>\n", xmlOf(s));
}

TEST(RenderSettings, WrittenForms)
{
	SceneNodeRenderSettings s;
	// Being set is not enough for this setting: -1 is left out even after an explicit set, while 0
	// is a real value and is written.
	s.light_map_baking_ob_uid.set(-1);
	EXPECT_EQ(std::string::npos, xmlOf(s).find("light_map_baking_ob_uid"));
	s.light_map_baking_ob_uid.set(0);
	EXPECT_NE(std::string::npos, xmlOf(s).find("\t<light_map_baking_ob_uid>0</light_map_baking_ob_uid>\n"));

	// The struct is filled in the order x1, x2, y1, y2, but the XML runs x1, y1, x2, y2. So {10,
	// 20, 30, 40} gives y1 = 30 as the second element; four different numbers make a mix-up
	// visible.
	s.render_regions.push_back(RenderRegion{10, 20, 30, 40});
	EXPECT_NE(std::string::npos, xmlOf(s).find("\t<render_region>\n\t\t<x1>10</x1>\n\t\t<y1>30</y1>\n\t\t<x2>20</x2>\n\t\t<y2>40</y2>\n\t</render_region>\n"));

	// The leading space is deliberate: this name is expected inside a CDATA section, whereas the
	// plain "Render Settings" is written without one.
	s.setLayerSettings(Vector<LayerSettingRef>{ new LayerSetting(" sun", new BlackBodyLayerScale(5500, 2), false) });
	EXPECT_NE(std::string::npos, xmlOf(s).find(
		"\t<layer_setting>\n\t\t<name><![CDATA[ sun]]></name>\n\t\t<enabled>false</enabled>\n"
		"\t\t<layer_scale>\n\t\t\t<blackbody>\n\t\t\t\t<temperature>5500</temperature>\n\t\t\t\t<gain>2</gain>\n\t\t\t</blackbody>\n\t\t</layer_scale>\n\t</layer_setting>\n"));

	// The white point keeps every digit on a file stream too, so it reads back unchanged.
	s.setWhitePoint(0.31271234567891, 0.329);
	// Written at depth 1, so each line carries one more tab than in the default block, including
	// the line that ends in tabs.
	EXPECT_NE(std::string::npos, xmlOf(s, 1).find("\t\t<white_point>\n\t\t\t0.31271234567891 0.329\t\t\t\n\t\t</white_point>\n"));
}

TEST(RenderSettings, AccessByName)
{
	SceneNodeRenderSettingsRef d = SceneNodeRenderSettings::getDefaults();
	EXPECT_EQ(800, d->getIntSetting("width"));
	// This setting and the next are absent from the scene file but can still be read by key.
	EXPECT_TRUE(d->getBoolSetting("normalise_depth_channel"));
	EXPECT_TRUE(d->getBoolSetting("auto_tonemap_on_render_pass_done"));
	EXPECT_EQ(38.75, d->getDoubleSetting("spectral_output_bucket_width"));
	EXPECT_EQ(-1, d->getIntSetting("light_map_baking_ob_uid"));

	struct Case { std::function<void()> f; const char* error; };
	// The getters give one message for every failure: wrong case ("Width"), wrong type ("width"
	// read as a bool), and an internal setting, which stays unreachable even when asked for with
	// its true type.
	const Case cases[] = {
		{ [&] { d->getIntSetting("Width"); }, "Tried to read missing setting 'Width'" },
		{ [&] { d->getBoolSetting("width"); }, "Tried to read missing setting 'width'" },
		{ [&] { d->getDoubleSetting("low_res_first_passes"); }, "Tried to read missing setting 'low_res_first_passes'" },
		{ [&] { d->getBoolSetting("low_res_first_passes"); }, "Tried to read missing setting 'low_res_first_passes'" },
	};
	for(const Case& c : cases)
		EXPECT_EQ(c.error, errorOf(c.f));

	// A key of another type, or no key at all, is an error and changes nothing.
	SceneNodeRenderSettings s;
	// Height gets a value first, so that the failed setDoubleSetting("height", 7.0) below can be
	// seen to leave both the 5 and the set flag alone.
	s.setIntSetting("height", 5);
	// Unlike the getters, the setters tell an unknown key from a key of another type. Keys must
	// match in full and in case: "halt" does not find halt_time. No conversion takes place, so
	// even 7.0 is refused for an integer setting.
	const Case set_cases[] = {
		{ [&] { s.setIntSetting("Width", 5); }, "Unknown render setting 'Width': the renderer has no setting of that name." },
		{ [&] { s.setBoolSetting("Gpu", true); }, "Unknown render setting 'Gpu': the renderer has no setting of that name." },
		{ [&] { s.setDoubleSetting("halt", 1.0); }, "Unknown render setting 'halt': the renderer has no setting of that name." },
		{ [&] { s.setBoolSetting("width", true); }, "Render setting 'width' is an integer setting, not a boolean one." },
		{ [&] { s.setDoubleSetting("height", 7.0); }, "Render setting 'height' is an integer setting, not a real one." },
		{ [&] { s.setDoubleSetting("gpu", 7.0); }, "Render setting 'gpu' is a boolean setting, not a real one." },
		{ [&] { s.setIntSetting("max_change", 7); }, "Render setting 'max_change' is a real setting, not an integer one." },
	};
	for(const Case& c : set_cases)
		EXPECT_EQ(c.error, errorOf(c.f));
	EXPECT_FALSE(s.width.is_set);
	EXPECT_TRUE(s.height.is_set);
	EXPECT_EQ(5, s.getIntSetting("height"));
	EXPECT_FALSE(s.gpu.is_set);
	EXPECT_FALSE(s.max_change.is_set);
	// The keys refused above are accepted with the right type, and setting by key reaches the same
	// member as direct access.
	s.setBoolSetting("gpu", true);
	s.setDoubleSetting("max_contribution", 2.5);
	EXPECT_TRUE(s.gpu.is_set);
	EXPECT_TRUE(s.getBoolSetting("gpu"));
	EXPECT_TRUE(s.max_contribution.is_set);
	EXPECT_EQ(2.5, s.getDoubleSetting("max_contribution"));
}

// Every name the host plug-ins set, with the type they set it as, is a setting the node holds,
// and writes into the scene file.
TEST(RenderSettings, PluginSettingNamesAreKnownAndWritten)
{
	enum Kind { Bool, Int, Double };
	const std::pair<const char*, Kind> names[] = {
		{ "vignetting", Bool }, { "metropolis", Bool }, { "bidirectional", Bool }, { "shadow_pass", Bool },
		{ "render_foreground_alpha", Bool }, { "info_overlay", Bool }, { "super_sample_factor", Int }, { "max_depth", Int },
		{ "max_num_consec_rejections", Int }, { "bih_tri_threshold", Int }, { "max_change", Double },
		{ "large_mutation_prob", Double }, { "aperture_diffraction", Bool }, { "post_process_diffraction", Bool },
		{ "watermark", Bool }, { "dithering", Bool }, { "halt_time", Double }, { "halt_samples_per_pixel", Double },
		{ "clamp_contributions", Bool }, { "max_contribution", Double }, { "gpu", Bool }, { "image_save_period", Double },
		{ "width", Int }, { "height", Int }, { "merging", Bool },
	};
	for(const auto& [name, kind] : names)
	{
		SCOPED_TRACE(name);
		// A fresh node for each name, so a value set for an earlier name cannot satisfy the
		// search.
		SceneNodeRenderSettings s;
		const RenderSettingDescriptor* d = SceneNodeRenderSettings::findSettingDescriptor(name);
		// Must be an assertion that stops the test, since d is dereferenced straight after.
		ASSERT_NE(nullptr, d);
		EXPECT_TRUE(d->written);
		std::string value;
		switch(kind)
		{
		case Bool:
			EXPECT_EQ(RenderSettingDescriptor::Type_Bool, d->type);
			// Stores the opposite of the default, so output that merely repeated the default would
			// fail: vignetting defaults to true and is therefore set to, and expected as, false.
			s.setBoolSetting(name, d->default_value[0] == 0);
			value = d->default_value[0] == 0 ? "true" : "false";
			break;
		case Int:
			EXPECT_EQ(RenderSettingDescriptor::Type_Int, d->type);
			// Seven digits must come out in full, without an exponent.
			s.setIntSetting(name, 1100000);
			value = "1100000";
			break;
		case Double:
			EXPECT_EQ(RenderSettingDescriptor::Type_Double, d->type);
			// 0.125 is an exact binary fraction, so its decimal text has no rounding tail.
			s.setDoubleSetting(name, 0.125);
			value = "0.125";
			break;
		}
		EXPECT_NE(std::string::npos, xmlOf(s).find(std::string("\t<") + name + ">" + value + "</" + name + ">\n")) << xmlOf(s);
	}
}

TEST(RenderSettings, CombineAndMerge)
{
	SceneNodeRenderSettingsRef base = SceneNodeRenderSettings::getDefaults();
	// Both inputs are named so that the check below can show that combine passes on neither name:
	// the result has the default one.
	base->setName("base");
	base->render_regions.push_back(RenderRegion{0, 1, 2, 3});
	base->render_regions.push_back(RenderRegion{4, 5, 6, 7});
	SceneNodeRenderSettings over;
	over.setName("over");
	over.width.set(1024);

	SceneNodeRenderSettingsRef c = SceneNodeRenderSettings::combine(*base, over);
	EXPECT_EQ(String("Render Settings"), c->getName());
	EXPECT_EQ(1024, c->width.value);
	EXPECT_EQ(600, c->height.value);
	EXPECT_TRUE(c->height.is_set);
	// The override has no regions yet, so the two from the base are kept.
	EXPECT_EQ(2u, c->render_regions.size());
	ASSERT_TRUE(c->downsize_filter.nonNull());
	// The result owns copies of the filters and curves, so editing it leaves the base unchanged.
	EXPECT_NE(base->downsize_filter.getPointer(), c->downsize_filter.getPointer());
	EXPECT_NE(base->colour_curves->red.getPointer(), c->colour_curves->red.getPointer());

	// A list that is not empty replaces the base list as a whole. The result holds one region, not
	// three.
	over.render_regions.push_back(RenderRegion{9, 9, 9, 9});
	c = SceneNodeRenderSettings::combine(*base, over);
	ASSERT_EQ(1u, c->render_regions.size());
	EXPECT_EQ(9, c->render_regions[0].x1);

	// Layers follow the same rule in mergeFrom: three layers in the target become the single one
	// of the other node, as a copy. Verbose survives because the other node leaves it unset.
	SceneNodeRenderSettings target;
	target.setNumLayers(3);
	target.verbose.set(true);
	SceneNodeRenderSettings other;
	other.setNumLayers(1);
	other.layer_settings[0]->name = "only";
	other.width.set(7);
	target.mergeFrom(other);
	ASSERT_EQ(1u, target.layer_settings.size());
	EXPECT_EQ(String("only"), target.layer_settings[0]->name);
	EXPECT_NE(other.layer_settings[0].getPointer(), target.layer_settings[0].getPointer());
	EXPECT_TRUE(target.verbose.value);
	EXPECT_EQ(7, target.width.value);
}

TEST(RenderSettings, LayersAndClone)
{
	SceneNodeRenderSettings s;
	s.setNumLayers(3);
	ASSERT_EQ(3u, s.layer_settings.size());
	for(size_t i = 0; i < 3; ++i)
	{
		EXPECT_EQ(String("Layer " + std::to_string(i)), s.layer_settings[i]->name);
		EXPECT_TRUE(s.layer_settings[i]->enabled);
		// The type is asserted first because the static_cast below checks nothing itself.
		ASSERT_EQ(LayerScale::LayerScaleType_XYZ, s.layer_settings[i]->layer_scale->getType());
		const XYZLayerScale* xyz = static_cast<const XYZLayerScale*>(s.layer_settings[i]->layer_scale.getPointer());
		EXPECT_EQ(1.0, xyz->xyz[0]);
		EXPECT_EQ(1.0, xyz->gain);
	}
	// Shrinking drops entries from the end and keeps the object at the front. Holding a reference
	// keeps that object alive, so its address cannot be reused and make the comparison pass by
	// accident.
	LayerSettingRef first = s.layer_settings[0];
	s.setNumLayers(1);
	EXPECT_EQ(first.getPointer(), s.layer_settings[0].getPointer());

	// Both internal settings are moved away from their constructed state, so the clone shows
	// whether they were carried over. It must have image_without_border unset and
	// low_res_first_passes true, as in a new node.
	s.image_without_border.set(true);
	s.low_res_first_passes.set(false);
	OpenCLDeviceInfo device;
	device.deviceName = "GPU";
	device.vendorName = "Vendor";
	device.id = 3;
	s.selected_gpu_devices.push_back(device);
	s.width.set(123);
	s.setUID(SceneNodeUID(9));
	SceneNodeRef copy_ref = s.clone();
	const SceneNodeRenderSettings& copy = static_cast<const SceneNodeRenderSettings&>(*copy_ref);
	EXPECT_EQ(9u, copy.getUID().value());
	EXPECT_EQ(123, copy.width.value);
	EXPECT_FALSE(copy.image_without_border.is_set);
	EXPECT_TRUE(copy.low_res_first_passes.value);
	EXPECT_TRUE(copy.selected_gpu_devices.empty());
	// Layer settings are cloned, their scales shared.
	EXPECT_NE(s.layer_settings[0].getPointer(), copy.layer_settings[0].getPointer());
	// Sharing means that a gain changed through one node's layer would show in the other's as
	// well.
	EXPECT_EQ(s.layer_settings[0]->layer_scale.getPointer(), copy.layer_settings[0]->layer_scale.getPointer());
}

TEST(RenderSettings, WhiteBalance)
{
	// The table holds floats because the function returns float values widened to double.
	// Comparing 0.44757f with the double 0.44757 would fail, as the two differ after about seven
	// digits.
	const struct { const char* name; float x, y; } table[] = {
		{ "E", 1.f / 3.f, 1.f / 3.f }, { "A", 0.44757f, 0.40745f }, { "D65", 0.31273f, 0.32902f },
		{ "9300", 0.28480f, 0.29320f }, { "F11", 0.38054f, 0.37691f },
	};
	for(const auto& w : table)
	{
		double x = 0, y = 0;
		SceneNodeRenderSettings::getWhitePointForWhiteBalance(w.name, x, y);
		EXPECT_EQ((double)w.x, x) << w.name;
		EXPECT_EQ((double)w.y, y) << w.name;
	}
	double x, y;
	SceneNodeRenderSettings::getWhitePointForWhiteBalance("E", x, y);
	EXPECT_EQ(0.3333333432674408, x);
	// Names are matched by case: "D65" is accepted above, "d65" is refused.
	EXPECT_EQ("'d65' is not a valid value for white_balance.  (must be one of D50, D55, F2 etc..)",
		errorOf([&] { SceneNodeRenderSettings::getWhitePointForWhiteBalance("d65", x, y); }));
}

TEST(RenderFilters, WriteAndClone)
{
	// All three filters append to one buffer, the first at depth 1 and the others at depth 0, so
	// the expected text is their output joined together.
	BufferOStream stream;
	SplatFilterFastBox().writeXML(stream, 1);
	SplatFilterMNCubic(0.6, 0.2).writeXML(stream, 0);
	DownsizeFilterSharp().writeXML(stream, 0);
	EXPECT_EQ("\t<splat_filter>\n\t\t<fastbox/>\n\t</splat_filter>\n"
		"<splat_filter>\n\t<mn_cubic>\n\t\t<blur>0.6</blur>\n\t\t<ring>0.2</ring>\n\t</mn_cubic>\n</splat_filter>\n"
		"<downsize_filter>\n\t<sharp/>\n</downsize_filter>\n", stream.buffer);

	RGBLayerScale scale(1, 0.5, 0.25, 2);
	LayerScaleRef copy = scale.clone();
	// Changing the original after cloning shows that the copy has its own gain, which stays at 2.
	scale.gain = 3;
	EXPECT_EQ(2.0, static_cast<RGBLayerScale*>(copy.getPointer())->gain);
}

// Repeats the precision check on a real file stream. With the usual six significant digits the
// first number would shrink to 0.312713 and no longer read back as the same value.
TEST(RenderSettings, WhitePointKeepsFullPrecisionInFiles)
{
	TestUtils::TempDir dir("veltra_render_settings_test");
	const std::string path = dir.file("settings.xml");
	SceneNodeRenderSettings s;
	s.setWhitePoint(0.31271234567891, 1.0 / 3.0);
	{
		OFStream file(path);
		XMLWriteContext context;
		s.writeXML(file, 0, context);
		// Closed before the file is read, so that no text is still waiting in the stream's buffer.
		file.close();
	}
	std::ifstream f(path);
	// The extra parentheses around the first iterator keep this from being parsed as a function
	// declaration.
	const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
	EXPECT_NE(std::string::npos, text.find("\t<white_point>\n\t\t0.31271234567891 0.3333333333333333\t\t\n\t</white_point>\n")) << text;
}
