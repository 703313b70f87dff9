#include "graphics/ImageDiff.h"

#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/StringUtils.h"
#include "graphics/Bitmap.h"
#include "graphics/ImFormatExcep.h"
#include "graphics/ImageMap.h"
#include "graphics/PNGCodec.h"
#include "graphics/TextDrawer.h"
#include <algorithm>
#include <cstring>

namespace ImageDiff
{

namespace
{

Reference<Map2D> readPNG(const std::string& path)
{
	try
	{
		return PNGCodec::read(path);
	}
	catch(ImFormatExcep& e)
	{
		throw Veltra::Exception(e.what());
	}
}

inline uint8_t diffValue(uint8_t a, uint8_t b, float scale)
{
	const float v = (float)((int)b - (int)a) * scale + 128.0f;
	// Toward zero, then clamped; NaN (from an infinite or NaN scale) gives 0.
	if(!(v > 0.0f))
		return 0;
	if(v >= 255.0f)
		return 255;
	return (uint8_t)v;
}

} // namespace


void diffImages(const std::string& font_dir, const std::string& path_a, const std::string& path_b,
	const std::string& out_path, float scale)
{
	const Reference<Map2D> map_a = readPNG(path_a);
	const Reference<Map2D> map_b = readPNG(path_b);
	const ImageMapUInt8* a = dynamic_cast<const ImageMapUInt8*>(map_a.getPointer());
	if(!a)
		throw Veltra::Exception("image a was not 8-bit.");
	const ImageMapUInt8* b = dynamic_cast<const ImageMapUInt8*>(map_b.getPointer());
	if(!b)
		throw Veltra::Exception("image b was not 8-bit.");
	if(a->mapWidth() != b->mapWidth() || a->mapHeight() != b->mapHeight() || a->channelCount() != b->channelCount())
		throw Veltra::Exception("Image dimensions or num components don't match.");

	const size_t W = a->mapWidth(), H = a->mapHeight(), N = a->channelCount();
	Bitmap d(W, H, N);
	const uint8_t* pa = a->getData();
	const uint8_t* pb = b->getData();
	uint8_t* pd = d.getData();
	// Grey+alpha and RGBA pictures: the difference picture is opaque, so that it shows the
	// same wherever it is viewed (a difference of alpha around 128 would make it half clear).
	const size_t colours = (N == 2 || N == 4) ? N - 1 : N;
	for(size_t i = 0; i < W * H * N; ++i)
		pd[i] = (i % N) < colours ? diffValue(pa[i], pb[i], scale) : (uint8_t)255;

	// Reference patch: the value of a zero difference.
	for(size_t y = H > 100 ? H - 100 : 0; y < H; ++y)
		for(size_t x = W > 100 ? W - 100 : 0; x < W; ++x)
			std::memset(d.getPixel(x, y), 128, colours);

	try
	{
		const TextDrawer drawer(FileUtils::join(font_dir, "font.png"), FileUtils::join(font_dir, "font.ini"));
		const int w = (int)W, h = (int)H;
		drawer.drawText("Reference grey", d, w - 90, h - 90);
		drawer.drawText("= zero diff", d, w - 90, h - 80);
		// Read top to bottom: B minus A, times the scale.
		drawer.drawText("'" + path_b + "' - ", d, 10, h - 24);
		drawer.drawText("'" + path_a + "', difference scale=" + StringUtils::floatToString(scale), d, 10, h - 12);
	}
	catch(TextDrawerExcep& e)
	{
		throw Veltra::Exception(e.what());
	}

	try
	{
		// Moved into place when complete; a link's file, or a FIFO, gets it as every output does.
		FileUtils::writeOutputFile(out_path, [&](const std::string& file) { PNGCodec::writeBitmap(d, file); });
	}
	catch(ImFormatExcep& e)
	{
		throw Veltra::Exception(e.what());
	}
}

} // namespace ImageDiff
