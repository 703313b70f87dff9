/*
 * Gives the renderer's settings record its defaults and derives from it what rendering needs:
 * channel queries, region bounds as fractions of the bordered image, and weights per layer.
 * Regions are first normalised, and the area functions then work on those fractions.
 */
#include "render/camera/RendererSettings.h"

#include <algorithm>


RendererSettings::RendererSettings()
:	aperture_diffraction(false),
	post_process_diffraction(true),
	zero_alpha_outside_region(false),
	render_foreground_alpha(false),
	shadow_pass(false),
	dithering(true),
	denoise(false),
	denoising_max_memory_mb(6000),
	light_map_baking_ob_uid(-1),
	downsize_filter(new MitchellNetravaliFilterFunction(1.0, 0.0, 1.6)),
	splatter(new FastSubpixelSplatter())
{
	// Leaves a new record with four non-null curves that change nothing.
	setDefaultColourCurves();
}


// Returns a new spline with each call, so the four curves can be replaced or edited independently.
Reference<SplineFloat> RendererSettings::makeIdentityCurve()
{
	const std::vector<float> points = { 0.f, 0.25f, 0.5f, 0.75f, 1.f };
	Reference<SplineFloat> curve = new SplineFloat();
	curve->build(points, points);
	return curve;
}


void RendererSettings::setDefaultColourCurves()
{
	overall_curve = makeIdentityCurve();
	red_curve = makeIdentityCurve();
	green_curve = makeIdentityCurve();
	blue_curve = makeIdentityCurve();
}


bool RendererSettings::anyAuxChannelEnabled() const
{
	// Normals and albedo are tested through their compute_ flags, which denoising can also switch
	// on, not through the channels the user asked for.
	return compute_normals_channel || normals_pre_bump_channel || position_channel || depth_channel || material_id_channel ||
		object_id_channel || compute_albedo_channel || foreground_channel || material_masks || object_masks;
}


bool RendererSettings::anyLightingChannelEnabled() const
{
	return direct_lighting_channel || indirect_lighting_channel || specular_reflection_lighting_channel ||
		refraction_lighting_channel || transmission_lighting_channel || emission_lighting_channel ||
		participating_media_lighting_channel || sss_lighting_channel;
}


std::vector<NormalisedRenderRegion> normaliseRenderRegions(const std::vector<RendererRenderRegion>& regions,
	int32_t width, int32_t height, int32_t border)
{
	// Reciprocals in single precision, integer numerators converted before the product: the
	// path builders compare sample positions against exactly these values.
	const float recip_w = 1.f / (float)(width + 2 * border);
	const float recip_h = 1.f / (float)(height + 2 * border);
	std::vector<NormalisedRenderRegion> result;
	result.reserve(regions.size());
	for(const RendererRenderRegion& r : regions)
	{
		NormalisedRenderRegion n;
		// Cuts the region to the image, then shifts it by the border. With width 100 and border
		// 10, x1 = -5 gives 10 / 120 and x2 = 150 gives 110 / 120.
		n.left = (float)(r.x1 < 0 ? border : border + r.x1) * recip_w;
		n.top = (float)(r.y1 < 0 ? border : border + r.y1) * recip_h;
		n.right = (float)(border + std::min(width, r.x2)) * recip_w;
		n.bottom = (float)(border + std::min(height, r.y2)) * recip_h;
		result.push_back(n);
	}
	return result;
}


std::vector<float> getRegionAreas(const std::vector<NormalisedRenderRegion>& regions)
{
	std::vector<float> areas;
	areas.reserve(regions.size());
	for(const NormalisedRenderRegion& r : regions)
		areas.push_back((r.right - r.left) * (r.bottom - r.top));
	return areas;
}


// A plain sum: overlapping regions count twice, and an empty list gives 0.
float getRegionsArea(const std::vector<NormalisedRenderRegion>& regions)
{
	float sum = 0;
	for(const NormalisedRenderRegion& r : regions)
		sum += (r.right - r.left) * (r.bottom - r.top);
	return sum;
}


// A solo_layer of -1 means none is singled out, and disabled layers get zero. Otherwise only the
// solo layer keeps its gain, even if it is disabled.
void computeLayerWeights(const RendererSettings& settings, size_t num_layers, int32_t solo_layer, std::vector<Colour3f>& weights)
{
	weights.resize(num_layers);
	const std::vector<RendererLayerSetting>& gains = settings.layer_settings;
	for(size_t i = 0; i < num_layers; ++i)
	{
		Colour3f w(1.f); // a layer beyond the settings' gains
		if(i < gains.size())
			w = Colour3f((float)gains[i].gain_xyz[0], (float)gains[i].gain_xyz[1], (float)gains[i].gain_xyz[2]);
		if(solo_layer == -1)
		{
			if(i < gains.size() && !gains[i].enabled)
				w = Colour3f(0.f);
		}
		else if((int64_t)i != (int64_t)solo_layer)
			w = Colour3f(0.f);
		weights[i] = w;
	}
}
