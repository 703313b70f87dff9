/*
 * Exercises the conversion of scene nodes into the renderer's own records: settings, layer gains,
 * tone mappers, obstacle maps and apertures. The settings tests take a node from defaults(),
 * change it, and pass it through build(), which runs makeRendererSettings and hands back the
 * record along with the printed lines. Expected values come from the node's descriptor table, from
 * rules restated in the test body, or from fixed numbers. Failures are checked by their exact
 * message where the wording matters. Image tests write small PNGs to a temporary folder before
 * loading them.
 */
#include "render/camera/RenderSettingsBuilder.h"

#include "render/camera/Aperture.h"
#include "render/camera/BlackBodyTable.h"
#include "render/camera/CameraToneMapper.h"
#include "render/camera/FilmicToneMapper.h"
#include "render/camera/LinearToneMapper.h"
#include "render/camera/ReinhardToneMapper.h"
#include "render/camera/RendererSettings.h"
#include "render/camera/SkyLight.h"
#include "render/camera/tools/BlackBodyRatios.h"
#include "core/PrintOutput.h"
#include "core/TaskManager.h"
#include "core/TestUtils.h"
#include "core/Matrix3d.h"
#include "graphics/Image4f.h"
#include "render/spectral/SpectralTables.h"
#include "render/spectral/WavelengthInfo.h"
#include "graphics/PNGCodec.h"
#include "sdk/ApertureShape.h"
#include "sdk/RenderSettingChecks.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/SceneNodeTonemapping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <vector>

using namespace Veltra;

namespace
{

// Tests change the returned node in place, so they rely on getting an unaltered set of defaults
// with each call.
Reference<SceneNodeRenderSettings> defaults() { return SceneNodeRenderSettings::getDefaults(); }

// Converts with a private print buffer, so that notes from one conversion do not mix with those of
// another. Exceptions pass straight through to the caller.
RendererSettings build(const SceneNodeRenderSettings& node, std::vector<std::string>* lines = nullptr)
{
	BufferedPrintOutput out;
	RendererSettings r = makeRendererSettings(&node, out);
	// Assigned, not appended: one vector can serve several builds and holds just the last one's
	// output. After a throw it keeps its former content.
	if(lines)
		*lines = out.lines;
	return r;
}

// Writes one byte per pixel, each 255, as a single-channel image. Loaded as a float map, such a
// pixel reads 1.0, which the obstacle map test relies on.
void writeGreyPNG(const std::string& path, int w, int h)
{
	std::vector<uint8_t> pixels(w * h, 255);
	PNGCodec::write(pixels.data(), w, h, 1, std::map<std::string, std::string>(), path);
}

} // namespace


TEST(MakeRendererSettings, NullNodeGivesTheDefaultsAndPrintsNothing)
{
	BufferedPrintOutput out;
	const RendererSettings r = makeRendererSettings(nullptr, out);
	EXPECT_TRUE(out.lines.empty());
	EXPECT_EQ(r.width, 600);
	EXPECT_EQ(r.height, 450);
	EXPECT_EQ(r.splatter->getDescription(), "FastBox");
	EXPECT_EQ(r.downsize_filter->supportRadius(), 1.6);
	EXPECT_TRUE(r.white_balance_converter.isNull());
	EXPECT_TRUE(r.render_regions.empty());
}

