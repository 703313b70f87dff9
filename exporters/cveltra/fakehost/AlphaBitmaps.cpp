/*
 * Loads a picture file into a bitmap that may carry an alpha channel. loadAlphaBitmap empties the
 * target, then picks a path by file extension: a TIFF is decoded and copied pixel by pixel, with
 * its alpha, and any other file goes through loadBitmapFile and brings colours only.
 */
#include "exporters/cveltra/fakehost/AlphaBitmaps.h"

#include "exporters/cveltra/fakehost/TagMessages.h"

#include "core/StringUtils.h"
#include "graphics/ImFormatExcep.h"
#include "graphics/ImageMap.h"
#include "graphics/TIFFCodec.h"

namespace fakehost
{

namespace
{

constexpr int32_t MAX_PICTURE_SIDE = 65536;

// A sample as 8 bits: 16-bit samples rounded to the nearest of the 256 levels.
uint8_t toByte(uint8_t v) { return v; }
// Adding 32767, half the divisor, turns the truncating division into rounding: 128 gives 0, 129
// gives 1. The largest product, 65535 * 255, still fits 32 bits.
uint8_t toByte(uint16_t v) { return (uint8_t)(((uint32_t)v * 255 + 32767) / 65535); }

// The samples of an 8- or 16-bit map: colours (grey repeated), and alpha when the map carries it.
template <class Map>
void copySamples(const Map& map, AlphaBitmap& out)
{
	const size_t n = map.channelCount();
	// One or two channels mean grey, so p[1] is not read as a colour there.
	const bool grey = n <= 2;
	const bool has_alpha = map.hasAlpha();
	out.init((int32_t)map.mapWidth(), (int32_t)map.mapHeight());
	if(has_alpha)
		out.alpha.assign((size_t)out.width * out.height, 0);
	for(int32_t y = 0; y < out.height; ++y)
		for(int32_t x = 0; x < out.width; ++x)
		{
			const auto* p = map.getPixel(x, y);
			out.setPixel(x, y, toByte(p[0]), toByte(grey ? p[0] : p[1]), toByte(grey ? p[0] : p[2]));
			if(has_alpha)
				out.alpha[(size_t)y * out.width + x] = toByte(p[n - 1]);
		}
}

bool loadTIFF(const std::string& path, AlphaBitmap& out)
{
	Reference<Map2D> map;
	try
	{
		map = TIFFCodec::read(path);
	}
	catch(ImFormatExcep&)
	{
		return false;
	}
	// These limits keep the sides within int32_t and the channel reads in copySamples within its
	// cases.
	if(map.isNull() || map->mapWidth() == 0 || map->mapHeight() == 0 || map->mapWidth() > MAX_PICTURE_SIDE ||
		map->mapHeight() > MAX_PICTURE_SIDE || map->channelCount() < 1 || map->channelCount() > 4)
		return false;
	if(const ImageMapUInt8* m8 = dynamic_cast<const ImageMapUInt8*>(map.getPointer()))
		copySamples(*m8, out);
	else if(const ImageMapUInt16* m16 = dynamic_cast<const ImageMapUInt16*>(map.getPointer()))
		copySamples(*m16, out);
	else
		return false;
	return true;
}

} // namespace

uint8_t AlphaBitmap::getAlpha(int32_t x, int32_t y) const
{
	if(alpha.empty() || x < 0 || y < 0 || x >= width || y >= height)
		return 0;
	return alpha[(size_t)y * width + x];
}

void AlphaBitmap::clear()
{
	init(0, 0);
	alpha.clear();
}

bool loadAlphaBitmap(const std::string& path, AlphaBitmap& out)
{
	out.clear();
	if(FileUtils::hasExtension(path, "tif") || FileUtils::hasExtension(path, "tiff"))
	{
		if(loadTIFF(path, out))
			return true;
		out.clear();
		return false;
	}
	std::unique_ptr<Bitmap> bitmap = loadBitmapFile(path);
	if(!bitmap)
		return false;
	// Assigns the base part only; alpha stays empty from the clear above.
	static_cast<Bitmap&>(out) = *bitmap;
	return true;
}

} // namespace fakehost
