/*
 * Multiplies each pixel of the given rectangle by a scaled 3 x 3 matrix, then clamps the result to
 * [0, 1].
 */
#include "render/camera/LinearToneMapper.h"

#include "render/camera/ToneMapperPixels.h"

using namespace ToneMapping;


void LinearToneMapper::toneMap(const ToneMapParams& params, Image4f& image, int x_begin, int y_begin, int x_end, int y_end) const
{
	float m[9];
	scaledMatrix(params, scale, m);
	mapPixels(image, x_begin, y_begin, x_end, y_end, m, [](Colour4f& p, float r, float g, float b)
	{
		p.x[0] = clampToOne(clampNonNegative(r));
		p.x[1] = clampToOne(clampNonNegative(g));
		p.x[2] = clampToOne(clampNonNegative(b));
		// Alpha bypasses the matrix and is clamped in place.
		p.x[3] = clampToOne(clampNonNegative(p.x[3]));
	});
}