// Every scalar setting of the node's table, set away from its default, arrives in the record.
TEST(MakeRendererSettings, EveryFieldIsTaken)
{
	// The descriptor table drives both halves: the first loop changes the settings, the second
	// looks them up in the record by name. A setting added to the table is therefore tested
	// without further work here, provided its name is entered in one of the maps below.
	Reference<SceneNodeRenderSettings> node = defaults();
	// The node's values for these must not reach the record, which keeps its own defaults. The
	// exemption is looked at in the boolean branch only, so a number listed here would still be
	// expected to arrive.
	const char* const not_taken[] = { "save_tonemapped_exr", "save_untonemapped_exr", "save_render_channels_exr", "save_vli",
		"save_png", "save_images_on_close", "merging", "use_double_buffering" };
	for(const RenderSettingDescriptor& d : SceneNodeRenderSettings::getSettingDescriptors())
	{
		switch(d.type)
		{
		// Defaults are stored as numbers, so comparing with 0 yields the opposite boolean: 0
		// becomes true, 1 becomes false.
		case RenderSettingDescriptor::Type_Bool: (node.getPointer()->*d.bool_member).set(d.default_value[0] == 0); break;
		case RenderSettingDescriptor::Type_Int: (node.getPointer()->*d.int_member).set((int32_t)d.default_value[0] + 7); break;
		case RenderSettingDescriptor::Type_Double: (node.getPointer()->*d.double_member).set(d.default_value[0] + 0.5); break;
		// A different offset per component, so that swapped components show up: a default of (0,
		// 0, 0) becomes (1, 2, 3).
		case RenderSettingDescriptor::Type_Vec3:
			(node.getPointer()->*d.vec3_member).set(Vec3dSetting(d.default_value[0] + 1, d.default_value[1] + 2, d.default_value[2] + 3));
			break;
		}
	}
	// Set by hand because its field in the record has another name, force_opencl_scene_build, and
	// the lookup by name would not find it.
	node->force_gpu_scene_build.set(true);
	const RendererSettings r = build(*node);
	// An untouched record, the source of the expected values for the names in not_taken.
	const RendererSettings def;

	// Maps a setting's name to the member that should receive it. The macro builds the key from
	// the member's own name, so the two cannot drift apart.
	std::map<std::string, bool RendererSettings::*> bools = {
#define B(n) { #n, &RendererSettings::n }
		B(bidirectional), B(metropolis), B(verbose), B(logging), B(watermark), B(auto_choose_num_threads), B(write_aperture_preview),
		B(aperture_diffraction), B(post_process_diffraction), B(render_foreground_alpha), B(shadow_pass), B(info_overlay),
		B(wait_for_slave_frames_on_stop), B(close_gui_on_halt), B(vignetting), B(dithering), B(zero_alpha_outside_region),
		B(receiver_quad), B(far_field_receiver), B(spectral_output), B(clamp_contributions), B(gpu), B(optimise_for_denoising),
		B(denoise), B(allow_high_quality_bvh), B(save_subdivided_meshes), B(cpu_bucketed_rendering),
		B(decorrelated_pixel_sampling), B(generate_lightmap_uvs), B(capture_direct_sun_illum), B(main_beauty_channel),
		B(normals_channel), B(normals_pre_bump_channel), B(position_channel), B(depth_channel), B(material_id_channel),
		B(object_id_channel), B(albedo_channel), B(foreground_channel), B(material_masks), B(object_masks),
		B(direct_lighting_channel), B(indirect_lighting_channel), B(specular_reflection_lighting_channel),
		B(refraction_lighting_channel), B(transmission_lighting_channel), B(emission_lighting_channel),
		B(participating_media_lighting_channel), B(sss_lighting_channel), B(trace_through_trans_mats_for_channels),
		B(map_normals_to_zero_one), B(normalise_depth_channel), B(auto_tonemap_on_render_pass_done),
		B(save_tonemapped_exr), B(save_untonemapped_exr), B(save_render_channels_exr), B(save_vli), B(save_png),
		B(save_images_on_close), B(merging), B(use_double_buffering),
#undef B
	};
	std::map<std::string, int32_t RendererSettings::*> ints = {
#define I(n) { #n, &RendererSettings::n }
		I(width), I(height), I(max_depth), I(gpu_max_depth), I(max_num_consec_rejections), I(bih_tri_threshold), I(num_threads), I(super_sample_factor),
		I(receiver_num_wavelength_buckets), I(spectral_output_num_wavelength_buckets), I(compress_textures),
		I(denoising_max_memory_mb), I(light_map_baking_ob_uid),
#undef I
	};
	std::map<std::string, double RendererSettings::*> doubles = {
		{ "halt_time", &RendererSettings::halt_time }, { "halt_samples_per_pixel", &RendererSettings::halt_samples_per_pixel },
		{ "large_mutation_prob", &RendererSettings::large_mutation_prob }, { "max_change", &RendererSettings::max_change },
		{ "image_save_period", &RendererSettings::image_save_period },
	};
	// These are doubles on the node but floats in the record, so the expected value is rounded to
	// float before the exact comparison.
	std::map<std::string, float RendererSettings::*> floats = {
		{ "max_contribution", &RendererSettings::max_contribution },
		{ "spectral_output_start_wavelength", &RendererSettings::spectral_output_start_wavelength },
		{ "spectral_output_bucket_width", &RendererSettings::spectral_output_bucket_width },
		{ "untonemapped_scale", &RendererSettings::untonemapped_scale },
	};
	// Pointers to members that are arrays of three doubles, hence the extra parentheses when they
	// are applied below.
	std::map<std::string, double (RendererSettings::*)[3]> vecs = {
		{ "receiver_quad_pos", &RendererSettings::receiver_quad_pos },
		{ "receiver_quad_i", &RendererSettings::receiver_quad_i },
		{ "receiver_quad_j", &RendererSettings::receiver_quad_j },
	};

	size_t checked = 0;
	for(const RenderSettingDescriptor& d : SceneNodeRenderSettings::getSettingDescriptors())
	{
		const std::string name = d.name;
		const bool taken = std::find(std::begin(not_taken), std::end(not_taken), name) == std::end(not_taken);
		switch(d.type)
		{
		case RenderSettingDescriptor::Type_Bool:
			// Must come before the lookup: operator[] on a missing name would insert a null member
			// pointer, and reading through that is undefined. ASSERT leaves the test at once and
			// prints the name.
			ASSERT_TRUE(bools.count(name)) << name;
			EXPECT_EQ(r.*bools[name], taken ? (d.default_value[0] == 0) : def.*bools[name]) << name;
			break;
		case RenderSettingDescriptor::Type_Int:
			ASSERT_TRUE(ints.count(name)) << name;
			EXPECT_EQ(r.*ints[name], (int32_t)d.default_value[0] + 7) << name;
			break;
		case RenderSettingDescriptor::Type_Double:
			// The table has a single type for both precisions, so the name decides: first the
			// doubles, then the floats, and a name found in neither map fails.
			if(doubles.count(name))
				EXPECT_EQ(r.*doubles[name], d.default_value[0] + 0.5) << name;
			else
			{
				ASSERT_TRUE(floats.count(name)) << name;
				EXPECT_EQ(r.*floats[name], (float)(d.default_value[0] + 0.5)) << name;
			}
			break;
		case RenderSettingDescriptor::Type_Vec3:
			ASSERT_TRUE(vecs.count(name)) << name;
			// Matches the offsets set above: component i was raised by 1 + i.
			for(int i = 0; i < 3; ++i)
				EXPECT_EQ((r.*vecs[name])[i], d.default_value[i] + 1 + i) << name;
			break;
		}
		++checked;
	}
	EXPECT_EQ(checked, SceneNodeRenderSettings::getSettingDescriptors().size());
	EXPECT_TRUE(r.force_opencl_scene_build);
}

// Zero is a valid size and only negative ones are refused. Each bad value is put right before the
// next is set, because a leftover one could raise its own message first.
TEST(MakeRendererSettings, Errors)
{
	Reference<SceneNodeRenderSettings> node = defaults();
	node->width.set(0);
	EXPECT_EQ(build(*node).width, 0);
	node->width.set(-1);
	EXPECT_EQ(TestUtils::messageOf<Veltra::Exception>([&] { build(*node); }), "Image width must be >= 0.");
	node->width.set(10);
	node->height.set(-1);
	EXPECT_EQ(TestUtils::messageOf<Veltra::Exception>([&] { build(*node); }), "Image height must be >= 0.");
	node->height.set(10);
	// The size is valid again by now, so the missing white point is the only thing left to
	// complain about.
	node->white_point = nullptr;
	EXPECT_EQ(TestUtils::messageOf<Veltra::Exception>([&] { build(*node); }), "white point was null. (not set)");
}

