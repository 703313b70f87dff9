#pragma once

#include "core/Reference.h"
#include "graphics/FilterFunction.h"
#include "render/camera/ColourSpaceConverter.h"
#include "render/camera/Spline.h"
#include "render/camera/ToneMapper.h"

#include <cstdint>


// The renderer's plain working copy of the render settings. Copies share the referenced
// objects. Invariant: the four curves and the downsize filter are never null; the tone mapper
// and the white-balance converter may be.
class RendererSettings
{
public:
	RendererSettings();

	bool aperture_diffraction;
	bool post_process_diffraction;
	bool zero_alpha_outside_region;
	bool render_foreground_alpha;
	bool shadow_pass;

	Reference<ToneMapper> tone_mapper;
	Reference<ColourSpaceConverter> white_balance_converter;

	// Colour curves applied to the tone-mapped picture; each defaults to the identity
	// (five keys on the diagonal).
	Reference<SplineFloat> overall_curve;
	Reference<SplineFloat> red_curve;
	Reference<SplineFloat> green_curve;
	Reference<SplineFloat> blue_curve;

	bool dithering;
	bool denoise;
	int32_t denoising_max_memory_mb;
	int32_t light_map_baking_ob_uid; // negative: no light map is baked

	Reference<FilterFunction> downsize_filter;

	// A new identity colour curve: keys and values 0, 0.25, 0.5, 0.75, 1.
	static Reference<SplineFloat> makeIdentityCurve();
};
