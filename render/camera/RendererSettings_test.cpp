/*
 * Checks the settings record, the region helpers and the spline behind the colour curves. The
 * record tests start from a default-constructed RendererSettings, then copy it or switch on single
 * flags and ask its predicates. The region test sends pixel rectangles through
 * normaliseRenderRegions and hands the result to getRegionAreas and getRegionsArea, so the three
 * are held to one another. The spline test rebuilds one SplineFloat several times and relies on
 * what the previous build left in it. No state is shared between tests, so they can run in any
 * order.
 */
#include "render/camera/RendererSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>


// Pins the values a record holds before scene settings are applied, so that a changed initialiser
// in the class or its constructor shows here.
TEST(RendererSettingsTest, DefaultsOfTheRecord)
{
	const RendererSettings s;
	EXPECT_TRUE(s.bidirectional);
	EXPECT_EQ(s.max_depth, 10000);
	EXPECT_EQ(s.gpu_max_depth, 8);
	EXPECT_EQ(s.image_save_period, 10.0);
	EXPECT_EQ(s.halt_time, -1.0);
	EXPECT_EQ(s.halt_samples_per_pixel, -1.0);
	EXPECT_EQ(s.max_num_consec_rejections, 1000);
	EXPECT_EQ(s.bih_tri_threshold, 1100000);
	EXPECT_TRUE(s.auto_choose_num_threads);
	EXPECT_EQ(s.num_threads, 1);
	EXPECT_TRUE(s.metropolis);
	EXPECT_EQ(s.large_mutation_prob, 0.4);
	EXPECT_EQ(s.max_change, 0.01);
	EXPECT_TRUE(s.logging);
	EXPECT_EQ(s.super_sample_factor, 2);
	EXPECT_FALSE(s.watermark);
	EXPECT_FALSE(s.aperture_diffraction);
	EXPECT_TRUE(s.post_process_diffraction);
	EXPECT_FALSE(s.zero_alpha_outside_region);
	EXPECT_TRUE(s.render_regions.empty());
	EXPECT_FALSE(s.render_foreground_alpha || s.shadow_pass || s.info_overlay);
	EXPECT_TRUE(s.auto_tonemap_on_render_pass_done);
	EXPECT_TRUE(s.main_beauty_channel);
	// The flags that start off. A new flag of that kind is covered only once it is added to this
	// list.
	for(const bool b : { s.normals_channel, s.normals_pre_bump_channel, s.position_channel, s.depth_channel, s.material_id_channel,
			s.object_id_channel, s.albedo_channel, s.foreground_channel, s.material_masks, s.object_masks,
			s.direct_lighting_channel, s.indirect_lighting_channel, s.specular_reflection_lighting_channel,
			s.refraction_lighting_channel, s.transmission_lighting_channel, s.emission_lighting_channel,
			s.participating_media_lighting_channel, s.sss_lighting_channel, s.trace_through_trans_mats_for_channels,
			s.map_normals_to_zero_one, s.compute_albedo_channel, s.compute_normals_channel,
			s.verbose, s.write_aperture_preview, s.wait_for_slave_frames_on_stop, s.close_gui_on_halt, s.gpu,
			s.generate_lightmap_uvs, s.optimise_for_denoising, s.denoise, s.receiver_quad, s.far_field_receiver,
			s.spectral_output, s.clamp_contributions, s.save_subdivided_meshes, s.force_opencl_scene_build,
			s.cpu_bucketed_rendering, s.decorrelated_pixel_sampling })
		EXPECT_FALSE(b);
	EXPECT_TRUE(s.normalise_depth_channel);
	EXPECT_TRUE(s.tone_mapper.isNull());
	EXPECT_TRUE(s.white_balance_converter.isNull());
	EXPECT_TRUE(s.layer_settings.empty());
	EXPECT_TRUE(s.vignetting && s.dithering && s.capture_direct_sun_illum && s.allow_high_quality_bvh);
	EXPECT_EQ(s.denoising_max_memory_mb, 6000);
	EXPECT_EQ(s.spectral_output_num_wavelength_buckets, 8);
	EXPECT_EQ(s.max_contribution, 100.f);
	EXPECT_EQ(s.spectral_output_start_wavelength, 400.f);
	EXPECT_EQ(s.spectral_output_bucket_width, 37.5f);
	EXPECT_EQ(s.untonemapped_scale, 1.f);
	EXPECT_EQ(s.compress_textures, 0);
	EXPECT_EQ(s.light_map_baking_ob_uid, -1);
	EXPECT_EQ(s.width, 600);
	EXPECT_EQ(s.height, 450);
	// Asserted rather than expected, because the next line dereferences the pointer.
	ASSERT_FALSE(s.splatter.isNull());
	EXPECT_EQ(s.splatter->getDescription(), "FastBox");
	ASSERT_FALSE(s.downsize_filter.isNull());

	// The identity curves: input back on [0, 1], flat outside.
	for(const SplineFloat* c : { s.overall_curve.getPointer(), s.red_curve.getPointer(), s.green_curve.getPointer(), s.blue_curve.getPointer() })
	{
		ASSERT_NE(c, nullptr);
		// The step 1/64 is exact in binary, so x meets both ends and the keys at 0.25, 0.5 and
		// 0.75 without drift, 65 samples in all.
		for(float x = 0; x <= 1.f; x += 1.f / 64)
			EXPECT_NEAR(c->evaluate(x), x, 1e-6f);
		// Outside the keys the end value comes back without interpolation, so it is compared
		// exactly: -3 gives the first key's 0 and 7 the last key's 1.
		EXPECT_EQ(c->evaluate(-3.f), 0.f);
		EXPECT_EQ(c->evaluate(7.f), 1.f);
	}
	// Two objects, not one referenced twice: rebuilding a shared curve would change both channels.
	EXPECT_NE(s.overall_curve.getPointer(), s.red_curve.getPointer());
}