// Values that would make the picture black are refused, naming the setting and its range, by the
// check every road into the renderer makes.
TEST(MakeRendererSettings, ValuesThatBlackenThePictureAreRefused)
{
	// Each row alters one default node and gives the full message expected; a null message means
	// the values are accepted. The accepted rows mark the edge of a range: a depth of 0 passes
	// where -1 fails, and a contribution limit of -1 passes once clamping is off.
	const struct { const char* name; std::function<void(SceneNodeRenderSettings&)> set; const char* message; } cases[] = {
		{ "clamping to below 0", [](SceneNodeRenderSettings& n) { n.clamp_contributions.set(true); n.max_contribution.set(-1); },
			"Render setting max_contribution is -1; it must be 0 or more while clamp_contributions is on." },
		{ "clamping to NaN", [](SceneNodeRenderSettings& n) { n.clamp_contributions.set(true); n.max_contribution.set(std::nan("")); },
			"Render setting max_contribution is NaN; it must be 0 or more while clamp_contributions is on." },
		{ "filter radius 0", [](SceneNodeRenderSettings& n) { n.downsize_filter = new DownsizeFilterMNCubic(0.3, 0.4, 0.0); },
			"Render setting downsize_filter mn_cubic radius is 0; it must be greater than 0." },
		{ "filter radius below 0", [](SceneNodeRenderSettings& n) { n.downsize_filter = new DownsizeFilterMNCubic(0.3, 0.4, -2.0); },
			"Render setting downsize_filter mn_cubic radius is -2; it must be greater than 0." },
		{ "filter blur NaN", [](SceneNodeRenderSettings& n) { n.downsize_filter = new DownsizeFilterMNCubic(std::nan(""), 0.4, 1.6); },
			"Render setting downsize_filter mn_cubic blur is NaN; it must be a finite number." },
		{ "filter ring NaN", [](SceneNodeRenderSettings& n) { n.downsize_filter = new DownsizeFilterMNCubic(0.3, std::nan(""), 1.6); },
			"Render setting downsize_filter mn_cubic ring is NaN; it must be a finite number." },
		{ "filter ring infinite", [](SceneNodeRenderSettings& n) { n.downsize_filter = new DownsizeFilterMNCubic(0.3, INFINITY, 1.6); },
			"Render setting downsize_filter mn_cubic ring is Inf; it must be a finite number." },
		{ "path depth below 0", [](SceneNodeRenderSettings& n) { n.max_depth.set(-1); },
			"Invalid render setting max_depth -1: it must be 0 or more." },
		{ "path depth 0", [](SceneNodeRenderSettings& n) { n.max_depth.set(0); }, nullptr },
		// Without clamping the value is not used.
		{ "no clamping", [](SceneNodeRenderSettings& n) { n.clamp_contributions.set(false); n.max_contribution.set(-1); }, nullptr },
		{ "clamping to 0", [](SceneNodeRenderSettings& n) { n.clamp_contributions.set(true); n.max_contribution.set(0); }, nullptr },
	};
	for(const auto& c : cases)
	{
		// A fresh node for each row, otherwise a bad filter from an earlier row would still be
		// reported in a later one.
		Reference<SceneNodeRenderSettings> node = defaults();
		c.set(*node);
		// renderSettingsError returns its verdict as text, and empty text means no error, so
		// nothing has to be caught here.
		EXPECT_EQ(renderSettingsError(*node), c.message ? c.message : "") << c.name;
	}
}

TEST(MakeRendererSettings, DerivedChannelFlags)
{
	// The first four members are inputs, the last two the expected results. A channel is computed
	// if it was asked for itself, or if denoising is on while baking_uid is -1. Zero counts as a
	// real uid: { false, false, true, 0 } gives neither channel, and { true, false, true, 3 }
	// gives albedo alone, through its own switch.
	struct Case { bool albedo, normals, denoising; int baking_uid; bool compute_albedo, compute_normals; };
	const Case cases[] = {
		{ false, false, false, -1, false, false },
		{ true, false, false, -1, true, false },
		{ false, true, false, 5, false, true },
		{ false, false, true, -1, true, true },
		{ false, false, true, 0, false, false }, // baking a light map: no denoiser channels
		{ true, false, true, 3, true, false },
	};
	for(const Case& c : cases)
	{
		Reference<SceneNodeRenderSettings> node = defaults();
		node->albedo_channel.set(c.albedo);
		node->normals_channel.set(c.normals);
		node->optimise_for_denoising.set(c.denoising);
		node->light_map_baking_ob_uid.set(c.baking_uid);
		const RendererSettings r = build(*node);
		// The pointer difference is the row's index in the table, printed if the check fails.
		EXPECT_EQ(r.compute_albedo_channel, c.compute_albedo) << &c - cases;
		EXPECT_EQ(r.compute_normals_channel, c.compute_normals) << &c - cases;
	}
}

