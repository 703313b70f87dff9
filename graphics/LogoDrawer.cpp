/*
 * Draws the logo by sampling: drawLogo maps 16 points of a pixel into the 256 x 256 logo square,
 * asks logoColour for each point's colour and blends the average over the picture. drawWatermark
 * only derives a size and margin from the picture and leaves drawing and clipping to drawLogo.
 */
#include "graphics/LogoDrawer.h"

#include "graphics/Bitmap.h"

#include <algorithm>
#include <cmath>

namespace LogoDrawer
{

namespace
{

struct Rgb
{
	float r, g, b;
};

Rgb mix(const Rgb& a, const Rgb& b, float t)
{
	// Beyond the gradient's ends the end colours hold, which also keeps channels within 0 to 255.
	t = std::min(1.f, std::max(0.f, t));
	return { a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t };
}

// The logo's shapes, in a 256 x 256 square.
const float disc_x = 128, disc_y = 128, disc_r = 120;
const float v_shape[7][2] = { { 62, 66 }, { 98, 66 }, { 128, 160 }, { 158, 66 }, { 194, 66 }, { 142, 200 }, { 114, 200 } };

// Even-odd rule: counts the edges to the right of the point. (128, 180) has one, so it is inside;
// (128, 100), in the notch, has two.
bool insideV(float x, float y)
{
	bool inside = false;
	for(int i = 0, j = 6; i < 7; j = i++)
	{
		const float xi = v_shape[i][0], yi = v_shape[i][1], xj = v_shape[j][0], yj = v_shape[j][1];
		// The first test also rules out yi == yj, so the division cannot be by zero.
		if((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi)
			inside = !inside;
	}
	return inside;
}

// The colour at a point of the logo square, and whether the logo covers it.
bool logoColour(float x, float y, Rgb& out)
{
	// Tested before the disc, since the V lies on top of it.
	if(insideV(x, y))
	{
		// Along the line from (60, 60) to (196, 200): warm white to amber.
		const float dx = 136, dy = 140;
		const float t = ((x - 60) * dx + (y - 60) * dy) / (dx * dx + dy * dy);
		out = mix({ 255, 250, 220 }, { 255, 190, 80 }, t);
		return true;
	}
	const float ddx = x - disc_x, ddy = y - disc_y;
	if(ddx * ddx + ddy * ddy > disc_r * disc_r)
		return false;
	// Lit from the upper left: a radial gradient about (100, 90).
	const float gx = x - 100, gy = y - 90;
	out = mix({ 90, 170, 255 }, { 20, 40, 110 }, std::sqrt(gx * gx + gy * gy) / 150);
	return true;
}

} // namespace


void drawLogo(Bitmap& image, int x0, int y0, int size)
{
	const size_t bytes_pp = image.getBytesPP();
	// Must precede the division by size below.
	if(size <= 0 || (bytes_pp != 3 && bytes_pp != 4))
		return;
	const int w = (int)image.getWidth(), h = (int)image.getHeight();
	const int n = 4; // samples per pixel along each axis
	const float scale = 256.f / (float)size;
	for(int py = std::max(0, y0); py < std::min(h, y0 + size); ++py)
		for(int px = std::max(0, x0); px < std::min(w, x0 + size); ++px)
		{
			float r = 0, g = 0, b = 0;
			int covered = 0;
			for(int sy = 0; sy < n; ++sy)
				for(int sx = 0; sx < n; ++sx)
				{
					Rgb c;
					if(logoColour(((float)(px - x0) + (sx + 0.5f) / n) * scale, ((float)(py - y0) + (sy + 0.5f) / n) * scale, c))
					{
						r += c.r;
						g += c.g;
						b += c.b;
						++covered;
					}
				}
			if(covered == 0)
				continue;
			const float cover = (float)covered / (float)(n * n);
			uint8_t* p = image.getPixel((size_t)px, (size_t)py);
			const float keep = 1 - cover;
			// r sums covered samples only, so r / 16 already includes the cover: with 8 of 16
			// samples at 255 over an old value of 100, 50 + 127.5 gives 178.
			p[0] = (uint8_t)std::lround(p[0] * keep + r / (n * n));
			p[1] = (uint8_t)std::lround(p[1] * keep + g / (n * n));
			p[2] = (uint8_t)std::lround(p[2] * keep + b / (n * n));
			if(bytes_pp == 4)
				p[3] = (uint8_t)std::max<long>(p[3], std::lround(255 * cover));
		}
}


int watermarkSize(int width, int height)
{
	// 1920 x 1080 gives 96, 200 x 100 gives 20, and 50 x 50 gives 16.
	return std::max(16, std::min(96, std::min(width, height) / 5));
}


int watermarkMargin(int size)
{
	return std::max(2, size / 8);
}


void drawWatermark(Bitmap& image)
{
	const int w = (int)image.getWidth(), h = (int)image.getHeight();
	const int size = watermarkSize(w, h);
	const int margin = watermarkMargin(size);
	drawLogo(image, w - margin - size, h - margin - size, size);
}

} // namespace LogoDrawer
