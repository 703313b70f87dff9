#pragma once

#include "render/camera/ToneMapper.h"

// A fixed rational film curve f(v) = v (6.2 v + 0.5) / (v (6.2 v + 1.7) + 0.06) of
// v = max(scale M xyz, 0), stored squared; alpha is left as it is. f rises from 0 towards 1
// and never reaches it.
class FilmicToneMapper : public ScaledToneMapper
{
public:
	explicit FilmicToneMapper(float scale_) : ScaledToneMapper(scale_) {}

	void toneMap(const ToneMapParams& params, Image4f& image, int x_begin, int y_begin, int x_end, int y_end) const override;
	bool outputIsSquared() const override { return true; }
};
