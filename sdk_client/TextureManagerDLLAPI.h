#pragma once

#include "core/Reference.h"
#include "sdk/InterfaceBase.h"
#include "sdk/VeltraString.h"

#include <cstdint>

class Map2D;
class SharedDataCache;
class TextureServer;

namespace Veltra
{

// Made by the factory under "TextureManagerDLLAPI": a host's access to the renderer's own
// texture cache, to load, measure and drop textures. Bound by the SDK's data manager to the
// texture server of its shared data cache.
class TextureManagerDLLAPI : public InterfaceBase
{
public:
	TextureManagerDLLAPI();
	~TextureManagerDLLAPI() override;

	// Directory against which texture paths are resolved (the program directory).
	virtual void setBaseDir(const String& base_dir);
	// The cached map of the path, loaded and cached first when missing. Throws
	// TextureServerExcep when loading fails, VeltraException when not bound to a cache.
	virtual Reference<Map2D> getTexture(const String& path);
	// Bytes of every cached map, counted under the server's lock; 0 when not bound.
	virtual uint64_t getTotalTextureMemory();
	// Empties the cache; maps that a caller still holds stay alive and usable.
	virtual void clearTextureCache();

	// Serve from the cache's texture server. The cache is held, so the server outlives a
	// re-initialised or released data manager. Null unbinds. Virtual, last of the table, so that
	// a host's data manager reaches the library's code rather than a copy of its own.
	virtual void bindSharedDataCache(const Reference<SharedDataCache>& cache);

	TextureServer* textureServer; // not owned: kept alive by boundCache
	String baseDir;
	Reference<SharedDataCache> boundCache;
};

} // namespace Veltra