// Every splat filter with every combination of the receiver and denoising flags.
TEST(MakeRendererSettings, SplatterChoiceAndForcedOverrides)
{
	const std::string naive_note = "NOTE: forcing naive splatter for receiver.";
	const std::string fast_note = "NOTE: forcing fastbox splatter due to decorrelated pixel sampling.";
	// Parallel to descriptions below: entry f there is what filter f gives when nothing overrides
	// it. A null filter falls back to FastBox.
	const SplatFilterRef filters[] = { nullptr, new SplatFilterFastBox(), new SplatFilterRadial(), new SplatFilterMNCubic(0.25, 0.5),
		new SplatFilterBox() };
	const std::string descriptions[] = { "FastBox", "FastBox", "Radial", "mn_cubic, blur=0.25, ring=0.5", "Box" };
	// Five filters by sixteen flag sets, 80 builds in all.
	for(int f = 0; f < 5; ++f)
		for(int flags = 0; flags < 16; ++flags)
		{
			// One bit per switch. Flags 5, for example, is a receiver quad together with
			// decorrelated sampling.
			const bool quad = flags & 1, far_field = flags & 2, decorrelated = flags & 4, denoising = flags & 8;
			Reference<SceneNodeRenderSettings> node = defaults();
			node->splat_filter = filters[f];
			node->receiver_quad.set(quad);
			node->far_field_receiver.set(far_field);
			node->decorrelated_pixel_sampling.set(decorrelated);
			node->optimise_for_denoising.set(denoising);
			std::vector<std::string> lines;
			const RendererSettings r = build(*node, &lines);

			// The overrides are modelled in the order they apply: receiver first, then
			// decorrelation or denoising. Radial with flags 5 goes to Box and on to FastBox,
			// printing both notes in that order.
			std::string expected = descriptions[f];
			std::vector<std::string> expected_lines;
			if(quad || far_field)
			{
				// The note is expected even if the filter was Box to begin with.
				expected = "Box";
				expected_lines.push_back(naive_note);
			}
			// Tested against the splatter as it stands after the receiver step. FastBox with flags
			// 4 is left alone and prints nothing, but with flags 5 it has become Box, so it is
			// forced back with a note.
			if((decorrelated || denoising) && expected != "FastBox")
			{
				expected = "FastBox";
				expected_lines.push_back(fast_note);
			}
			EXPECT_EQ(r.splatter->getDescription(), expected) << "filter " << f << " flags " << flags;
			EXPECT_EQ(lines, expected_lines) << "filter " << f << " flags " << flags;
		}

	Reference<SceneNodeRenderSettings> node = defaults();
	node->splat_filter = new SplatFilterRadial();
	// The square root of 2 to full double precision, compared exactly.
	EXPECT_EQ(build(*node).splatter->getSupportRadius(), 1.4142135623730951);
}

// Covers the radius limit, the pass-through of the sharp filter, the replacement of the Gaussian
// one, and the fallback for null.
TEST(MakeRendererSettings, DownsizeFilters)
{
	Reference<SceneNodeRenderSettings> node = defaults();
	std::vector<std::string> lines;

	node->downsize_filter = new DownsizeFilterMNCubic(0.3, 0.4, 6.0);
	RendererSettings r = build(*node, &lines);
	// A radius of 6 is cut to 4 without a message, while 2.5, below the limit, arrives unchanged.
	EXPECT_EQ(r.downsize_filter->supportRadius(), 4.0);
	EXPECT_TRUE(lines.empty());
	node->downsize_filter = new DownsizeFilterMNCubic(0.3, 0.4, 2.5);
	EXPECT_EQ(build(*node).downsize_filter->supportRadius(), 2.5);
	EXPECT_NE(dynamic_cast<const MitchellNetravaliFilterFunction*>(build(*node).downsize_filter.getPointer()), nullptr);

	node->downsize_filter = new DownsizeFilterSharp();
	EXPECT_EQ(build(*node).downsize_filter->description(), "sharp");

	node->downsize_filter = new DownsizeFilterGaussian();
	r = build(*node, &lines);
	// A Gaussian is not carried over: a Mitchell-Netravali filter with blur 0.6, ring 0.2 and
	// radius 2 takes its place, and the warning is the sole printed line.
	EXPECT_EQ(lines, std::vector<std::string>{ "WARNING: forcing image resize filter to Mitchell-Netravali (mn_cubic)." });
	EXPECT_EQ(r.downsize_filter->supportRadius(), 2.0);
	EXPECT_EQ(r.downsize_filter->description(), MitchellNetravaliFilterFunction(0.6, 0.2, 2.0).description());

	node->downsize_filter = nullptr;
	// The same radius as in a default-constructed record.
	EXPECT_EQ(build(*node).downsize_filter->supportRadius(), 1.6);
}

