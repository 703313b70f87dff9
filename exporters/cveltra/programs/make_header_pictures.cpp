// make_header_pictures: draws the plug-in's header pictures, the logo strips the header custom
// GUI shows at the top of attribute panels, and writes them as TIFF files with alpha:
// cveltraHeader.tif (the renderer: a lens ring and a bar running through the visible spectrum)
// and cveltraHeaderRT.tif (the RT edition: a filled disc and a bar of warm segments). Each is
// 300 x 25 pixels (the GUI draws a picture whose height is a multiple of its area's, 25 pixels
// at its minimum); edges are smoothed by 4 x 4 samples a pixel, the background is transparent.
//
// Usage: make_header_pictures OUTPUT_DIRECTORY

#include "graphics/ImageMap.h"
#include "graphics/ImFormatExcep.h"
#include "graphics/TIFFCodec.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <string>

namespace
{

constexpr int WIDTH = 300;
constexpr int HEIGHT = 25;
constexpr int SUBSAMPLES = 4;

struct RGB
{
	float r, g, b;
};

// A shape: whether the point (in pixels, y down) is inside, and its colour there.
struct Shape
{
	std::function<bool(float, float)> inside;
	std::function<RGB(float, float)> colour;
};

// The approximate display colour of light of that wavelength (nm, 400 to 700), full brightness.
RGB spectralColour(float nm)
{
	const float t = std::clamp((nm - 400.f) / 300.f, 0.f, 1.f);
	const auto bump = [t](float centre, float width) { return std::max(0.f, 1.f - std::fabs(t - centre) / width); };
	return { std::min(1.f, bump(0.f, 0.15f) * 0.6f + bump(0.85f, 0.35f)), bump(0.5f, 0.3f), bump(0.2f, 0.3f) };
}

bool inRoundedBar(float x, float y, float x0, float x1, float cy, float radius)
{
	const float cx = std::clamp(x, x0 + radius, x1 - radius);
	return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
}

float distanceTo(float x, float y, float cx, float cy) { return std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy)); }

void drawPicture(const std::vector<Shape>& shapes, const std::string& path)
{
	ImageMapUInt8 map(WIDTH, HEIGHT, 4);
	for(int y = 0; y < HEIGHT; ++y)
		for(int x = 0; x < WIDTH; ++x)
		{
			float r = 0, g = 0, b = 0, covered = 0;
			for(int sy = 0; sy < SUBSAMPLES; ++sy)
				for(int sx = 0; sx < SUBSAMPLES; ++sx)
				{
					const float px = x + (sx + 0.5f) / SUBSAMPLES, py = y + (sy + 0.5f) / SUBSAMPLES;
					for(const Shape& s : shapes)
						if(s.inside(px, py))
						{
							const RGB c = s.colour(px, py);
							r += c.r;
							g += c.g;
							b += c.b;
							covered += 1;
							break;
						}
				}
			uint8_t* p = map.getPixel(x, y);
			// Colours where the shapes cover the pixel (their mean), black where nothing does.
			const float k = covered > 0 ? 255.f / covered : 0.f;
			p[0] = (uint8_t)std::lround(std::min(255.f, r * k));
			p[1] = (uint8_t)std::lround(std::min(255.f, g * k));
			p[2] = (uint8_t)std::lround(std::min(255.f, b * k));
			p[3] = (uint8_t)std::lround(255.f * covered / (SUBSAMPLES * SUBSAMPLES));
		}
	TIFFCodec::write(map, path);
}

} // namespace

int main(int argc, char** argv)
{
	if(argc != 2)
	{
		std::cerr << "usage: make_header_pictures OUTPUT_DIRECTORY\n";
		return 2;
	}
	const std::string dir = argv[1];
	const float cy = HEIGHT / 2.f;
	const auto solid = [](RGB c) { return [c](float, float) { return c; }; };
	const auto spectrum = [](float x, float) { return spectralColour(400.f + 300.f * std::clamp((x - 36.f) / 256.f, 0.f, 1.f)); };

	// The renderer: a light grey lens ring, then the spectrum bar.
	const std::vector<Shape> renderer = {
		{ [cy](float x, float y) { const float d = distanceTo(x, y, 16.f, cy); return d >= 6.5f && d <= 10.5f; }, solid({ 0.9f, 0.9f, 0.92f }) },
		{ [cy](float x, float y) { return inRoundedBar(x, y, 36.f, 292.f, cy, 4.5f); }, spectrum },
	};
	// The RT edition: an orange disc, then a bar of red to yellow segments.
	const std::vector<Shape> rt = {
		{ [cy](float x, float y) { return distanceTo(x, y, 16.f, cy) <= 10.5f; }, solid({ 1.f, 0.55f, 0.1f }) },
		{ [cy](float x, float y) { return std::fmod(x - 36.f, 16.f) < 12.f && inRoundedBar(x, y, 36.f, 292.f, cy, 4.5f); },
			[](float x, float) { return RGB{ 1.f, std::clamp((x - 36.f) / 256.f, 0.f, 1.f) * 0.85f, 0.05f }; } },
	};
	try
	{
		drawPicture(renderer, dir + "/cveltraHeader.tif");
		drawPicture(rt, dir + "/cveltraHeaderRT.tif");
	}
	catch(ImFormatExcep& e)
	{
		std::cerr << "make_header_pictures: " << e.what() << "\n";
		return 1;
	}
	return 0;
}
