/*
 * Forwards texture lookups, memory totals and cache clearing to the texture server of whichever
 * shared cache was last bound; while none is bound, lookups throw, the total is 0 and clearing
 * does nothing.
 */
#include "sdk_client/TextureManagerDLLAPI.h"

#include "graphics/Map2D.h"
#include "render/spectral/SharedDataCache.h"
#include "render/spectral/TextureServer.h"
#include "sdk/VeltraException.h"

namespace Veltra
{

TextureManagerDLLAPI::TextureManagerDLLAPI() : textureServer(nullptr) {}

TextureManagerDLLAPI::~TextureManagerDLLAPI() {}

void TextureManagerDLLAPI::setBaseDir(const String& base_dir)
{
	// Read afresh by each getTexture call, so a change affects only later lookups.
	baseDir = base_dir;
}

Reference<Map2D> TextureManagerDLLAPI::getTexture(const String& path)
{
	if(!textureServer)
		throw VeltraException("The texture manager is not bound to a data manager's texture cache.");
	return textureServer->getTexture(toStdString(path), toStdString(baseDir));
}

uint64_t TextureManagerDLLAPI::getTotalTextureMemory()
{
	return textureServer ? textureServer->totalByteSize() : 0;
}

void TextureManagerDLLAPI::clearTextureCache()
{
	if(textureServer)
		textureServer->clear();
}

void TextureManagerDLLAPI::bindSharedDataCache(const Reference<SharedDataCache>& cache)
{
	boundCache = cache;
	// A bare pointer into the cache, so it must change together with boundCache; a null cache
	// unbinds both.
	textureServer = cache ? cache->texture_server.get() : nullptr;
}

} // namespace Veltra
