/*
 * Turns image files into small floating-point maps and paints those maps as 8-bit pictures through
 * a texture's value curve. A request resolves its path to a key and looks in `entries` for the
 * wanted size; only on a miss does it load the full image, reduce it and insert the result
 * together with the full image's facts. Loading goes through the data manager, so until
 * createInstance() has supplied one, load() gives null and requests that miss get null too.
 */
#include "qt/editors/ThumbnailCache.h"

#include "render/spectral/TextureServer.h"
#include "sdk_client/DataManager.h"
#include "sdk_client/TextureManagerDLLAPI.h"
#include "core/ConPrint.h"
#include "core/Exception.h"
#include "core/FileUtils.h"

#include <cmath>
#include <new>

TextureThumbnail::TextureThumbnail()
:	is_linear(false), size(0), width(0), height(0), num_channels(0), bits_per_channel(0), total_bytes(0), gamma(2.2f)
{}


QImage TextureThumbnail::toQImage() const
{
	// A default texture value has exactly the default curve.
	return toQImage(UITextureRef(new UITexture()));
}


namespace
{

// One value through the curve: ((a e + b) e + c)^(1/2.2) in 8 bits, e = v^exponent. Truncated
// toward zero; out of range clamps, and a result that is not a number (a negative value under
// a fractional power) is black.
inline int curveByte(float v, float exponent, float a, float b, float c)
{
	const float e = std::pow(v, exponent);
	// With the default curve the two powers cancel for a gamma source: v = 0.5 gives e = 0.218,
	// then 0.5 again, and 127.5 is cut to 127.
	const float out = std::pow((a * e + b) * e + c, 0.45454547f) * 255.f;
	// Written as a negated comparison because NaN fails every ordered comparison; it must be
	// caught before the cast, where converting it to int would be undefined.
	if(!(out >= 0.f)) // also NaN
		return 0;
	if(out >= 255.f)
		return 255;
	return (int)out;
}

} // namespace


QImage TextureThumbnail::toQImage(const UITextureRef& texture) const
{
	if(map.isNull())
		return QImage(0, 0, QImage::Format_RGB888);

	const int w = (int)map->mapWidth();
	const int h = (int)map->mapHeight();
	// One- and two-channel maps both become grey pictures of their first channel; a fourth channel
	// is not painted.
	const bool colour = map->channelCount() >= 3;
	QImage image(w, h, colour ? QImage::Format_RGB888 : QImage::Format_Grayscale8);

	// Linear values skip the decoding power but still get the final 1/2.2, so 0.5 is shown as 186
	// instead of 127.
	float exponent = is_linear ? 1.0f : 2.2f;
	float a = 0.f, b = 1.f, c = 0.f;
	if(texture.nonNull())
	{
		// An unset exponent leaves the choice made from is_linear in force, while a, b and c are
		// taken from the texture in either case.
		if(texture->exponentSet)
			exponent = (float)texture->exponent;
		a = (float)texture->a;
		b = (float)texture->b;
		c = (float)texture->c;
	}

	for(int y = 0; y < h; ++y)
	{
		// Qt pads rows to 32-bit boundaries, so each row's start is asked for instead of being
		// computed from the width.
		uchar* row = image.scanLine(y);
		for(int x = 0; x < w; ++x)
		{
			const Colour3f col = map->pixelColour((uint64_t)x, (uint64_t)y);
			if(colour)
			{
				row[x * 3 + 0] = (uchar)curveByte(col.r, exponent, a, b, c);
				row[x * 3 + 1] = (uchar)curveByte(col.g, exponent, a, b, c);
				row[x * 3 + 2] = (uchar)curveByte(col.b, exponent, a, b, c);
			}
			else
				row[x] = (uchar)curveByte(col.r, exponent, a, b, c);
		}
	}
	return image;
}


ThumbnailCache::ThumbnailCache() {}
ThumbnailCache::~ThumbnailCache() {}


ThumbnailCache& ThumbnailCache::createInstance(const Reference<Veltra::DataManager>& data_manager)
{
	// Has to be read before the next line, after which an instance exists in either case. A second
	// call therefore keeps the first data manager.
	const bool made = isNull();
	ThumbnailCache& cache = Singleton<ThumbnailCache>::createInstance();
	if(made)
		cache.data_manager = data_manager;
	return cache;
}


std::string ThumbnailCache::keyForPath(const std::string& path)
{
	if(path.empty())
		return std::string();
	try
	{
		return FileUtils::getCanonicalOSPath(path);
	}
	catch(FileUtils::FileUtilsExcep&)
	{
		return std::string();
	}
}


TextureThumbnail* ThumbnailCache::find(const std::string& key, int size)
{
	// One key can hold the sizes 20, 100 and 300 side by side, so the entries of the file are
	// scanned for the wanted one.
	const auto range = entries.equal_range(key);
	for(auto it = range.first; it != range.second; ++it)
		if(it->second.size == size)
			return &it->second;
	return nullptr;
}


