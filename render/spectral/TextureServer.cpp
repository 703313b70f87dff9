/*
 * Maps file paths to loaded images behind one mutex. The path-based calls first turn the path into
 * a key, before taking the lock, and then work on the map; the key-based ones go straight to it.
 * Both loading calls end in loadAndInsert, which looks up, checks the allowed roots, reads,
 * validates and only then inserts, so a throw at any stage leaves the map as it was. Images leave
 * as counted references and outlive their entry.
 */
#include "render/spectral/TextureServer.h"

#include "graphics/ImFormatExcep.h"
#include "graphics/ImageCodecs.h"
#include "graphics/Map2D.h"
#include "core/FileUtils.h"
#include "core/StringUtils.h"

TextureServer::TextureServer(bool use_canonical_keys_) : use_canonical_keys(use_canonical_keys_) {}

TextureServer::~TextureServer() {}


std::string TextureServer::keyForPathLocked(const std::string& path) const
{
	if(!use_canonical_keys)
		return path;
	try
	{
		return FileUtils::getCanonicalOSPath(path);
	}
	catch(FileUtils::FileUtilsExcep&)
	{
		return path;
	}
}


// The canonical form is what gets compared, so ".." and symbolic links are resolved before the
// roots are consulted. The message names the path as it was passed in.
void TextureServer::checkMayRead(const std::string& path) const
{
	// Without roots nothing is canonicalised, so a key that names no file passes here.
	if(allowed_roots.empty())
		return;
	std::string canonical;
	try
	{
		canonical = FileUtils::getCanonicalOSPath(path);
	}
	catch(FileUtils::FileUtilsExcep& e)
	{
		throw TextureServerExcep(e.what());
	}
	if(!allowed_roots.contains(canonical))
		throw TextureServerExcep(AllowedPathRoots::outsideMessage(path));
}


Reference<Map2D> TextureServer::loadAndInsert(const std::string& base_dir, const std::string& key)
{
	// A hit returns before the roots are consulted; getTexture therefore makes that check itself
	// before calling.
	auto it = textures.find(key);
	if(it != textures.end())
		return it->second;

	checkMayRead(key);
	Reference<Map2D> image;
	try
	{
		image = ImageCodecs::loadImage(base_dir, key);
		// A value out of range throws ImFormatExcep like a reader error, so it is translated below
		// and the image is never cached.
		ImageCodecs::checkTextureValues(*image, key);
	}
	catch(ImFormatExcep& e)
	{
		throw TextureServerExcep(e.what());
	}
	textures[key] = image;
	return image;
}


Reference<Map2D> TextureServer::getTexture(const std::string& path, const std::string& base_dir)
{
	std::string key;
	if(use_canonical_keys)
	{
		// Canonicalising needs no shared state, so it is done before the lock and a path that
		// fails never takes it.
		try
		{
			key = FileUtils::getCanonicalOSPath(path);
		}
		catch(FileUtils::FileUtilsExcep& e)
		{
			throw TextureServerExcep(e.what());
		}
	}
	else
		key = path;

	Lock lock(mutex);
	// Also a cached image of a file outside the roots is refused: an untrusted scene must not
	// get to see it.
	checkMayRead(key);
	// The key is passed on, not the caller's spelling, so with canonical keys the reader's
	// messages name the canonical path.
	return loadAndInsert(base_dir, key);
}


Reference<Map2D> TextureServer::getTextureForKey(const std::string& base_dir, const std::string& key)
{
	Lock lock(mutex);
	return loadAndInsert(base_dir, key);
}


Reference<Map2D> TextureServer::getTextureIfLoaded(const std::string& key)
{
	Lock lock(mutex);
	auto it = textures.find(key);
	// The reference is copied while the lock is held, so a concurrent clear or removal cannot
	// destroy the image first.
	return it != textures.end() ? it->second : Reference<Map2D>();
}


bool TextureServer::isTextureLoaded(const std::string& key)
{
	Lock lock(mutex);
	return textures.count(key) != 0;
}


bool TextureServer::isTextureLoadedForPath(const std::string& path)
{
	std::string key = path;
	if(use_canonical_keys)
	{
		try
		{
			key = FileUtils::getCanonicalOSPath(path);
		}
		catch(FileUtils::FileUtilsExcep&)
		{
			return false;
		}
	}
	Lock lock(mutex);
	return textures.count(key) != 0;
}