// A copy takes one more reference on each counted object instead of cloning it, while the region
// vector is copied by value. Rebuilding a curve through one record therefore shows in the other,
// but editing a region does not.
TEST(RendererSettingsTest, CopySharesCountedObjects)
{
	RendererSettings a;
	a.render_regions.push_back({ 1, 2, 3, 4 });
	const auto count = [](const ThreadSafeRefCounted* o) { return o->getRefCount(); };
	// Counts are compared with the state before the copy, so the test does not depend on how many
	// references a fresh record holds.
	const auto before_curve = count(a.red_curve.getPointer());
	const auto before_splatter = count(a.splatter.getPointer());
	const auto before_filter = count(a.downsize_filter.getPointer());
	{
		// b lives only in this block. Its destructor has to give the references back, which the
		// red curve's count after the block confirms.
		RendererSettings b(a);
		EXPECT_EQ(b.red_curve.getPointer(), a.red_curve.getPointer());
		EXPECT_EQ(b.overall_curve.getPointer(), a.overall_curve.getPointer());
		EXPECT_EQ(b.splatter.getPointer(), a.splatter.getPointer());
		EXPECT_EQ(b.downsize_filter.getPointer(), a.downsize_filter.getPointer());
		EXPECT_EQ(count(a.red_curve.getPointer()), before_curve + 1);
		EXPECT_EQ(count(a.splatter.getPointer()), before_splatter + 1);
		EXPECT_EQ(count(a.downsize_filter.getPointer()), before_filter + 1);
		ASSERT_EQ(b.render_regions.size(), 1u);
		b.render_regions[0].x1 = 9; // element copy, not shared
	}
	EXPECT_EQ(a.render_regions[0].x1, 1);
	EXPECT_EQ(count(a.red_curve.getPointer()), before_curve);
}


