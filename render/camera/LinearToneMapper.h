#pragma once

#include "render/camera/ToneMapper.h"

// rgb = min(max(scale M xyz, 0), 1), alpha clamped to [0, 1].
class LinearToneMapper : public ScaledToneMapper
{
public:
	explicit LinearToneMapper(float scale_) : ScaledToneMapper(scale_) {}

	void toneMap(const ToneMapParams& params, Image4f& image, int x_begin, int y_begin, int x_end, int y_end) const override;
};
