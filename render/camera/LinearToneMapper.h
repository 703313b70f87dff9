#pragma once

#include "render/camera/ToneMapper.h"

// rgb = min(max(scale M xyz, 0), 1), alpha clamped to [0, 1].
class LinearToneMapper : public ToneMapper
{
public:
	explicit LinearToneMapper(float scale_) : scale(scale_) {}

	void toneMap(const ToneMapParams& params, Image4f& image, int x_begin, int y_begin, int x_end, int y_end) const override;
	float getWhiteLevel(const ToneMapParams& params) const override { return 1 / scale; }
	float getHalfWhiteLevel(float average_luminance, float max_luminance) const override { return 0.5f / scale; }

	const float scale;
};