TEST(MakeRendererSettings, RegionsLayersCurvesAndWhitePoint)
{
	Reference<SceneNodeRenderSettings> node = defaults();
	// The node's region lists both x values before the y values, while the checks below read x1,
	// y1, x2, y2. Four distinct numbers expose any mix-up: 20 must end up in x2 and 30 in y1.
	node->render_regions.push_back(RenderRegion{ 10, 20, 30, 40 });
	node->render_regions.push_back(RenderRegion{ 1, 2, 3, 4 });
	Vector<LayerSettingRef> layers;
	// The last number is the gain that multiplies the other three, so the Z gain checked below is
	// 3 x 2 = 6.
	layers.push_back(new LayerSetting("sun", new XYZLayerScale(1, 2, 3, 2), true));
	layers.push_back(new LayerSetting("lamps", new RGBLayerScale(1, 1, 1, 1), false));
	node->setLayerSettings(layers);
	Vector<float> knots, values;
	// Three keys with the values 0, 0.25 and 1 for the squared curve. At 0.5 it differs from the
	// identity, which tells the two apart.
	for(float k : { 0.f, 0.5f, 1.f })
	{
		knots.push_back(k);
		values.push_back(k * k);
	}
	const SceneNodeCurve1DRef squares = new SceneNodeCurve1D(knots, values);
	const SceneNodeCurve1DRef identity = new SceneNodeCurve1D(knots, knots);
	// The order is overall, red, green, blue.
	node->colour_curves = new ColourCurves(squares, identity, identity, squares);
	node->setWhitePoint(0.44757, 0.40745); // illuminant A

	const RendererSettings r = build(*node);
	ASSERT_EQ(r.render_regions.size(), 2u);
	EXPECT_EQ(r.render_regions[0].x1, 10);
	EXPECT_EQ(r.render_regions[0].y1, 30);
	EXPECT_EQ(r.render_regions[0].x2, 20);
	EXPECT_EQ(r.render_regions[0].y2, 40);
	EXPECT_EQ(r.render_regions[1].y1, 3);

	// Compared with the node's own list because setLayerSettings decides how many entries that
	// holds.
	ASSERT_EQ(r.layer_settings.size(), node->layer_settings.size());
	EXPECT_EQ(r.layer_settings[0].name, "sun");
	EXPECT_TRUE(r.layer_settings[0].enabled);
	EXPECT_EQ(r.layer_settings[0].gain_xyz[2], 6.0);
	EXPECT_EQ(r.layer_settings[1].name, "lamps");
	// A disabled layer keeps its place and its gain. The enabled flag travels beside them, and
	// computeLayerWeights applies it later.
	EXPECT_FALSE(r.layer_settings[1].enabled);
	EXPECT_NEAR(r.layer_settings[1].gain_xyz[1], 1.0, 1e-3);

	// Three keys show that the node's curve was taken, as the default identity curve is built from
	// five points.
	EXPECT_EQ(r.overall_curve->numKeys(), 3u);
	EXPECT_FLOAT_EQ(r.overall_curve->evaluate(0.5f), 0.25f);
	EXPECT_FLOAT_EQ(r.red_curve->evaluate(0.5f), 0.5f);
	EXPECT_FLOAT_EQ(r.blue_curve->evaluate(1.0f), 1.0f);

	// The converter takes the scene's white to D65: its colour becomes neutral.
	const ColourSpaceConverter reference(0.44757, 0.40745, 0.31273, 0.32902);
	// Runs over the nine coefficients of the combined 3x3 matrix.
	for(int i = 0; i < 9; ++i)
		EXPECT_DOUBLE_EQ(r.white_balance_converter->combined.e[i], reference.combined.e[i]);
}

// Goes through the kinds of layer scale one at a time, reusing the same output array, so each call
// has to overwrite what the last one left.
TEST(LayerGain, Kinds)
{
	double xyz[3];
	// Without a scale the layer contributes nothing, although it is enabled.
	getLayerGainXYZ(LayerSetting("none", nullptr, true), xyz);
	EXPECT_EQ(xyz[0] + xyz[1] + xyz[2], 0.0);

	// White at gain 1 comes out near 1 in X, Y and Z alike, so such a layer keeps its colour.
	getLayerGainXYZ(LayerSetting("rgb", new RGBLayerScale(1, 1, 1, 1), true), xyz);
	for(int i = 0; i < 3; ++i)
		EXPECT_NEAR(xyz[i], 1.0, 2e-3) << i;
	// Linear in the gain after the 2.2 power.
	getLayerGainXYZ(LayerSetting("rgb", new RGBLayerScale(1, 1, 1, 2), true), xyz);
	// A gain of 2 therefore raises Y to about 4.59, not 2.
	EXPECT_NEAR(xyz[1], std::pow(2.0, 2.2), 1e-2);

	// XYZ scales are multiplied by the gain directly, with no power applied, and a negative
	// component is kept: -1 x 3 = -3.
	getLayerGainXYZ(LayerSetting("xyz", new XYZLayerScale(0.5, 2, -1, 3), true), xyz);
	EXPECT_EQ(xyz[0], 1.5);
	EXPECT_EQ(xyz[1], 6.0);
	EXPECT_EQ(xyz[2], -3.0);
}

// The table holds the published rows as published, and between them a black body's colour:
// within a few per cent of Planck's law through the CIE 1931 observer, smooth, Z/Y rising
// with the temperature and X/Y falling up to about 4500 K.
TEST(LayerGain, BlackBodyTableHoldsThePublishedRows)
{
	for(const BlackBody::TellingRow& row : BlackBody::TELLING_ROWS)
	{
		// The table stores floats, so the published doubles are rounded the same way and must then
		// match exactly. Column 0 is X/Y and column 1 is Z/Y.
		EXPECT_EQ(blackBodyTable[row.row][0], (float)row.x_over_y) << row.row;
		EXPECT_EQ(blackBodyTable[row.row][1], (float)row.z_over_y) << row.row;
	}
	// Scale of the previous row per column. The zeros are never compared, since the check starts
	// at row 1.
	double last_scale[2] = { 0, 0 };
	for(int i = 0; i < 256; ++i)
	{
		double ratio[2];
		BlackBody::ratios(BlackBody::rowTemperature(i), ratio[0], ratio[1]);
		for(int c = 0; c < 2; ++c)
		{
			// Near the black body, and no jumps: the scale from it changes little from row to row.
			const double scale = blackBodyTable[i][c] / ratio[c];
			// The second column is allowed a wider departure, 3.5 % against 1.1 % for the first.
			EXPECT_NEAR(scale, 1.0, c == 0 ? 0.011 : 0.035) << i << " " << c;
			if(i > 0)
			{
				EXPECT_NEAR(scale, last_scale[c], 4e-3) << i << " " << c;
			}
			last_scale[c] = scale;
		}
		if(i > 0)
		{
			EXPECT_GT(blackBodyTable[i][1], blackBodyTable[i - 1][1]) << i;
			// Rows are 9000 / 255, about 35.3 K, apart, starting at 1000 K. Row 99 is thus near
			// 4494 K, the end of the range in which X/Y has to fall.
			if(i < 100)
			{
				EXPECT_LT(blackBodyTable[i][0], blackBodyTable[i - 1][0]) << i;
			}
		}
	}
	// The committed table is what the generator computes.
	for(int i = 0; i < 256; ++i)
	{
		double xy, zy;
		BlackBody::tableRow(i, xy, zy);
		// Exact equality ties the table to the generator: a change to one has to be followed by
		// the other.
		EXPECT_EQ(blackBodyTable[i][0], (float)xy) << i;
		EXPECT_EQ(blackBodyTable[i][1], (float)zy) << i;
	}
}