// Turns on one flag at a time in a fresh record, so a true result can come only from that flag,
// and the auxiliary and lighting groups are shown not to overlap.
TEST(RendererSettingsTest, PredicatesFollowTheirFlags)
{
	// A pointer to a bool member lets one loop set a different field on each pass.
	typedef bool RendererSettings::*Flag;
	const Flag aux[] = { &RendererSettings::compute_normals_channel, &RendererSettings::normals_pre_bump_channel,
		&RendererSettings::position_channel, &RendererSettings::depth_channel, &RendererSettings::material_id_channel,
		&RendererSettings::object_id_channel, &RendererSettings::compute_albedo_channel, &RendererSettings::foreground_channel,
		&RendererSettings::material_masks, &RendererSettings::object_masks };
	const Flag lighting[] = { &RendererSettings::direct_lighting_channel, &RendererSettings::indirect_lighting_channel,
		&RendererSettings::specular_reflection_lighting_channel, &RendererSettings::refraction_lighting_channel,
		&RendererSettings::transmission_lighting_channel, &RendererSettings::emission_lighting_channel,
		&RendererSettings::participating_media_lighting_channel, &RendererSettings::sss_lighting_channel };
	// light_map_baking_ob_uid selects bucketed rendering too, but as an integer it does not fit
	// this table. It is tried separately below with 0, the smallest value that counts.
	const Flag bucketed[] = { &RendererSettings::gpu, &RendererSettings::cpu_bucketed_rendering, &RendererSettings::optimise_for_denoising };

	// The predicates have to be false at the defaults, otherwise a true further down would say
	// nothing about the flag just set.
	const RendererSettings d;
	EXPECT_FALSE(d.anyAuxChannelEnabled());
	EXPECT_FALSE(d.anyLightingChannelEnabled());
	EXPECT_FALSE(d.decorrelatedPixelSampling());
	EXPECT_FALSE(d.usesBucketedRendering());
	EXPECT_FALSE(d.renderRegionsEnabled());
	{ RendererSettings s; s.render_regions.resize(1); EXPECT_TRUE(s.renderRegionsEnabled()); }
	for(const Flag f : aux)
	{
		RendererSettings s; s.*f = true;
		EXPECT_TRUE(s.anyAuxChannelEnabled());
		EXPECT_FALSE(s.anyLightingChannelEnabled());
	}
	// The requested (not computed) normals/albedo flags alone do not count: the builder derives
	// the computed ones.
	{ RendererSettings s; s.normals_channel = s.albedo_channel = true; EXPECT_FALSE(s.anyAuxChannelEnabled()); }
	for(const Flag f : lighting)
	{
		RendererSettings s; s.*f = true;
		EXPECT_TRUE(s.anyLightingChannelEnabled());
		EXPECT_FALSE(s.anyAuxChannelEnabled());
	}
	for(const Flag f : bucketed)
	{
		RendererSettings s; s.*f = true;
		EXPECT_TRUE(s.usesBucketedRendering());
	}
	{ RendererSettings s; s.light_map_baking_ob_uid = 0; EXPECT_TRUE(s.usesBucketedRendering()); }
	{ RendererSettings s; s.decorrelated_pixel_sampling = true; EXPECT_TRUE(s.decorrelatedPixelSampling()); }
	{ RendererSettings s; s.optimise_for_denoising = true; EXPECT_TRUE(s.decorrelatedPixelSampling()); }
}


// With a border of 4 the 600 x 450 image becomes a 608 x 458 buffer, in which the image spans 4 to
// 604 across and 4 to 454 down.
TEST(RenderRegionsTest, NormalisedRegionsStayInsideTheBorder)
{
	// Whole-image region with out-of-range corners: exactly the image inside the border.
	const std::vector<NormalisedRenderRegion> whole = normaliseRenderRegions({ { -5, -5, 10000, 10000 } }, 600, 450, 4);
	ASSERT_EQ(whole.size(), 1u);
	// Compared exactly, hence the product with a rounded reciprocal: the quotient 4.f / 608.f may
	// differ from it in the last bit.
	EXPECT_EQ(whole[0].left, 4.f * (1.f / 608.f));
	EXPECT_EQ(whole[0].top, 4.f * (1.f / 458.f));
	EXPECT_EQ(whole[0].right, 604.f * (1.f / 608.f));
	EXPECT_EQ(whole[0].bottom, 454.f * (1.f / 458.f));

	// The third region passes the left, right and bottom edges. Clamped it is (0, 440) to (600,
	// 450), which gives 4/608 to 604/608 across and 444/458 to 454/458 down.
	const std::vector<RendererRenderRegion> regions = { { 0, 0, 10, 20 }, { 100, 50, 300, 200 }, { -1, 440, 700, 451 }, { 590, -3, 600, 5 } };
	const std::vector<NormalisedRenderRegion> n = normaliseRenderRegions(regions, 600, 450, 4);
	ASSERT_EQ(n.size(), regions.size());
	const std::vector<float> areas = getRegionAreas(n);
	ASSERT_EQ(areas.size(), regions.size());
	float sum = 0;
	for(size_t i = 0; i < n.size(); ++i)
	{
		// The factors only leave room for float rounding. A region one pixel too far out would
		// start at 3/608 and still fail.
		EXPECT_GE(n[i].left, 4.f / 608.f * 0.9999f);
		EXPECT_GE(n[i].top, 4.f / 458.f * 0.9999f);
		EXPECT_LE(n[i].right, 604.f / 608.f * 1.0001f);
		EXPECT_LE(n[i].bottom, 454.f / 458.f * 1.0001f);
		EXPECT_EQ(areas[i], (n[i].right - n[i].left) * (n[i].bottom - n[i].top));
		sum += areas[i];
	}
	// Float addition depends on its order, so the exact match needs a sum taken from 0 in list
	// order.
	EXPECT_EQ(getRegionsArea(n), sum);
	// Second region by hand: 200 x 150 pixels of a 608 x 458 buffer.
	EXPECT_NEAR(areas[1], 200.0 * 150.0 / (608.0 * 458.0), 1e-6);
	EXPECT_EQ(getRegionsArea({}), 0.f);
}


