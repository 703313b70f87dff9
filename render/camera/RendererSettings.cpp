#include "render/camera/RendererSettings.h"


RendererSettings::RendererSettings()
:	aperture_diffraction(false),
	post_process_diffraction(true),
	zero_alpha_outside_region(false),
	render_foreground_alpha(false),
	shadow_pass(false),
	overall_curve(makeIdentityCurve()),
	red_curve(makeIdentityCurve()),
	green_curve(makeIdentityCurve()),
	blue_curve(makeIdentityCurve()),
	dithering(true),
	denoise(false),
	denoising_max_memory_mb(6000),
	light_map_baking_ob_uid(-1),
	downsize_filter(new MitchellNetravaliFilterFunction(1.0, 0.0, 1.6)),
	splatter(new FastSubpixelSplatter())
{}


Reference<SplineFloat> RendererSettings::makeIdentityCurve()
{
	const std::vector<float> points = { 0.f, 0.25f, 0.5f, 0.75f, 1.f };
	return new SplineFloat(points, points);
}
