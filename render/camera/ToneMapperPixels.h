#pragma once

// The pixel loop the tone mappers share. Included by their sources only.

#include "render/camera/ToneMapper.h"
#include "graphics/Image4f.h"

#include <algorithm>
#include <cstdint>

namespace ToneMapping
{

// max(x, 0), taking NaN to 0 as well.
inline float clampNonNegative(float x) { return x > 0.f ? x : 0.f; }

// min(x, 1); NaN gives 1.
inline float clampToOne(float x) { return x < 1.f ? x : 1.f; }

// params.colour_matrix times scale, folded once per call.
inline void scaledMatrix(const ToneMapParams& params, float scale, float m_out[9])
{
	for(int i = 0; i < 9; ++i)
		m_out[i] = params.colour_matrix[i] * scale;
}

// Calls map(pixel, r, g, b) for every pixel of the rectangle (clipped to the image), with
// (r, g, b) = m * (X, Y, Z) of the pixel; map writes the pixel.
template <class MapPixel>
inline void mapPixels(Image4f& image, int x_begin, int y_begin, int x_end, int y_end, const float m[9], MapPixel map)
{
	const int width = (int)std::min<size_t>(image.getWidth(), (size_t)INT32_MAX);
	const int height = (int)std::min<size_t>(image.getHeight(), (size_t)INT32_MAX);
	const int x0 = std::max(x_begin, 0), x1 = std::min(x_end, width);
	const int y0 = std::max(y_begin, 0), y1 = std::min(y_end, height);

	for(int y = y0; y < y1; ++y)
	{
		Colour4f* row = &image.getPixel(0, (size_t)y);
		for(int x = x0; x < x1; ++x)
		{
			Colour4f& p = row[x];
			const float r = m[0] * p.x[0] + m[1] * p.x[1] + m[2] * p.x[2];
			const float g = m[3] * p.x[0] + m[4] * p.x[1] + m[5] * p.x[2];
			const float b = m[6] * p.x[0] + m[7] * p.x[1] + m[8] * p.x[2];
			map(p, r, g, b);
		}
	}
}

} // namespace ToneMapping
