#pragma once

#include "render/camera/ToneMapper.h"

#include <cstddef>

class Colour3f;


// The render buffers' light layers as plain memory: pixel p starts at
// data + p * floats_per_pixel, and layer l of it layer_stride * l floats further on, X, Y, Z
// first.
struct LightLayerBuffers
{
	const float* data;
	size_t num_pixels;
	size_t floats_per_pixel;
	size_t num_layers;
	size_t layer_stride;
};


// Reinhard's global operator with a white point from the image's luminance statistics:
// with k = 0.1 pre_scale / average and white luminance Lw = min(0.1 pre_scale burn, k max),
// a pixel of luminance Y is scaled by k post_scale (1 + kY / Lw^2) / (1 + kY).
class ReinhardToneMapper : public ToneMapper
{
public:
	ReinhardToneMapper(float pre_scale_, float post_scale_, float burn_) : pre_scale(pre_scale_), post_scale(post_scale_), burn(burn_) {}

	// An image with maximum luminance 0 (or NaN) is left as it is.
	void toneMap(const ToneMapParams& params, Image4f& image, int x_begin, int y_begin, int x_end, int y_end) const override;
	float getWhiteLevel(const ToneMapParams& params) const override;
	bool needsLuminanceStatistics() const override { return true; }
	float getHalfWhiteLevel(float average_luminance, float max_luminance) const override;

	// The statistics toneMap needs. A pixel's luminance is the sum over layers of the layer
	// gain's Y times the layer's Y, 0 when negative; average = scale * mean luminance and
	// maximum = scale * largest luminance over all pixels (both 0 for no pixels).
	// layer_gains holds buffers.num_layers XYZ gains.
	static void computeAverageAndMaxLuminance(const LightLayerBuffers& buffers, const Colour3f* layer_gains, float scale,
		float& average_out, float& max_out);

	const float pre_scale;
	const float post_scale;
	const float burn;

private:
	// Lw / (k post_scale).
	float whiteLevel(float average_luminance, float max_luminance) const;
};