// Pins what build accepts (as many values as keys, and at least two distinct x) and the shape that
// evaluate gives between and beyond the keys.
TEST(SplineTest, BuildRulesAndShape)
{
	SplineFloat s;
	// Failures leave the curve unchanged.
	ASSERT_TRUE(s.build({ 0.f, 1.f }, { 3.f, 4.f }));
	// Refused in turn: a missing value, a single key, and three keys that shrink to one because
	// their x are equal.
	EXPECT_FALSE(s.build({ 0.f, 1.f }, { 1.f }));
	EXPECT_FALSE(s.build({ 0.f }, { 1.f }));
	EXPECT_FALSE(s.build({ 2.f, 2.f, 2.f }, { 1.f, 2.f, 3.f }));
	ASSERT_EQ(s.numKeys(), 2u);
	EXPECT_EQ(s.y[0], 3.f);

	// Sorted; of equal x the first in input order wins.
	ASSERT_TRUE(s.build({ 1.f, 0.f, 1.f }, { 5.f, 2.f, 7.f }));
	// Three keys go in and two come out, (0, 2) and (1, 5); the later (1, 7) is dropped.
	ASSERT_EQ(s.numKeys(), 2u);
	EXPECT_EQ(s.x[0], 0.f); EXPECT_EQ(s.y[0], 2.f);
	EXPECT_EQ(s.x[1], 1.f); EXPECT_EQ(s.y[1], 5.f);

	// Given out of order. Sorted, the knots are (-1, 1), (0.5, -2), (2, 4), (3, 0) and (6, 1), and
	// the secants below follow that order.
	const std::vector<float> xs = { 3.f, -1.f, 0.5f, 2.f, 6.f };
	const std::vector<float> ys = { 0.f, 1.f, -2.f, 4.f, 1.f };
	ASSERT_TRUE(s.build(xs, ys));
	ASSERT_EQ(s.numKeys(), 5u);
	// Through the knots.
	for(size_t i = 0; i < xs.size(); ++i)
		EXPECT_NEAR(s.evaluate(xs[i]), ys[i], 1e-5f);
	// Flat outside.
	EXPECT_EQ(s.evaluate(-10.f), 1.f);
	// NaN gives an end key's value instead of spreading. Both end keys have the value 1 here, so
	// this does not tell which end it is.
	EXPECT_EQ(s.evaluate(std::nanf("")), 1.f);
	EXPECT_EQ(s.evaluate(100.f), 1.f);
	// Continuous slope at the inner knots, equal to the mean of the neighbouring secants.
	const float secants[4] = { (-2.f - 1.f) / 1.5f, (4.f + 2.f) / 1.5f, (0.f - 4.f) / 1.f, (1.f - 0.f) / 3.f };
	// A smaller step would let float rounding dominate: values near 4 are spaced up to about 5e-7,
	// which becomes 5e-4 in the slope. A larger one would add error from the curvature. The
	// tolerance of 0.05 covers both.
	const double e = 1e-3;
	// The end knots are left out because they have a secant on one side only.
	for(size_t k = 1; k + 1 < s.numKeys(); ++k)
	{
		const double x = s.x[k];
		const double left = (s.evaluate((float)x) - s.evaluate((float)(x - e))) / e;
		const double right = (s.evaluate((float)(x + e)) - s.evaluate((float)x)) / e;
		// The secants are -2, 4, -4 and 1/3, so the slopes expected at the inner knots are 1, 0
		// and about -1.83.
		const double expected = 0.5 * secants[k - 1] + 0.5 * secants[k];
		EXPECT_NEAR(left, expected, 0.05) << k;
		EXPECT_NEAR(right, expected, 0.05) << k;
	}
}