TEST(LayerGain, BlackBody)
{
	double xyz[3];
	struct Case { double temperature; int row; };
	// Temperatures outside 1000 to 10000 K are held at the end rows, so 500 K reads row 0 and
	// 20000 K row 255. The last case, about 5518 K, falls exactly on row 128 and needs no
	// interpolation.
	for(const Case c : { Case{ 1000, 0 }, Case{ 500, 0 }, Case{ 20000, 255 }, Case{ 10000, 255 }, Case{ 1000 + 128 * 9000.0 / 255, 128 } })
	{
		getLayerGainXYZ(LayerSetting("bb", new BlackBodyLayerScale(c.temperature, 2.5), true), xyz);
		EXPECT_NEAR(xyz[0], 2.5 * blackBodyTable[c.row][0], 1e-5) << c.temperature;
		// Y is the gain itself, as the table holds ratios to Y.
		EXPECT_EQ(xyz[1], 2.5);
		EXPECT_NEAR(xyz[2], 2.5 * blackBodyTable[c.row][1], 1e-5) << c.temperature;
	}
	// 1000 K (and anything colder) gives the published colour: X = 1.87526 gain, Z = 0.00836223 gain.
	for(double t : { 1000.0, 500.0 })
	{
		getLayerGainXYZ(LayerSetting("bb", new BlackBodyLayerScale(t, 2), true), xyz);
		EXPECT_NEAR(xyz[0], 2 * 1.87526, 1e-6) << t;
		EXPECT_NEAR(xyz[2], 2 * 0.00836223, 1e-8) << t;
	}
	// Half-way between rows 0 and 1: the mean of the two.
	getLayerGainXYZ(LayerSetting("bb", new BlackBodyLayerScale(1000 + 0.5 * 9000.0 / 255, 1), true), xyz);
	// That is about 1018 K, and it shows that the lookup is linear between rows and does not snap
	// to the nearest one.
	EXPECT_NEAR(xyz[0], 0.5 * (blackBodyTable[0][0] + blackBodyTable[1][0]), 1e-6);
}

// One node is reused with only its type changed. Its parameters have distinct values, so a mapper
// that picked up the wrong one would fail.
TEST(CreateToneMapper, EachType)
{
	SceneNodeTonemapping t;
	t.scale = 3;
	t.pre_scale = 5;
	t.post_scale = 0.5;
	t.burn = 7;
	t.ev_adjust = -1.5;
	t.film_iso = 400;

	t.tonemap_type = SceneNodeTonemapping::TonemapType_Linear;
	const Reference<ToneMapper> linear = createToneMapper(t, nullptr, ".");
	// Has to hold before the static_cast in the next line, which would be undefined on an object
	// of another class.
	ASSERT_NE(dynamic_cast<const LinearToneMapper*>(linear.getPointer()), nullptr);
	EXPECT_EQ(static_cast<const LinearToneMapper&>(*linear).scale, 3.f);

	t.tonemap_type = SceneNodeTonemapping::TonemapType_Filmic;
	const Reference<ToneMapper> filmic = createToneMapper(t, nullptr, ".");
	ASSERT_NE(dynamic_cast<const FilmicToneMapper*>(filmic.getPointer()), nullptr);
	EXPECT_EQ(static_cast<const FilmicToneMapper&>(*filmic).scale, 3.f);

	t.tonemap_type = SceneNodeTonemapping::TonemapType_Reinhard;
	const Reference<ToneMapper> reinhard = createToneMapper(t, nullptr, ".");
	const auto* rh = dynamic_cast<const ReinhardToneMapper*>(reinhard.getPointer());
	ASSERT_NE(rh, nullptr);
	// Reinhard reads its own three parameters and not the scale of 3 used by the two mappers
	// above.
	EXPECT_EQ(rh->pre_scale, 5.f);
	EXPECT_EQ(rh->post_scale, 0.5f);
	EXPECT_EQ(rh->burn, 7.f);

	// The default response file, relative to the installation directory (the test's own).
	t.tonemap_type = SceneNodeTonemapping::TonemapType_Camera;
	const Reference<ToneMapper> camera = createToneMapper(t, nullptr, ".");
	const auto* cam = dynamic_cast<const CameraToneMapper*>(camera.getPointer());
	ASSERT_NE(cam, nullptr);
	EXPECT_EQ(cam->ev_adjust, -1.5);
	EXPECT_EQ(cam->film_iso, 400);

	t.response_function_path = "data/no_such_response.txt";
	// Only the fact that a missing response file throws is checked here; the wording is left open.
	const std::string message = TestUtils::messageOf<Veltra::Exception>([&] { createToneMapper(t, nullptr, "."); });
	EXPECT_NE(message, TestUtils::no_exception);

	// The bad response path is still set, yet the complaint is about the type, as only the camera
	// type needs the file.
	t.tonemap_type = 999;
	EXPECT_EQ(TestUtils::messageOf<Veltra::Exception>([&] { createToneMapper(t, nullptr, "."); }), "Internal error (Unsupported tone mapping type).");
}

