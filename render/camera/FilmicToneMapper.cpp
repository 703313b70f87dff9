#include "render/camera/FilmicToneMapper.h"

#include "render/camera/ToneMapperPixels.h"

using namespace ToneMapping;


static inline float filmicSquared(float v)
{
	v = clampNonNegative(v);
	// For very large v the terms overflow to inf / inf; the curve's limit there is 1.
	const float f = v < 1.0e15f ? v * (6.2f * v + 0.5f) / (v * (6.2f * v + 1.7f) + 0.06f) : 1.f;
	return f * f;
}


void FilmicToneMapper::toneMap(const ToneMapParams& params, Image4f& image, int x_begin, int y_begin, int x_end, int y_end) const
{
	float m[9];
	scaledMatrix(params, scale, m);
	mapPixels(image, x_begin, y_begin, x_end, y_end, m, [](Colour4f& p, float r, float g, float b)
	{
		p.x[0] = filmicSquared(r);
		p.x[1] = filmicSquared(g);
		p.x[2] = filmicSquared(b);
	});
}