void TextureServer::insertTexture(const Reference<Map2D>& image, const std::string& path)
{
	std::string key = path;
	if(use_canonical_keys)
	{
		try
		{
			key = FileUtils::getCanonicalOSPath(path);
		}
		catch(FileUtils::FileUtilsExcep&)
		{
			return;
		}
	}
	Lock lock(mutex);
	// Replacing an entry drops only the map's reference; holders of the earlier image keep it.
	textures[key] = image;
}


void TextureServer::insertTextureForKey(const Reference<Map2D>& image, const std::string& key)
{
	Lock lock(mutex);
	textures[key] = image;
}


void TextureServer::removeTexture(const std::string& path)
{
	std::string key = path;
	if(use_canonical_keys)
	{
		try
		{
			key = FileUtils::getCanonicalOSPath(path);
		}
		catch(FileUtils::FileUtilsExcep& e)
		{
			throw TextureServerExcep(e.what());
		}
	}
	Lock lock(mutex);
	textures.erase(key);
}


void TextureServer::removeUnusedTextures(const std::unordered_set<std::string>& keys_in_use)
{
	Lock lock(mutex);
	// erase returns the next iterator, so the loop advances by hand; incrementing an erased
	// iterator would be undefined.
	for(auto it = textures.begin(); it != textures.end();)
	{
		// A count of 1 read under the lock: nobody else can take a new reference from the map
		// meanwhile, and a holder elsewhere keeps the count above 1.
		if(it->second->getRefCount() == 1 && keys_in_use.count(it->first) == 0)
			it = textures.erase(it);
		else
			++it;
	}
}


std::string TextureServer::keyForPath(const std::string& path)
{
	return keyForPathLocked(path); // reads only the constant flag
}


std::string TextureServer::getMemUsageReport()
{
	Lock lock(mutex);
	uint64_t num_uncompressed = 0, num_compressed = 0;
	uint64_t uncompressed_bytes = 0, compressed_bytes = 0, compressed_origin_bytes = 0, total_bytes = 0;
	for(const auto& entry : textures)
	{
		const Map2D& map = *entry.second;
		const uint64_t bytes = map.byteSize();
		if(map.isDXTCompressed())
		{
			num_compressed++;
			compressed_bytes += bytes;
			// The original size is reckoned at one byte per channel: 16 x 16 texels with 3
			// channels count as 768.
			compressed_origin_bytes += map.mapWidth() * map.mapHeight() * map.channelCount();
		}
		else
		{
			num_uncompressed++;
			uncompressed_bytes += bytes;
		}
		total_bytes += bytes;
	}

	// Left out when nothing is compressed, so the report then has three lines instead of four.
	const std::string origin_line = num_compressed > 0 ? "Compressed from:" + StringUtils::formatByteSize(compressed_origin_bytes) + "\n" : std::string();
	return "Uncompressed textures:" + StringUtils::toString(num_uncompressed) + " (" + StringUtils::formatByteSize(uncompressed_bytes) + ")\n" +
		"Compressed textures:" + StringUtils::toString(num_compressed) + " (" + StringUtils::formatByteSize(compressed_bytes) + ")\n" +
		origin_line +
		"Total texture mem usage:" + StringUtils::formatByteSize(total_bytes);
}


uint64_t TextureServer::totalByteSize()
{
	Lock lock(mutex);
	uint64_t total = 0;
	for(const auto& entry : textures)
		total += entry.second->byteSize();
	return total;
}


void TextureServer::clear()
{
	Lock lock(mutex);
	textures.clear();
}


void TextureServer::setAllowedRoots(const AllowedPathRoots& roots)
{
	Lock lock(mutex);
	// Entries already cached stay in the map; the new roots take effect at the next check.
	allowed_roots = roots;
}


bool TextureServer::mayReadPath(const std::string& path)
{
	Lock lock(mutex);
	// With roots set, a path that cannot be canonicalised also throws and so counts as unreadable.
	try
	{
		checkMayRead(path);
		return true;
	}
	catch(TextureServerExcep&)
	{
		return false;
	}
}


size_t TextureServer::size()
{
	Lock lock(mutex);
	return textures.size();
}