// The camera tone mapper is a film behind the camera: its exposure scale is
// 2^ev_adjust x 0.0045 x film_iso times what the camera's shutter and aperture let through
// (0.0009948096 x exposure_duration x pi r^2 / lens_sensor_dist^2 for the thin lens,
// 2e-6 x exposure_duration for the others). Each of them changes the scale as on a camera,
// and the output (identity response: the stored value is the scaled input squared) follows.
TEST(CreateToneMapper, CameraFilmIsExposedByIsoEvShutterAndAperture)
{
	SceneNodeTonemapping t;
	t.tonemap_type = SceneNodeTonemapping::TonemapType_Camera;
	Reference<SceneNodeCamera> cam = new SceneNodeCamera();
	cam->camera_type = 0;
	cam->lens_sensor_dist = 0.05;
	// The f-number is the lens distance over the aperture's diameter: 0.05 / (2 x 0.05 / 32) = 16.
	cam->aperture_radius = 0.05 / 32; // f/16
	cam->exposure_duration = 1.0 / 200;
	t.film_iso = 200;
	t.ev_adjust = 0;

	// Builds a new mapper with each call, so it reads t and cam as they are at that moment. ASSERT
	// cannot be used in a lambda that returns a value, so a wrong type is reported and gives 0.
	const auto scaleOf = [&]() {
		const Reference<ToneMapper> m = createToneMapper(t, cam.getPointer(), ".");
		const auto* film = dynamic_cast<const CameraToneMapper*>(m.getPointer());
		EXPECT_NE(film, nullptr);
		return film ? (double)film->scale : 0.0;
	};
	const double pi = 3.141592653589793;
	const double base = scaleOf();
	// The radius is 1/32 of the lens distance, so r^2 / d^2 is 1/1024, written here as 1 / (4 x 16
	// x 16). With the ISO factor 0.0045 x 200 = 0.9 the scale is about 1.37e-8. The tolerance is
	// relative because an absolute one would swamp so small a number.
	EXPECT_NEAR(base, 0.0045 * 200 * 0.0009948096 / 200 * pi / (4 * 16 * 16), 1e-6 * base);

	// One change to the exposure, the way back, and the ratio to base it should cause. undo must
	// restore the starting values exactly, since the ratios of later rows are taken against the
	// same base.
	struct Change
	{
		const char* what;
		std::function<void()> apply, undo;
		double factor;
	};
	// Going from f/16 to f/8 doubles the radius and so gives four times the area; EV -20 is 2^-20
	// = 1 / 1048576. For the other camera types ISO and shutter cancel out of the ratio, leaving
	// the two lens terms, about 0.655.
	const Change changes[] = {
		{ "ISO 200 -> 1", [&] { t.film_iso = 1; }, [&] { t.film_iso = 200; }, 1.0 / 200 },
		{ "ISO 200 -> 800", [&] { t.film_iso = 800; }, [&] { t.film_iso = 200; }, 4 },
		{ "EV +1", [&] { t.ev_adjust = 1; }, [&] { t.ev_adjust = 0; }, 2 },
		{ "EV -20", [&] { t.ev_adjust = -20; }, [&] { t.ev_adjust = 0; }, 1.0 / 1048576 },
		{ "shutter 1/200 -> 1/50", [&] { cam->exposure_duration = 1.0 / 50; }, [&] { cam->exposure_duration = 1.0 / 200; }, 4 },
		{ "f/16 -> f/8", [&] { cam->aperture_radius = 0.05 / 16; }, [&] { cam->aperture_radius = 0.05 / 32; }, 4 },
		{ "orthographic", [&] { cam->camera_type = 1; }, [&] { cam->camera_type = 0; }, 2e-6 / (0.0009948096 * pi / 1024) },
		{ "spherical", [&] { cam->camera_type = 2; }, [&] { cam->camera_type = 0; }, 2e-6 / (0.0009948096 * pi / 1024) },
	};
	for(const Change& c : changes)
	{
		c.apply();
		EXPECT_NEAR(scaleOf() / base, c.factor, 1e-5 * c.factor) << c.what;
		c.undo();
	}
	// Without a camera node the image is taken as film exposure already.
	EXPECT_NEAR(static_cast<const CameraToneMapper&>(*createToneMapper(t, nullptr, ".")).scale, 0.9, 1e-6);

	// A grey card of 18 % facing the sun, photographed by the rule of "sunny 16" (f/16, 1/ISO s)
	// comes out mid-grey: neither black nor white. Its radiance is 0.18 / pi times the sun's
	// irradiance, which is about 5e7 in the render's units (per metre of wavelength): without
	// the camera's exposure the film would be white at any sensible setting.
	const double zenith[3] = { 0, 0, 1 };
	const SkyLight sun(zenith, 2.2, false, false, 0, 0);
	double sun_Y = 0;
	const int n = 256;
	// Sums the sun's luminance over the spectrum. Each of the 256 steps evaluates eight
	// wavelengths at once, hence the division by 8 as well as by n.
	for(int k = 0; k < n; ++k)
	{
		// Samples at the middle of each step, so the first is 0.5 / 256 and neither end of the
		// range is hit.
		const WavelengthInfo wl((k + 0.5f) / n);
		EnvEmitterEvalResult r;
		// Looks straight up, which is where the sun was placed, so the result is radiance from the
		// direction of its centre.
		sun.evaluate(Vec4f(0, 0, 1, 0), wl, nullptr, false, false, r);
		for(int i = 0; i < 8; ++i)
			sun_Y += r.radiance[i] / 8 * SpectralXYZWeights[wl.bin_row][i][1] / n;
	}
	// Solid angle of a cone, 2 pi (1 - cos a), here with a half-angle of about 0.27 degrees:
	// roughly 6.8e-5 sr. It turns the radiance into irradiance on a card that faces the sun.
	const double sun_solid_angle = 2 * pi * (1 - std::cos(0.0046457880406600175));
	const double card_Y = 0.18 / pi * sun_Y * sun_solid_angle;
	EXPECT_GT(card_Y, 1e6);
	const Reference<ToneMapper> film = createToneMapper(t, cam.getPointer(), ".");
	// Linear film exposure before the response curve, checked on its own so that a wrong scale can
	// be told from a wrong response.
	const float v = static_cast<const CameraToneMapper&>(*film).scale * (float)card_Y;
	EXPECT_GT(v, 0.05f);
	EXPECT_LT(v, 1.f);
	Image4f image(1, 1);
	image.getPixel(0, 0) = Colour4f((float)card_Y, (float)card_Y, (float)card_Y, 1.f);
	// Works on the image in place, over the single pixel from (0, 0) to (1, 1). The identity
	// matrix keeps the three channels as they are.
	film->toneMap(ToneMapParams(Matrix3d::identity()), image, 0, 0, 1, 1);
	for(int c = 0; c < 3; ++c)
	{
		// The output is the square of the scaled input, so 0.01 to 0.9 corresponds to an exposure
		// between 0.1 and about 0.95.
		EXPECT_GT(image.getPixel(0, 0)[c], 0.01f) << c;
		EXPECT_LT(image.getPixel(0, 0)[c], 0.9f) << c;
	}
}

