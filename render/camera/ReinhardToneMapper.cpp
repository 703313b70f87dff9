/*
 * Tone maps an image rectangle with Reinhard's operator and gathers the statistics it runs on.
 * computeAverageAndMaxLuminance reduces the raw light layers to an average and a maximum, and
 * toneMap takes such a pair through its params to set the scale and the white point. whiteLevel
 * repeats that arithmetic for the two getters, so a change to k or to the white formula has to be
 * made in both places.
 */
#include "render/camera/ReinhardToneMapper.h"

#include "render/camera/ToneMapperPixels.h"
#include "graphics/Colour3f.h"

#include <algorithm>
#include <cmath>

using namespace ToneMapping;


void ReinhardToneMapper::toneMap(const ToneMapParams& params, Image4f& image, int x_begin, int y_begin, int x_end, int y_end) const
{
	// A black image has no white point; leave it rather than divide by zero.
	if(params.max_luminance == 0 || std::isnan(params.max_luminance))
		return;

	const float k = 0.1f * pre_scale / params.average_luminance;
	// The burn term caps the white point: pre_scale 2, burn 4, average 0.5 and maximum 10 give k =
	// 0.4 and white = min(0.8, 4) = 0.8.
	const float white = std::min(0.1f * pre_scale * burn, k * params.max_luminance);
	const float recip_white_sq = 1 / (white * white);
	const float k_post = k * post_scale;

	mapPixels(image, x_begin, y_begin, x_end, y_end, params.colour_matrix, [=](Colour4f& p, float r, float g, float b)
	{
		// Negatives go before lum is formed, so with a positive k the divisor 1 + lum stays at
		// least 1.
		r = clampNonNegative(r);
		g = clampNonNegative(g);
		b = clampNonNegative(b);
		const float lum = k * (0.2126f * r + 0.7152f * g + 0.0722f * b);
		const float factor = (1 + lum * recip_white_sq) * k_post / (1 + lum);
		p.x[0] = clampToOne(r * factor);
		p.x[1] = clampToOne(g * factor);
		p.x[2] = clampToOne(b * factor);
		p.x[3] = clampToOne(clampNonNegative(p.x[3]));
	});
}


float ReinhardToneMapper::whiteLevel(float average_luminance, float max_luminance) const
{
	const float k = 0.1f * pre_scale / average_luminance;
	return std::min(0.1f * pre_scale * burn, k * max_luminance) / (k * post_scale);
}


float ReinhardToneMapper::getWhiteLevel(const ToneMapParams& params) const
{
	return whiteLevel(params.average_luminance, params.max_luminance);
}


float ReinhardToneMapper::getHalfWhiteLevel(float average_luminance, float max_luminance) const
{
	return 0.5f * whiteLevel(average_luminance, max_luminance);
}


void ReinhardToneMapper::computeAverageAndMaxLuminance(const LightLayerBuffers& buffers, const Colour3f* layer_gains, float scale,
	float& average_out, float& max_out)
{
	// The sum in double: a float sum over millions of pixels stops growing.
	double sum = 0;
	float largest = 0;
	const float* pixel = buffers.data;
	for(size_t p = 0; p < buffers.num_pixels; ++p, pixel += buffers.floats_per_pixel)
	{
		float lum = 0;
		for(size_t l = 0; l < buffers.num_layers; ++l)
			lum += layer_gains[l].g * pixel[l * buffers.layer_stride + 1];
		// Clamped after the layers are summed, so a negative layer can still offset a positive
		// one.
		lum = clampNonNegative(lum);
		sum += lum;
		largest = std::max(largest, lum);
	}

	average_out = buffers.num_pixels > 0 ? (float)(scale * (sum / (double)buffers.num_pixels)) : 0.f;
	max_out = scale * largest;
}