Reference<Map2D> ThumbnailCache::load(const std::string& key)
{
	if(data_manager.isNull() || data_manager->textureManager.isNull() || data_manager->textureManager->api.isNull())
		return Reference<Map2D>();
	// A broken file must never escape into the slot that asked for its picture.
	try
	{
		return data_manager->textureManager->api->getTexture(Veltra::String(key));
	}
	catch(Veltra::Exception& e)
	{
		conPrint("Could not make a thumbnail of '" + key + "': " + e.what());
	}
	catch(std::bad_alloc&)
	{
		conPrint("Could not make a thumbnail of '" + key + "': out of memory.");
	}
	return Reference<Map2D>();
}


TextureThumbnail ThumbnailCache::makeThumbnail(const Map2D& source, const Reference<Map2D>& reduced, bool is_linear, int size)
{
	TextureThumbnail t;
	t.map = reduced;
	t.is_linear = is_linear;
	t.size = size;
	t.width = (int32_t)source.mapWidth();
	t.height = (int32_t)source.mapHeight();
	t.num_channels = (int32_t)source.channelCount();
	// Integer arithmetic: 16-bit RGB has 6 bytes per pixel, and 6 * 8 / 3 = 16. The zero test
	// keeps a map without channels from dividing by zero.
	t.bits_per_channel = source.channelCount() == 0 ? 0 : (int32_t)(source.bytesPerPixel() * 8 / source.channelCount());
	t.total_bytes = source.byteSize();
	t.gamma = source.gammaExponent();
	return t;
}


TextureThumbnail* ThumbnailCache::getSizedThumbnail(const std::string& path, int size)
{
	// Refused before the path is touched; 100 is served by getThumbnail() alone.
	if(size != 20 && size != 300)
		return nullptr;
	const std::string key = keyForPath(path);
	if(key.empty())
		return nullptr;
	if(TextureThumbnail* cached = find(key, size))
		return cached;

	const Reference<Map2D> full = load(key);
	if(full.isNull())
		return nullptr;

	// The icon is made from the 300-pixel map, never from the full image; both carry the facts
	// of the full image.
	bool is_linear = false;
	Reference<Map2D> map300, map20;
	try
	{
		map300 = full->resizedToFloat(300, is_linear);
		if(map300.nonNull())
		{
			// The flag of this second reduction would speak of the already floating-point
			// 300-pixel map, so only the first call's answer is kept.
			bool ignored;
			map20 = map300->resizedToFloat(20, ignored);
		}
	}
	catch(Veltra::Exception& e)
	{
		conPrint("Could not make a thumbnail of '" + key + "': " + e.what());
		return nullptr;
	}
	// Checked before either insertion, so a failed reduction leaves no half of the pair behind.
	if(map300.isNull() || map20.isNull())
		return nullptr; // a kind of image that cannot be reduced

	// Inserting into a multimap moves no existing node, so t20 survives the next insertion, as do
	// pointers handed out earlier.
	TextureThumbnail* t20 = &entries.insert(std::make_pair(key, makeThumbnail(*full, map20, is_linear, 20)))->second;
	TextureThumbnail* t300 = &entries.insert(std::make_pair(key, makeThumbnail(*full, map300, is_linear, 300)))->second;
	return size == 20 ? t20 : t300;
}


TextureThumbnail* ThumbnailCache::getThumbnail(const std::string& path)
{
	const std::string key = keyForPath(path);
	if(key.empty())
		return nullptr;
	if(TextureThumbnail* cached = find(key, 100))
		return cached;

	const Reference<Map2D> full = load(key);
	if(full.isNull())
		return nullptr;
	bool is_linear = false;
	Reference<Map2D> map100;
	try
	{
		map100 = full->resizedToFloat(100, is_linear);
	}
	catch(Veltra::Exception& e)
	{
		conPrint("Could not make a thumbnail of '" + key + "': " + e.what());
		return nullptr;
	}
	if(map100.isNull())
		return nullptr;
	return &entries.insert(std::make_pair(key, makeThumbnail(*full, map100, is_linear, 100)))->second;
}


void ThumbnailCache::removeThumbnails(const std::string& path)
{
	const std::string key = keyForPath(path);
	if(key.empty())
		return;
	// Erases all sizes at once; pointers returned for this file dangle from here on.
	entries.erase(key);

	// The texture server keeps the decoded image by the same key; without dropping it the
	// "reloaded" picture would be the old one.
	if(data_manager.nonNull() && data_manager->textureManager.nonNull() && data_manager->textureManager->api.nonNull())
	{
		TextureServer* server = data_manager->textureManager->api->textureServer;
		if(server)
		{
			try
			{
				server->removeTexture(key);
			}
			catch(TextureServerExcep&)
			{}
		}
	}
}


void ThumbnailCache::clear()
{
	// Drops only the reduced maps. Unlike removeThumbnails() it leaves the texture server's images
	// in place, so a later request need not read the file again.
	entries.clear();
}