// A square image is loaded as one float channel; an oblong one and an unknown extension are
// refused with fixed messages.
TEST(ObstacleMapAndAperture, ObstacleMap)
{
	TestUtils::TempDir dir;
	writeGreyPNG(dir.file("square.png"), 16, 16);
	writeGreyPNG(dir.file("oblong.png"), 256, 128);
	const Reference<ImageMapFloat> map = loadObstacleMap("", dir.file("square.png"));
	EXPECT_EQ(map->mapWidth(), 16u);
	EXPECT_EQ(map->channelCount(), 1u);
	EXPECT_FLOAT_EQ(map->getPixel(3, 4)[0], 1.0f);
	EXPECT_EQ(TestUtils::messageOf<Veltra::Exception>([&] { loadObstacleMap("", dir.file("oblong.png")); }),
		"Obstacle image width and height must be the same.");
	// No such file was written: the extension is judged without needing the file to exist.
	EXPECT_EQ(TestUtils::messageOf<Veltra::Exception>([&] { loadObstacleMap("", dir.file("x.xyz")); }), "Unhandled image format ('xyz')");
}

// Checks which class is made for each shape, and that the aperture carries the shape's hash.
TEST(ObstacleMapAndAperture, CreateAperture)
{
	Veltra::TaskManager task_manager(2);
	const Reference<Aperture> none = createAperture("", nullptr, nullptr, task_manager);
	EXPECT_NE(dynamic_cast<const CircularAperture*>(none.getPointer()), nullptr);
	// Without a shape the aperture is circular with hash 0. An explicit circular shape gives the
	// same class but passes on its own hash.
	EXPECT_EQ(none->shapeHash, 0u);

	const ApertureCircular circular;
	const Reference<Aperture> circle = createAperture("", &circular, nullptr, task_manager);
	EXPECT_NE(dynamic_cast<const CircularAperture*>(circle.getPointer()), nullptr);
	EXPECT_EQ(circle->shapeHash, circular.getHash());

	// These differ in their first argument alone, which has to be enough to give different hashes.
	const ApertureGenerated hexagon(6, 0.4, 1.0, 0.3), octagon(8, 0.4, 1.0, 0.3);
	const Reference<Aperture> gen = createAperture("", &hexagon, nullptr, task_manager);
	const auto* g = dynamic_cast<const GeneratedAperture*>(gen.getPointer());
	ASSERT_NE(g, nullptr);
	EXPECT_EQ(gen->shapeHash, hexagon.getHash());
	EXPECT_NE(createAperture("", &octagon, nullptr, task_manager)->shapeHash, gen->shapeHash);

	TestUtils::TempDir dir;
	writeGreyPNG(dir.file("ap.png"), 32, 32);
	const ApertureImage image(dir.file("ap.png"));
	const Reference<Aperture> im = createAperture("", &image, nullptr, task_manager);
	EXPECT_NE(dynamic_cast<const ImageAperture*>(im.getPointer()), nullptr);
	EXPECT_EQ(im->shapeHash, image.getHash());

	writeGreyPNG(dir.file("oblong.png"), 32, 16);
	const ApertureImage oblong(dir.file("oblong.png"));
	const std::string message = TestUtils::messageOf<Veltra::Exception>([&] { createAperture("", &oblong, nullptr, task_manager); });
	// rfind with position 0 tests whether the message starts with this text. The size check after
	// it makes sure that the underlying reason follows.
	EXPECT_EQ(message.rfind("Failed loading aperture image: ", 0), 0u) << message;
	EXPECT_GT(message.size(), std::string("Failed loading aperture image: ").size());
}

// A confined scene's aperture and obstacle images must lie in its folder.
TEST(ObstacleMapAndAperture, ConfinedScenePaths)
{
	Veltra::TaskManager task_manager(2);
	TestUtils::TempDir dir;
	FileUtils::createDir(dir.file("scene"));
	// The file outside really exists, so the refusals below stem from the path rule and not from a
	// missing file.
	writeGreyPNG(dir.file("outside.png"), 16, 16);
	writeGreyPNG(dir.file("scene/inside.png"), 16, 16);
	FileUtils::ScenePathRules rules;
	rules.confined = true;
	rules.scene_dir = dir.file("scene");

	// The relative name is resolved against scene_dir, as the base directory passed first is
	// empty.
	EXPECT_EQ(loadObstacleMap("", "inside.png", rules)->mapWidth(), 16u);
	EXPECT_EQ(TestUtils::messageOf<Veltra::Exception>([&] { loadObstacleMap("", "../outside.png", rules); }),
		"Refusing to read '../outside.png': it lies outside the scene's directory and data/.");
	// The same rules apply through createAperture, which puts its own prefix before the refusal.
	const ApertureImage escaping("../outside.png");
	EXPECT_EQ(TestUtils::messageOf<Veltra::Exception>([&] { createAperture("", &escaping, nullptr, task_manager, rules); }),
		"Failed loading aperture image: Refusing to read '../outside.png': it lies outside the scene's directory and data/.");
	// A local scene opens the path as written.
	EXPECT_EQ(loadObstacleMap("", dir.file("scene/../outside.png"))->mapWidth(), 16u);
}
